/* What the request and reply blocks share: the dialog parameter and size
 * words both declare, their sample time, the dimension guard and the methods
 * that do nothing. Uses only the block record. */
#ifndef KESTOVAR_BLOCKS_COMMON_METHODS_H
#define KESTOVAR_BLOCKS_COMMON_METHODS_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kSecurityBlockOptions = 0x22201120 };

/* Declares the one dialog parameter. 0 when the host supplied another number
 * of parameters ("Incorrect parameter count\n" is then in errorStatus and
 * nothing else is declared); 1 when the block may go on declaring. */
int DeclareParameterAndStates(BlockRecord *record);

/* One inherited sample time: -1.0, offset 1.0. */
void SetInheritedSampleTime(BlockRecord *record);

/* Passes a description of at most two dimensions to the host's service (when
 * it offers one); refuses three or more with a message. */
void GuardInputPortDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims);
void GuardOutputPortDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims);

void DoNothingOutputs(BlockRecord *record, int32_t tid);
void DoNothingTerminate(BlockRecord *record);

/* Stores a value in a masked field of an attribute word, keeping the other bits. */
uint32_t WithField(uint32_t word, uint32_t mask, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif

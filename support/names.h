/* Name rules and VarDec names: every definition name is a C identifier, and a
 * VarDec name is claimed by one block for the whole model (registry kind
 * "vardec", Data the claiming block's record). Uses the registry. */
#ifndef KESTOVAR_SUPPORT_NAMES_H
#define KESTOVAR_SUPPORT_NAMES_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kVarDecMaxLength = 255 };

/* 1 when the name (null allowed) is not an identifier: letters, digits and
 * underscores, not starting with a digit. With report nonzero the identifier
 * message goes to errorStatus. 0 when it is one. */
int CheckIdentifier(BlockRecord *block, const char *name, int report);

/* Claims a VarDec name for the block. 0 claimed; 1 not (message in
 * errorStatus, or the registry's printed report), and then nothing is claimed:
 * an entry of the name found without a holder is left without one. */
int AddVarDec(BlockRecord *block, const char *name);

/* Releases a VarDec name, matched without regard to letter case. 1 removed; 0
 * otherwise, with nothing reported. */
int RemoveVarDec(BlockRecord *block, const char *name);

#ifdef __cplusplus
}
#endif

#endif

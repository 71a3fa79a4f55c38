/* Method calls by flag (mexFunction with a negative left-hand count), the two
 * default methods and the two generic host requests. Uses the block record and
 * the block the plug-in carries. */
#ifndef KESTOVAR_HOST_DISPATCH_H
#define KESTOVAR_HOST_DISPATCH_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the method that the flag in prhs[3] names on the record whose address
 * the host put in plhs[1]. Refusals go to the root's errorStatus. */
void DispatchMethodCall(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Installed for blocks without zero crossings or variable sample times; each
 * only reports that it should not have been called. */
void DefaultZeroCrossings(BlockRecord *record);
void DefaultTimeOfNextVarHit(BlockRecord *record);

/* Generic host requests 20 and 21: the value the host's hostCall leaves, or 0
 * (0.0) when the host offers no hostCall. */
int32_t HostRequestInt(BlockRecord *record, int32_t argument);
double HostRequestReal(BlockRecord *record);

#ifdef __cplusplus
}
#endif

#endif

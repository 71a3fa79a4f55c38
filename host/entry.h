/* The plug-in's entry: mexFunction, the size query, the record built for a
 * call from the MATLAB prompt and its port-count hooks. Uses the MATLAB array
 * interface, the block record and the block the plug-in carries. */
#ifndef KESTOVAR_HOST_ENTRY_H
#define KESTOVAR_HOST_ENTRY_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the text area of the entry's argument messages. */
enum { kEntryMessageSize = 256 };

/* Number of entries of the sizes vector. */
enum { kSizesVectorLength = kSizeWordCount };

/* Checks the arguments, obtains the record (the host's, or one built for a
 * prompt call), installs the block's methods in a host record, runs the
 * block's size method and leaves the 38-by-1 sizes vector in plhs[0].
 * Argument errors end the call through mexErrMsgTxt. */
void RunSizeQuery(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* A new zero-filled record for a call from the prompt, its own root, with the
 * block name as file name and path, prhs[4...] as dialog parameters (one zero
 * attribute word each) and SetInputPortCount/SetOutputPortCount as hooks.
 * Everything comes from mxCalloc and is released with the call. Null when the
 * allocator gives no memory. */
BlockRecord *CreateCommandLineRecord(int nrhs, const mxArray *prhs[]);

/* Port-count hooks of the prompt record: 1 when the count was taken, 0 when it
 * was refused (a negative count, or no memory for the port list; the record
 * is then unchanged). A count of 0 creates no list. */
int32_t SetInputPortCount(BlockRecord *record, int32_t count);
int32_t SetOutputPortCount(BlockRecord *record, int32_t count);

/* The host's record addressed by a record-pointer vector ([address; 5200229]
 * in a real, full double array of exactly two rows), or null when the argument is
 * not one, or its address element cannot be an address. An address is a
 * nonzero whole number: on a 64-bit target from 1 to 2^63 - 1; on a 32-bit
 * target from -2^31 to 2^32 - 1, a negative value being the signed form of an
 * address at or above 2 GiB. */
BlockRecord *HostRecordFromArgument(const mxArray *argument);

#ifdef __cplusplus
}
#endif

#endif

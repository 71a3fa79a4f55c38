/* The plug-in's entry: mexFunction, the size query, the record built for a
 * call from the MATLAB prompt and its port-count hooks. Uses the MATLAB array
 * interface, the block record and the block the plug-in carries. */
#ifndef KESTOVAR_HOST_ENTRY_H
#define KESTOVAR_HOST_ENTRY_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The message identifier of the entry's own warning at the prompt: the error
 * a size method reported for a prompt record, which nothing else would
 * report (see RunSizeQuery). The prompt can silence it by this identifier,
 * and a host can tell it from any other warning of the call. */
#define KESTOVAR_SIZE_QUERY_WARNING_ID "kestovar:sizeQueryError"

/* Size of the text area of the entry's argument messages. */
enum { kEntryMessageSize = 256 };

/* Number of entries of the sizes vector. */
enum { kSizesVectorLength = kSizeWordCount };

/* Checks the arguments, obtains the record (the host's, or one built for a
 * prompt call), installs the block's methods in a host record, runs the
 * block's size method and leaves the 38-by-1 sizes vector in plhs[0].
 * Argument errors end the call through mexErrMsgTxt. */
void RunSizeQuery(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Ports of each direction that a prompt record has room for in its own block
 * (the four deliverables declare at most two). */
enum { kPromptPortReserve = 4 };

/* A prompt record and what lives and dies with it, taken as one block: every
 * part is released with the call and nothing outside the call sees it, so one
 * allocation (one entry in the runtime's record of the call) serves them all.
 * The parameter list and then the attribute words follow the struct, each at
 * its own type's alignment. The record comes first: its address is the
 * block's. */
typedef struct PromptRecordBlock {
    BlockRecord record;
    HostInfo hostInfo;
    InputPortRecord inputs[kPromptPortReserve];
    OutputPortRecord outputs[kPromptPortReserve];
    int32_t inputsTaken; /* each direction's room is handed out once */
    int32_t outputsTaken;
} PromptRecordBlock;

/* A new zero-filled record for a call from the prompt, its own root, with the
 * block name as file name and path, prhs[4...] as dialog parameters (one zero
 * attribute word each) and SetInputPortCount/SetOutputPortCount as hooks.
 * The record, its HostInfo, the parameter list, the attribute words and the
 * room for ports are one mxCalloc block (a PromptRecordBlock and the lists),
 * released with the call. Null when the allocator gives no memory. */
BlockRecord *CreateCommandLineRecord(int nrhs, const mxArray *prhs[]);

/* Port-count hooks of the prompt record: 1 when the count was taken, 0 when it was refused
 * (a negative count, or no memory for the port list; the record is then
 * unchanged). A count of 0 creates no list. For a record from
 * CreateCommandLineRecord (known by the hooks it installed, which name that
 * record, never by where the record's parts lie) the first list of a
 * direction that fits kPromptPortReserve is the block's own room; any other
 * list, and every list of another record, comes from mxCalloc and is
 * released with the call. */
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

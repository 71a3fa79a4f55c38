/* The block a plug-in carries, as the entry and the dispatch reach it: its
 * name and label, and the methods that the size query installs and the flag
 * protocol calls directly. Each plug-in defines kPluginBlock exactly once, in
 * its block definition, with the block name compiled in. Any method may be
 * left out (null): the size query then leaves its slot empty. Flags 101, 104
 * and 107, which reach the block's own methods directly, then call nothing,
 * as the host calls nothing through an empty slot; the port-size flags report
 * the empty slot. A definition without a size method declares nothing. */
#ifndef KESTOVAR_HOST_BLOCK_DEFINITION_H
#define KESTOVAR_HOST_BLOCK_DEFINITION_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BlockDefinition {
    const char *name;  /* the block name; equals the plug-in file name without extension */
    const char *label; /* MEX level2 S-function "<name>": the entry's message argument */
    BlockMethod mdlInitializeSizes;
    BlockMethod mdlInitializeSampleTimes;
    PortDimsMethod mdlSetInputPortDimensionInfo;
    PortDimsMethod mdlSetOutputPortDimensionInfo;
    OutputsMethod mdlOutputs;
    BlockMethod mdlTerminate;
} BlockDefinition;

extern const BlockDefinition kPluginBlock;

/* The label of a block named by a string literal. */
#define KESTOVAR_BLOCK_LABEL(name) "MEX level2 S-function \"" name "\""

#ifdef __cplusplus
}
#endif

#endif

/* The block a plug-in carries, as the entry and the dispatch reach it: its
 * name and label, and the methods that the size query installs and the flag
 * protocol calls directly. Each plug-in defines kPluginBlock exactly once, in
 * its block definition, with the block name compiled in. */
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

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

/* The further methods a block of the kit may bring, each installed by the
 * size query in its slot of the host's record when it is not null (a null
 * member leaves its slot as the host made it). The host calls them while it
 * compiles and runs a model, through the slots or by their flags. A block
 * sizes its ports either with dimension-info methods (the definition's own
 * two members) or with the width methods here: only when it has a width
 * method and neither dimension-info method does the size query install the
 * width methods and leave bit 0 of the flags word clear. */
typedef struct BlockOptionalMethods {
    PortIntMethod mdlSetInputPortWidth;
    PortIntMethod mdlSetOutputPortWidth;
    PortIntMethod mdlSetInputPortFrameData;
    BlockMethod mdlSetDefaultPortDimensionInfo;
    PortTimeMethod mdlSetInputPortSampleTime;
    PortTimeMethod mdlSetOutputPortSampleTime;
    PortIntMethod mdlSetInputPortDataType;
    PortIntMethod mdlSetOutputPortDataType;
    BlockMethod mdlSetDefaultPortDataTypes;
    PortIntMethod mdlSetInputPortComplexSignal;
    PortIntMethod mdlSetOutputPortComplexSignal;
    BlockMethod mdlSetDefaultPortComplexSignals;
    BlockMethod mdlSetWorkWidths;
    BlockMethod mdlStart;
    BlockMethod mdlUpdate;
} BlockOptionalMethods;

typedef struct BlockDefinition {
    const char *name;  /* the block name; equals the plug-in file name without extension */
    const char *label; /* MEX level2 S-function "<name>": the entry's message argument */
    BlockMethod mdlInitializeSizes;
    BlockMethod mdlInitializeSampleTimes;
    PortDimsMethod mdlSetInputPortDimensionInfo;
    PortDimsMethod mdlSetOutputPortDimensionInfo;
    OutputsMethod mdlOutputs;
    BlockMethod mdlTerminate;
    const struct BlockOptionalMethods *optionalMethods; /* null: none */
} BlockDefinition;

extern const BlockDefinition kPluginBlock;

/* The label of a block named by a string literal. */
#define KESTOVAR_BLOCK_LABEL(name) "MEX level2 S-function \"" name "\""

#ifdef __cplusplus
}
#endif

#endif

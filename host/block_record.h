/* The host's block record, its port records, DimensionInfo, HostInfo, the
 * method-slot types and the host services, in the host's field order.
 *
 * Plug-ins and the simulated host both compile against this one header; it
 * uses only the MATLAB array interface (host/matlab.h) and fixed-width types,
 * and it compiles as C and as C++. Fields named hostReserved* stand for host
 * fields the plug-ins never touch. */
#ifndef KESTOVAR_HOST_BLOCK_RECORD_H
#define KESTOVAR_HOST_BLOCK_RECORD_H

#include <stdint.h>

#include "host/matlab.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BlockRecord BlockRecord;

/* Indexes of the 38 size words. Words without a name are the host's. */
enum SizeWord {
    kSizeNumContStates = 0,
    kSizeNumDiscStates = 1,
    kSizeNumOutputPorts = 2,
    kSizeNumInputPorts = 3,
    kSizeCallArg = 4,
    kSizeNumSampleTimes = 6,
    kSizeNumParams = 7,
    kSizeNumIWork = 8,
    kSizeNumRWork = 9,
    kSizeNumPWork = 10,
    kSizeChecksum0 = 15, /* checksums 0 to 3: words 15 to 18 */
    kSizeVersion = 19,
    kSizeNumNonsampledZCs = 20,
    kSizeNumModes = 22,
    kSizeOptions = 23,
    kSizeFlags = 31,
    kSizeWordCount = 38
};

/* Bits of the flags size word. */
enum {
    kFlagsDimensionInfoMethods = 0x1, /* both port-size slots hold dimension-info methods */
    kFlagsPortCountsSet = 0x2         /* a port count hook has run */
};

/* Size and record version written by the size query; also the marker of the
 * host's record-pointer vector. */
enum { kRecordVersion = 5200229 };

/* Data type ids in the host's numbering. */
enum {
    kTypeDouble = 0,
    kTypeSingle = 1,
    kTypeInt8 = 2,
    kTypeUint8 = 3,
    kTypeInt16 = 4,
    kTypeUint16 = 5,
    kTypeInt32 = 6,
    kTypeUint32 = 7,
    kTypeBoolean = 8,
    kTypeInherited = -1, /* in a port record: left to the host */
    kTypeInvalid = -10
};

/* A port's dimensions; -1 in width or numDims: not yet known. */
typedef struct DimensionInfo {
    int32_t width;
    int32_t numDims;
    int32_t *dims;                  /* numDims sizes, or null */
    struct DimensionInfo *nextDims; /* further description; always null here */
} DimensionInfo;

typedef struct InputPortRecord {
    int32_t width; /* -1: sized later by the host */
    int32_t directFeedThrough;
    int32_t dataTypeId; /* -1: left to the host */
    int32_t hostReserved0;
    void *hostReserved1;
    uint32_t attributes;
    /* Host fields beside the ones above, set by the host's model compile. */
    const void *signal;    /* the buffer of the output that drives the port, or a ground; read only */
    int32_t complexSignal; /* -1: left to the host; 0 real; 1 complex */
    int32_t frameData;     /* -1: left to the host; 0 no frames; 1 frames */
    double sampleTime;     /* a port-based sample time (-1: inherited) and its offset */
    double offsetTime;
} InputPortRecord;

typedef struct OutputPortRecord {
    int32_t width;
    int32_t dataTypeId;
    int32_t hostReserved0;
    void *signal; /* the port's output buffer, or null */
    void *hostReserved1;
    uint32_t attributes;
    /* Host fields beside the ones above, as for an input port. */
    int32_t complexSignal;
    int32_t frameData;
    double sampleTime;
    double offsetTime;
} OutputPortRecord;

/* Method-slot types. */
typedef void (*BlockMethod)(BlockRecord *record);
typedef void (*PortIntMethod)(BlockRecord *record, int32_t port, int32_t value);
typedef void (*PortDimsMethod)(BlockRecord *record, int32_t port, const DimensionInfo *dims);
typedef void (*PortTimeMethod)(BlockRecord *record, int32_t port, double sampleTime, double offsetTime);
typedef void (*OutputsMethod)(BlockRecord *record, int32_t tid);

/* One slot per direction serves two methods: bit 0 of the flags word tells
 * which member is meant. */
typedef union PortSizeSlot {
    PortIntMethod width;
    PortDimsMethod dims;
} PortSizeSlot;

typedef struct ExtraMethods {
    PortIntMethod mdlSetInputPortFrameData;
    void *hostReserved0;
    BlockMethod mdlSetDefaultPortDimensionInfo;
    BlockMethod mdlSetDefaultPortDataTypes;
    BlockMethod mdlSetDefaultPortComplexSignals;
    void *hostReserved1;
} ExtraMethods;

/* Host services. Each slot may be empty; callers test it first. */
typedef int32_t (*PortCountHook)(void *arg, int32_t count);
typedef int32_t (*PortDimensionService)(BlockRecord *record, int32_t port, const DimensionInfo *dims);
typedef void (*HostCallService)(BlockRecord *record, int32_t request, int32_t argument, void *result);
typedef int32_t (*WriteRtwTextService)(void *context, const char *text);
typedef int32_t (*WriteRtwNameValueService)(void *context, int32_t type, const char *name, const void *value,
                                            int32_t dataType, int32_t count1, int32_t count2);
typedef int32_t (*WriteRtwParameterService)(void *context, int32_t type, const char *name, const char *text,
                                            const void *value, int32_t dataType, int32_t rows, int32_t columns);
typedef int32_t (*RegisterDataTypeService)(void *context, const char *name);
typedef int32_t (*SetDataTypeSizeService)(void *context, int32_t id, int32_t bytes);
typedef int32_t (*GetDataTypeSizeService)(void *context, int32_t id);
typedef int32_t (*SetDataTypeZeroService)(void *context, int32_t id, const void *zero);
typedef const void *(*GetDataTypeZeroService)(void *context, int32_t id);

typedef struct HostInfo {
    int32_t mode; /* 1 in a command-line record */
    int32_t hostReserved0;
    const DimensionInfo *callDims; /* arguments of the current flag call */
    int32_t callInt;
    int32_t hostReserved1;
    double callSampleTime;
    double callOffsetTime;
    WriteRtwTextService writeRtwText;
    WriteRtwNameValueService writeRtwNameValue;
    WriteRtwParameterService writeRtwParameter;
    void *rtwWriterContext;
    HostCallService hostCall;
    PortDimensionService setInputPortDimensionInfo;
    PortDimensionService setOutputPortDimensionInfo;
} HostInfo;

struct BlockRecord {
    const char *fileName; /* plug-in file name without extension */
    const char *path;     /* the block's full path in the model */
    BlockRecord *root;    /* the model's root record; a command-line record is its own */
    const char *errorStatus; /* on the root: the message reported after a method */
    int32_t sizes[kSizeWordCount];
    void *hostReserved0;
    PortCountHook inputPortCountHook;
    void *inputPortCountArg;
    PortCountHook outputPortCountHook;
    void *outputPortCountArg;
    InputPortRecord *inputPorts;
    OutputPortRecord *outputPorts;
    int32_t paramCount;
    int32_t hostReserved1;
    const mxArray **params;
    uint32_t *paramAttributes;
    ExtraMethods *extraMethods;
    void *userData; /* owned by the plug-ins: the registry on the root */
    HostInfo *hostInfo;
    int32_t *callSystemOutputs; /* one per element of output port 0; 1 marks a function-call output */
    void *dataTypeContext;
    RegisterDataTypeService registerDataType;
    SetDataTypeSizeService setDataTypeSize;
    GetDataTypeSizeService getDataTypeSize;
    SetDataTypeZeroService setDataTypeZero;
    GetDataTypeZeroService getDataTypeZero;
    double *sampleTimes;
    double *offsetTimes;

    /* Method slots, in the host's order. */
    BlockMethod mdlInitializeSizes;
    PortSizeSlot inputPortSize;
    PortSizeSlot outputPortSize;
    PortIntMethod mdlSetInputPortDataType;
    PortIntMethod mdlSetOutputPortDataType;
    BlockMethod mdlInitializeSampleTimes;
    PortTimeMethod mdlSetInputPortSampleTime;
    PortTimeMethod mdlSetOutputPortSampleTime;
    void *hostReserved2;
    BlockMethod mdlSetWorkWidths;
    BlockMethod mdlCheckParameters;
    BlockMethod mdlGetTimeOfNextVarHit;
    OutputsMethod mdlOutputs;
    void *hostReserved3;
    BlockMethod mdlZeroCrossings;
    BlockMethod mdlTerminate;
    PortIntMethod mdlSetInputPortComplexSignal;
    PortIntMethod mdlSetOutputPortComplexSignal;

    /* Host slots and fields beside the ones above. The host calls mdlStart
     * once before the first step and mdlUpdate after each step's outputs,
     * through these slots only (no flag reaches them). The work vectors are
     * the host's, as long as the size words declare them (null when none). */
    BlockMethod mdlStart;
    BlockMethod mdlUpdate;
    double *realWork;
    int32_t *intWork;
    void **pointerWork;
};

#ifdef __cplusplus
}
#endif

#endif

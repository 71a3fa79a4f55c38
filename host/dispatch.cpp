// Method calls by flag, the default methods and the generic host requests.
#include "host/dispatch.h"

#include "host/array_values.h"
#include "host/block_definition.h"
#include "support/error_status.h"

namespace {

const char kInvalidFlag[] = "Invalid flag encountered in simulink";

// A flag that is not a number, or lies outside the 32-bit range, is no
// method's flag; it gets the invalid-flag report like 100 or 134.
int ReadMethodFlag(int nrhs, const mxArray *prhs[], int32_t *flag) {
    double value = 0.0;
    return nrhs >= 4 && FirstElementAsDouble(prhs[3], &value) && TruncateToInt32(value, flag);
}

bool DimensionMethodsInstalled(const BlockRecord *record) {
    return (record->sizes[kSizeFlags] & kFlagsDimensionInfoMethods) != 0;
}

// Calls a slot method with the arguments the flag calls for, or reports that
// the slot is empty.
template <typename Method, typename... Args>
void CallSlot(BlockRecord *record, Method method, const char *missing, Args... args) {
    if (method == nullptr) {
        SetErrorStatus(record, missing);
        return;
    }
    method(record, args...);
}

// Calls one of the block's own methods, which the flag reaches whatever the
// slots hold. A block that leaves the method out gets an empty slot from the
// size query, and the host calls nothing through an empty slot; the flag does
// the same.
template <typename Method, typename... Args>
void CallDirect(BlockRecord *record, Method method, Args... args) {
    if (method != nullptr) method(record, args...);
}

}  // namespace

void DispatchMethodCall(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    (void)nlhs;
    // The host passes its record's address in the second left-hand slot.
    BlockRecord *record = reinterpret_cast<BlockRecord *>(plhs[1]);
    int32_t flag = 0;
    if (!ReadMethodFlag(nrhs, prhs, &flag)) {
        SetErrorStatus(record, kInvalidFlag);
        return;
    }
    const int32_t port = record->sizes[kSizeCallArg];
    const HostInfo *info = record->hostInfo;
    const bool dimensionMethods = DimensionMethodsInstalled(record);
    switch (flag) {
    case 101: CallDirect(record, kPluginBlock.mdlInitializeSampleTimes); return;
    case 103: DefaultTimeOfNextVarHit(record); return;
    case 104: CallDirect(record, kPluginBlock.mdlOutputs, port == -2 ? -2 : 0); return;
    case 107: CallDirect(record, kPluginBlock.mdlTerminate); return;
    case 108: DefaultZeroCrossings(record); return;
    case 111: CallSlot(record, record->mdlSetWorkWidths, "Unexpected call to mdlSetWorkWidths"); return;
    case 112: CallSlot(record, record->mdlCheckParameters, "Unexpected call to mdlCheckParameters"); return;
    case 113:
        CallSlot(record, record->mdlSetInputPortDataType, "Unexpected call to mdlSetInputPortDataType", port,
                 info->callInt);
        return;
    case 114:
        CallSlot(record, record->mdlSetOutputPortDataType, "Unexpected call to mdlSetOutputPortDataType", port,
                 info->callInt);
        return;
    case 115:
        CallSlot(record, dimensionMethods ? nullptr : record->inputPortSize.width,
                 "Unexpected call to mdlSetInputPortWidth", port, info->callInt);
        return;
    case 116:
        CallSlot(record, dimensionMethods ? nullptr : record->outputPortSize.width,
                 "Unexpected call to mdlSetOutputPortWidth", port, info->callInt);
        return;
    case 120:
        CallSlot(record, record->mdlSetInputPortComplexSignal, "Unexpected call to mdlSetInputPortComplexSignal",
                 port, info->callInt);
        return;
    case 121:
        CallSlot(record, record->mdlSetOutputPortComplexSignal, "Unexpected call to mdlSetOutputPortComplexSignal",
                 port, info->callInt);
        return;
    case 122:
        CallSlot(record, record->mdlSetInputPortSampleTime, "Unexpected call to mdlSetInputPortSampleTime", port,
                 info->callSampleTime, info->callOffsetTime);
        return;
    case 123:
        CallSlot(record, record->mdlSetOutputPortSampleTime, "Unexpected call to mdlSetOutputPortSampleTime", port,
                 info->callSampleTime, info->callOffsetTime);
        return;
    case 126:
        CallSlot(record, dimensionMethods ? record->inputPortSize.dims : nullptr,
                 "Unexpected call to mdlSetInputPortDimensionInfo", port, info->callDims);
        return;
    case 127:
        CallSlot(record, dimensionMethods ? record->outputPortSize.dims : nullptr,
                 "Unexpected call to mdlSetOutputPortDimensionInfo", port, info->callDims);
        return;
    case 128:
        CallSlot(record, record->extraMethods->mdlSetInputPortFrameData,
                 "Unexpected call to mdlSetInputPortFrameData", port, info->callInt);
        return;
    case 131:
        CallSlot(record, record->extraMethods->mdlSetDefaultPortDimensionInfo,
                 "Unexpected call to mdlSetDefaultPortDimensionInfo");
        return;
    case 132:
        CallSlot(record, record->extraMethods->mdlSetDefaultPortDataTypes,
                 "Unexpected call to mdlSetDefaultPortDataTypes");
        return;
    case 133:
        CallSlot(record, record->extraMethods->mdlSetDefaultPortComplexSignals,
                 "Unexpected call to mdlSetDefaultPortComplexSignals");
        return;
    default:  // below 101, above 133, and the flags no method answers
        SetErrorStatus(record, kInvalidFlag);
        return;
    }
}

void DefaultZeroCrossings(BlockRecord *record) {
    SetErrorStatus(record,
                   "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
                   "mdlZeroCrossings routine");
}

void DefaultTimeOfNextVarHit(BlockRecord *record) {
    SetErrorStatus(record,
                   "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
                   "mdlGetTimeOfNextVarHit routine");
}

int32_t HostRequestInt(BlockRecord *record, int32_t argument) {
    int32_t result = 0;
    if (record->hostInfo != nullptr && record->hostInfo->hostCall != nullptr) {
        record->hostInfo->hostCall(record, 20, argument, &result);
    }
    return result;
}

double HostRequestReal(BlockRecord *record) {
    double result = 0.0;
    if (record->hostInfo != nullptr && record->hostInfo->hostCall != nullptr) {
        record->hostInfo->hostCall(record, 21, 0, &result);
    }
    return result;
}

// A constant-levels block of the tool chain, built outside the project with
// its kit (CMakeLists.txt beside this file). It has no inputs and one output
// port, whose values it writes from its three dialog parameters:
//   1. the output's data type, a text: double, single, int8, uint8, int16,
//      uint16, int32, uint32, boolean, or inherit (the type of the values'
//      class);
//   2. the values, a real numeric or logical array of 1 to 128 elements, of
//      any of those classes; the port takes its width (or, for a matrix, its
//      dimensions) from it;
//   3. the gain, a real double scalar, by which each value is multiplied.
// Each output step writes gain * value into the port's buffer, converted to
// the port's type as the library converts (integers wrap, never saturate).
// Every failure is reported through the root record's errorStatus; the
// block's own messages begin with a line break, as the library's do.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/block_definition.h"
#include "host/matlab.h"
#include "support/data_types.h"
#include "support/error_status.h"
#include "support/parameters.h"
#include "support/registry.h"
#include "support/text_area.h"

#ifndef KESTOVAR_BLOCK_NAME
#error "KESTOVAR_BLOCK_NAME must name the plug-in"
#endif

namespace {

enum { kTypeParameter = 0, kValuesParameter = 1, kGainParameter = 2, kParameterCount = 3 };
enum { kMaximumValues = 128, kInheritType = -1, kUnknownType = -2 };

// The host's built-in data types by name, in id order (0 to 8), with their sizes.
struct TypeName {
    const char *name;
    std::size_t bytes;
};
constexpr TypeName kTypes[] = {{"double", 8}, {"single", 4}, {"int8", 1},   {"uint8", 1},  {"int16", 2},
                               {"uint16", 2}, {"int32", 4},  {"uint32", 4}, {"boolean", 1}};
constexpr int32_t kTypeCount = static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]);

// The data type id the text names, kInheritType for "inherit", kUnknownType
// for anything else.
int32_t TypeOfName(const char *text) {
    if (std::strcmp(text, "inherit") == 0) return kInheritType;
    for (int32_t id = 0; id < kTypeCount; ++id) {
        if (std::strcmp(text, kTypes[id].name) == 0) return id;
    }
    return kUnknownType;
}

// The values parameter when it is a real numeric or logical array of 1 to
// 128 elements of a class the host has a type for; null, with a message in
// errorStatus, otherwise.
const mxArray *Values(BlockRecord *record) {
    const mxArray *values = record->params[kValuesParameter];
    const std::size_t count = mxGetNumberOfElements(values);
    if (!(mxIsNumeric(values) || mxIsLogical(values)) || mxIsComplex(values) || mxIsSparse(values) || count < 1 ||
        count > kMaximumValues || ArrayClassToDataType(values) < 0) {
        SetErrorStatus(record, "\nkit_levels values must be a real numeric or logical array of 1 to 128 elements");
        return nullptr;
    }
    return values;
}

// The output's data type id from the type parameter and the values; -1, with
// a message in errorStatus, when the text names no type. The message is
// formatted into an error message buffer, cut to its area.
int32_t OutputType(BlockRecord *record, const mxArray *values) {
    const char *text = GetStringParameter(record, kTypeParameter);
    if (text == nullptr) return -1;  // no memory: the library has said so
    const int32_t type = TypeOfName(text);
    if (type == kInheritType) return ArrayClassToDataType(values);
    if (type == kUnknownType) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize, "\nkit_levels cannot write the output type: %s", text);
        SetErrorStatus(record, message);
        return -1;
    }
    return type;
}

// The gain, when the parameter is a real double scalar; otherwise false with
// a message in errorStatus.
bool Gain(BlockRecord *record, double *gain) {
    const mxArray *array = record->params[kGainParameter];
    if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfElements(array) != 1) {
        SetErrorStatus(record, "\nkit_levels gain must be a real double scalar");
        return false;
    }
    *gain = mxGetScalar(array);
    return true;
}

void InitializeSizes(BlockRecord *record) {
    record->sizes[kSizeNumParams] = kParameterCount;
    if (record->paramCount != kParameterCount) {
        SetErrorStatus(record, "\nkit_levels takes three parameters: the output type, the values and the gain");
        return;
    }
    const mxArray *values = Values(record);
    double gain = 0.0;
    if (values == nullptr || !Gain(record, &gain)) return;
    const int32_t type = OutputType(record, values);
    if (type < 0) return;
    record->sizes[kSizeNumSampleTimes] = 1;
    record->inputPortCountHook(record->inputPortCountArg, 0);
    if (record->outputPortCountHook(record->outputPortCountArg, 1) == 0) return;
    // The width (a vector) or the dimensions (a matrix, through the host's
    // service) from the values, then the type of the type parameter.
    SetOutputShapeFromArray(record, 0, values);
    record->outputPorts[0].dataTypeId = type;
}

void InitializeSampleTimes(BlockRecord *record) {
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 0.0;
}

// A width the host proposes is answered with the values' own shape again.
void OutputDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims) {
    (void)dims;
    if (port == 0) SetOutputShapeFromArray(record, port, record->params[kValuesParameter]);
}

void Outputs(BlockRecord *record, int32_t tid) {
    (void)tid;
    OutputPortRecord *output = &record->outputPorts[0];
    const mxArray *values = record->params[kValuesParameter];
    double gain = mxGetScalar(record->params[kGainParameter]);
    if (output->signal == nullptr || output->dataTypeId < 0 || output->dataTypeId >= kTypeCount) return;
    const int32_t valueType = ArrayClassToDataType(values);
    const auto *source = static_cast<const unsigned char *>(mxGetData(values));
    auto *destination = static_cast<unsigned char *>(output->signal);
    const std::size_t sourceBytes = mxGetElementSize(values);
    const std::size_t destinationBytes = kTypes[output->dataTypeId].bytes;
    std::size_t count = mxGetNumberOfElements(values);
    if (output->width >= 0 && static_cast<std::size_t>(output->width) < count) count = static_cast<std::size_t>(output->width);
    for (std::size_t i = 0; i < count; ++i) {
        const double value = ReadAsDouble(source + i * sourceBytes, valueType) * gain;
        StoreAsDataType(value, destination + i * destinationBytes, output->dataTypeId);
    }
}

}  // namespace

extern "C" const BlockDefinition kPluginBlock = {
    KESTOVAR_BLOCK_NAME, KESTOVAR_BLOCK_LABEL(KESTOVAR_BLOCK_NAME),
    InitializeSizes,     InitializeSampleTimes,
    nullptr,             OutputDimensions,
    Outputs,             nullptr,
    nullptr,
};

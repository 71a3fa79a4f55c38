// A gain block of the tool chain, built outside the project with its kit
// (CMakeLists.txt beside this file). It reads its input: one input port and
// one output port, and each output step writes gain * input into the output,
// element by element. Its one dialog parameter is the gain, a real double
// scalar.
//
// Neither port is fixed by the block: both are dynamically sized (width -1)
// and of inherited data type (-1), so the host decides them while it
// compiles the model, from the ports at the other ends of their lines. The
// host offers the block a candidate for one port at a time, through the
// block's methods:
//   - the width methods (mdlSetInputPortWidth, mdlSetOutputPortWidth): the
//     block takes the width offered for both ports, since its output has
//     one element per input element;
//   - the data-type methods (mdlSetInputPortDataType,
//     mdlSetOutputPortDataType): the block takes any numeric built-in type
//     (double, single, int8 to uint32) for both ports, and refuses boolean,
//     which a gain of, say, -1.5 would not keep a truth value of.
// The block has no dimension-info methods, so the host sizes its ports by
// the width route (bit 0 of the flags size word clear).
//
// The input has direct feedthrough: mdlOutputs reads it, through the input
// port record's signal, the buffer of the output that drives it (or the
// host's ground where no line does). A block reads an input in mdlOutputs
// only when it declares it so.
//
// Every failure is reported through the root record's errorStatus; the
// block's own messages begin with a line break, as the library's do.
#include <cstddef>
#include <cstdint>

#include "host/block_definition.h"
#include "host/matlab.h"
#include "support/data_types.h"
#include "support/error_status.h"
#include "support/registry.h"
#include "support/text_area.h"

#ifndef KESTOVAR_BLOCK_NAME
#error "KESTOVAR_BLOCK_NAME must name the plug-in"
#endif

namespace {

enum { kGainParameter = 0, kParameterCount = 1 };

// The size in bytes of each numeric built-in type, by id (double 0 to
// uint32 7): the stride of a port's buffer.
constexpr std::size_t kTypeBytes[] = {8, 4, 1, 1, 2, 2, 4, 4};

bool IsNumericType(int32_t id) {
    return id >= kTypeDouble && id <= kTypeUint32;
}

// The gain, when the parameter is a real double scalar; otherwise false with
// a message in errorStatus.
bool Gain(BlockRecord *record, double *gain) {
    const mxArray *array = record->params[kGainParameter];
    if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfElements(array) != 1) {
        SetErrorStatus(record, "\nkit_gain gain must be a real double scalar");
        return false;
    }
    *gain = mxGetScalar(array);
    return true;
}

// Declares the parameter count, checks the gain, then one input and one
// output port, both left to the host: width -1 and data type -1. Both are
// real signals (complexSignal 0), as the gain multiplies real values only.
void InitializeSizes(BlockRecord *record) {
    record->sizes[kSizeNumParams] = kParameterCount;
    if (record->paramCount != kParameterCount) {
        SetErrorStatus(record, "\nkit_gain takes one parameter: the gain");
        return;
    }
    double gain = 0.0;
    if (!Gain(record, &gain)) return;
    record->sizes[kSizeNumSampleTimes] = 1;
    if (record->inputPortCountHook(record->inputPortCountArg, 1) == 0) return;
    if (record->outputPortCountHook(record->outputPortCountArg, 1) == 0) return;

    InputPortRecord *input = &record->inputPorts[0];
    input->width = -1;
    input->dataTypeId = kTypeInherited;
    input->complexSignal = 0;
    input->directFeedThrough = 1;  // mdlOutputs reads the input

    OutputPortRecord *output = &record->outputPorts[0];
    output->width = -1;
    output->dataTypeId = kTypeInherited;
    output->complexSignal = 0;
}

// The block runs at the rate of the block that drives it.
void InitializeSampleTimes(BlockRecord *record) {
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 0.0;
}

// The width methods. The host offers a width for one dynamically sized
// port; the block takes it for that port and, as its output has one element
// per input element, for the other port too. The host then finds both ports
// known and offers neither again.
void SetPortWidths(BlockRecord *record, int32_t width) {
    record->inputPorts[0].width = width;
    record->outputPorts[0].width = width;
}

void SetInputPortWidth(BlockRecord *record, int32_t port, int32_t width) {
    (void)port;  // the block has one input port, port 0
    SetPortWidths(record, width);
}

void SetOutputPortWidth(BlockRecord *record, int32_t port, int32_t width) {
    (void)port;  // one output port, port 0
    SetPortWidths(record, width);
}

// The data-type methods. A numeric built-in type offered for either port is
// taken for both: the output has the input's type. Anything else (boolean,
// or a type a block registered) is refused: the ports stay inherited and
// the message in errorStatus is reported as the block's error. The message
// is formatted into an error message buffer, cut to its area.
void SetPortDataTypes(BlockRecord *record, int32_t id) {
    if (id == kTypeBoolean) {
        SetErrorStatus(record, "\nkit_gain cannot multiply a boolean signal: its ports take double, single, int8, "
                               "uint8, int16, uint16, int32 or uint32");
        return;
    }
    if (!IsNumericType(id)) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize,
                   "\nkit_gain cannot multiply a signal of data type %d: its ports take double, single, int8, "
                   "uint8, int16, uint16, int32 or uint32",
                   static_cast<int>(id));
        SetErrorStatus(record, message);
        return;
    }
    record->inputPorts[0].dataTypeId = id;
    record->outputPorts[0].dataTypeId = id;
}

void SetInputPortDataType(BlockRecord *record, int32_t port, int32_t id) {
    (void)port;
    SetPortDataTypes(record, id);
}

void SetOutputPortDataType(BlockRecord *record, int32_t port, int32_t id) {
    (void)port;
    SetPortDataTypes(record, id);
}

// Each output step: output[i] = gain * input[i], each input element read as
// a double from the input's type and the product converted to the output's
// type as the library converts (fractions cut toward zero, integers wrap,
// never saturate). Nothing is written without both buffers, or while a port
// has no numeric type.
void Outputs(BlockRecord *record, int32_t tid) {
    (void)tid;
    const InputPortRecord *input = &record->inputPorts[0];
    OutputPortRecord *output = &record->outputPorts[0];
    if (input->signal == nullptr || output->signal == nullptr) return;
    if (!IsNumericType(input->dataTypeId) || !IsNumericType(output->dataTypeId)) return;
    const double gain = mxGetScalar(record->params[kGainParameter]);
    const auto *source = static_cast<const unsigned char *>(input->signal);
    auto *destination = static_cast<unsigned char *>(output->signal);
    const std::size_t sourceBytes = kTypeBytes[input->dataTypeId];
    const std::size_t destinationBytes = kTypeBytes[output->dataTypeId];
    const int32_t width = input->width < output->width ? input->width : output->width;
    for (int32_t i = 0; i < width; ++i) {
        const auto element = static_cast<std::size_t>(i);
        const double value = ReadAsDouble(source + element * sourceBytes, input->dataTypeId) * gain;
        StoreAsDataType(value, destination + element * destinationBytes, output->dataTypeId);
    }
}

// The further methods, named member by member (filled once, when the
// plug-in is loaded, by a lambda that only assigns and so cannot throw);
// every member not set here stays null, and its slot of the host's record
// stays as the host made it.
const BlockOptionalMethods kOptionalMethods = []() noexcept {
    BlockOptionalMethods methods{};
    methods.mdlSetInputPortWidth = SetInputPortWidth;
    methods.mdlSetOutputPortWidth = SetOutputPortWidth;
    methods.mdlSetInputPortDataType = SetInputPortDataType;
    methods.mdlSetOutputPortDataType = SetOutputPortDataType;
    return methods;
}();

}  // namespace

// No dimension-info methods (the two nulls): with width methods among the
// further methods, the size query installs those in the port-size slots.
extern "C" const BlockDefinition kPluginBlock = {
    KESTOVAR_BLOCK_NAME, KESTOVAR_BLOCK_LABEL(KESTOVAR_BLOCK_NAME),
    InitializeSizes,     InitializeSampleTimes,
    nullptr,             nullptr,
    Outputs,             nullptr,
    &kOptionalMethods,
};

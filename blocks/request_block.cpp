// The CCP security request block: no inputs, one output whose elements are
// function-call outputs. Built once per deliverable name (KESTOVAR_BLOCK_NAME).
#include "blocks/common_methods.h"
#include "host/block_definition.h"

#ifndef KESTOVAR_BLOCK_NAME
#error "KESTOVAR_BLOCK_NAME must name the plug-in"
#endif

namespace {

void InitializeSizes(BlockRecord *record) {
    if (!DeclareParameterAndStates(record)) return;
    record->inputPortCountHook(record->inputPortCountArg, 0);
    record->outputPortCountHook(record->outputPortCountArg, 1);
    // The hooks' results are not looked at; a port list the host could not
    // make is simply not written.
    OutputPortRecord *output = record->outputPorts;
    if (output != nullptr) {
        output->width = -1;  // sized later by the host
        output->attributes = WithField(output->attributes, 0x3u, 0x1u) | 0x40u | 0x80u;
        output->dataTypeId = kTypeDouble;
    }
    record->sizes[kSizeOptions] = kSecurityBlockOptions;
}

void InitializeSampleTimes(BlockRecord *record) {
    SetInheritedSampleTime(record);
    // Every element of output 0, as wide as the host has resolved it, is a
    // function-call output. A size query that had no memory for the port
    // list left no output port, and so nothing to mark.
    if (record->outputPorts == nullptr) return;
    const int32_t width = record->outputPorts[0].width;
    for (int32_t i = 0; i < width; ++i) record->callSystemOutputs[i] = 1;
}

}  // namespace

extern "C" const BlockDefinition kPluginBlock = {
    KESTOVAR_BLOCK_NAME,     KESTOVAR_BLOCK_LABEL(KESTOVAR_BLOCK_NAME),
    InitializeSizes,         InitializeSampleTimes,
    GuardInputPortDimensions, GuardOutputPortDimensions,
    DoNothingOutputs,        DoNothingTerminate,
    nullptr,
};

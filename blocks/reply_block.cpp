// The CCP security reply block: two scalar uint32 inputs, no outputs. Built
// once per deliverable name (KESTOVAR_BLOCK_NAME).
#include "blocks/common_methods.h"
#include "host/block_definition.h"

#ifndef KESTOVAR_BLOCK_NAME
#error "KESTOVAR_BLOCK_NAME must name the plug-in"
#endif

namespace {

// Sets up a block whose own code runs only when sizes are declared; sample time, dimension guards
// and the empty output and terminate steps come from the shared methods.
enum { kReplyInputs = 2 };

void InitializeSizes(BlockRecord *record) {
    if (!DeclareParameterAndStates(record)) return;
    record->inputPortCountHook(record->inputPortCountArg, kReplyInputs);
    // Read only after the count hook has run, since the hook makes the list; null means it could
    // not, and the port writes are skipped.
    InputPortRecord *inputs = record->inputPorts;
    if (inputs != nullptr) {
        for (int i = 0; i < kReplyInputs; ++i) {
            inputs[i].width = 1;
            inputs[i].directFeedThrough = 1;
            // Only the 0x6 field is replaced; the other bits are OR-ed in, so flags already set
            // survive.
            inputs[i].attributes = WithField(inputs[i].attributes, 0x6u, 0x2u) | 0x1u | 0x20u | 0x40u;
        }
    }
    record->outputPortCountHook(record->outputPortCountArg, 0);
    if (inputs != nullptr) {
        for (int i = 0; i < kReplyInputs; ++i) inputs[i].dataTypeId = kTypeUint32;
    }
    record->sizes[kSizeOptions] = kSecurityBlockOptions;
}

}  // namespace

// extern "C" also gives this const external linkage, which namespace-scope constants lack by
// default.
extern "C" const BlockDefinition kPluginBlock = {
    KESTOVAR_BLOCK_NAME,     KESTOVAR_BLOCK_LABEL(KESTOVAR_BLOCK_NAME),
    InitializeSizes,         SetInheritedSampleTime,
    GuardInputPortDimensions, GuardOutputPortDimensions,
    DoNothingOutputs,        DoNothingTerminate,
    nullptr,
};

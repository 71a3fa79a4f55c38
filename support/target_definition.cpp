// The model's target definition and the placement rule: the operations of
// support/target_definition.h.
#include "support/target_definition.h"

#include <stddef.h>

#include "host/matlab.h"
#include "support/error_status.h"
#include "support/registry.h"
#include "support/text_area.h"

// Every plug-in of a model reads the record that any of them made.
static_assert(offsetof(TargetDefinition, kind) == sizeof(BlockRecord *), "TargetDefinition layout");

namespace {

// The registry kind and the entry's name are the same text.
const char kTargetKey[] = "target_def";

// The model's registered record, or null; reports nothing.
TargetDefinition *RegisteredTargetDefinition(BlockRecord *block) {
    return static_cast<TargetDefinition *>(FindDataReference(block, kTargetKey, kTargetKey));
}

// Reports a constant message through a fresh message buffer.
void Report(BlockRecord *block, const char *message) {
    SetErrorStatus(block, CopyText(AllocErrorMessage(), kErrorMessageSize, message));
}

}  // namespace

TargetDefinition *AddTargetDefinition(BlockRecord *block, int32_t kind) {
    const TargetDefinition *existing = RegisteredTargetDefinition(block);
    if (existing != nullptr) {
        if (existing->owner != nullptr) {
            char *message = AllocErrorMessage();
            FormatText(message, kErrorMessageSize,
                       "\nOnly one Target Definition block may exist in the model.\nAnother block was found at: \"%s\"",
                       existing->owner->path);
            SetErrorStatus(block, message);
        } else {
            Report(block, "\nOnly one Target Definition block may exist in the model.");
        }
        return nullptr;
    }

    TargetDefinition *definition = static_cast<TargetDefinition *>(mxCalloc(1, sizeof(TargetDefinition)));
    if (definition == nullptr) return nullptr;
    definition->owner = block;
    definition->kind = kind;

    // A failed registration leaves the registry's own report, if any.
    if (AddDataReference(block, kTargetKey, kTargetKey, definition) == 0) {
        mxFree(definition);
        return nullptr;
    }
    // Persistent once registered: a call that ends inside the registration
    // releases the record with the call instead of losing it.
    mexMakeMemoryPersistent(definition);
    return definition;
}

TargetDefinition *FindTargetDefinition(BlockRecord *block, int report) {
    TargetDefinition *definition = RegisteredTargetDefinition(block);
    if (definition == nullptr && report != 0) {
        Report(block,
               "\nCannot find Kestovar target definition.\nA target definition block must be placed into each "
               "Kestovar model");
    }
    return definition;
}

int RemoveTargetDefinition(BlockRecord *block) {
    TargetDefinition *definition = RegisteredTargetDefinition(block);
    if (definition == nullptr) return 0;
    mxFree(definition);
    return RemoveDataReference(block, kTargetKey, kTargetKey);
}

int32_t GetTargetKind(BlockRecord *block) {
    const TargetDefinition *definition = RegisteredTargetDefinition(block);
    return definition != nullptr ? definition->kind : kTargetKindNone;
}

int CheckTargetPlacement(BlockRecord *block, int32_t maxKind) {
    const TargetDefinition *definition = RegisteredTargetDefinition(block);
    if (definition == nullptr || definition->kind <= maxKind) return 1;
    if (maxKind == kTargetKindModule) {
        Report(block, "\nThis block may only be used in a module-level Kestovar target.");
    } else if (definition->kind == kTargetKindMultiInstance) {
        Report(block,
               "\nThis block may not be used more than once in a module.\nThe current target is selected as a "
               "multi-instance component and may be used more than once");
    } else {
        Report(block, "\nThis block may not be used in the current Kestovar target.");
    }
    return 0;
}

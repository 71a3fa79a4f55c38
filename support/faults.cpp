// The fault manager, fault definitions and fault actions of support/faults.h.
#include "support/faults.h"

#include <stddef.h>
#include <string.h>

#include "host/matlab.h"
#include "support/error_status.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/text_area.h"

static_assert(offsetof(FaultManager, first) == 5 * sizeof(FaultDefinition *), "manager slots come first");
static_assert(offsetof(FaultManager, count) == 6 * sizeof(FaultDefinition *), "count follows the list head");
static_assert(offsetof(FaultDefinition, texts) == 2 * sizeof(char *) + sizeof(int32_t) + 3, "texts follow the flags");

namespace {

const char kManagerKind[] = "fault_manager";
const char kManagerName[] = "fault_manager";
const char kManagerVarDec[] = "FaultManager";
const char kDefinitionKind[] = "fault_def";
const char kActionKind[] = "fault_action";

// A copy of text (null: the empty text) from the MATLAB allocator, not yet
// persistent; null without memory.
char *DuplicateText(const char *text) {
    if (text == nullptr) text = "";
    const size_t bytes = strlen(text) + 1;
    char *copy = static_cast<char *>(mxMalloc(bytes));
    if (copy != nullptr) memcpy(copy, text, bytes);
    return copy;
}

// Reports what the registry made of an add: a refusal or a stale entry. Each
// comes after the registry dump.
void ReportAdd(BlockRecord *block, int added, const char *refused, const char *replaced) {
    if (added == 0) {
        DumpDataReferences(block);
        SetErrorStatus(block, refused);
    } else if (added == 1) {
        DumpDataReferences(block);
        SetErrorStatus(block, replaced);
    }
}

}  // namespace

FaultManager *GetFaultManager(BlockRecord *block) {
    FaultManager *manager = FindFaultManager(block);
    if (manager != nullptr) return manager;

    manager = static_cast<FaultManager *>(mxCalloc(1, sizeof(FaultManager)));
    if (manager == nullptr) return nullptr;
    // Persistent once the registry has answered: the manager is used
    // whatever the answer, and a call that ends inside the registration
    // releases it with the call instead of losing it.
    const int added = AddDataReference(block, kManagerKind, kManagerName, manager);
    mexMakeMemoryPersistent(manager);
    ReportAdd(block, added, "Failed to create global FaultManager definition",
              "Found an existing reference while creating FaultManager reference.");
    // The block that caused the creation claims the name; a clash leaves its
    // own message, which then stands instead of a registry message above.
    AddVarDec(block, kManagerVarDec);
    return manager;
}

FaultManager *FindFaultManager(BlockRecord *block) {
    return static_cast<FaultManager *>(FindDataReference(block, kManagerKind, kManagerName));
}

int RemoveFaultManager(BlockRecord *block) {
    FaultManager *manager = FindFaultManager(block);
    if (manager != nullptr) mxFree(manager);
    RemoveDataReference(block, kManagerKind, kManagerName);
    return RemoveVarDec(block, kManagerVarDec);
}

FaultDefinition *AddFaultDefinition(BlockRecord *block, const char *name, int32_t mode, uint32_t presentThreshold,
                                    uint32_t windowThreshold, int32_t auxValue, const char *const *texts,
                                    const uint8_t *bytes) {
    // A null name names no fault. A definition made for it would carry the
    // name "" in its copy and so share a name with a registered "" it is
    // not: removing it by its own name, as a walk removes every definition,
    // would release that other definition under the walk.
    if (name == nullptr) return nullptr;
    const FaultDefinition *existing = static_cast<FaultDefinition *>(FindDataReference(block, kDefinitionKind, name));
    if (existing != nullptr) {
        SetErrorStatus(block, FormatText(AllocErrorMessage(), kErrorMessageSize,
                                         "Attempt to create a fault using an existing name: %s\n"
                                         "Another block uses this name: \"%s\"\n"
                                         "Please ensure that all fault definitions use unique names.\n",
                                         name, existing->blockPath));
        return nullptr;
    }

    // Zero-filled: flags, counters, texts and bytes start at zero. The three
    // blocks become persistent, and the definition is linked under the
    // manager, only once the registry has answered, so a call that ends on
    // the way releases them and leaves no definition that no name reaches.
    FaultDefinition *definition = static_cast<FaultDefinition *>(mxCalloc(1, sizeof(FaultDefinition)));
    if (definition == nullptr) return nullptr;
    definition->name = DuplicateText(name);
    definition->blockPath = definition->name != nullptr ? DuplicateText(block->path) : nullptr;
    if (definition->blockPath == nullptr) {
        mxFree(definition->name);
        mxFree(definition);
        return nullptr;
    }

    definition->mode = mode;
    definition->presentThreshold = presentThreshold;
    definition->windowThreshold = windowThreshold;
    definition->auxValue = auxValue;
    for (int i = 0; i < kFaultTextCount; ++i) {
        CopyText(definition->texts[i], kFaultTextSize, texts != nullptr ? texts[i] : "");
        definition->textBytes[i] = bytes != nullptr ? bytes[i] : 0;
    }

    FaultManager *manager = GetFaultManager(block);
    const int added = AddDataReference(block, kDefinitionKind, name, definition);
    definition->manager = manager;
    definition->next = nullptr;
    if (manager != nullptr) {
        definition->next = manager->first;
        manager->first = definition;
        manager->count += 1;
    }
    mexMakeMemoryPersistent(definition->name);
    mexMakeMemoryPersistent(definition->blockPath);
    mexMakeMemoryPersistent(definition);

    ReportAdd(block, added, "Failed to create global fault definition",
              "Found an existing reference while creating fault definition reference.");
    return definition;
}

FaultDefinition *FindFaultDefinition(BlockRecord *block, const char *name) {
    FaultDefinition *definition = static_cast<FaultDefinition *>(FindDataReference(block, kDefinitionKind, name));
    if (definition == nullptr) {
        SetErrorStatus(block, FormatText(AllocErrorMessage(), kErrorMessageSize,
                                         "\nCannot find fault definition for: %s\n"
                                         "Please ensure that a fault defintion block exists somewhere in the model.",
                                         name != nullptr ? name : "(null)"));
    }
    return definition;
}

FaultDefinition *NextFaultDefinition(BlockRecord *block, const FaultDefinition *definition) {
    if (definition != nullptr) return definition->next;
    const FaultManager *manager = FindFaultManager(block);
    return manager != nullptr ? manager->first : nullptr;
}

int RemoveFaultDefinition(BlockRecord *block, const char *name) {
    FaultDefinition *definition = static_cast<FaultDefinition *>(FindDataReference(block, kDefinitionKind, name));
    // The entry goes first: name may be the definition's own copy, released below.
    RemoveDataReference(block, kDefinitionKind, name);
    if (definition != nullptr) {
        mxFree(definition->name);
        mxFree(definition->blockPath);
        mxFree(definition);
    }
    return RemoveFaultManager(block);
}

void AddFaultAction(BlockRecord *block, const char *name) {
    const char *holder = static_cast<const char *>(FindDataReference(block, kActionKind, name));
    if (holder != nullptr) {
        SetErrorStatus(block, FormatText(AllocErrorMessage(), kErrorMessageSize,
                                         "Attempt to create a fault action using an existing name: %s\n"
                                         "Another block uses this name: \"%s\"\n"
                                         "Please ensure that all fault actions use unique names.",
                                         name, holder));
        return;
    }

    char *path = DuplicateText(block->path);
    if (path == nullptr) return;
    // The copy is kept, and stored in the block, once the registry has
    // answered (a refused copy stays the block's own): a call that ends
    // inside the registration releases it and leaves userData as it was.
    const int added = AddDataReference(block, kActionKind, name, path);
    mexMakeMemoryPersistent(path);
    block->userData = path;
    ReportAdd(block, added, "Failed to create global fault action",
              "Found an existing reference while creating fault action reference.");
}

int RemoveFaultAction(BlockRecord *block, const char *name) {
    char *path = static_cast<char *>(FindDataReference(block, kActionKind, name));
    if (path != nullptr) mxFree(path);
    return RemoveDataReference(block, kActionKind, name);
}

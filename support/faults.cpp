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

// A name the registry cannot hold; the registry's refusal names it.
bool TooLongForRegistry(const char *name) { return strlen(name) >= kRegistryNameSize; }

// Reports what the registry made of an add: a refusal or a stale entry. Each
// comes after the registry dump. A name too long for the registry keeps the
// registry's own message, which names it.
void ReportAdd(BlockRecord *block, const char *name, int added, const char *refused, const char *replaced) {
    if (added == 0) {
        if (TooLongForRegistry(name)) return;
        DumpDataReferences(block);
        SetErrorStatus(block, refused);
    } else if (added == 1) {
        DumpDataReferences(block);
        SetErrorStatus(block, replaced);
    }
}

// What one call's making of the manager claimed, so that a later failure of
// the same call can give it back.
struct ManagerClaims {
    FaultManager *made;  // the manager this call made, or null (found, or none had)
    int added;           // what the registry answered for it
    bool varDec;         // this call claimed the VarDec name
};

FaultManager *MakeFaultManager(BlockRecord *block, ManagerClaims *claims) {
    *claims = ManagerClaims{nullptr, 0, false};
    FaultManager *manager = FindFaultManager(block);
    if (manager != nullptr) return manager;

    manager = static_cast<FaultManager *>(mxCalloc(1, sizeof(FaultManager)));
    if (manager == nullptr) return nullptr;
    const int added = AddDataReference(block, kManagerKind, kManagerName, manager);
    ReportAdd(block, kManagerName, added, "Failed to create global FaultManager definition",
              "Found an existing reference while creating FaultManager reference.");
    if (added == 0) {
        // A manager no entry holds would be lost with its links: there is none,
        // and nothing is claimed for it.
        mxFree(manager);
        return nullptr;
    }
    // Persistent once registered: a call that ends inside the registration
    // releases it with the call instead of losing it.
    mexMakeMemoryPersistent(manager);
    // The block that caused the creation claims the name; a clash leaves its
    // own message, which then stands instead of a registry message above.
    const bool claimed = AddVarDec(block, kManagerVarDec) == 0;
    *claims = ManagerClaims{manager, added, claimed};
    return manager;
}

// Gives back, newest first, what MakeFaultManager claimed.
void ReleaseManagerClaims(BlockRecord *block, const ManagerClaims &claims) {
    if (claims.made == nullptr) return;
    if (claims.varDec) RemoveDataReferenceEntry(block, "vardec", kManagerVarDec, block);
    if (claims.added == 2) {
        RemoveDataReferenceEntry(block, kManagerKind, kManagerName, claims.made);
    } else {
        // The entry was there before, without Data: it is left so again.
        AddDataReference(block, kManagerKind, kManagerName, nullptr);
    }
    mxFree(claims.made);
}

}  // namespace

FaultManager *GetFaultManager(BlockRecord *block) {
    ManagerClaims claims;
    return MakeFaultManager(block, &claims);
}

FaultManager *FindFaultManager(BlockRecord *block) {
    return static_cast<FaultManager *>(FindDataReference(block, kManagerKind, kManagerName));
}

int RemoveFaultManager(BlockRecord *block) {
    FaultManager *manager = FindFaultManager(block);
    // Only the entry that holds the manager found goes.
    if (manager != nullptr) {
        RemoveDataReferenceEntry(block, kManagerKind, kManagerName, manager);
        mxFree(manager);
    }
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
    // manager, only once the registry holds it, so a call that ends on the
    // way releases them and leaves no definition that no name reaches.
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

    ManagerClaims claims;
    FaultManager *manager = MakeFaultManager(block, &claims);
    const int added = AddDataReference(block, kDefinitionKind, name, definition);
    ReportAdd(block, name, added, "Failed to create global fault definition",
              "Found an existing reference while creating fault definition reference.");
    if (added == 0) {
        // A definition no entry holds could not be removed by its name (a
        // name of another letter case removes nothing): it is released, and
        // a manager made for it given back, so the model is as it was.
        ReleaseManagerClaims(block, claims);
        mxFree(definition->name);
        mxFree(definition->blockPath);
        mxFree(definition);
        return nullptr;
    }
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
    // Only the entry that holds the definition found goes: a name of another
    // letter case finds none and removes nothing. The entry goes first: name
    // may be the definition's own copy, released below.
    if (definition != nullptr) {
        RemoveDataReferenceEntry(block, kDefinitionKind, name, definition);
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
    // The copy is kept, and stored in the block, once the registry holds it:
    // a call that ends inside the registration releases it and leaves
    // userData as it was, and so does a refusal, since nothing could release
    // a copy that no entry holds.
    const int added = AddDataReference(block, kActionKind, name, path);
    ReportAdd(block, name != nullptr ? name : "", added, "Failed to create global fault action",
              "Found an existing reference while creating fault action reference.");
    if (added == 0) {
        mxFree(path);
        return;
    }
    mexMakeMemoryPersistent(path);
    block->userData = path;
}

int RemoveFaultAction(BlockRecord *block, const char *name) {
    // Only the entry that holds the copy found goes: a name of another letter
    // case finds none, removes nothing and gives 0.
    char *path = static_cast<char *>(FindDataReference(block, kActionKind, name));
    if (path == nullptr) return 0;
    const int removed = RemoveDataReferenceEntry(block, kActionKind, name, path);
    mxFree(path);
    return removed;
}

/*
 * Predicts the outcome of creating, finding and removing fault managers, definitions and actions,
 * and checks the library's memory against it. The registry leads from a name to a record address,
 * and the maps hold what that record should contain. AddDefinition makes the manager on demand and
 * links the new definition at the head of its list, which Walk follows. An add therefore touches
 * several places, and ManagerClaims remembers what must be undone if the registry refuses the
 * definition. Check compares the surviving records, and Release frees them.
 */
#include "fuzz/registry_model/faults.h"

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

namespace {

const Text kManagerKey = std::string("fault_manager");  // the kind and the name
const Text kManagerVarDec = std::string("FaultManager");

}  // namespace

// A refusal or a stale entry, each after the registry's dump; a name too
// long for the registry keeps the registry's message, which names it.
void FaultRules::RegistryReport(const std::string &name, int added, const char *refused, const char *replaced) {
    // The registry answers 0 for a refusal, 1 when an entry without Data was already there, and 2
    // for a new entry. With 2 neither branch runs and nothing is reported.
    if (added == 0) {
        // Returning here keeps the status already set, which the generic refusal text would
        // otherwise overwrite.
        if (name.size() >= kRegistryNameSize) return;
        model_.registry.Dump(*model_.userData);
        model_.out->status = refused;
    } else if (added == 1) {
        model_.registry.Dump(*model_.userData);
        model_.out->status = replaced;
    }
}

const void *FaultRules::MakeManager(BlockRecord *block, const void *made, ManagerClaims *claims) {
    *claims = ManagerClaims{};
    // When a manager exists, the claims stay at their defaults. Their null made tells
    // ReleaseManagerClaims that this call has nothing to undo.
    const void *found = model_.registry.Find(kManagerKey, kManagerKey);
    if (found != nullptr) return found;
    // Made and released within the call when the library gives no manager:
    // its address is then not known, and a dump shows it as any address.
    if (made == nullptr) model_.unknownRecord = &managers;
    made = model_.NewRecord(made, &managers);
    const int added = model_.registry.Add(kManagerKey, kManagerKey, const_cast<void *>(made));
    RegistryReport(*kManagerKey, added, "Failed to create global FaultManager definition",
                   "Found an existing reference while creating FaultManager reference.");
    // A refused manager gets no model entry and no VarDec name, so the claims stay empty here too.
    if (added == 0) return nullptr;
    managers[made] = ManagerModel{};
    // Failing to claim the VarDec name does not fail the manager. The result is kept so that an
    // undo removes the name only if this call took it.
    const bool claimed = model_.names.AddVarDec(block, kManagerVarDec) == 0;
    *claims = ManagerClaims{made, added, claimed};
    return made;
}

// Gives back, newest first, what MakeManager claimed.
void FaultRules::ReleaseManagerClaims(BlockRecord *block, const ManagerClaims &claims) {
    if (claims.made == nullptr) return;
    if (claims.varDec) model_.registry.RemoveEntry("vardec", kManagerVarDec, block);
    // 2 means this call created the entry, so it goes completely.
    if (claims.added == 2) {
        model_.registry.RemoveEntry(kManagerKey, kManagerKey, claims.made);
    } else {
        // The entry was there before, without Data: it is left so again.
        model_.registry.Add(kManagerKey, kManagerKey, nullptr);
    }
    managers.erase(claims.made);
}

const void *FaultRules::GetManager(BlockRecord *block, const void *made) {
    // The claims are dropped because a manager made through this path is meant to stay.
    ManagerClaims claims;
    return MakeManager(block, made, &claims);
}

const void *FaultRules::FindManager() { return model_.registry.Find(kManagerKey, kManagerKey); }

int FaultRules::RemoveManager() {
    const void *found = model_.registry.Find(kManagerKey, kManagerKey);
    // Only the entry that holds the manager found goes.
    if (found != nullptr) {
        model_.registry.RemoveEntry(kManagerKey, kManagerKey, found);
        managers.erase(found);
    }
    // The VarDec name is removed even when no manager was found, and the result is the answer for
    // that name, not for the manager.
    return model_.names.RemoveVarDec(kManagerVarDec);
}

const void *FaultRules::AddDefinition(BlockRecord *block, const Text &name, const FaultDefinitionModel &fields,
                                      const void *made, const void *madeManager) {
    if (!name) return nullptr;  // a null name names no fault
    const void *existing = model_.registry.Find("fault_def", name);
    // Duplicates are refused before a record or a manager is made, so this path has nothing to
    // undo. The path in the message comes from the earlier definition.
    if (existing != nullptr) {
        model_.out->status = Cut("Attempt to create a fault using an existing name: " + *name +
                                     "\nAnother block uses this name: \"" + definitions.at(existing).blockPath +
                                     "\"\nPlease ensure that all fault definitions use unique names.\n",
                                 kMessageArea);
        return nullptr;
    }
    made = model_.NewRecord(made, &definitions);
    ManagerClaims claims;
    // The manager is made before the definition is registered, which is why a refusal below has to
    // give it back. An existing manager is reused and survives that refusal.
    const void *manager = MakeManager(block, madeManager, &claims);
    const int added = model_.registry.Add("fault_def", name, const_cast<void *>(made));
    RegistryReport(*name, added, "Failed to create global fault definition",
                   "Found an existing reference while creating fault definition reference.");
    if (added == 0) {
        // Released, and a manager made for it given back.
        ReleaseManagerClaims(block, claims);
        return nullptr;
    }
    FaultDefinitionModel d = fields;
    d.manager = manager;
    d.next = nullptr;
    // New definitions go in at the head. With first at A and count 1, adding B gives B.next = A,
    // first = B and count 2. If the registry refused the manager, the definition is still kept,
    // with null manager and next.
    if (manager != nullptr) {
        ManagerModel &m = managers.at(manager);
        d.next = m.first;
        m.first = made;
        m.count += 1;
    }
    definitions[made] = d;
    return made;
}

const void *FaultRules::FindDefinition(const std::string &name) {
    const void *found = model_.registry.Find("fault_def", name);
    if (found == nullptr) {
        model_.out->status = Cut("\nCannot find fault definition for: " + name +
                                     "\nPlease ensure that a fault defintion block exists somewhere in the model.",
                                 kMessageArea);
    }
    return found;
}

bool FaultRules::Walk(std::vector<const void *> *walk) {
    walk->clear();
    const void *manager = model_.registry.Find(kManagerKey, kManagerKey);
    if (manager == nullptr) return true;
    for (const void *d = managers.at(manager).first; d != nullptr; d = definitions.at(d).next) {
        // This test comes before the loop step, where at() would throw for a released definition.
        // Without a manager the walk is empty and still succeeds.
        if (definitions.count(d) == 0) return false;
        walk->push_back(d);
    }
    return true;
}

int FaultRules::RemoveDefinition(const Text &name) {
    // Only the entry that holds the definition found by exactly this name goes.
    const void *found = model_.registry.Find("fault_def", name);
    if (found != nullptr) {
        model_.registry.RemoveEntry("fault_def", name, found);
        definitions.erase(found);
    }
    // The manager goes on each call, even if no definition had this name. Nothing unlinks the
    // removed definition from the list; dropping the manager drops the list's head instead.
    // Definitions that remain keep their old manager and next values, which Check compares as
    // addresses without following them.
    return RemoveManager();
}

void FaultRules::AddAction(BlockRecord *block, int blockIndex, const Text &name, const void *made) {
    const void *holder = model_.registry.Find("fault_action", name);
    if (holder != nullptr) {
        model_.out->status = Cut("Attempt to create a fault action using an existing name: " + *name +
                                     "\nAnother block uses this name: \"" + actionPaths.at(holder) +
                                     "\"\nPlease ensure that all fault actions use unique names.",
                                 kMessageArea);
        return;
    }
    made = model_.NewRecord(made, &actionPaths);
    const int added = model_.registry.Add("fault_action", name, const_cast<void *>(made));
    // A null name is passed as an empty one, so it cannot fall under the exception for names that
    // are too long.
    RegistryReport(name ? *name : std::string(), added, "Failed to create global fault action",
                   "Found an existing reference while creating fault action reference.");
    // A refused copy is released and the block's userData left as it was.
    if (added == 0) return;
    actionPaths[made] = block->path;
    // blockIndex must be 0 to 2. A second action on the same block replaces the address here,
    // while the first copy stays in actionPaths and is still checked and freed.
    blockUserData[blockIndex] = made;
}

int FaultRules::RemoveAction(const Text &name) {
    // Only the entry that holds the copy found by exactly this name goes.
    const void *path = model_.registry.Find("fault_action", name);
    if (path == nullptr) return 0;
    const int removed = model_.registry.RemoveEntry("fault_action", name, path);
    // blockUserData is left alone, so Check goes on expecting the removed copy's address in the
    // block. It compares that address but never reads through it.
    actionPaths.erase(path);
    return removed;
}

void FaultRules::Check(const std::string &where, const BlockRecord *blocks) const {
    for (const auto &[pointer, expected] : managers) {
        const auto *m = static_cast<const FaultManager *>(pointer);
        if (!platform::IsPersistentBlock(m)) Fail(where + ": a fault manager is not persistent");
        if (m->first != expected.first || m->count != expected.count) {
            Fail(where + Format(": a fault manager holds first %p count %d, expected %p and %d",
                                static_cast<void *>(m->first), m->count, expected.first, expected.count));
        }
        // The model has no fields for these slots: they must stay null throughout.
        if (m->lastSuspectedSet != nullptr || m->lastSuspectedCleared != nullptr || m->lastActiveSet != nullptr ||
            m->lastActiveCleared != nullptr || m->lastOccurredSet != nullptr) {
            Fail(where + ": a fault manager's notification slots were written");
        }
    }
    for (const auto &[pointer, expected] : definitions) {
        const auto *d = static_cast<const FaultDefinition *>(pointer);
        if (!platform::IsPersistentBlock(d) || !platform::IsPersistentBlock(d->name) ||
            !platform::IsPersistentBlock(d->blockPath)) {
            Fail(where + ": a fault definition or its texts are not persistent");
        }
        // Names and paths are compared by content, since one side is a std::string. The state
        // flags and counters must still be 0, while manager and next must match as addresses,
        // which verifies the linking done in AddDefinition.
        bool same = expected.name == d->name && expected.blockPath == d->blockPath && expected.mode == d->mode &&
                    expected.presentThreshold == d->presentThreshold && expected.windowThreshold == d->windowThreshold &&
                    expected.auxValue == d->auxValue && d->suspected == 0 && d->active == 0 && d->occurred == 0 &&
                    d->presentCount == 0 && d->windowCount == 0 && expected.manager == d->manager &&
                    expected.next == d->next;
        for (int i = 0; i < kFaultTextCount; ++i) {
            same = same && expected.texts[i] == d->texts[i] && expected.bytes[i] == d->textBytes[i];
        }
        if (!same) Fail(where + ": the fault definition " + Show(expected.name.c_str()) + " differs");
    }
    for (const auto &[pointer, path] : actionPaths) {
        if (!platform::IsPersistentBlock(pointer)) Fail(where + ": a fault action's path is not persistent");
        // The record of an action is the path text itself, so the map key is read directly as a
        // string.
        if (path != static_cast<const char *>(pointer)) Fail(where + ": a fault action's path differs");
    }
    // The caller must pass at least three blocks, in the order used for blockIndex. A block that
    // never got an action is expected to hold null.
    for (int i = 0; i < 3; ++i) {
        if (blocks[i].userData != blockUserData[i]) Fail(where + Format(": block %d's userData differs", i));
    }
}

void FaultRules::Release() const {
    for (const auto &entry : managers) mxFree(const_cast<void *>(entry.first));
    for (const auto &entry : definitions) {
        auto *d = static_cast<FaultDefinition *>(const_cast<void *>(entry.first));
        // A definition owns three blocks, the count LiveBlocks uses. Its name and path are freed
        // first because their pointers are read from the record. Manager and next are not
        // followed, so it does no harm that the managers are already gone.
        mxFree(d->name);
        mxFree(d->blockPath);
        mxFree(d);
    }
    for (const auto &entry : actionPaths) mxFree(const_cast<void *>(entry.first));
}

}  // namespace kestovar::fuzz::registry_model

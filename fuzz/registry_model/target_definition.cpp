/*
 * Keeps the expected state of the one target definition a model may hold and predicts what the
 * library's calls on it give and report. Each operation looks the record up in the model's
 * registry under one key used as both kind and name, and the map from that record to its owner and
 * kind supplies the rest. Registry and map must change together: Add fills the registry before the
 * map, Remove erases from the map before the registry, and the `at` lookups throw if a registered
 * record has no map entry. Check compares the real records with the map, and Release frees them.
 */
#include "fuzz/registry_model/target_definition.h"

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"
#include "support/target_definition.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

namespace {

const Text kKey = std::string("target_def");  // the kind and the name

}  // namespace

const void *TargetRules::Add(BlockRecord *block, std::int32_t kind, const void *made) {
    const void *existing = model_.registry.Find(kKey, kKey);
    // A second definition is refused before a record is made, so the first stays registered with
    // its owner and kind.
    if (existing != nullptr) {
        const BlockRecord *owner = targets.at(existing).owner;
        model_.out->status = owner != nullptr
                                 ? Cut("\nOnly one Target Definition block may exist in the model.\nAnother block was "
                                       "found at: \"" + std::string(owner->path) + "\"",
                                       kMessageArea)
                                 : std::string("\nOnly one Target Definition block may exist in the model.");
        return nullptr;
    }
    made = model_.NewRecord(made, &made);
    if (model_.registry.Add(kKey, kKey, const_cast<void *>(made)) == 0) return nullptr;
    targets[made] = TargetModel{block, kind};
    return made;
}

const void *TargetRules::Find(int report) {
    const void *found = model_.registry.Find(kKey, kKey);
    if (found == nullptr && report != 0) {
        model_.out->status = "\nCannot find Kestovar target definition.\nA target definition block must be placed "
                             "into each Kestovar model";
    }
    return found;
}

int TargetRules::Remove() {
    const void *found = model_.registry.Find(kKey, kKey);
    if (found == nullptr) return 0;
    // The pointer is the map's key, so it is looked up before the registry forgets it.
    targets.erase(found);
    return model_.registry.Remove(kKey, kKey);
}

std::int32_t TargetRules::Kind() {
    const void *found = model_.registry.Find(kKey, kKey);
    return found == nullptr ? 0 : targets.at(found).kind;
}

int TargetRules::CheckPlacement(std::int32_t maxKind) {
    const void *found = model_.registry.Find(kKey, kKey);
    if (found == nullptr) return 1;
    const std::int32_t kind = targets.at(found).kind;
    // With maxKind 1 the module-level message wins even for kind 3; kind 3 against maxKind 2 gives
    // the multi-instance one.
    if (kind <= maxKind) return 1;
    if (maxKind == 1) {
        model_.out->status = "\nThis block may only be used in a module-level Kestovar target.";
    } else if (kind == 3) {
        model_.out->status = "\nThis block may not be used more than once in a module.\nThe current target is "
                             "selected as a multi-instance component and may be used more than once";
    } else {
        model_.out->status = "\nThis block may not be used in the current Kestovar target.";
    }
    return 0;
}

void TargetRules::Check(const std::string &where) const {
    for (const auto &[pointer, expected] : targets) {
        const auto *target = static_cast<const TargetDefinition *>(pointer);
        if (!platform::IsPersistentBlock(target)) Fail(where + ": the target definition is not persistent");
        if (target->owner != expected.owner || target->kind != expected.kind) {
            Fail(where + Format(": the target definition holds kind %d, expected %d", target->kind, expected.kind));
        }
    }
}

void TargetRules::Release() const {
    for (const auto &entry : targets) mxFree(const_cast<void *>(entry.first));
}

}  // namespace kestovar::fuzz::registry_model

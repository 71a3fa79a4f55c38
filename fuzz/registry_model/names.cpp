/*
 * Decides which names are acceptable and models the claiming of VarDec names, which are registry
 * entries of kind "vardec" holding the claiming block. Both the test and the claim give 0 for
 * success and 1 for refusal, whereas the removal gives 1 when an entry went.
 */
#include "fuzz/registry_model/names.h"

#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "support/names.h"

namespace kestovar::fuzz::registry_model {

// Null is reported as "(null)". With `report` 0 the answer is the same but the status stays
// untouched.
int NameRules::CheckIdentifier(const Text &name, int report) {
    if (IsIdentifier(name)) return 0;
    if (report != 0) {
        model_.out->status = Cut("\nName must be a valid C identifier: '" + (name ? *name : std::string("(null)")) +
                                     "'\nIt must start with a letter or underscore, and can only contain letters, "
                                     "numbers, and underscores.",
                                 kMessageArea);
    }
    return 1;
}

int NameRules::AddVarDec(BlockRecord *block, const Text &name) {
    if (CheckIdentifier(name, 1) != 0) return 1;
    if (name->size() > kVarDecMaxLength) {
        model_.out->status =
            Cut("\nVarDec length is too long: " + *name + "\nThe maximum length is 255 characters", kMessageArea);
        return 1;
    }
    // Finds a holder only under the exact name. A case variant gives null here and is refused by
    // the Add below, with the registry's message.
    const auto *holder = static_cast<const BlockRecord *>(model_.registry.Find("vardec", name));
    if (holder != nullptr) {
        model_.out->status =
            Cut("\nVarDec name not unique: " + *name + "\nAnother block uses this name: \"" + holder->path + "\"",
                kMessageArea);
        return 1;
    }
    // An entry of the name without a holder (another plug-in's stray entry)
    // is not claimed: it is left without one, and the block told why.
    const int added = model_.registry.Add("vardec", name, block);
    // Answer 1 means that Add has already written `block` into the existing entry, so a second Add
    // must put null back.
    if (added == 1) {
        model_.registry.Add("vardec", name, nullptr);
        model_.out->status = Cut("\nFound an existing reference while creating VarDec reference: " + *name, kMessageArea);
    }
    return added == 2 ? 0 : 1;
}

int NameRules::RemoveVarDec(const Text &name) {
    if (CheckIdentifier(name, 0) != 0) return 0;
    return model_.registry.Remove("vardec", name);
}

}  // namespace kestovar::fuzz::registry_model

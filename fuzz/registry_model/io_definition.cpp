/*
 * Predicts what the library must do when I/O definitions are created, looked up, checked against a
 * reference and removed. Add claims the resource, then the VarDec name, then the "io_def" entry,
 * and undoes the earlier claims when a later one fails. The registry entries live in the shared
 * registry rules, while `definitions` keeps the expected fields under the record's address, so
 * both must change together. Messages go to the status of the current operation's `out`, where a
 * later message replaces an earlier one.
 */
#include "fuzz/registry_model/io_definition.h"

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"
#include "support/io_definition.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

// A registration refused: the failed-registration text, unless the name was
// too long for the registry, whose message names it and stands.
void IODefinitionRules::Refused(const std::string &name) {
    // This also replaces the letter-case clash message that the registry has just set, since a
    // clashing name is short enough to pass the test.
    if (name.size() < kRegistryNameSize) model_.out->status = "\nFailed to create global data reference";
}

// The resource claim of a creation that failed later: an entry it added goes,
// an entry it found without Data is left without Data again.
void IODefinitionRules::GiveBackResource(BlockRecord *block, const std::string &resource, int added) {
    // The numbers are the answers of the registry's Add: 2 for a new entry, 1 for one that was
    // there and got its Data replaced. RemoveEntry takes the entry out only while it still holds
    // `block`; the second Add hits the same entry and puts null back.
    if (added == 2) {
        model_.registry.RemoveEntry("resource", resource, block);
    } else if (added == 1) {
        model_.registry.Add("resource", resource, nullptr);
    }
}

// Returns the record's address on success and null on refusal. `made` is the address the library
// gave, used only once every claim but the last has succeeded.
const void *IODefinitionRules::Add(BlockRecord *block, const Text &name, const std::string &resource,
                                   const std::string &behavior, std::int32_t shareable, std::int32_t usesVarDec,
                                   const void *made) {
    RegistryRules &registry = model_.registry;
    const bool noResource = resource == "NONE";
    // A definition needs a resource or a VarDec name to claim. With neither, it is refused before
    // the name is looked at and without a message from here.
    if (usesVarDec == 0 && noResource) return nullptr;
    if (model_.names.CheckIdentifier(name, 1) != 0) return nullptr;
    // A name that differs from a stored one only by case also gives null here. The call then goes
    // on to claim the resource and the VarDec name, fails at the "io_def" entry, and gives both
    // back.
    const void *existing = registry.Find("io_def", name);
    if (existing != nullptr) {
        const std::string tail = shareable != 0
                                     ? "\nPlease ensure that all I/O definitions use unique names, or use an I/O "
                                       "reference block"
                                     : "\nPlease ensure that all I/O definitions use unique names.";
        // The lookup with at() relies on every non-null "io_def" Data being a key of
        // `definitions`.
        model_.out->status = Cut("\nAttempt to create an I/O definition using an existing name: " + *name +
                                     "\nAnother block uses this name: \"" + definitions.at(existing).owner->path +
                                     "\"" + tail,
                                 kMessageArea);
        return nullptr;
    }
    // What this call claims is given back, newest first, when a later step
    // fails: a failed creation leaves the registry as it was.
    int resourceAdded = 0;  // the registry's answer to the resource claim
    if (!noResource) {
        // Null can also mean an entry without Data, or a case clash. The Add below tells them
        // apart: it answers 1 for the first and 0 for the second.
        const auto *claimer = static_cast<const BlockRecord *>(registry.Find("resource", resource));
        if (claimer != nullptr) {
            const std::string tail = shareable != 0
                                         ? "\nPlease ensure that all I/O definitions use unique resources, or use "
                                           "an I/O reference block to share a resource."
                                         : "\nPlease ensure that all I/O definitions use unique resources.";
            model_.out->status = Cut("\nAnother block has already created the " + resource + " resource: \"" +
                                         claimer->path + "\"" + tail,
                                     kMessageArea);
            return nullptr;
        }
        resourceAdded = registry.Add("resource", resource, block);
        if (resourceAdded == 0) {
            Refused(resource);
            return nullptr;
        }
    }
    // AddVarDec leaves its own message and needs no undoing of its own, so only the resource is
    // given back.
    if (usesVarDec != 0 && model_.names.AddVarDec(block, name) != 0) {
        GiveBackResource(block, resource, resourceAdded);
        return nullptr;
    }
    // The parameter's own address serves as the pointer that no record has. It takes effect when
    // the library gave null or an address already in use by the model.
    made = model_.NewRecord(made, &made);
    if (registry.Add("io_def", name, const_cast<void *>(made)) == 0) {
        Refused(*name);
        if (usesVarDec != 0) registry.RemoveEntry("vardec", name, block);
        GiveBackResource(block, resource, resourceAdded);
        return nullptr;
    }
    // The texts are kept as cut to the record's text areas, because Check compares them with the
    // fields of the library's record.
    definitions[made] = IODefinitionModel{block, usesVarDec, shareable, Cut(behavior, kIODefinitionTextSize),
                                          Cut(resource, kIODefinitionTextSize)};
    return made;
}

// The message for a missing definition replaces any case-clash message that the registry's Find
// has set.
const void *IODefinitionRules::Find(const Text &name) {
    if (model_.names.CheckIdentifier(name, 1) != 0) return nullptr;
    const void *definition = model_.registry.Find("io_def", name);
    if (definition == nullptr) {
        model_.out->status = Cut("\nCannot find I/O definition by name: '" + *name +
                                     "'\nAn I/O definition must be created before it can be referenced",
                                 kMessageArea);
    }
    return definition;
}

// Gives 1 when the reference fits and 0 otherwise. The tests run in a fixed order and the first
// that fails sets the message, so a reference wrong in two ways reports only the earlier one.
int IODefinitionRules::CheckReference(const Text &name, const std::string &behavior, std::int32_t byVarDec,
                                      std::int32_t shared) {
    const void *found = Find(name);
    if (found == nullptr) return 0;
    const IODefinitionModel &d = definitions.at(found);
    const std::string path = d.owner->path;
    std::optional<std::string> &status = model_.out->status;
    // The test goes one way: a shared reference needs a shareable definition, but an unshared
    // reference to a shareable one passes.
    if (shared != 0 && d.shareable == 0) {
        status = Cut("\nThe I/O definition for '" + *name + "' is not a shareable resource:\n\"" + path + "\"\n",
                     kMessageArea);
        return 0;
    }
    if (d.usesVarDec != 0 && byVarDec == 0) {
        status = Cut("\nThe I/O definition '" + *name +
                         "' is setup to use a VarDec name, but is referenced by a resource name:\n\"" + path + "\"\n",
                     kMessageArea);
        return 0;
    }
    if (d.usesVarDec == 0 && byVarDec != 0) {
        status = Cut("\nThe I/O definition '" + *name +
                         "' is setup to use a resource name, but is referenced by a VarDec name:\n\"" + path + "\"\n",
                     kMessageArea);
        return 0;
    }
    if (d.behavior != behavior) {
        status = Cut("\nThe I/O definition '" + *name + "' is setup as a " + d.behavior +
                         " behavior, but is referenced as a " + behavior + " behavior:\n\"" + path + "\"",
                     kMessageArea);
        return 0;
    }
    return 1;
}

// Quiet about a bad or unknown name: the identifier test is told not to report, and a missing
// definition just gives 0.
int IODefinitionRules::Remove(const Text &name) {
    if (model_.names.CheckIdentifier(name, 0) != 0) return 0;
    const void *found = model_.registry.Find("io_def", name);
    if (found == nullptr) return 0;
    // The definition releases the claims it made: the entries of exactly its
    // name and its resource that still hold its owner. A claim released and
    // taken since, by any block or in another letter case, stays.
    const IODefinitionModel d = definitions.at(found);
    if (d.usesVarDec != 0) model_.registry.RemoveEntry("vardec", name, d.owner);
    if (d.resource != "NONE") model_.registry.RemoveEntry("resource", d.resource, d.owner);
    // `d` above is a copy, since this erase destroys the stored model.
    definitions.erase(found);
    // The case-blind removal takes the entry found above: the exact find succeeds only if no case
    // variant of the name comes before it.
    return model_.registry.Remove("io_def", name);
}

void IODefinitionRules::Check(const std::string &where) const {
    for (const auto &[pointer, expected] : definitions) {
        const auto *d = static_cast<const IODefinition *>(pointer);
        // Tested before any field is read, as the fields mean something only in a live record.
        if (!platform::IsPersistentBlock(d)) Fail(where + ": an I/O definition is not persistent");
        if (d->owner != expected.owner || d->usesVarDec != expected.usesVarDec || d->shareable != expected.shareable ||
            expected.behavior != d->behavior || expected.resource != d->resource) {
            Fail(where + ": an I/O definition's fields differ");
        }
    }
}

// Frees the records alone and leaves `definitions` as it is, so it can run only once. The registry
// entries are released separately.
void IODefinitionRules::Release() const {
    for (const auto &entry : definitions) mxFree(const_cast<void *>(entry.first));
}

}  // namespace kestovar::fuzz::registry_model

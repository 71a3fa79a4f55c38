/*
 * Models the library's tree of declarations, containers and instances, registered as one entry of
 * kind "structs". Add finds or creates each level in turn and reports the position, which
 * ActualInstance and ActualDeclaration use to reach the same node in the library's list. Each
 * instance refers to a data reference record, whose storage class Add may change and whose release
 * Free requests by name. `list` must be set whenever the registry entry holds Data, as the methods
 * read it after a successful Find. Check walks model and library side by side and returns the
 * number of blocks the tree takes.
 */
#include "fuzz/registry_model/struct_list.h"

#include <cinttypes>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

namespace {

const Text kType = std::string("structs");
const Text kName = std::string("structList");

// Compares the whole area, so bytes left over after the terminating zero count as a difference
// too. `name` must fit in the area, as memcpy copies all of it; the names in the model were cut or
// length-checked before they were stored.
bool SameField(const char (&field)[kStructNameSize], const std::string &name) {
    char expected[kStructNameSize] = {};
    std::memcpy(expected, name.data(), name.size());
    return std::memcmp(field, expected, kStructNameSize) == 0;
}

}  // namespace

// Gives the position of the instance, new or already there, or nothing when it was refused. `made`
// is the address of the library's list and matters only when this call creates it; `data` must be
// a record that the data reference rules know.
std::optional<InstancePosition> StructListRules::Add(const std::string &declaration, const std::string &container,
                                                     const std::string &instance, const void *data, const void *made) {
    // The instance name is its data reference's name, by which the list is
    // released: it is stored whole or not at all.
    if (instance.size() >= kStructNameSize) {
        model_.out->status = Cut("\nStructure instance name is too long: " + instance + "\nThe maximum length is " +
                                     std::to_string(kStructNameSize - 1) + " characters",
                                 kMessageArea);
        return std::nullopt;
    }
    // Matching uses the cut names, so two declarations or containers that differ only beyond the
    // cut are one.
    const std::string d = Cut(declaration, kStructNameSize);
    const std::string k = Cut(container, kStructNameSize);
    const std::string &i = instance;
    const void *found = model_.registry.Find(kType, kName);
    if (found == nullptr) {
        // A null from Find may be an entry without Data, which Add then fills and answers with 1.
        const int added = model_.registry.Add(kType, kName, const_cast<void *>(made));
        if (added == 0) {
            model_.registry.Dump(*model_.userData);
            // Replaces whatever message the registry's Add has left.
            model_.out->status = "Failed to create global struct instance";
            return std::nullopt;
        }
        // Set for answer 1 as well, since the entry now holds `made`. That call still reports
        // failure and adds no instance, but a later one finds the empty list and carries on with
        // it.
        list = StructListModel{made, {}};
        if (added == 1) {
            model_.registry.Dump(*model_.userData);
            model_.out->status = "Found an existing reference while creating struct instance reference.";
            return std::nullopt;
        }
    }
    StructListModel &held = *list;
    InstancePosition at{};
    // When no name matches, the loop ends with the index equal to the size, which is the place the
    // new declaration takes. The two levels below work the same way.
    for (at.declaration = 0; at.declaration < held.declarations.size(); ++at.declaration) {
        if (held.declarations[at.declaration].name == d) break;
    }
    if (at.declaration == held.declarations.size()) held.declarations.push_back(DeclarationModel{d, {}});
    // Taken after the push_back, which may move the elements and would leave an earlier reference
    // dangling.
    DeclarationModel &declared = held.declarations[at.declaration];
    for (at.container = 0; at.container < declared.containers.size(); ++at.container) {
        if (declared.containers[at.container].name == k) break;
    }
    // Read before the container is created, because a new container takes its storage class from
    // its first instance's record.
    const std::int32_t storageClass = model_.dataRefs.records.at(data).storageClass;
    if (at.container == declared.containers.size()) {
        declared.containers.push_back(ContainerModel{k, 0, storageClass, {}});
    }
    ContainerModel &kept = declared.containers[at.container];
    for (at.instance = 0; at.instance < kept.instances.size(); ++at.instance) {
        // A known instance is returned as it stands: its data pointer, the count and the storage
        // classes do not change.
        if (kept.instances[at.instance].name == i) return at;
    }
    // One above the last instance's index, held in a byte: after 255 comes 256, which is stored as
    // 0. The count below wraps in the same way.
    const std::uint8_t index = kept.instances.empty() ? 0 : static_cast<std::uint8_t>(kept.instances.back().index + 1);
    // The container's class wins. If the container has 1 and the record 2, the warning prints 2, 1
    // and 1, and the record's class becomes 1.
    if (!kept.instances.empty() && storageClass != kept.storageClass) {
        model_.out->printed += Format("WARNING : Storage Type (%d) does not match other instances of the same "
                                      "structure (%d).  Data Store will be set to %d\n",
                                      storageClass, kept.storageClass, kept.storageClass);
        model_.dataRefs.records.at(data).storageClass = kept.storageClass;
    }
    kept.count = static_cast<std::uint8_t>(kept.count + 1);
    kept.instances.push_back(InstanceModel{i, index, data});
    // The instance loop stopped at the old size, which is where push_back has put the new
    // instance.
    return at;
}

std::optional<std::size_t> StructListRules::FindDeclaration(const std::string &name) {
    // Without a registered list the search ends here and prints neither of the search lines.
    if (model_.registry.Find(kType, kName) == nullptr) return std::nullopt;
    const std::string key = Cut(name, kStructNameSize);
    for (std::size_t d = 0; d < list->declarations.size(); ++d) {
        if (list->declarations[d].name == key) {
            // Prints the cut key first and then the name as given; the two differ only when the
            // name was cut.
            model_.out->printed += "--Search SUCCESSFUL! " + key + " " + name + "\n\n";
            return d;
        }
    }
    model_.out->printed += "--Search Unsuccessful\n\n";
    return std::nullopt;
}

void StructListRules::Print() {
    model_.out->printed += ExpectedPrint();
    // Called for its effects alone: a case clash or a damaged list must be reported, and the
    // report of a damaged list comes after the printed text.
    model_.registry.Find(kType, kName);
}

// The data references go first, while `list` still supplies their names, and the list's own entry
// goes last. If no other entry is left by then, the registry's root goes with it.
void StructListRules::Free() {
    if (model_.registry.Find(kType, kName) == nullptr) return;
    for (const DeclarationModel &d : list->declarations) {
        for (const ContainerModel &k : d.containers) {
            // Each instance's data reference goes by the instance's name alone:
            // the record it holds may by now be another data reference's.
            for (const InstanceModel &i : k.instances) model_.dataRefs.Delete(i.name);
        }
    }
    list.reset();
    model_.registry.Remove(kType, kName);
}

// Reads the library's memory directly, so calling it adds nothing to the expected output.
const StructList *StructListRules::ActualList() const {
    return static_cast<const StructList *>(model_.registry.ActualData("structs", "structList"));
}

// Returns the blocks found: one for the list and one for each node. One declaration with two
// containers, holding three and one instances, gives 1 + 1 + 2 + 4 = 8.
std::size_t StructListRules::Check(const std::string &where) const {
    if (!list) return 0;
    const StructListModel &expected = *list;
    const StructList *actual = ActualList();
    if (actual == nullptr || actual != expected.record) Fail(where + ": the structure list is not registered");
    if (!platform::IsPersistentBlock(actual)) Fail(where + ": the structure list is not persistent");
    if (actual->hasDeclarations != (expected.declarations.empty() ? 0 : 1)) Fail(where + ": hasDeclarations differs");
    std::size_t records = 1;
    const StructDeclaration *d = actual->first;
    const StructDeclaration *previousD = nullptr;
    // The previous node moves along with the walk, so each back link can be compared with the node
    // the walk has just left.
    for (std::size_t di = 0; di < expected.declarations.size(); ++di, previousD = d, d = d->next) {
        const DeclarationModel &dm = expected.declarations[di];
        const std::string at = where + Format(": declaration %zu", di);
        if (d == nullptr) Fail(at + " is missing");
        if (!platform::IsPersistentBlock(d)) Fail(at + " is not persistent");
        // Only the first declaration may carry the isFirst mark.
        if (!SameField(d->name, dm.name) || d->prev != previousD || d->isFirst != (di == 0 ? 1 : 0)) {
            Fail(at + " differs: " + Show(d->name));
        }
        ++records;
        const StructContainer *k = d->first;
        const StructContainer *previousK = nullptr;
        for (std::size_t ki = 0; ki < dm.containers.size(); ++ki, previousK = k, k = k->next) {
            const ContainerModel &km = dm.containers[ki];
            const std::string kat = at + Format(", container %zu", ki);
            if (k == nullptr) Fail(kat + " is missing");
            if (!platform::IsPersistentBlock(k)) Fail(kat + " is not persistent");
            if (!SameField(k->name, km.name) || k->prev != previousK || k->count != km.count ||
                k->storageClass != km.storageClass) {
                Fail(kat + Format(" differs: count %u storage class %d", k->count, k->storageClass));
            }
            ++records;
            const StructInstance *i = k->first;
            const StructInstance *previousI = nullptr;
            for (std::size_t ii = 0; ii < km.instances.size(); ++ii, previousI = i, i = i->next) {
                const InstanceModel &im = km.instances[ii];
                const std::string iat = kat + Format(", instance %zu", ii);
                if (i == nullptr) Fail(iat + " is missing");
                if (!platform::IsPersistentBlock(i)) Fail(iat + " is not persistent");
                if (!SameField(i->name, im.name) || i->prev != previousI || i->index != im.index ||
                    i->data != im.data || i->spare != 0) {
                    Fail(iat + Format(" differs: index %u", i->index));
                }
                ++records;
            }
            // Catches extra nodes that the model lacks, and a `last` that does not point at the
            // final node reached.
            if (i != nullptr || k->last != previousI) Fail(kat + ": its instances end elsewhere");
        }
        if (k != nullptr || d->last != previousK) Fail(at + ": its containers end elsewhere");
    }
    // With no declarations the loop never runs, so both `first` and `last` have to be null.
    if (d != nullptr || actual->last != previousD) Fail(where + ": the declarations end elsewhere");
    return records;
}

// Follows the three indexes level by level and gives null as soon as a level is too short or no
// list is registered.
const StructInstance *StructListRules::ActualInstance(const InstancePosition &at) const {
    const StructList *actual = ActualList();
    const StructDeclaration *d = actual != nullptr ? actual->first : nullptr;
    for (std::size_t n = 0; d != nullptr && n < at.declaration; ++n) d = d->next;
    const StructContainer *k = d != nullptr ? d->first : nullptr;
    for (std::size_t n = 0; k != nullptr && n < at.container; ++n) k = k->next;
    const StructInstance *i = k != nullptr ? k->first : nullptr;
    for (std::size_t n = 0; i != nullptr && n < at.instance; ++n) i = i->next;
    return i;
}

const StructDeclaration *StructListRules::ActualDeclaration(std::size_t at) const {
    const StructList *actual = ActualList();
    const StructDeclaration *d = actual != nullptr ? actual->first : nullptr;
    for (std::size_t n = 0; d != nullptr && n < at; ++n) d = d->next;
    return d;
}

// Names come from the model and addresses from the library's nodes, as the model cannot foresee
// addresses. The links printed are therefore not verified here; Check does that.
std::string StructListRules::ExpectedPrint() const {
    std::string text = "\n***************Printing Structure List*****************\n";
    const StructList *actual = ActualList();
    auto hex = [](const void *p) { return Format("0x%" PRIXPTR, reinterpret_cast<std::uintptr_t>(p)); };
    if (actual != nullptr && list) {
        const StructDeclaration *d = actual->first;
        // Both sides advance together and stop at the shorter one, so a mismatch in length cannot
        // lead to a read through null. Without a list only the opening and closing lines are
        // printed.
        for (const DeclarationModel &dm : list->declarations) {
            if (d == nullptr) break;
            text += "**Declaration Addr: " + hex(d) + "\n**Declaration Name: " + dm.name +
                    "\n**Declaration First: " + hex(d->first) + "\n**Declaration Last : " + hex(d->last) +
                    "\n**Declaration Next : " + hex(d->next) + "\n**Declaration Prev : " + hex(d->prev) + "\n";
            const StructContainer *k = d->first;
            for (const ContainerModel &km : dm.containers) {
                if (k == nullptr) break;
                text += "****Container Addr: " + hex(k) + "\n****Container Name: " + km.name +
                        "\n****Container First: " + hex(k->first) + "\n****Container Last : " + hex(k->last) +
                        "\n****Container Next : " + hex(k->next) + "\n****Container Prev : " + hex(k->prev) + "\n";
                const StructInstance *i = k->first;
                for (const InstanceModel &im : km.instances) {
                    if (i == nullptr) break;
                    text += "******Instance Addr : " + hex(i) + "\n******Instance Name : " + im.name +
                            "\n******Instance Next : " + hex(i->next) + "\n******Instance Prev : " + hex(i->prev) +
                            "\n******Instance Data : " + hex(i->data) + "\n";
                    i = i->next;
                }
                k = k->next;
            }
            d = d->next;
        }
    }
    return text + "\n***************Finished Printing of Structure List***************\n\n";
}

// Frees the nodes directly, from the instances up to the list itself, and leaves the data
// references they point to alone. It needs the registry entry to be still there, since ActualList
// finds the list through it.
void StructListRules::Release() const {
    if (!list) return;
    auto *actual = const_cast<StructList *>(ActualList());
    for (StructDeclaration *d = actual->first; d != nullptr;) {
        for (StructContainer *k = d->first; k != nullptr;) {
            for (StructInstance *i = k->first; i != nullptr;) {
                // The link is saved first, because the node may not be read once it has been
                // freed.
                StructInstance *next = i->next;
                mxFree(i);
                i = next;
            }
            StructContainer *next = k->next;
            mxFree(k);
            k = next;
        }
        StructDeclaration *next = d->next;
        mxFree(d);
        d = next;
    }
    mxFree(actual);
}

}  // namespace kestovar::fuzz::registry_model

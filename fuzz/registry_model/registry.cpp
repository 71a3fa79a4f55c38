/*
 * Models the library's registry as a vector of typed, named entries, newest first, and checks that
 * against the library's real linked list. Find, Add and RemoveEntry share one walk, which tells an
 * exact hit from a case clash, a missing name and a damaged list. Erase is the one place where
 * entries leave, and it keeps `rootLive`, `deleting` and `countLimit` in step. The root lives
 * exactly as long as there are entries. Messages and dumps go to the current operation's `out`;
 * Check and ActualData only read the library's memory.
 */
#include "fuzz/registry_model/registry.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"
#include "support/registry.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

std::size_t RegistryRules::Visible() const {
    // The smaller of the two is taken, so a limit above the real number of entries hides nothing.
    return countLimit ? std::min(*countLimit, entries.size()) : entries.size();
}

// `index` is set only for a hit or a clash. The first entry that matches in either way ends the
// walk, so a case variant in front of an exact match would count as a clash.
RegistryRules::Match RegistryRules::Walk(const std::string &type, const std::string &name, std::size_t *index) const {
    for (std::size_t i = 0; i < Visible(); ++i) {
        if (entries[i].type != type) continue;
        if (entries[i].name == name) {
            *index = i;
            return Match::kHit;
        }
        if (EqualIgnoringCase(entries[i].name, name)) {
            *index = i;
            return Match::kClash;
        }
    }
    // For example, with three entries and a limit of two, a name found in neither of the first two
    // gives kCorrupted, even if the third entry has it.
    return Visible() < entries.size() ? Match::kCorrupted : Match::kNone;
}

void RegistryRules::Corrupted() {
    model_.out->printed += "DataReference list corrupted\n";
    Dump(*model_.userData);
}

void RegistryRules::CaseClash(const std::string &given, const std::string &stored) {
    model_.out->status = Cut("\nReference to names: '" + given + "' and '" + stored +
                                 "',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.",
                             kMessageArea);
}

// Null stands for a missing entry as well as for an entry whose Data is null. Callers that must
// know the difference learn it from Add's answer, 2 or 1.
void *RegistryRules::Find(const Text &type, const Text &name) {
    if (!type || !name || foreignRoot || !rootLive) return nullptr;
    std::size_t i = 0;
    switch (Walk(*type, *name, &i)) {
    case Match::kHit: return entries[i].data;
    case Match::kClash: CaseClash(*name, entries[i].name); return nullptr;
    case Match::kCorrupted: Corrupted(); return nullptr;
    case Match::kNone: return nullptr;
    }
    return nullptr;
}

// Answers 2 for a new entry, 1 for an existing one whose Data was replaced, and 0 for a refusal.
int RegistryRules::Add(const Text &type, const Text &name, void *data) {
    // A key the text areas cannot hold whole is refused first, with a message.
    if (!type || !name) return 0;
    // The area must also hold the terminating zero, so a text as long as the area is already too
    // long.
    if (type->size() >= kRegistryTypeSize) {
        model_.out->status = Cut("\nReference kind is too long: " + *type + "\nThe maximum length is " +
                                     std::to_string(kRegistryTypeSize - 1) + " characters",
                                 kMessageArea);
        return 0;
    }
    if (name->size() >= kRegistryNameSize) {
        model_.out->status = Cut("\nReference name is too long: " + *name + "\nThe maximum length is " +
                                     std::to_string(kRegistryNameSize - 1) + " characters",
                                 kMessageArea);
        return 0;
    }
    if (foreignRoot) {
        model_.out->printed += "Model root UserData field points to something that doesn't have the correct magic number\n";
        model_.out->printed += Format("UserData address: (%" PRIxPTR ")  Found MagicNumber: (%x)  Correct MagicNumber: (%x)\n",
                                      reinterpret_cast<std::uintptr_t>(foreignAddress), foreignWord,
                                      static_cast<unsigned>(kRegistryMagicNumber));
        return 0;
    }
    // The root can be marked live before the walk: with no entries the walk gives kNone, so an
    // entry is sure to follow.
    if (!rootLive) {
        rootLive = true;
        deleting = false;
    }
    std::size_t i = 0;
    switch (Walk(*type, *name, &i)) {
    // The entry keeps its place in the list; only its Data changes.
    case Match::kHit: entries[i].data = data; return 1;
    case Match::kClash: CaseClash(*name, entries[i].name); return 0;
    case Match::kCorrupted: Corrupted(); return 0;
    case Match::kNone: break;
    }
    // Reached only when the limit hides nothing, so raising it keeps the new entry within view.
    // With two entries and a limit of two, both become three.
    if (countLimit) ++*countLimit;
    entries.insert(entries.begin(), Entry{*type, *name, data});
    return 2;
}

// Takes the first entry of the type whose name matches without regard to case, where Walk would
// report a clash.
int RegistryRules::Remove(const Text &type, const Text &name) {
    // A visible count of zero ends the call quietly, even when hidden entries remain; the
    // damaged-list report below needs at least one visible entry.
    if (!type || !name || foreignRoot || !rootLive || Visible() == 0) return 0;
    for (std::size_t i = 0; i < Visible(); ++i) {
        if (entries[i].type == *type && EqualIgnoringCase(entries[i].name, *name)) {
            Erase(i);
            return 1;
        }
    }
    if (Visible() < entries.size()) Corrupted();
    return 0;
}

int RegistryRules::RemoveEntry(const Text &type, const Text &name, const void *data) {
    if (!type || !name || foreignRoot || !rootLive || Visible() == 0) return 0;
    std::size_t i = 0;
    switch (Walk(*type, *name, &i)) {
    case Match::kHit:
        // The key may have been released and claimed again by another holder, whose entry must
        // stay.
        if (entries[i].data != data) return 0;
        Erase(i);
        return 1;
    case Match::kCorrupted: Corrupted(); return 0;
    case Match::kClash:
    case Match::kNone: return 0;
    }
    return 0;
}

// Unlinks an entry; the root goes with the last one.
void RegistryRules::Erase(std::size_t index) {
    // Both callers pass an index below Visible(), so the entry exists and a set limit is at least
    // one before it is lowered.
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    // The flag stays set while other entries remain, and adding to a live root does not clear it.
    // It is cleared when the last entry goes, together with the root.
    deleting = true;
    if (countLimit) --*countLimit;
    if (entries.empty()) {
        rootLive = false;
        deleting = false;
    }
}

// The address lies inside the vector, so the next insertion or removal may make it invalid. A live
// root has at least one entry, which makes front() valid.
const void *RegistryRules::First() const { return foreignRoot || !rootLive ? nullptr : &entries.front(); }

// Gives 1 when a block already holds the name, with a status only if `message` is given. An entry
// without Data counts as free and receives `block`.
int RegistryRules::Claim(BlockRecord *block, const Text &type, const Text &name, const Text &message) {
    const auto *holder = static_cast<const BlockRecord *>(Find(type, name));
    if (holder != nullptr) {
        if (message) {
            model_.out->status =
                Cut("\n" + *message + "\nAnother block was found at: \"" + holder->path + "\"", kMessageArea);
        }
        return 1;
    }
    Add(type, name, block);
    return 0;
}

// The text must match the library's print character for character, odd spacing included. Count is
// the visible number, so a lowered limit shows both in the header and in the number of lines.
void RegistryRules::Dump(const void *rootAddress) {
    std::string &printed = model_.out->printed;
    printed += "===> Start Debugging DataReferences\n";
    if (foreignRoot) {
        printed += Format("Magic Number is incorrect.  Found: 0x%x   Expected: 0x%x\n", foreignWord,
                          static_cast<unsigned>(kRegistryMagicNumber));
    } else if (!rootLive) {
        printed += "No DataReferenceRoot exists\n";
    } else {
        printed += Format("Root UserData: %" PRIxPTR "    Count: %zu      Deleting: %d\n",
                          reinterpret_cast<std::uintptr_t>(rootAddress), Visible(), deleting ? 1 : 0);
        for (std::size_t i = 0; i < Visible(); ++i) {
            const void *data = entries[i].data;
            // `unknownRecord` is null when there is none, so without the null test every entry
            // without Data would be printed as kAnyAddress.
            const std::string address = data != nullptr && data == model_.unknownRecord
                                            ? std::string(1, kAnyAddress)
                                            : Format("%" PRIxPTR, reinterpret_cast<std::uintptr_t>(data));
            printed += Format("(%zu)    Type: %s    Name: %s    Data: %s\n", i, entries[i].type.c_str(),
                              entries[i].name.c_str(), address.c_str());
        }
    }
    printed += "<=== End Debugging DataReferences\n";
}

void *RegistryRules::ActualData(const char *type, const char *name) const {
    // The root is read again through `userData` on each call, because it comes and goes with the
    // entries.
    const auto *root = static_cast<const DataReferenceRoot *>(*model_.userData);
    if (root == nullptr || root->MagicNumber != kRegistryMagicNumber) return nullptr;
    const DataReference *entry = root->head;
    // Stops at the end of the list or at Count, whichever comes first, so a lowered Count is not
    // overrun.
    for (std::uint32_t i = 0; entry != nullptr && i < root->Count; ++i, entry = entry->next) {
        if (std::strcmp(entry->Type, type) == 0 && std::strcmp(entry->Name, name) == 0) return entry->Data;
    }
    return nullptr;
}

// Runs between operations: it compares with the full number of entries and ignores `countLimit`
// and `foreignRoot`, so a damaged Count or a foreign userData must be put back first.
void RegistryRules::Check(const std::string &where) const {
    void *userData = *model_.userData;
    if (!rootLive) {
        if (userData != nullptr) Fail(where + ": userData holds a root, expected none");
        return;
    }
    if (userData == nullptr) Fail(where + ": no root, expected one");
    const auto *root = static_cast<const DataReferenceRoot *>(userData);
    if (root->MagicNumber != kRegistryMagicNumber) Fail(where + Format(": magic number 0x%x", root->MagicNumber));
    if (root->Count != entries.size()) Fail(where + Format(": Count %u, expected %zu", root->Count, entries.size()));
    if (root->Deleting != (deleting ? 1 : 0)) Fail(where + Format(": Deleting %d", root->Deleting));
    if (!platform::IsPersistentBlock(root)) Fail(where + ": the root is not persistent");
    const DataReference *entry = root->head;
    // The null test has to stop the run through Fail, since the following lines and the loop's
    // step read through `entry`.
    for (std::size_t i = 0; i < entries.size(); ++i, entry = entry->next) {
        const Entry &e = entries[i];
        if (entry == nullptr) Fail(where + Format(": the list ends after %zu entries", i));
        if (!platform::IsPersistentBlock(entry)) Fail(where + Format(": entry %zu is not persistent", i));
        if (e.type != entry->Type || e.name != entry->Name || e.data != entry->Data) {
            Fail(where + Format(": entry %zu is (%s, %s, %p), expected (%s, %s, %p)", i, Show(entry->Type).c_str(),
                                Show(entry->Name).c_str(), entry->Data, Show(e.type.c_str()).c_str(),
                                Show(e.name.c_str()).c_str(), e.data));
        }
        // Each entry is compared with those before it, which covers every pair once. This
        // uniqueness is what lets a case-blind removal mean one entry.
        for (std::size_t j = 0; j < i; ++j) {
            if (entries[j].type == e.type && EqualIgnoringCase(entries[j].name, e.name)) {
                Fail(where + ": two names of one kind differ only by letter case");
            }
        }
    }
    if (entry != nullptr) Fail(where + ": the list goes on past Count");
}

// Removes through the library's own call, so the library unlinks and frees its entries. The
// model's vector is not changed, which keeps the loop valid.
void RegistryRules::Release(BlockRecord *block) const {
    for (const Entry &e : entries) {
        if (RemoveDataReference(block, e.type.c_str(), e.name.c_str()) != 1) Fail("tear-down: an entry could not be removed");
    }
}

}  // namespace kestovar::fuzz::registry_model

// The registry's rules: exact matches for add and find, case-blind matches
// for removal by name, exact ones for the removal of a found entry, case
// clashes refused, keys too long for their areas refused with a message
// naming them, newest first, the root made by the first add and released with
// the last entry, a walk that stops at Count, and a userData that is not a
// root left alone. Also reads the library's list
// directly, to check it against the model and to find the modules' records.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_REGISTRY_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/registry_model/common.h"
#include "host/block_record.h"

namespace kestovar::fuzz::registry_model {

struct Entry {
    std::string type;
    std::string name;
    void *data;
};

class RegistryRules {
public:
    explicit RegistryRules(Model &model) : model_(model) {}

    bool rootLive = false;
    bool deleting = false;
    std::vector<Entry> entries;  // newest first
    bool foreignRoot = false;    // userData holds something without the magic number, for one operation
    const void *foreignAddress = nullptr;
    std::uint32_t foreignWord = 0;
    std::optional<std::size_t> countLimit;  // the lowered Count of a damaged list, for one operation

    enum class Match { kHit, kClash, kNone, kCorrupted };

    // How many entries the root's Count lets a walk see: all of them, unless
    // the harness has lowered Count for one operation to damage the list.
    std::size_t Visible() const;

    // The add-and-find walk: the entry of this type whose name is the same,
    // exactly (a hit) or only without regard to letter case (a clash). A walk
    // that reaches Count with entries left finds the list corrupted.
    Match Walk(const std::string &type, const std::string &name, std::size_t *index) const;

    void *Find(const Text &type, const Text &name);
    int Add(const Text &type, const Text &name, void *data);
    int Remove(const Text &type, const Text &name);
    // RemoveDataReferenceEntry: only the entry of exactly this key that holds
    // `data`, and no message but a damaged list's.
    int RemoveEntry(const Text &type, const Text &name, const void *data);
    const void *First() const;
    int Claim(BlockRecord *block, const Text &type, const Text &name, const Text &message);
    void Dump(const void *rootAddress);
    void Corrupted();

    // The Data of the entry with exactly this key, read from the library's
    // list itself (no library call, nothing printed); null when there is none.
    void *ActualData(const char *type, const char *name) const;

    // The library's root and list against the model.
    void Check(const std::string &where) const;
    std::size_t LiveBlocks() const { return (rootLive ? 1 : 0) + entries.size(); }

    // Removes every entry the model knows of, as their owners would.
    void Release(BlockRecord *block) const;

private:
    void CaseClash(const std::string &given, const std::string &stored);
    void Erase(std::size_t index);

    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

/*
 * Ties the rule sets together where one alone cannot decide: whether an address is new, whether
 * all live memory is explained, and in what order to tear down. Check lets each rule set compare
 * its own records, then adds up their block counts against the platform's totals, so a leak shows
 * even when every record matches.
 */
#include "fuzz/registry_model/model.h"

#include "fuzz/fuzz_support.h"
#include "platform/runtime.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

const void *Model::NewRecord(const void *made, const void *stand) const {
    // One address cannot belong to two live records, so the four holders of records are all asked.
    if (made == nullptr || dataRefs.Holds(made) || ioDefinitions.Holds(made) || target.Holds(made) ||
        faults.Holds(made)) {
        return stand;
    }
    return made;
}

void Model::Check(const std::string &where, const BlockRecord *blocks, std::size_t baseBlocks,
                  std::size_t baseArrays) const {
    registry.Check(where);
    const std::size_t arrays = dataRefs.Check(where);
    ioDefinitions.Check(where);
    target.Check(where);
    faults.Check(where, blocks);
    const std::size_t listBlocks = structs.Check(where);
    // Everything live is accounted for: the root, the entries, the records and the values.
    const std::size_t liveBlocks = baseBlocks + registry.LiveBlocks() + dataRefs.LiveBlocks() +
                                   ioDefinitions.LiveBlocks() + target.LiveBlocks() + faults.LiveBlocks() + listBlocks;
    // For example, one I/O definition with a resource gives a root, two entries and one record:
    // four blocks above the base.
    if (platform::LiveBlockCount() != liveBlocks || platform::LiveArrayCount() != baseArrays + arrays) {
        Fail(where + Format(": %zu blocks and %zu arrays live, expected %zu and %zu", platform::LiveBlockCount(),
                            platform::LiveArrayCount(), liveBlocks, baseArrays + arrays));
    }
}

// The structure list is reached through its registry entry, so the entries must go last.
void Model::Release(BlockRecord *block) const {
    dataRefs.Release();
    ioDefinitions.Release();
    target.Release();
    faults.Release();
    structs.Release();
    registry.Release(block);
}

}  // namespace kestovar::fuzz::registry_model

// The target definition (kind "target_def", one in the model): its kind, the
// only-one message, and the placement rule that compares kinds as signed.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_TARGET_DEFINITION_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_TARGET_DEFINITION_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/registry_model/common.h"
#include "host/block_record.h"

namespace kestovar::fuzz::registry_model {

struct TargetModel {
    BlockRecord *owner;
    std::int32_t kind;
};

class TargetRules {
public:
    explicit TargetRules(Model &model) : model_(model) {}

    std::map<const void *, TargetModel> targets;  // at most one: the registered record

    const void *Add(BlockRecord *block, std::int32_t kind, const void *made);
    const void *Find(int report);
    int Remove();
    std::int32_t Kind();
    int CheckPlacement(std::int32_t maxKind);

    bool Holds(const void *record) const { return targets.count(record) != 0; }
    void Check(const std::string &where) const;
    std::size_t LiveBlocks() const { return targets.size(); }
    void Release() const;

private:
    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

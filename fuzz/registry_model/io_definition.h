// I/O definitions (kind "io_def") and their resources (kind "resource"): one
// definition per name and one per resource, the resource and the VarDec name
// claimed before the definition is made and given back when a later step
// fails or when the definition is removed (only while they are still the
// definition's own), and the reference checks.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_IO_DEFINITION_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_IO_DEFINITION_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/registry_model/common.h"
#include "host/block_record.h"

namespace kestovar::fuzz::registry_model {

struct IODefinitionModel {
    BlockRecord *owner;
    std::int32_t usesVarDec;
    std::int32_t shareable;
    std::string behavior;
    std::string resource;
};

class IODefinitionRules {
public:
    explicit IODefinitionRules(Model &model) : model_(model) {}

    std::map<const void *, IODefinitionModel> definitions;

    const void *Add(BlockRecord *block, const Text &name, const std::string &resource, const std::string &behavior,
                    std::int32_t shareable, std::int32_t usesVarDec, const void *made);
    const void *Find(const Text &name);
    int CheckReference(const Text &name, const std::string &behavior, std::int32_t byVarDec, std::int32_t shared);
    int Remove(const Text &name);

    bool Holds(const void *record) const { return definitions.count(record) != 0; }
    void Check(const std::string &where) const;
    std::size_t LiveBlocks() const { return definitions.size(); }
    void Release() const;

private:
    void Refused(const std::string &name);
    void GiveBackResource(BlockRecord *block, const std::string &resource, int added);

    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

// The name rules and VarDec names: the identifier test and its message, and
// a VarDec name claimed once in the model (kind "vardec", Data the claiming
// block) with the length limit and the clash message; an entry of the name
// without a holder, as another plug-in may leave one, fails the claim with a
// message and is left without a holder.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_NAMES_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_NAMES_H

#include "fuzz/registry_model/common.h"
#include "host/block_record.h"

namespace kestovar::fuzz::registry_model {

class NameRules {
public:
    explicit NameRules(Model &model) : model_(model) {}

    int CheckIdentifier(const Text &name, int report);
    int AddVarDec(BlockRecord *block, const Text &name);
    int RemoveVarDec(const Text &name);

private:
    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

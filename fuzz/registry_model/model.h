// The registry harness's model: one set of rules per library module, each
// with the state the module keeps in the registry, wired together as the
// modules use each other. Each operation's rules say what it must give, put
// into errorStatus (`status`) and print (`printed`) of `out`; Check compares
// the library's registry and every record in it with the model.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_MODEL_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_MODEL_H

#include <cstddef>
#include <string>

#include "fuzz/registry_model/common.h"
#include "fuzz/registry_model/data_ref.h"
#include "fuzz/registry_model/faults.h"
#include "fuzz/registry_model/io_definition.h"
#include "fuzz/registry_model/names.h"
#include "fuzz/registry_model/registry.h"
#include "fuzz/registry_model/struct_list.h"
#include "fuzz/registry_model/target_definition.h"
#include "host/block_record.h"

namespace kestovar::fuzz::registry_model {

class Model {
public:
    Expected *out = nullptr;         // what the current operation must report
    void *const *userData = nullptr;  // the root record's userData
    // A record that the library makes and releases within the current
    // operation, so that the model cannot know its address: dumps show it as
    // kAnyAddress. Null when there is none; each operation starts without.
    const void *unknownRecord = nullptr;

    RegistryRules registry{*this};
    NameRules names{*this};
    DataRefRules dataRefs{*this};
    IODefinitionRules ioDefinitions{*this};
    TargetRules target{*this};
    FaultRules faults{*this};
    StructListRules structs{*this};

    // A record that the model says the library made: the one the library
    // gave, unless it gave none or one the model already knows, in which case
    // `stand`, a pointer no record has, stands in, so that the results differ.
    const void *NewRecord(const void *made, const void *stand) const;

    // The registry and every record in it against the model, and every live
    // block and array accounted for (`baseBlocks` and `baseArrays` were live
    // before the run); `blocks` are the three blocks of the model.
    void Check(const std::string &where, const BlockRecord *blocks, std::size_t baseBlocks,
               std::size_t baseArrays) const;

    // Releases every record and entry the model knows of, as their owners
    // would.
    void Release(BlockRecord *block) const;
};

}  // namespace kestovar::fuzz::registry_model

#endif

// Faults: the one fault manager (kind "fault_manager", with the VarDec name
// FaultManager), the fault definitions (kind "fault_def") linked newest first
// under it and walked with NextFaultDefinition, and the fault actions (kind
// "fault_action", Data a copy of the block's path, also in the block's
// userData); the registry's refusals reported with a dump (a name too long
// for the registry keeps the registry's own message). Removals remove only the
// entry that holds the record found by exactly the name given, and an add that
// the registry refuses leaves the model as it was: its record released, and
// a manager made for it given back with its VarDec name.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_FAULTS_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_FAULTS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/registry_model/common.h"
#include "host/block_record.h"
#include "support/faults.h"

namespace kestovar::fuzz::registry_model {

struct ManagerModel {
    const void *first = nullptr;
    std::int32_t count = 0;
};

struct FaultDefinitionModel {
    std::string name;
    std::string blockPath;
    std::int32_t mode;
    std::uint32_t presentThreshold;
    std::uint32_t windowThreshold;
    std::int32_t auxValue;
    std::string texts[kFaultTextCount];
    std::uint8_t bytes[kFaultTextCount];
    const void *manager;
    const void *next;
};

class FaultRules {
public:
    explicit FaultRules(Model &model) : model_(model) {}

    std::map<const void *, ManagerModel> managers;               // every live manager, registered or not
    std::map<const void *, FaultDefinitionModel> definitions;    // every live definition, registered or not
    std::map<const void *, std::string> actionPaths;             // every live path copy of a fault action
    const void *blockUserData[3] = {};                           // what each block's own userData holds

    // `made` is the manager the library created, if the model says one is.
    // Null when the registry refuses the manager.
    const void *GetManager(BlockRecord *block, const void *made);
    const void *FindManager();
    int RemoveManager();
    const void *AddDefinition(BlockRecord *block, const Text &name, const FaultDefinitionModel &fields,
                              const void *made, const void *madeManager);
    const void *FindDefinition(const std::string &name);
    // The definitions NextFaultDefinition walks, newest first; false when the
    // walk would reach a released definition (the definitions of a model are
    // removed together, so no walk starts half-way through that).
    bool Walk(std::vector<const void *> *walk);
    int RemoveDefinition(const Text &name);
    void AddAction(BlockRecord *block, int blockIndex, const Text &name, const void *made);
    int RemoveAction(const Text &name);

    bool Holds(const void *record) const {
        return managers.count(record) != 0 || definitions.count(record) != 0 || actionPaths.count(record) != 0;
    }
    // The records and the three blocks' userData against the model.
    void Check(const std::string &where, const BlockRecord *blocks) const;
    std::size_t LiveBlocks() const { return managers.size() + 3 * definitions.size() + actionPaths.size(); }
    void Release() const;

private:
    // What one call's making of the manager claimed.
    struct ManagerClaims {
        const void *made = nullptr;  // the manager this call made, or null
        int added = 0;               // the registry's answer for it
        bool varDec = false;         // this call claimed the VarDec name
    };

    const void *MakeManager(BlockRecord *block, const void *made, ManagerClaims *claims);
    void ReleaseManagerClaims(BlockRecord *block, const ManagerClaims &claims);
    void RegistryReport(const std::string &name, int added, const char *refused, const char *replaced);

    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

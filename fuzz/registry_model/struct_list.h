// The structure list (kind "structs", name "structList"): declarations,
// containers and instances on three levels, names kept in 80-byte fields
// (declaration and container names cut to fit, instance names refused when
// they do not), indexes counted per container, a container's storage class
// imposed on its later instances, the search and print texts, and
// FreeStructList releasing each instance's data reference by the instance's
// name. Also checks the library's list link by link against the model.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_STRUCT_LIST_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_STRUCT_LIST_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/registry_model/common.h"
#include "support/struct_list.h"

namespace kestovar::fuzz::registry_model {

// The structure list by value: names as stored (at most 79 characters), the
// records found by position when the list is compared.
struct InstanceModel {
    std::string name;
    std::uint8_t index;
    const void *data;
};

struct ContainerModel {
    std::string name;
    std::uint8_t count;
    std::int32_t storageClass;
    std::vector<InstanceModel> instances;
};

struct DeclarationModel {
    std::string name;
    std::vector<ContainerModel> containers;
};

struct StructListModel {
    const void *record;
    std::vector<DeclarationModel> declarations;
};

struct InstancePosition {
    std::size_t declaration;
    std::size_t container;
    std::size_t instance;
};

class StructListRules {
public:
    explicit StructListRules(Model &model) : model_(model) {}

    std::optional<StructListModel> list;  // the registered list, if any

    // `made` is the record the registry holds under "structs"/"structList"
    // after the call.
    std::optional<InstancePosition> Add(const std::string &declaration, const std::string &container,
                                        const std::string &instance, const void *data, const void *made);
    std::optional<std::size_t> FindDeclaration(const std::string &name);
    // PrintStructList: the list, then the lookup of the list's entry.
    void Print();
    void Free();

    // The library's list against the model, link by link; gives the number
    // of its records.
    std::size_t Check(const std::string &where) const;
    // The library's records at a position of the model.
    const StructInstance *ActualInstance(const InstancePosition &at) const;
    const StructDeclaration *ActualDeclaration(std::size_t at) const;
    // What PrintStructList must print: the model's names and the addresses
    // of the library's records (whose links Check compares).
    std::string ExpectedPrint() const;
    void Release() const;

private:
    const StructList *ActualList() const;

    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

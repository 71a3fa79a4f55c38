// Data references (kind "data_ref"): the name and storage-class checks, one
// record per name with its owner, storage class, aux values and a copy of the
// caller's array, and the storage-class, shape-keyword and array-shape
// classifiers.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_DATA_REF_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_DATA_REF_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/registry_model/common.h"
#include "host/block_record.h"

namespace kestovar::fuzz::registry_model {

struct DataRefModel {
    BlockRecord *owner;
    std::string value;  // Signature of the held copy, "none" without one
    std::int32_t storageClass;
    std::int32_t aux1;
    std::int32_t aux2;
};

class DataRefRules {
public:
    explicit DataRefRules(Model &model) : model_(model) {}

    std::map<const void *, DataRefModel> records;
    std::vector<const void *> order;  // the live data references in order of creation

    // `made` is the record the library gave, taken as the new record when
    // the model says one is made.
    const void *Create(BlockRecord *block, const Text &name, const std::string &value, std::int32_t storageClass,
                       std::int32_t aux1, std::int32_t aux2, const void *made);
    const void *SetValue(const Text &name, const std::string &value);
    const void *Get(const Text &name);
    int Delete(const Text &name);

    // The classifiers: the keywords compared exactly, 0 for any other text or
    // none; the shape class of an array of these dimensions.
    static std::int32_t StorageClassOf(const char *text);
    static std::int32_t ShapeKeywordOf(const char *text);
    static std::int32_t ShapeOf(const std::size_t *dims, std::size_t count);

    bool Holds(const void *record) const { return records.count(record) != 0; }
    // The records against the model; gives the number of values they hold.
    std::size_t Check(const std::string &where) const;
    std::size_t LiveBlocks() const { return records.size(); }
    void Release() const;

private:
    void Erase(const void *record);

    Model &model_;
};

}  // namespace kestovar::fuzz::registry_model

#endif

// The host's data-type table and its services.
#include "sim/data_types.h"

#include <cstring>

namespace kestovar::sim {

namespace {

// The services are plain functions, so the table they act on travels as the context pointer that
// InstallIn stores; any other pointer here would be undefined behaviour.
DataTypeTable &TableOf(void *context) { return *static_cast<DataTypeTable *>(context); }

std::int32_t RegisterService(void *context, const char *name) {
    // A null name becomes an empty one, which Register refuses with kTypeInvalid.
    return TableOf(context).Register(name == nullptr ? "" : name);
}
std::int32_t SetSizeService(void *context, std::int32_t id, std::int32_t bytes) {
    return TableOf(context).SetSize(id, bytes) ? 1 : 0;
}
std::int32_t GetSizeService(void *context, std::int32_t id) { return TableOf(context).Size(id); }
std::int32_t SetZeroService(void *context, std::int32_t id, const void *zero) {
    return TableOf(context).SetZero(id, zero) ? 1 : 0;
}
const void *GetZeroService(void *context, std::int32_t id) { return TableOf(context).Zero(id); }

}  // namespace

// A type's id is its position in the table, so this order fixes the built-in ids: double is 0,
// boolean is 8, and the first type registered later gets 9.
DataTypeTable::DataTypeTable() {
    const struct {
        const char *name;
        std::int32_t size;
    } builtIns[] = {{"double", 8}, {"single", 4}, {"int8", 1},   {"uint8", 1},  {"int16", 2},
                    {"uint16", 2}, {"int32", 4},  {"uint32", 4}, {"boolean", 1}};
    for (const auto &type : builtIns) {
        types_.push_back(Type{type.name, type.size, std::vector<unsigned char>(type.size, 0), true});
    }
}

const DataTypeTable::Type *DataTypeTable::Find(std::int32_t id) const {
    if (id < 0 || id >= Count()) return nullptr;
    return &types_[static_cast<std::size_t>(id)];
}

// Registering a known name again gives its existing id, built-in names included: "int8" gives 2
// and adds nothing.
std::int32_t DataTypeTable::Register(const std::string &name) {
    if (refuseRegistration_ || name.empty()) return kTypeInvalid;
    for (std::int32_t id = 0; id < Count(); ++id) {
        if (types_[static_cast<std::size_t>(id)].name == name) return id;
    }
    // Size -1 marks a type as not yet sized, and SetZero refuses it until SetSize has succeeded.
    types_.push_back(Type{name, -1, {}, false});
    return Count() - 1;
}

bool DataTypeTable::SetSize(std::int32_t id, std::int32_t bytes) {
    const Type *type = Find(id);
    if (refuseSize_ || type == nullptr || type->builtIn || bytes <= 0) return false;
    types_[static_cast<std::size_t>(id)].size = bytes;
    return true;
}

std::int32_t DataTypeTable::Size(std::int32_t id) const {
    const Type *type = Find(id);
    return type == nullptr ? -1 : type->size;
}

// Copies as many bytes as the type's current size, so the size must be set first and `zero` must
// point to at least that many bytes.
bool DataTypeTable::SetZero(std::int32_t id, const void *zero) {
    const Type *type = Find(id);
    if (refuseZero_ || type == nullptr || type->builtIn || type->size <= 0 || zero == nullptr) return false;
    auto &bytes = types_[static_cast<std::size_t>(id)].zero;
    bytes.resize(static_cast<std::size_t>(type->size));
    std::memcpy(bytes.data(), zero, bytes.size());
    return true;
}

// The pointer leads into the table's own storage, so the caller must not free it.
const void *DataTypeTable::Zero(std::int32_t id) const {
    const Type *type = Find(id);
    return type == nullptr || type->zero.empty() ? nullptr : type->zero.data();
}

std::string DataTypeTable::Name(std::int32_t id) const {
    const Type *type = Find(id);
    return type == nullptr ? std::string() : type->name;
}

// The record keeps a bare pointer to this table, which must stay alive and in place while the
// services can be called.
void DataTypeTable::InstallIn(BlockRecord &record) {
    record.dataTypeContext = this;
    record.registerDataType = RegisterService;
    record.setDataTypeSize = SetSizeService;
    record.getDataTypeSize = GetSizeService;
    record.setDataTypeZero = SetZeroService;
    record.getDataTypeZero = GetZeroService;
}

}  // namespace kestovar::sim

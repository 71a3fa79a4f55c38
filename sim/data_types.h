// The host's data-type table: the built-in ids 0 to 8 with their sizes and
// zero values, and types registered by name, which get ids from 9 up.
#ifndef KESTOVAR_SIM_DATA_TYPES_H
#define KESTOVAR_SIM_DATA_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/block_record.h"

namespace kestovar::sim {

class DataTypeTable {
public:
    DataTypeTable();

    // The id of the name, registering it when new; -10 for an empty name or
    // while refusing registrations.
    std::int32_t Register(const std::string &name);
    bool SetSize(std::int32_t id, std::int32_t bytes);
    std::int32_t Size(std::int32_t id) const;  // -1 when unknown or unsized
    bool SetZero(std::int32_t id, const void *zero);
    const void *Zero(std::int32_t id) const;   // null when unknown or unset
    std::string Name(std::int32_t id) const;   // "" when unknown
    std::int32_t Count() const { return static_cast<std::int32_t>(types_.size()); }

    // Makes the host refuse a service from now on, for tests of the callers'
    // failure paths.
    void RefuseRegistration() { refuseRegistration_ = true; }
    void RefuseSizes() { refuseSize_ = true; }
    void RefuseZeros() { refuseZero_ = true; }

    // Installs services that take this table as their context in a record
    // of no block (a unit test's). A model's blocks install their own, which
    // refuse any context but the model's table (sim/model.h).
    void InstallIn(BlockRecord &record);

private:
    struct Type {
        std::string name;
        std::int32_t size;  // -1: not yet set
        std::vector<unsigned char> zero;
        bool builtIn;
    };
    const Type *Find(std::int32_t id) const;
    std::vector<Type> types_;
    bool refuseRegistration_ = false;
    bool refuseSize_ = false;
    bool refuseZero_ = false;
};

}  // namespace kestovar::sim

#endif

/*
 * Predicts what the library's data reference calls return and report, then compares the library's
 * records with that prediction. The registry maps a name to a record address, and records maps
 * that address to the expected contents, so both must change together. Create and Delete also keep
 * order in step, while SetValue replaces just the expected signature. Check reads the library's
 * own memory through the same addresses, and Release frees it.
 */
#include "fuzz/registry_model/data_ref.h"

#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"
#include "support/data_ref.h"

namespace kestovar::fuzz::registry_model {

namespace platform = kestovar::platform;

const void *DataRefRules::Create(BlockRecord *block, const Text &name, const std::string &value,
                                 std::int32_t storageClass, std::int32_t aux1, std::int32_t aux2, const void *made) {
    // The checks run in a fixed order: identifier, storage class, then duplicate name. The first
    // to fail ends the call, so its report is the one expected when several apply.
    if (model_.names.CheckIdentifier(name, 1) != 0) return nullptr;
    if (storageClass < 1 || storageClass > 3) {
        model_.out->printed += Format("\nBad storage class: %d\n", storageClass);
        model_.out->status = "Bad storage class";
        return nullptr;
    }
    const void *existing = model_.registry.Find("data_ref", name);
    if (existing != nullptr) {
        // The address found must be a key of records, since at() throws otherwise. The message is
        // cut to the size of the message area, so a long name or path shortens its end.
        model_.out->status = Cut("\nAttempt to create a data reference using an existing name: " + *name +
                                     "\nAnother block uses this name: \"" + records.at(existing).owner->path +
                                     "\"\nPlease ensure that all data reference definitions use unique names.",
                                 kMessageArea);
        return nullptr;
    }
    made = model_.NewRecord(made, &made);
    // A refusal by the registry returns before records and order are touched, so no trace of the
    // record stays in them.
    if (model_.registry.Add("data_ref", name, const_cast<void *>(made)) == 0) return nullptr;
    records[made] = DataRefModel{block, value, storageClass, aux1, aux2};
    order.push_back(made);
    return made;
}

// The name is looked up without an identifier check, so a malformed or null name ends in the "does
// not exist" report, null being shown as (null). On success the owner, storage class and place in
// order stay as they were.
const void *DataRefRules::SetValue(const Text &name, const std::string &value) {
    const void *record = model_.registry.Find("data_ref", name);
    if (record == nullptr) {
        model_.out->status = Cut("\nAttempt to add data to a data reference using name that does not exist: " +
                                     (name ? *name : std::string("(null)")) + "\n",
                                 kMessageArea);
        return nullptr;
    }
    records.at(record).value = value;
    return record;
}

const void *DataRefRules::Get(const Text &name) {
    if (model_.names.CheckIdentifier(name, 1) != 0) return nullptr;
    const void *record = model_.registry.Find("data_ref", name);
    if (record != nullptr) return record;
    model_.out->status = Cut("\nCannot find data definition by name: '" + *name + "'", kMessageArea);
    return nullptr;
}

int DataRefRules::Delete(const Text &name) {
    // Null is answered here, ahead of the identifier check. An unknown name also gives 0, and
    // neither case sets a status in this method.
    if (!name || model_.names.CheckIdentifier(name, 0) != 0) return 0;
    const void *record = model_.registry.Find("data_ref", name);
    if (record == nullptr) return 0;
    Erase(record);
    return model_.registry.Remove("data_ref", name);
}

// The record must be in order: erasing the end iterator that find gives for an absent one is
// undefined. Delete calls this only with an address the registry returned.
void DataRefRules::Erase(const void *record) {
    records.erase(record);
    order.erase(std::find(order.begin(), order.end(), record));
}

namespace {

// Results count from one, leaving 0 for no match: "Volatile" sits at index 1 and gives 2. The
// place of a word in its list is thus its code, and reordering a list changes the results. Create
// takes storage classes 1 to 3, so it would refuse the 0.
std::int32_t Keyword(const char *text, const char *const (&words)[3]) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (text != nullptr && std::string(text) == words[i]) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

}  // namespace

std::int32_t DataRefRules::StorageClassOf(const char *text) {
    const char *const words[] = {"Constant", "Volatile", "NonVolatile"};
    return Keyword(text, words);
}

std::int32_t DataRefRules::ShapeKeywordOf(const char *text) {
    const char *const words[] = {"scalar", "vector", "matrix"};
    return Keyword(text, words);
}

// At least one dimension is needed, as dims[0] is read unconditionally. {1, 1} gives 1; {5} has
// one column and gives 2; {1, 2, 3} has one row and 6 columns, also 2; {2, 3} gives 3. An empty
// {0, 3} has product 0 and neither side equal to 1, so it gives 3.
std::int32_t DataRefRules::ShapeOf(const std::size_t *dims, std::size_t count) {
    // Rows are the first dimension (a single one stands for a column),
    // columns all the others together.
    const std::size_t rows = dims[0];
    std::size_t columns = 1;
    for (std::size_t i = 1; i < count; ++i) columns *= dims[i];
    return rows * columns == 1 ? 1 : (rows == 1 || columns == 1) ? 2 : 3;
}

std::size_t DataRefRules::Check(const std::string &where) const {
    std::size_t arrays = 0;
    for (const auto &[pointer, expected] : records) {
        const auto *record = static_cast<const DataRefRecord *>(pointer);
        if (!platform::IsPersistentBlock(record)) Fail(where + ": a data reference record is not persistent");
        if (record->owner != expected.owner || record->storageClass != expected.storageClass ||
            record->aux1 != expected.aux1 || record->aux2 != expected.aux2) {
            Fail(where + ": a data reference record's fields differ");
        }
        // A record without an array has the signature "none", which is also what the model stores
        // for it, so null needs no separate case. Such a record adds nothing to the count
        // returned.
        if (Signature(record->value) != expected.value) {
            Fail(where + ": a data reference holds " + Signature(record->value) + ", expected " + expected.value);
        }
        if (record->value != nullptr) {
            ++arrays;
            if (!platform::IsLiveArray(record->value)) Fail(where + ": a data reference's value is not live");
        }
    }
    return arrays;
}

// The value is destroyed first because its pointer is read from the record. The map keeps its
// keys, which point to freed memory afterwards, so Check must not run after this.
void DataRefRules::Release() const {
    for (const auto &entry : records) {
        auto *record = static_cast<DataRefRecord *>(const_cast<void *>(entry.first));
        mxDestroyArray(record->value);
        mxFree(record);
    }
}

}  // namespace kestovar::fuzz::registry_model

// Data references and the storage-class and shape classifiers. Uses the
// registry, the name rules, the MATLAB array interface, the bounded formatter
// and the error status setter.
#include "support/data_ref.h"

#include <cstddef>
#include <cstring>

#include "host/matlab.h"
#include "support/error_status.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/text_area.h"

// Other plug-ins of the model read these records through the registry.
static_assert(offsetof(DataRefRecord, owner) == 0, "data reference layout");
static_assert(offsetof(DataRefRecord, value) == sizeof(void *), "data reference layout");
static_assert(offsetof(DataRefRecord, storageClass) == 2 * sizeof(void *), "data reference layout");
static_assert(offsetof(DataRefRecord, aux1) == 2 * sizeof(void *) + 4, "data reference layout");
static_assert(offsetof(DataRefRecord, aux2) == 2 * sizeof(void *) + 8, "data reference layout");

const char *const ShapeClassNames[4] = {"Undefined", "Scalar", "Vector", "Matrix"};

namespace {

const char kDataRefType[] = "data_ref";

// The record registered under this name, or null; reports nothing.
DataRefRecord *RegisteredDataRef(BlockRecord *block, const char *name) {
    return static_cast<DataRefRecord *>(FindDataReference(block, kDataRefType, name));
}

bool Equal(const char *text, const char *keyword) { return text != nullptr && std::strcmp(text, keyword) == 0; }

}  // namespace

DataRefRecord *CreateDataRef(BlockRecord *block, const char *name, const mxArray *array, int32_t storageClass,
                             int32_t aux1, int32_t aux2) {
    if (CheckIdentifier(block, name, 1) != 0) return nullptr;
    if (storageClass < kStorageConstant || storageClass > kStorageNonVolatile) {
        mexPrintf("\nBad storage class: %d\n", static_cast<int>(storageClass));
        SetErrorStatus(block, "Bad storage class");
        return nullptr;
    }
    const DataRefRecord *existing = RegisteredDataRef(block, name);
    if (existing != nullptr) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize,
                   "\nAttempt to create a data reference using an existing name: %s\nAnother block uses this name: "
                   "\"%s\"\nPlease ensure that all data reference definitions use unique names.",
                   name, existing->owner->path);
        SetErrorStatus(block, message);
        return nullptr;
    }

    DataRefRecord *record = static_cast<DataRefRecord *>(mxCalloc(1, sizeof(DataRefRecord)));
    if (record == nullptr) return nullptr;
    // Everything is had before the name is registered, and becomes
    // persistent only once it is: a creation that fails registers nothing
    // and leaves nothing behind, and should the runtime end the call on the
    // way, the call's end releases the record and the copy.
    mxArray *copy = nullptr;
    if (array != nullptr) {
        copy = mxDuplicateArray(array);
        if (copy == nullptr) {
            mxFree(record);
            return nullptr;
        }
    }
    record->owner = block;
    record->value = copy;
    record->storageClass = storageClass;
    record->aux1 = aux1;
    record->aux2 = aux2;

    if (AddDataReference(block, kDataRefType, name, record) == 0) {
        if (copy != nullptr) mxDestroyArray(copy);
        mxFree(record);
        return nullptr;
    }
    mexMakeMemoryPersistent(record);
    if (copy != nullptr) mexMakeArrayPersistent(copy);
    return record;
}

DataRefRecord *SetDataRefValue(BlockRecord *block, const char *name, const mxArray *array) {
    DataRefRecord *record = RegisteredDataRef(block, name);
    if (record == nullptr) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize,
                   "\nAttempt to add data to a data reference using name that does not exist: %s\n",
                   name != nullptr ? name : "(null)");
        SetErrorStatus(block, message);
        return nullptr;
    }
    // The copy is made before the held value goes, so that a failed copy
    // keeps the old value and the held value may itself be passed in.
    mxArray *copy = nullptr;
    if (array != nullptr) {
        copy = mxDuplicateArray(array);
        if (copy == nullptr) return nullptr;
        mexMakeArrayPersistent(copy);
    }
    if (record->value != nullptr) mxDestroyArray(record->value);
    record->value = copy;
    return record;
}

DataRefRecord *GetDataRef(BlockRecord *block, const char *name) {
    if (CheckIdentifier(block, name, 1) != 0) return nullptr;
    DataRefRecord *record = RegisteredDataRef(block, name);
    if (record != nullptr) return record;
    char *message = AllocErrorMessage();
    FormatText(message, kErrorMessageSize, "\nCannot find data definition by name: '%s'", name);
    SetErrorStatus(block, message);
    return nullptr;
}

int DeleteDataRef(BlockRecord *block, const char *name) {
    if (name == nullptr || CheckIdentifier(block, name, 0) != 0) return 0;
    DataRefRecord *record = RegisteredDataRef(block, name);
    if (record == nullptr) return 0;
    if (record->value != nullptr) mxDestroyArray(record->value);
    record->value = nullptr;
    mxFree(record);
    return RemoveDataReference(block, kDataRefType, name);
}

int32_t StorageClassFromString(const char *text) {
    if (Equal(text, "Volatile")) return kStorageVolatile;
    if (Equal(text, "NonVolatile")) return kStorageNonVolatile;
    if (Equal(text, "Constant")) return kStorageConstant;
    return kStorageNone;
}

int32_t ShapeClassFromString(const char *text) {
    if (Equal(text, "scalar")) return kShapeScalar;
    if (Equal(text, "vector")) return kShapeVector;
    if (Equal(text, "matrix")) return kShapeMatrix;
    return kShapeUndefined;
}

int32_t ShapeClassOfArray(const mxArray *array) {
    if (mxGetNumberOfElements(array) == 1) return kShapeScalar;
    if (mxGetN(array) == 1 || mxGetM(array) == 1) return kShapeVector;
    return kShapeMatrix;
}

/* Data references (registry kind "data_ref"): named data definitions with a
 * storage class and an optional persistent copy of a MATLAB array; and the
 * storage-class, shape-keyword and array-shape classifiers. Uses the registry
 * and the name rules. */
#ifndef KESTOVAR_SUPPORT_DATA_REF_H
#define KESTOVAR_SUPPORT_DATA_REF_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum StorageClass { kStorageNone = 0, kStorageConstant = 1, kStorageVolatile = 2, kStorageNonVolatile = 3 };
enum ShapeClass { kShapeUndefined = 0, kShapeScalar = 1, kShapeVector = 2, kShapeMatrix = 3 };

typedef struct DataRefRecord {
    BlockRecord *owner; /* the creating block */
    mxArray *value;     /* own persistent duplicate, or null */
    int32_t storageClass;
    int32_t aux1; /* kept for the creator, never read here */
    int32_t aux2;
} DataRefRecord;

/* Display names of the shape classes, indexed 0 to 3. */
extern const char *const ShapeClassNames[4];

/* A new data reference, with a persistent duplicate of array (when not null).
 * Null on failure, with nothing registered: the message is in errorStatus, or
 * printed by the registry; there is none without memory or for a name the
 * registry cannot hold (over 319 characters). */
DataRefRecord *CreateDataRef(BlockRecord *block, const char *name, const mxArray *array, int32_t storageClass,
                             int32_t aux1, int32_t aux2);
/* Replaces the value with a persistent duplicate of array (null: none). The
 * record; null when the name is not registered (message in errorStatus) or
 * without memory for the copy (the old value is then kept). */
DataRefRecord *SetDataRefValue(BlockRecord *block, const char *name, const mxArray *array);
/* The record, or null with a message. */
DataRefRecord *GetDataRef(BlockRecord *block, const char *name);
/* Releases the record, its value and its registry entry: 1; 0 when there is none. */
int DeleteDataRef(BlockRecord *block, const char *name);

/* The storage class of an exact keyword, letter case included; 0 for any other text or null. */
int32_t StorageClassFromString(const char *text);
/* The shape class of an exact keyword ("scalar", "vector", "matrix"); 0 for any other text or null. */
int32_t ShapeClassFromString(const char *text);
/* 1 for one element, 2 for one row or one column (mxGetN counting the trailing dimensions), else 3. */
int32_t ShapeClassOfArray(const mxArray *array);

#ifdef __cplusplus
}
#endif

#endif

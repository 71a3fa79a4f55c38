/* The model's single target definition (registry kind and name "target_def")
 * and the placement rule: a block usable up to target kind m is accepted in
 * every target of kind m or below. Uses the registry and the MATLAB
 * allocator. */
#ifndef KESTOVAR_SUPPORT_TARGET_DEFINITION_H
#define KESTOVAR_SUPPORT_TARGET_DEFINITION_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Target kinds that the placement messages name. */
enum {
    kTargetKindNone = 0,          /* what GetTargetKind gives without a definition */
    kTargetKindModule = 1,        /* a module-level target */
    kTargetKindMultiInstance = 3  /* a component that may be used more than once in a module */
};

typedef struct TargetDefinition {
    BlockRecord *owner; /* the target definition block; its path is quoted */
    int32_t kind;
} TargetDefinition;

/* Creates and registers the model's target definition (persistent, owned by
 * the registry entry; only RemoveTargetDefinition frees it). Null when one
 * exists (message in errorStatus) or on failure to register or allocate. */
TargetDefinition *AddTargetDefinition(BlockRecord *block, int32_t kind);

/* The model's target definition (owned by the registry), or null; with report
 * nonzero a missing one is reported in errorStatus. */
TargetDefinition *FindTargetDefinition(BlockRecord *block, int report);

/* Frees the record and removes its entry: 1 removed, 0 otherwise. */
int RemoveTargetDefinition(BlockRecord *block);

/* The target's kind, or kTargetKindNone without a definition; no message. */
int32_t GetTargetKind(BlockRecord *block);

/* 1 when the calling block, usable up to target kind maxKind, may be used in
 * this model (also when there is no target definition); 0 otherwise, with the
 * reason in errorStatus. */
int CheckTargetPlacement(BlockRecord *block, int32_t maxKind);

#ifdef __cplusplus
}
#endif

#endif

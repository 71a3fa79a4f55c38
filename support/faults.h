/* Faults of a model: the one fault manager (registry kind "fault_manager"),
 * the named fault definitions (kind "fault_def") and the fault actions (kind
 * "fault_action", Data a persistent copy of the creating block's path). The
 * records are shared by every plug-in of the model, so their layout is fixed.
 * Uses the registry, the VarDec names, the MATLAB allocator and the block
 * record. */
#ifndef KESTOVAR_SUPPORT_FAULTS_H
#define KESTOVAR_SUPPORT_FAULTS_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kFaultTextCount = 4,
    kFaultTextSize = 320 /* at most 319 characters and the terminator */
};

typedef struct FaultDefinition FaultDefinition;

/* One per model. The five last* slots are notification links written by the
 * status machine and never read by the library; the manager owns neither its
 * list nor the slots' targets. */
typedef struct FaultManager {
    FaultDefinition *lastSuspectedSet; /* never written: stays null */
    FaultDefinition *lastSuspectedCleared;
    FaultDefinition *lastActiveSet;
    FaultDefinition *lastActiveCleared;
    FaultDefinition *lastOccurredSet;
    FaultDefinition *first; /* the newest definition, or null */
    int32_t count;          /* definitions added under this manager; never decreases */
} FaultManager;

struct FaultDefinition {
    char *name;      /* own persistent copy */
    char *blockPath; /* own persistent copy of the creating block's path */
    int32_t mode;    /* low 8 bits: 0 disabled, 2 and 4 latch active, others count */
    uint8_t suspected; /* set by the caller before each update; the update only clears it */
    uint8_t active;
    uint8_t occurred;
    char texts[kFaultTextCount][kFaultTextSize];
    uint8_t textBytes[kFaultTextCount];
    uint32_t presentCount; /* only the low 8 bits count; the rest stays zero */
    uint32_t windowCount;  /* as presentCount */
    uint32_t presentThreshold;
    uint32_t windowThreshold;
    int32_t auxValue; /* kept for the creator, never read here */
    FaultManager *manager; /* the manager it was linked under, or null */
    FaultDefinition *next; /* the next older definition, or null */
};

/* The model's manager, created, registered and paired with the block's claim
 * of the VarDec name "FaultManager" when there is none. Null without memory
 * or when the registry refuses the manager (after its dump and a message);
 * nothing is then changed or claimed. A VarDec clash leaves its message and
 * still gives the manager. The registry entry owns the manager. */
FaultManager *GetFaultManager(BlockRecord *block);

/* The model's manager, or null; creates and reports nothing. */
FaultManager *FindFaultManager(BlockRecord *block);

/* Releases the manager record (not its definitions) with the registry entry
 * that holds it, and the VarDec name "FaultManager". 1 when that name was
 * released, else 0. */
int RemoveFaultManager(BlockRecord *block);

/* A new definition at the head of the manager's list, registered under its
 * name. texts (four texts, each cut to 319 characters) and bytes (four
 * values) may each be null for empty texts and zero bytes. Null when the name
 * has a definition (message in errorStatus), when name is null, without
 * memory, or when the registry refuses the definition (a name of another
 * letter case, one over 319 characters, a damaged registry: the registry's
 * dump and a message, or the registry's message naming a long name); the
 * model is then as it was, a manager made for it given back. The registry
 * entry owns the definition. */
FaultDefinition *AddFaultDefinition(BlockRecord *block, const char *name, int32_t mode, uint32_t presentThreshold,
                                    uint32_t windowThreshold, int32_t auxValue, const char *const *texts,
                                    const uint8_t *bytes);

/* The definition of this name, or null with a message in errorStatus. */
FaultDefinition *FindFaultDefinition(BlockRecord *block, const char *name);

/* Null given: the newest definition of the model (null without a manager);
 * a definition given: the next older one, or null. */
FaultDefinition *NextFaultDefinition(BlockRecord *block, const FaultDefinition *definition);

/* Releases the definition registered under exactly this name and its entry
 * (a name of another letter case releases nothing), then the manager as
 * RemoveFaultManager does, whatever was found; gives its result.
 * The definitions of a model are removed together: the others keep links to
 * the released manager. The name may be the definition's own. */
int RemoveFaultDefinition(BlockRecord *block, const char *name);

/* Registers the action name with a persistent copy of the block's path as
 * Data, also stored in the block's own userData. A taken name leaves a message
 * and changes nothing; so do a lack of memory, without a message, and a
 * refusal of the registry, with its message. */
void AddFaultAction(BlockRecord *block, const char *name);

/* Releases the action registered under exactly this name: its path copy and
 * its entry. 1 when an entry was removed, else 0 (also for a name of another
 * letter case, which leaves the case-clash message). */
int RemoveFaultAction(BlockRecord *block, const char *name);

#ifdef __cplusplus
}
#endif

#endif

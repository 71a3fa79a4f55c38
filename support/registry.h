/* The model-wide reference registry and the error message buffers.
 *
 * One registry per model, hung on the root record's userData: a singly linked
 * list of entries keyed by a kind (Type) and a name, newest first, shared by
 * every plug-in of the model, each with its own copy of this code. The record
 * layouts below are therefore fixed: fixed-width fields in this order, checked
 * at compile time. Uses the MATLAB allocator and the block record only. */
#ifndef KESTOVAR_SUPPORT_REGISTRY_H
#define KESTOVAR_SUPPORT_REGISTRY_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kRegistryMagicNumber = 0x1234BEEF,
    kRegistryTypeSize = 16,  /* at most 15 characters and the terminator */
    kRegistryNameSize = 320, /* at most 319 characters and the terminator */
    kErrorMessageSize = 2048,
    kErrorMessageOffset = 128 /* the text area starts this far into its block */
};

typedef struct DataReference {
    struct DataReference *next; /* the next older entry, or null */
    char Type[kRegistryTypeSize];
    char Name[kRegistryNameSize];
    void *Data; /* the caller's value, never interpreted or freed here */
} DataReference;

typedef struct DataReferenceRoot {
    uint32_t MagicNumber; /* kRegistryMagicNumber while in use; 0 just before release */
    DataReference *head;  /* the newest entry, or null */
    uint32_t Count;       /* number of entries; bounds every walk */
    uint8_t Deleting;     /* set by every removal; only the dump reads it */
} DataReferenceRoot;

/* The block from which AllocErrorMessage hands out the text area. */
typedef struct ErrorMessageBuffer {
    char reserved[kErrorMessageOffset]; /* never written or read */
    char text[kErrorMessageSize];
} ErrorMessageBuffer;

/* Sets Data of the entry (type, name), or adds a new entry at the head.
 * 2: added; 1: an entry existed and its Data was replaced; 0: failed (no
 * memory, a damaged registry, a name that differs from a stored one of the
 * same type only by letter case, a null text, a type over 15 or a name over
 * 319 characters), and the list is unchanged. A type or name too long for its
 * area leaves a message naming it in errorStatus. Makes the root on first use. */
int AddDataReference(BlockRecord *block, const char *type, const char *name, void *data);

/* Data of the entry with exactly this type and name, or null (also for a case
 * clash, which leaves its message in errorStatus, and for a null text). */
void *FindDataReference(BlockRecord *block, const char *type, const char *name);

/* Removes the first entry of this type whose name matches without regard to
 * letter case; its Data is not freed. 1 removed, 0 otherwise. Removing the
 * last entry releases the root. */
int RemoveDataReference(BlockRecord *block, const char *type, const char *name);

/* Removes the entry with exactly this type and name when its Data is data:
 * the removal of an entry whose record the caller has found, and the way an
 * operation gives back an entry it added before failing. 1 removed, 0
 * otherwise; sets no message, not even for a case clash (a damaged list is
 * printed, as every walk prints it). Removing the last entry releases the
 * root. */
int RemoveDataReferenceEntry(BlockRecord *block, const char *type, const char *name, const void *data);

/* The newest entry, or null; walk on through next, at most Count entries. */
DataReference *FirstDataReference(BlockRecord *block);

/* 1 when (type, name) is already held (with a message naming the holder's
 * path in errorStatus unless message is null); otherwise adds the entry with
 * the block itself as Data and gives 0 whatever the add gave. */
int ClaimDataReference(BlockRecord *block, const char *type, const char *name, const char *message);

/* Prints the registry to the MATLAB command window. */
void DumpDataReferences(BlockRecord *block);

/* The text area of a fresh ErrorMessageBuffer from the MATLAB allocator, not
 * persistent: released with the current call, never freed by the library.
 * Without memory, a static area of the same size. Never null. */
char *AllocErrorMessage(void);

#ifdef __cplusplus
}
#endif

#endif

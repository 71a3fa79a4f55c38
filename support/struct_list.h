/* The structure instance list (registry kind "structs", name "structList"):
 * one list per model grouping data references into structures on three
 * levels, declarations holding containers holding instances, each level a
 * doubly linked list in order of creation. The list owns its four kinds of
 * record; the instances' data references stay records of the data-reference
 * module and are released through it. Other plug-ins of the model read the
 * list through the registry, so the record layouts are fixed. Uses the
 * registry, the data references and the MATLAB allocator. */
#ifndef KESTOVAR_SUPPORT_STRUCT_LIST_H
#define KESTOVAR_SUPPORT_STRUCT_LIST_H

#include <stdint.h>

#include "host/block_record.h"
#include "support/data_ref.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kStructNameSize = 80 /* at most 79 characters and the terminator; the rest NUL */
};

typedef struct StructInstance {
    uint32_t spare;              /* 0; not read here */
    char name[kStructNameSize];  /* also the name of its data reference */
    uint8_t index;               /* 0 for a container's first instance, then + 1 (wrapping) */
    DataRefRecord *data;         /* the data reference given at creation */
    struct StructInstance *prev; /* null for the first */
    struct StructInstance *next; /* null for the last */
} StructInstance;

typedef struct StructContainer {
    char name[kStructNameSize];
    uint8_t count;                /* instances: 1 at creation, + 1 for each further one (wrapping) */
    int32_t storageClass;         /* every instance's data reference is brought to it */
    StructInstance *first;
    StructInstance *last;
    struct StructContainer *prev; /* within its declaration; null for the first */
    struct StructContainer *next; /* null for the last */
} StructContainer;

typedef struct StructDeclaration {
    uint8_t isFirst; /* 1 on the list's first declaration, 0 on the others */
    char name[kStructNameSize];
    StructContainer *first;
    StructContainer *last;
    struct StructDeclaration *prev; /* null for the first */
    struct StructDeclaration *next; /* null for the last */
} StructDeclaration;

typedef struct StructList {
    uint8_t hasDeclarations; /* 1 once the first declaration is added */
    StructDeclaration *first;
    StructDeclaration *last;
} StructList;

/* The instance of this name in the container of this name in the declaration
 * of this name, created with its container and declaration as needed
 * (persistent, owned by the list). An instance that exists is returned
 * unchanged. An instance name of 80 characters or more is refused (message
 * in errorStatus naming it): an instance name is stored whole, being the name
 * of its data reference. A declaration or container name is stored cut to 79
 * characters, and compared in that form. data must not be null. Null when
 * the name is refused, the list could not be registered (message in
 * errorStatus, after the registry's dump) or a record could not be allocated
 * (nothing reported); the list and the registry are then unchanged. */
StructInstance *AddStructInstance(BlockRecord *block, const char *declarationName, const char *containerName,
                                  const char *instanceName, DataRefRecord *data);

/* The declaration of this name, or null; prints the search's outcome when
 * there is a list, nothing when there is none. */
StructDeclaration *FindStructDeclaration(BlockRecord *block, const char *name);

/* Prints the whole list to the MATLAB command window. */
void PrintStructList(BlockRecord *block);

/* Releases the data reference each instance names, by the name alone (never
 * by the record the instance holds), every record of the list and the list's
 * registry entry; the next add starts a new list. */
void FreeStructList(BlockRecord *block);

#ifdef __cplusplus
}
#endif

#endif

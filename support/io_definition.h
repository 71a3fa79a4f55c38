/* I/O definitions (registry kind "io_def") and the hardware resources they
 * occupy (registry kind "resource"): within one model no two definitions bear
 * one name and no two occupy one resource. A definition may also claim its
 * name as a VarDec name. Uses the registry, the name rules and the MATLAB
 * allocator. */
#ifndef KESTOVAR_SUPPORT_IO_DEFINITION_H
#define KESTOVAR_SUPPORT_IO_DEFINITION_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kIODefinitionTextSize = 320 /* behaviour and resource: at most 319 characters and the terminator */
};

/* The resource name of a definition that occupies no resource: never claimed
 * or released. Compared exactly; "none" is an ordinary resource name. */
#define KESTOVAR_IO_NO_RESOURCE "NONE"

typedef struct IODefinition {
    BlockRecord *owner;  /* the creating block; its path is quoted in messages */
    int32_t usesVarDec;  /* nonzero: the name is also held as a VarDec name */
    int32_t shareable;   /* nonzero: I/O reference blocks may share the definition */
    char behavior[kIODefinitionTextSize];
    char resource[kIODefinitionTextSize]; /* the occupied resource, or "NONE" */
} IODefinition;

/* Creates and registers a definition, claiming its resource (unless "NONE")
 * and, with usesVarDec, its name as a VarDec name. The record is persistent
 * and owned by the registry entry; only RemoveIODefinition frees it. Null on
 * failure, with a message in errorStatus except without memory and for
 * resource "NONE" without a VarDec name; the resource and VarDec claims made
 * before the failing step are then given back, so the registry is as it was. */
IODefinition *AddIODefinition(BlockRecord *block, const char *name, const char *resource, const char *behavior,
                              int shareable, int usesVarDec);

/* The definition registered under name (owned by the registry), or null with
 * a message in errorStatus. */
IODefinition *FindIODefinition(BlockRecord *block, const char *name);

/* 1 when a reference to the definition (through its VarDec name or not, as an
 * I/O reference sharing it or not, with this behaviour) fits how it was set
 * up; 0 otherwise, with the first mismatch's message in errorStatus. */
int CheckIODefinitionReference(BlockRecord *block, const char *name, const char *behavior, int byVarDec, int shared);

/* Releases the definition's VarDec name and its resource (the entries of
 * exactly those names that still hold its owner), its record and its entry.
 * 1 when the entry was removed; 0 otherwise, with no message of its own. */
int RemoveIODefinition(BlockRecord *block, const char *name);

#ifdef __cplusplus
}
#endif

#endif

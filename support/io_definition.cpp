// I/O definitions and their resources: the operations of support/io_definition.h.
#include "support/io_definition.h"

#include <stdarg.h>
#include <stddef.h>
#include <string.h>

#include "host/matlab.h"
#include "support/error_status.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/text_area.h"

// Every plug-in of a model reads the records that any of them made: the
// layout must not depend on the compiler's choices beyond pointer size.
static_assert(offsetof(IODefinition, usesVarDec) == sizeof(BlockRecord *), "IODefinition layout");
static_assert(offsetof(IODefinition, shareable) == sizeof(BlockRecord *) + 4, "IODefinition layout");
static_assert(offsetof(IODefinition, behavior) == sizeof(BlockRecord *) + 8, "IODefinition layout");
static_assert(offsetof(IODefinition, resource) == sizeof(BlockRecord *) + 8 + kIODefinitionTextSize,
              "IODefinition layout");

namespace {

const char kIODefinitionKind[] = "io_def";
const char kResourceKind[] = "resource";
const char kRegistrationFailed[] = "\nFailed to create global data reference";

const char kVarDecKind[] = "vardec";

bool IsNoResource(const char *resource) { return strcmp(resource, KESTOVAR_IO_NO_RESOURCE) == 0; }

// A registration refused: the failed-registration text, unless the name was
// too long for the registry, whose message names it and stands.
void ReportRefused(BlockRecord *block, const char *name) {
    if (strlen(name) < kRegistryNameSize) SetErrorStatus(block, kRegistrationFailed);
}

// Gives back the resource claim of a creation that failed later: the entry
// it added goes, an entry it found without Data is left without Data again.
void GiveBackResource(BlockRecord *block, const char *resource, int added) {
    if (added == 2) {
        RemoveDataReferenceEntry(block, kResourceKind, resource, block);
    } else if (added == 1) {
        AddDataReference(block, kResourceKind, resource, nullptr);
    }
}

// Formats a message into a fresh message buffer and reports it for the block.
void Report(BlockRecord *block, const char *format, ...) KESTOVAR_FORMAT_CHECK(2, 3);
void Report(BlockRecord *block, const char *format, ...) {
    char *message = AllocErrorMessage();
    va_list args;
    va_start(args, format);
    FormatTextV(message, kErrorMessageSize, format, args);
    va_end(args);
    SetErrorStatus(block, message);
}

}  // namespace

IODefinition *AddIODefinition(BlockRecord *block, const char *name, const char *resource, const char *behavior,
                              int shareable, int usesVarDec) {
    // A definition with neither a VarDec name nor a resource declares nothing.
    if (usesVarDec == 0 && IsNoResource(resource)) return nullptr;
    if (CheckIdentifier(block, name, 1) != 0) return nullptr;

    const IODefinition *existing = static_cast<const IODefinition *>(FindDataReference(block, kIODefinitionKind, name));
    if (existing != nullptr) {
        if (shareable != 0) {
            Report(block,
                   "\nAttempt to create an I/O definition using an existing name: %s\nAnother block uses this name: "
                   "\"%s\"\nPlease ensure that all I/O definitions use unique names, or use an I/O reference block",
                   name, existing->owner->path);
        } else {
            Report(block,
                   "\nAttempt to create an I/O definition using an existing name: %s\nAnother block uses this name: "
                   "\"%s\"\nPlease ensure that all I/O definitions use unique names.",
                   name, existing->owner->path);
        }
        return nullptr;
    }

    // What this call claims is given back, newest first, when a later step
    // fails, so that a failed creation leaves the registry as it was.
    int resourceAdded = 0;  // the registry's answer to the resource claim
    if (!IsNoResource(resource)) {
        const BlockRecord *claimer = static_cast<const BlockRecord *>(FindDataReference(block, kResourceKind, resource));
        if (claimer != nullptr) {
            if (shareable != 0) {
                Report(block,
                       "\nAnother block has already created the %s resource: \"%s\"\nPlease ensure that all I/O "
                       "definitions use unique resources, or use an I/O reference block to share a resource.",
                       resource, claimer->path);
            } else {
                Report(block,
                       "\nAnother block has already created the %s resource: \"%s\"\nPlease ensure that all I/O "
                       "definitions use unique resources.",
                       resource, claimer->path);
            }
            return nullptr;
        }
        resourceAdded = AddDataReference(block, kResourceKind, resource, block);
        if (resourceAdded == 0) {
            ReportRefused(block, resource);
            return nullptr;
        }
    }

    if (usesVarDec != 0 && AddVarDec(block, name) != 0) {
        GiveBackResource(block, resource, resourceAdded);
        return nullptr;
    }

    // Zero-filled, so that the text areas hold nothing after their terminators.
    IODefinition *definition = static_cast<IODefinition *>(mxCalloc(1, sizeof(IODefinition)));
    if (definition != nullptr) {
        definition->owner = block;
        definition->usesVarDec = usesVarDec;
        definition->shareable = shareable;
        CopyText(definition->behavior, sizeof definition->behavior, behavior);
        CopyText(definition->resource, sizeof definition->resource, resource);
        if (AddDataReference(block, kIODefinitionKind, name, definition) != 0) {
            // Persistent once registered: a call that ends inside the
            // registration releases the record with the call instead of losing it.
            mexMakeMemoryPersistent(definition);
            return definition;
        }
        // Nothing refers to the unregistered record: release it rather than lose it.
        mxFree(definition);
        ReportRefused(block, name);
    }
    if (usesVarDec != 0) RemoveDataReferenceEntry(block, kVarDecKind, name, block);
    GiveBackResource(block, resource, resourceAdded);
    return nullptr;
}

IODefinition *FindIODefinition(BlockRecord *block, const char *name) {
    if (CheckIdentifier(block, name, 1) != 0) return nullptr;
    IODefinition *definition = static_cast<IODefinition *>(FindDataReference(block, kIODefinitionKind, name));
    if (definition == nullptr) {
        Report(block,
               "\nCannot find I/O definition by name: '%s'\nAn I/O definition must be created before it can be "
               "referenced",
               name);
    }
    return definition;
}

int CheckIODefinitionReference(BlockRecord *block, const char *name, const char *behavior, int byVarDec, int shared) {
    const IODefinition *definition = FindIODefinition(block, name);
    if (definition == nullptr) return 0;
    const char *ownerPath = definition->owner->path;
    if (shared != 0 && definition->shareable == 0) {
        Report(block, "\nThe I/O definition for '%s' is not a shareable resource:\n\"%s\"\n", name, ownerPath);
        return 0;
    }
    if (definition->usesVarDec != 0 && byVarDec == 0) {
        Report(block,
               "\nThe I/O definition '%s' is setup to use a VarDec name, but is referenced by a resource name:\n"
               "\"%s\"\n",
               name, ownerPath);
        return 0;
    }
    if (definition->usesVarDec == 0 && byVarDec != 0) {
        Report(block,
               "\nThe I/O definition '%s' is setup to use a resource name, but is referenced by a VarDec name:\n"
               "\"%s\"\n",
               name, ownerPath);
        return 0;
    }
    if (strncmp(definition->behavior, behavior, sizeof definition->behavior) != 0) {
        Report(block, "\nThe I/O definition '%s' is setup as a %s behavior, but is referenced as a %s behavior:\n\"%s\"",
               name, definition->behavior, behavior, ownerPath);
        return 0;
    }
    return 1;
}

int RemoveIODefinition(BlockRecord *block, const char *name) {
    if (CheckIdentifier(block, name, 0) != 0) return 0;
    IODefinition *definition = static_cast<IODefinition *>(FindDataReference(block, kIODefinitionKind, name));
    if (definition == nullptr) return 0;
    // The definition releases the claims it made: the entries of exactly its
    // name and its resource that hold its owner. A claim released and taken
    // since, by this or another block, in this or another letter case, is not
    // the definition's and stays; that does not stop the removal.
    if (definition->usesVarDec != 0) RemoveDataReferenceEntry(block, kVarDecKind, name, definition->owner);
    if (!IsNoResource(definition->resource))
        RemoveDataReferenceEntry(block, kResourceKind, definition->resource, definition->owner);
    mxFree(definition);
    return RemoveDataReference(block, kIODefinitionKind, name);
}

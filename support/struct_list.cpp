// The structure instance list of support/struct_list.h. Uses the registry,
// the data references, the bounded copy and the error status setter.
#include "support/struct_list.h"

#include <cinttypes>
#include <cstddef>
#include <cstring>

#include "host/matlab.h"
#include "support/error_status.h"
#include "support/registry.h"
#include "support/text_area.h"

// Other plug-ins of the model walk these records through the registry.
static_assert(offsetof(StructList, first) == sizeof(void *), "structure list layout");
// The one-byte flag ahead of first is padded to the width of a pointer, so with 8-byte pointers
// first lies at 8 and last at 16.
static_assert(offsetof(StructList, last) == 2 * sizeof(void *), "structure list layout");
static_assert(offsetof(StructDeclaration, name) == 1, "structure declaration layout");
// Requires next to be the final field with no padding after it, so a field added behind it stops
// the build.
static_assert(offsetof(StructDeclaration, next) == sizeof(StructDeclaration) - sizeof(void *),
              "structure declaration layout");
// With 80-byte names count lies at 80 and storageClass at 84; the three bytes between them are
// alignment padding.
static_assert(offsetof(StructContainer, count) == kStructNameSize, "structure container layout");
static_assert(offsetof(StructContainer, storageClass) == kStructNameSize + 4, "structure container layout");
static_assert(offsetof(StructInstance, name) == 4, "structure instance layout");
static_assert(offsetof(StructInstance, index) == 4 + kStructNameSize, "structure instance layout");

namespace {

const char kStructsType[] = "structs";
const char kStructListName[] = "structList";
const char kListRefused[] = "Failed to create global struct instance";
const char kListExisted[] = "Found an existing reference while creating struct instance reference.";

// A name in the form it is stored: cut to 79 characters, the rest NUL.
struct StoredName {
    char text[kStructNameSize];
};

// The zero fill comes first so that SetName can copy all 80 bytes without carrying stray stack
// contents into a record. Two names that agree in their first 79 characters give the same key and
// so mean the same declaration or container.
StoredName Stored(const char *name) {
    StoredName stored;
    std::memset(stored.text, 0, sizeof stored.text);
    CopyText(stored.text, sizeof stored.text, name);
    return stored;
}

// The comparison respects letter case and ends at the first NUL or after 80 characters, so it
// never reads beyond the name field.
bool SameName(const char *field, const StoredName &name) {
    return std::strncmp(field, name.text, kStructNameSize) == 0;
}

void SetName(char *field, const StoredName &name) { std::memcpy(field, name.text, kStructNameSize); }

// The list is looked up in the registry on every call, because another plug-in of the model, with
// its own copy of this code, may have created or released it.
StructList *FindList(BlockRecord *block) {
    return static_cast<StructList *>(FindDataReference(block, kStructsType, kStructListName));
}

uintptr_t Address(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Creates and registers an empty list; null (with its report) when the
// registry refuses it. The list becomes persistent only once registered, so a
// call ended during the registration leaves nothing behind.
StructList *CreateList(BlockRecord *block) {
    // The zeroed record is already a valid empty list: first is null, which AddStructInstance
    // tests to recognise the first declaration.
    auto *list = static_cast<StructList *>(mxCalloc(1, sizeof(StructList)));
    if (list == nullptr) return nullptr;
    const int added = AddDataReference(block, kStructsType, kStructListName, list);
    // A failed add leaves the registry without a pointer to the list, so the list can be freed
    // here. An entry of this kind whose name differs only in letter case leads here: FindList
    // gives null for it and the add then gives 0.
    if (added == 0) {
        mxFree(list);
        DumpDataReferences(block);
        SetErrorStatus(block, kListRefused);
        return nullptr;
    }
    // Result 1: an entry without Data existed and now holds the list, which
    // therefore stays (empty); the next add uses it.
    mexMakeMemoryPersistent(list);
    if (added == 1) {
        DumpDataReferences(block);
        SetErrorStatus(block, kListExisted);
        return nullptr;
    }
    return list;
}

}  // namespace

StructInstance *AddStructInstance(BlockRecord *block, const char *declarationName, const char *containerName,
                                  const char *instanceName, DataRefRecord *data) {
    // An instance name is its data reference's name, by which the list is
    // released: it is stored whole or not at all.
    if (instanceName != nullptr && std::strlen(instanceName) >= kStructNameSize) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize,
                   "\nStructure instance name is too long: %s\nThe maximum length is %d characters", instanceName,
                   static_cast<int>(kStructNameSize - 1));
        SetErrorStatus(block, message);
        return nullptr;
    }
    const StoredName declarationKey = Stored(declarationName);
    const StoredName containerKey = Stored(containerName);
    const StoredName instanceKey = Stored(instanceName);

    // The three pointers record how deep the search got. With a known declaration and a new
    // container name, only declaration is set, so an instance and a container are created and hung
    // under it.
    StructList *list = FindList(block);
    StructDeclaration *declaration = nullptr;
    StructContainer *container = nullptr;
    StructInstance *instance = nullptr;
    if (list != nullptr) {
        // Every walk runs to the end, keeping its last match.
        for (StructDeclaration *d = list->first; d != nullptr; d = d->next) {
            if (SameName(d->name, declarationKey)) declaration = d;
        }
        if (declaration != nullptr) {
            // Containers are searched only within the matched declaration, so the same container
            // name under two declarations gives two separate containers.
            for (StructContainer *k = declaration->first; k != nullptr; k = k->next) {
                if (SameName(k->name, containerKey)) container = k;
            }
        }
        if (container != nullptr) {
            for (StructInstance *i = container->first; i != nullptr; i = i->next) {
                if (SameName(i->name, instanceKey)) instance = i;
            }
        }
    }
    // On a repeated add the data argument is not looked at: the instance keeps its first data
    // reference, and no storage class is compared or changed.
    if (instance != nullptr) return instance;

    // Every record is had before the list is made and before any is linked,
    // so that a failed allocation leaves the list, and the registry, as they
    // were.
    instance = static_cast<StructInstance *>(mxCalloc(1, sizeof(StructInstance)));
    StructContainer *newContainer =
        container == nullptr ? static_cast<StructContainer *>(mxCalloc(1, sizeof(StructContainer))) : nullptr;
    StructDeclaration *newDeclaration =
        declaration == nullptr ? static_cast<StructDeclaration *>(mxCalloc(1, sizeof(StructDeclaration))) : nullptr;
    // A null newContainer or newDeclaration can also mean that none was needed, so each is tested
    // together with the result of its search.
    if (instance == nullptr || (container == nullptr && newContainer == nullptr) ||
        (declaration == nullptr && newDeclaration == nullptr)) {
        mxFree(instance);
        mxFree(newContainer);
        mxFree(newDeclaration);
        return nullptr;
    }
    // CreateList reports its own failures, so only the unlinked records remain to be freed here.
    if (list == nullptr) list = CreateList(block);
    if (list == nullptr) {
        mxFree(instance);
        mxFree(newContainer);
        mxFree(newDeclaration);
        return nullptr;
    }
    // No step from here on can return early. The records must outlive the current call because the
    // registered list is about to point to them.
    mexMakeMemoryPersistent(instance);
    if (newContainer != nullptr) mexMakeMemoryPersistent(newContainer);
    if (newDeclaration != nullptr) mexMakeMemoryPersistent(newDeclaration);

    SetName(instance->name, instanceKey);
    instance->spare = 0;
    instance->data = data;
    instance->next = nullptr;
    // A container is always created with its first instance, so last is not null here and the new
    // instance can be appended behind it. The index continues from the previous one: 4 gives 5,
    // and 255 gives 0.
    if (container != nullptr) {
        StructInstance *previous = container->last;
        instance->prev = previous;
        previous->next = instance;
        container->last = instance;
        instance->index = static_cast<uint8_t>(previous->index + 1);
        container->count = static_cast<uint8_t>(container->count + 1);
        // The container's first instance fixed the storage class, and later ones yield to it. With
        // 2 in the container and 5 in data, the warning prints 5, 2 and 2, and data is set to 2.
        // The print must come before the assignment, or the old value would be lost.
        if (data->storageClass != container->storageClass) {
            mexPrintf("WARNING : Storage Type (%d) does not match other instances of the same structure (%d).  Data "
                      "Store will be set to %d\n",
                      static_cast<int>(data->storageClass), static_cast<int>(container->storageClass),
                      static_cast<int>(container->storageClass));
            data->storageClass = container->storageClass;
        }
    } else {
        instance->prev = nullptr;
        instance->index = 0;
    }

    // The new container starts with the instance as both its ends, and takes its storage class
    // from that instance's data reference.
    if (container == nullptr) {
        container = newContainer;
        SetName(container->name, containerKey);
        container->count = 1;
        container->storageClass = data->storageClass;
        container->first = instance;
        container->last = instance;
        container->next = nullptr;
        // An existing declaration has at least one container, so its last can be followed. Its old
        // last is read for prev and next before it is moved. For a new declaration, the block
        // below sets first and last instead.
        if (declaration != nullptr) {
            container->prev = declaration->last;
            declaration->last->next = container;
            declaration->last = container;
        } else {
            container->prev = nullptr;
        }
    }

    // Without a declaration no container can have been found, so container is the new one made
    // just above and becomes both ends of this declaration.
    if (declaration == nullptr) {
        declaration = newDeclaration;
        SetName(declaration->name, declarationKey);
        declaration->next = nullptr;
        declaration->first = container;
        declaration->last = container;
        // Both branches leave last alone, because the old tail is still needed for linking; it is
        // moved once, after them.
        if (list->first != nullptr) {
            declaration->prev = list->last;
            list->last->next = declaration;
            declaration->isFirst = 0;
        } else {
            declaration->prev = nullptr;
            declaration->isFirst = 1;
            list->first = declaration;
            list->hasDeclarations = 1;
        }
        list->last = declaration;
    }
    return instance;
}

StructDeclaration *FindStructDeclaration(BlockRecord *block, const char *name) {
    const StructList *list = FindList(block);
    if (list == nullptr) return nullptr;
    const StoredName key = Stored(name);
    // Stopping at the first match finds the same record as the full walk in AddStructInstance,
    // which adds a declaration only when no stored name matches.
    for (StructDeclaration *d = list->first; d != nullptr; d = d->next) {
        if (SameName(d->name, key)) {
            // The stored name and the caller's are both printed; they differ when the caller's was
            // cut, for example from 90 characters to 79.
            mexPrintf("--Search SUCCESSFUL! %s %s\n\n", d->name, name != nullptr ? name : "");
            return d;
        }
    }
    mexPrintf("--Search Unsuccessful\n\n");
    return nullptr;
}

void PrintStructList(BlockRecord *block) {
    mexPrintf("\n***************Printing Structure List*****************\n");
    const StructList *list = FindList(block);
    // Without a list the loop starts at null, so only the opening and closing lines are printed.
    for (const StructDeclaration *d = list != nullptr ? list->first : nullptr; d != nullptr; d = d->next) {
        mexPrintf("**Declaration Addr: 0x%" PRIXPTR "\n", Address(d));
        mexPrintf("**Declaration Name: %s\n", d->name);
        mexPrintf("**Declaration First: 0x%" PRIXPTR "\n", Address(d->first));
        mexPrintf("**Declaration Last : 0x%" PRIXPTR "\n", Address(d->last));
        mexPrintf("**Declaration Next : 0x%" PRIXPTR "\n", Address(d->next));
        mexPrintf("**Declaration Prev : 0x%" PRIXPTR "\n", Address(d->prev));
        for (const StructContainer *k = d->first; k != nullptr; k = k->next) {
            mexPrintf("****Container Addr: 0x%" PRIXPTR "\n", Address(k));
            mexPrintf("****Container Name: %s\n", k->name);
            mexPrintf("****Container First: 0x%" PRIXPTR "\n", Address(k->first));
            mexPrintf("****Container Last : 0x%" PRIXPTR "\n", Address(k->last));
            mexPrintf("****Container Next : 0x%" PRIXPTR "\n", Address(k->next));
            mexPrintf("****Container Prev : 0x%" PRIXPTR "\n", Address(k->prev));
            for (const StructInstance *i = k->first; i != nullptr; i = i->next) {
                mexPrintf("******Instance Addr : 0x%" PRIXPTR "\n", Address(i));
                mexPrintf("******Instance Name : %s\n", i->name);
                mexPrintf("******Instance Next : 0x%" PRIXPTR "\n", Address(i->next));
                mexPrintf("******Instance Prev : 0x%" PRIXPTR "\n", Address(i->prev));
                // Only the address is printed; the data reference is not followed, since its
                // record may already have been released.
                mexPrintf("******Instance Data : 0x%" PRIXPTR "\n", Address(i->data));
            }
        }
    }
    mexPrintf("\n***************Finished Printing of Structure List***************\n\n");
}

namespace {

// Releases the data reference an instance names, by that name alone: the
// record address the instance holds may by now belong to another data
// reference. The name is read from its field and no further, whole, as every
// add stores it. When the data reference is already gone, nothing is released.
void DeleteInstanceDataRef(BlockRecord *block, const StructInstance *instance) {
    // The extra byte leaves room for a terminator even when all 80 bytes of the field are in use.
    char name[kStructNameSize + 1];
    std::memcpy(name, instance->name, kStructNameSize);
    name[kStructNameSize] = '\0';
    DeleteDataRef(block, name);
}

}  // namespace

// Works from the innermost level outwards, since each container is reached through its declaration
// and each instance through its container.
void FreeStructList(BlockRecord *block) {
    StructList *list = FindList(block);
    if (list == nullptr) return;
    StructDeclaration *d = list->first;
    while (d != nullptr) {
        StructContainer *k = d->first;
        while (k != nullptr) {
            StructInstance *i = k->first;
            while (i != nullptr) {
                // The successor is read before the record is freed, here and on the two outer
                // levels. The data reference goes before its instance, whose name field is needed
                // to find it.
                StructInstance *nextInstance = i->next;
                DeleteInstanceDataRef(block, i);
                mxFree(i);
                i = nextInstance;
            }
            StructContainer *nextContainer = k->next;
            mxFree(k);
            k = nextContainer;
        }
        StructDeclaration *nextDeclaration = d->next;
        mxFree(d);
        d = nextDeclaration;
    }
    mxFree(list);
    // The entry is matched by kind and name and its Data is not interpreted, so the removal can
    // follow the freeing of the list. If this was the registry's last entry, the root is released
    // as well.
    RemoveDataReference(block, kStructsType, kStructListName);
}

// The model-wide reference registry on the root record's userData, and the
// error message buffers. Uses the MATLAB allocator and printing, the block
// record, the bounded formatter and the error status setter.
#include "support/registry.h"

#include <cinttypes>
#include <cstddef>
#include <cstring>

#include "host/matlab.h"
#include "support/error_status.h"
#include "support/text_area.h"

// Plug-ins built apart read each other's records: the layouts must not depend
// on anything but the pointer width.
namespace {
constexpr size_t kPointerSize = sizeof(void *);
constexpr size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }
}  // namespace

static_assert(sizeof(uint32_t) == 4 && sizeof(uint8_t) == 1, "fixed-width fields");
static_assert(offsetof(DataReferenceRoot, MagicNumber) == 0, "root layout");
static_assert(offsetof(DataReferenceRoot, head) == kPointerSize, "root layout");
static_assert(offsetof(DataReferenceRoot, Count) == 2 * kPointerSize, "root layout");
static_assert(offsetof(DataReferenceRoot, Deleting) == 2 * kPointerSize + 4, "root layout");
static_assert(sizeof(DataReferenceRoot) == RoundUp(2 * kPointerSize + 5, kPointerSize), "root layout");
static_assert(offsetof(DataReference, next) == 0, "entry layout");
static_assert(offsetof(DataReference, Type) == kPointerSize, "entry layout");
static_assert(offsetof(DataReference, Name) == kPointerSize + kRegistryTypeSize, "entry layout");
static_assert(offsetof(DataReference, Data) == kPointerSize + kRegistryTypeSize + kRegistryNameSize, "entry layout");
static_assert(sizeof(DataReference) == 2 * kPointerSize + kRegistryTypeSize + kRegistryNameSize, "entry layout");
static_assert(offsetof(ErrorMessageBuffer, text) == kErrorMessageOffset, "message buffer layout");
static_assert(sizeof(ErrorMessageBuffer) == 2176, "message buffer layout");

namespace {

// Handed out when the allocator has no memory, so that callers, which write
// into the area at once, never write through a null pointer.
char fallbackMessage[kErrorMessageSize];

enum class WalkEnd {
    kHit,        // entry is the match
    kClash,      // a name of the same type differs only by letter case (add and find)
    kCorrupted,  // Count entries walked and the list goes on
    kEnd         // the list ended without a match
};

struct WalkResult {
    WalkEnd end;
    DataReference *entry;  // the hit, or the entry whose name clashed
};

enum class NameMatch { kDifferent, kCaseOnly, kExact };

// Compares two names in one pass: exactly equal, equal when ASCII letter case
// is ignored, or different (found at the first byte that differs in more than
// case). Equal bytes, the common case, take one test for the terminator and
// nothing else.
inline NameMatch MatchNames(const char *a, const char *b) {
    NameMatch match = NameMatch::kExact;
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x == y) {
            if (x == '\0') return match;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return NameMatch::kDifferent;
        match = NameMatch::kCaseOnly;
    }
}

uint32_t FirstWord(const void *data) {
    uint32_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

// The live root of the block's model, or null (none, or a wrong MagicNumber).
DataReferenceRoot *LiveRoot(BlockRecord *block) {
    void *userData = block->root->userData;
    if (userData == nullptr || FirstWord(userData) != kRegistryMagicNumber) return nullptr;
    return static_cast<DataReferenceRoot *>(userData);
}

// Walks at most Count entries from the head. With caseBlind the name matches
// without regard to letter case and there are no clashes (removal); otherwise
// an exact name is a hit and a case-only difference a clash (add and find).
// The loop keeps nothing but the entry, the entries left and the two keys, so
// that a step costs the comparisons and little more; a removal finds the entry
// before its hit afterwards (PreviousOf).
WalkResult Walk(const DataReferenceRoot *root, const char *type, const char *name, bool caseBlind) {
    uint32_t left = root->Count;
    for (DataReference *entry = root->head; entry != nullptr; entry = entry->next) {
        if (left == 0) return {WalkEnd::kCorrupted, nullptr};
        --left;
        if (std::strcmp(entry->Type, type) != 0) continue;
        const NameMatch match = MatchNames(entry->Name, name);
        if (match == NameMatch::kDifferent) continue;
        if (match == NameMatch::kExact || caseBlind) return {WalkEnd::kHit, entry};
        return {WalkEnd::kClash, entry};
    }
    return {WalkEnd::kEnd, nullptr};
}

// The entry before `entry`, which a walk found within Count entries of the
// head, or null when it is the head.
DataReference *PreviousOf(const DataReferenceRoot *root, const DataReference *entry) {
    DataReference *previous = nullptr;
    for (DataReference *at = root->head; at != entry; at = at->next) previous = at;
    return previous;
}

void ReportCaseClash(BlockRecord *block, const char *name, const char *stored) {
    char *message = AllocErrorMessage();
    FormatText(message, kErrorMessageSize,
               "\nReference to names: '%s' and '%s',\nwhich differ only by upper/lower case.\n"
               "Names must match exactly, or be totally unique.",
               name, stored);
    SetErrorStatus(block, message);
}

void ReportCorrupted(BlockRecord *block) {
    mexPrintf("DataReference list corrupted\n");
    DumpDataReferences(block);
}

bool FitsArea(const char *text, size_t size) { return std::strlen(text) < size; }

// A key the text areas cannot hold whole is refused with a message naming it.
void ReportTooLong(BlockRecord *block, const char *what, const char *text, size_t size) {
    char *message = AllocErrorMessage();
    FormatText(message, kErrorMessageSize, "\nReference %s is too long: %s\nThe maximum length is %d characters", what,
               text, static_cast<int>(size - 1));
    SetErrorStatus(block, message);
}

// Unlinks and releases a found entry; the root goes with the last entry.
void Unlink(BlockRecord *block, DataReferenceRoot *root, DataReference *entry) {
    DataReference *previous = PreviousOf(root, entry);
    root->Deleting = 1;
    if (previous != nullptr)
        previous->next = entry->next;
    else
        root->head = entry->next;
    entry->Data = nullptr;
    entry->next = nullptr;
    mxFree(entry);
    --root->Count;
    if (root->Count == 0) {
        root->MagicNumber = 0;
        mxFree(root);
        block->root->userData = nullptr;
    }
}

}  // namespace

char *AllocErrorMessage(void) {
    ErrorMessageBuffer *buffer = static_cast<ErrorMessageBuffer *>(mxMalloc(sizeof(ErrorMessageBuffer)));
    char *text = buffer != nullptr ? buffer->text : fallbackMessage;
    text[0] = '\0';
    return text;
}

int AddDataReference(BlockRecord *block, const char *type, const char *name, void *data) {
    // A key that the text areas cannot hold whole is refused before anything is stored.
    if (type == nullptr || name == nullptr) return 0;
    if (!FitsArea(type, kRegistryTypeSize)) {
        ReportTooLong(block, "kind", type, kRegistryTypeSize);
        return 0;
    }
    if (!FitsArea(name, kRegistryNameSize)) {
        ReportTooLong(block, "name", name, kRegistryNameSize);
        return 0;
    }

    BlockRecord *model = block->root;
    if (model->userData == nullptr) {
        DataReferenceRoot *fresh = static_cast<DataReferenceRoot *>(mxCalloc(1, sizeof(DataReferenceRoot)));
        if (fresh == nullptr) {
            mexPrintf("Failed to create root reference\n");
            return 0;
        }
        mexMakeMemoryPersistent(fresh);
        fresh->MagicNumber = kRegistryMagicNumber;
        fresh->head = nullptr;
        fresh->Count = 0;
        fresh->Deleting = 0;
        model->userData = fresh;
    }

    DataReferenceRoot *root = LiveRoot(block);
    if (root == nullptr) {
        mexPrintf("Model root UserData field points to something that doesn't have the correct magic number\n");
        mexPrintf("UserData address: (%" PRIxPTR ")  Found MagicNumber: (%x)  Correct MagicNumber: (%x)\n",
                  reinterpret_cast<uintptr_t>(model->userData), FirstWord(model->userData),
                  static_cast<unsigned>(kRegistryMagicNumber));
        return 0;
    }

    const WalkResult found = Walk(root, type, name, false);
    switch (found.end) {
    case WalkEnd::kHit:
        found.entry->Data = data;
        return 1;
    case WalkEnd::kClash:
        ReportCaseClash(block, name, found.entry->Name);
        return 0;
    case WalkEnd::kCorrupted:
        ReportCorrupted(block);
        return 0;
    case WalkEnd::kEnd:
        break;
    }

    DataReference *entry = static_cast<DataReference *>(mxCalloc(1, sizeof(DataReference)));
    if (entry == nullptr) {
        mexPrintf("Failed to create new data reference\n");
        DumpDataReferences(block);
        return 0;
    }
    mexMakeMemoryPersistent(entry);
    CopyText(entry->Name, sizeof entry->Name, name);
    CopyText(entry->Type, sizeof entry->Type, type);
    entry->Data = data;
    entry->next = root->head;
    root->head = entry;
    ++root->Count;
    return 2;
}

void *FindDataReference(BlockRecord *block, const char *type, const char *name) {
    DataReferenceRoot *root = LiveRoot(block);
    if (root == nullptr || type == nullptr || name == nullptr) return nullptr;

    const WalkResult found = Walk(root, type, name, false);
    switch (found.end) {
    case WalkEnd::kHit:
        return found.entry->Data;
    case WalkEnd::kClash:
        ReportCaseClash(block, name, found.entry->Name);
        return nullptr;
    case WalkEnd::kCorrupted:
        ReportCorrupted(block);
        return nullptr;
    case WalkEnd::kEnd:
        break;
    }
    return nullptr;
}

int RemoveDataReference(BlockRecord *block, const char *type, const char *name) {
    DataReferenceRoot *root = LiveRoot(block);
    if (root == nullptr || root->Count == 0 || type == nullptr || name == nullptr) return 0;

    const WalkResult found = Walk(root, type, name, true);
    if (found.end == WalkEnd::kCorrupted) {
        ReportCorrupted(block);
        return 0;
    }
    if (found.end != WalkEnd::kHit) return 0;
    Unlink(block, root, found.entry);
    return 1;
}

int RemoveDataReferenceEntry(BlockRecord *block, const char *type, const char *name, const void *data) {
    DataReferenceRoot *root = LiveRoot(block);
    if (root == nullptr || root->Count == 0 || type == nullptr || name == nullptr) return 0;

    // An exact walk: a name of another letter case is not the entry looked for.
    const WalkResult found = Walk(root, type, name, false);
    if (found.end == WalkEnd::kCorrupted) {
        ReportCorrupted(block);
        return 0;
    }
    if (found.end != WalkEnd::kHit || found.entry->Data != data) return 0;
    Unlink(block, root, found.entry);
    return 1;
}

DataReference *FirstDataReference(BlockRecord *block) {
    DataReferenceRoot *root = LiveRoot(block);
    return root != nullptr ? root->head : nullptr;
}

int ClaimDataReference(BlockRecord *block, const char *type, const char *name, const char *message) {
    BlockRecord *holder = static_cast<BlockRecord *>(FindDataReference(block, type, name));
    if (holder != nullptr) {
        if (message != nullptr) {
            char *text = AllocErrorMessage();
            FormatText(text, kErrorMessageSize, "\n%s\nAnother block was found at: \"%s\"", message, holder->path);
            SetErrorStatus(block, text);
        }
        return 1;
    }
    AddDataReference(block, type, name, block);
    return 0;
}

void DumpDataReferences(BlockRecord *block) {
    mexPrintf("===> Start Debugging DataReferences\n");
    void *userData = block->root->userData;
    if (userData == nullptr) {
        mexPrintf("No DataReferenceRoot exists\n");
    } else if (FirstWord(userData) != kRegistryMagicNumber) {
        mexPrintf("Magic Number is incorrect.  Found: 0x%x   Expected: 0x%x\n", FirstWord(userData),
                  static_cast<unsigned>(kRegistryMagicNumber));
    } else {
        const DataReferenceRoot *root = static_cast<const DataReferenceRoot *>(userData);
        mexPrintf("Root UserData: %" PRIxPTR "    Count: %u      Deleting: %d\n", reinterpret_cast<uintptr_t>(root),
                  root->Count, root->Deleting);
        const DataReference *entry = root->head;
        for (uint32_t index = 0; entry != nullptr && index < root->Count; ++index, entry = entry->next) {
            mexPrintf("(%u)    Type: %s    Name: %s    Data: %" PRIxPTR "\n", index, entry->Type, entry->Name,
                      reinterpret_cast<uintptr_t>(entry->Data));
        }
    }
    mexPrintf("<=== End Debugging DataReferences\n");
}

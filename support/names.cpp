// Name rules and VarDec names. Uses the registry, the bounded formatter and
// the error status setter.
#include "support/names.h"

#include <cstring>

#include "support/error_status.h"
#include "support/registry.h"
#include "support/text_area.h"

namespace {

const char kVarDecType[] = "vardec";

bool IsLetterOrUnderscore(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentifierCharacter(char c) { return IsLetterOrUnderscore(c) || (c >= '0' && c <= '9'); }

bool IsIdentifier(const char *name) {
    if (name == nullptr || !IsLetterOrUnderscore(name[0])) return false;
    for (const char *c = name + 1; *c != '\0'; ++c) {
        if (!IsIdentifierCharacter(*c)) return false;
    }
    return true;
}


}  // namespace

int CheckIdentifier(BlockRecord *block, const char *name, int report) {
    if (IsIdentifier(name)) return 0;
    if (report != 0) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize,
                   "\nName must be a valid C identifier: '%s'\nIt must start with a letter or underscore, "
                   "and can only contain letters, numbers, and underscores.",
                   name != nullptr ? name : "(null)");
        SetErrorStatus(block, message);
    }
    return 1;
}

int AddVarDec(BlockRecord *block, const char *name) {
    if (CheckIdentifier(block, name, 1) != 0) return 1;
    if (std::strlen(name) > kVarDecMaxLength) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize, "\nVarDec length is too long: %s\nThe maximum length is %d characters",
                   name, static_cast<int>(kVarDecMaxLength));
        SetErrorStatus(block, message);
        return 1;
    }
    const BlockRecord *holder = static_cast<const BlockRecord *>(FindDataReference(block, kVarDecType, name));
    if (holder != nullptr) {
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize, "\nVarDec name not unique: %s\nAnother block uses this name: \"%s\"",
                   name, holder->path);
        SetErrorStatus(block, message);
        return 1;
    }
    const int added = AddDataReference(block, kVarDecType, name, block);
    if (added == 1) {
        // The name stood in the registry without a holder, as another plug-in
        // may leave it. The add has put this block into that entry; the claim
        // still fails, so the entry is left without a holder again and the
        // block is told why.
        AddDataReference(block, kVarDecType, name, nullptr);
        char *message = AllocErrorMessage();
        FormatText(message, kErrorMessageSize, "\nFound an existing reference while creating VarDec reference: %s",
                   name);
        SetErrorStatus(block, message);
    }
    return added == 2 ? 0 : 1;
}

int RemoveVarDec(BlockRecord *block, const char *name) {
    if (CheckIdentifier(block, name, 0) != 0) return 0;
    return RemoveDataReference(block, kVarDecType, name);
}

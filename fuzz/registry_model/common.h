// What every module of the registry harness's model shares: text arguments
// that may be null, the letter-case and identifier tests the modules' rules
// use, the signature of an array's contents, and what one operation must
// report. Harness code only.
#ifndef KESTOVAR_FUZZ_REGISTRY_MODEL_COMMON_H
#define KESTOVAR_FUZZ_REGISTRY_MODEL_COMMON_H

#include <cstddef>
#include <optional>
#include <string>

#include "platform/runtime.h"
#include "support/registry.h"

namespace kestovar::fuzz::registry_model {

constexpr std::size_t kMessageArea = kErrorMessageSize;

// A text argument: null is a possible value of most.
using Text = std::optional<std::string>;

inline const char *CString(const Text &text) { return text ? text->c_str() : nullptr; }
std::string Shown(const Text &text);

bool EqualIgnoringCase(const std::string &a, const std::string &b);
bool IsIdentifier(const Text &name);

// What an array holds, for comparing a data reference's copy with the array
// it was made from.
std::string Signature(const mxArray *array);

// What one operation must report.
struct Expected {
    std::optional<std::string> status;  // the root's errorStatus, when set
    std::string printed;
};

// Stands in an expected printed text for an address the model cannot know:
// it matches any hexadecimal digits, at least one.
constexpr char kAnyAddress = '\x7f';

// Whether a printed text is the expected one, kAnyAddress matching any address.
bool SamePrinted(const std::string &printed, const std::string &expected);

class Model;

}  // namespace kestovar::fuzz::registry_model

#endif

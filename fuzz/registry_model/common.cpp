/*
 * Turns arguments and arrays into comparable text and decides when two texts count as equal. The
 * functions keep no state, so they can be called in any order. Signature reduces an array to one
 * string, and a copy then matches its source when the strings match. Letters are tested as ASCII,
 * whatever the locale.
 */
#include "fuzz/registry_model/common.h"

#include <cstddef>
#include <string>

#include "fuzz/fuzz_support.h"

namespace kestovar::fuzz::registry_model {

std::string Shown(const Text &text) { return text ? "\"" + Show(*text) + "\"" : "null"; }

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// A null or empty name fails before its first character is read. No upper length is applied here.
// For example, _a1 passes and 1a does not.
bool IsIdentifier(const Text &name) {
    if (!name || name->empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter((*name)[0])) return false;
    for (char c : *name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool SamePrinted(const std::string &printed, const std::string &expected) {
    auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::size_t p = 0;
    for (const char e : expected) {
        // The run of digits is taken greedily: for "at ", the marker and ":" against "at 1f0:", p
        // goes from 3 to 6 here. The character after a marker in expected must therefore not be a
        // hexadecimal digit, or the run would swallow it.
        if (e == kAnyAddress) {
            const std::size_t start = p;
            while (p < printed.size() && hexDigit(printed[p])) ++p;
            if (p == start) return false;
        } else if (p >= printed.size() || printed[p++] != e) {
            return false;
        }
    }
    return p == printed.size();
}

std::string Signature(const mxArray *array) {
    if (array == nullptr) return "none";
    std::string s = Format("class %d complex %d dims", static_cast<int>(mxGetClassID(array)), mxIsComplex(array) ? 1 : 0);
    const mwSize *dims = mxGetDimensions(array);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(array); ++i) s += Format(" %zu", dims[i]);
    const std::size_t count = mxGetNumberOfElements(array);
    if (mxIsCell(array)) {
        // Cells nest by recursion, and an empty cell slot, being null, reads as "none".
        for (std::size_t i = 0; i < count; ++i) s += " {" + Signature(mxGetCell(array, i)) + "}";
        return s;
    }
    if (mxIsStruct(array)) return s + Format(" fields %d", mxGetNumberOfFields(array));
    // Contents are compared bit for bit, so 0.0 and -0.0 give different signatures.
    const std::size_t bytes = count * mxGetElementSize(array);
    auto hex = [&](const void *data) {
        std::string h;
        const auto *p = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < bytes && p != nullptr; ++i) h += Format("%02x", p[i]);
        return h;
    };
    s += " real " + hex(mxGetData(array));
    if (mxIsComplex(array)) s += " imag " + hex(mxGetImagData(array));
    return s;
}

}  // namespace kestovar::fuzz::registry_model

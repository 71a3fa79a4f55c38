// libmex, the mex* half of the stand-in MATLAB runtime: printing, warnings
// (with or without a message identifier), errors that unwind to the call
// boundary, persistence and calls of MATLAB functions. It keeps no state of
// its own; everything it records goes into the one runtime state of libmx
// through platform/mex_services.h.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/mex_services.h"

namespace platform = kestovar::platform;

namespace {

// The text of a printf-style format and its arguments: "" for a format that
// gives no text or cannot be formatted. The compiler checks the format of
// each caller's caller, as of mexPrintf's.
KESTOVAR_PRINTF_FORMAT(1, 0) std::string Formatted(const char *format, va_list args) {
    if (format == nullptr) return std::string();
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The same format and arguments give the same length again.
    if (std::vsnprintf(text.data(), text.size(), format, args) != length) return std::string();
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

extern "C" {

void mexMakeMemoryPersistent(void *block) { platform::MakeMemoryPersistent(block); }

void mexMakeArrayPersistent(mxArray *array) { platform::MakeArrayPersistent(array); }

int mexPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        // The same format and arguments give the same length again.
        if (std::vsnprintf(text.data(), text.size(), format, args) == length) {
            platform::AppendToTranscript(text.data(), static_cast<std::size_t>(length));
        }
    }
    va_end(args);
    return length;
}

void mexWarnMsgTxt(const char *text) { platform::RecordWarning(text); }

void mexWarnMsgIdAndTxt(const char *identifier, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Formatted(format, args);
    va_end(args);
    platform::RecordIdentifiedWarning(identifier, text.c_str());
}

void mexErrMsgTxt(const char *text) { throw platform::MexError(text == nullptr ? "" : text); }

int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name) {
    return platform::CallFunction(nlhs, plhs, nrhs, prhs, name);
}

}  // extern "C"

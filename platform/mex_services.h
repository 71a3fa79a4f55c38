// What libmx offers libmex: the operations on the one per-process runtime
// state that the mex* functions stand on, so that both libraries share one
// call record, one transcript and one function table. Only platform/mex.cpp
// uses this header.
#ifndef KESTOVAR_PLATFORM_MEX_SERVICES_H
#define KESTOVAR_PLATFORM_MEX_SERVICES_H

#include <cstddef>

#include "platform/runtime.h"

namespace kestovar::platform {

// Takes a live block or top-level array out of its call's record for good;
// ends the process with a diagnostic for a block that is not live, and the
// current call (MexError) for an array that is not a live top-level one.
KESTOVAR_RUNTIME_API void MakeMemoryPersistent(void *block);
KESTOVAR_RUNTIME_API void MakeArrayPersistent(mxArray *array);

// Adds printed text, or a warning (which the transcript shows as
// "Warning: <text>\n"), to the transcript.
KESTOVAR_RUNTIME_API void AppendToTranscript(const char *text, std::size_t length);
KESTOVAR_RUNTIME_API void RecordWarning(const char *text);
// The same for a warning issued with a message identifier.
KESTOVAR_RUNTIME_API void RecordIdentifiedWarning(const char *identifier, const char *text);

// Calls the registered MATLAB function `name`: its result, or 1 when no
// function of that name is registered.
KESTOVAR_RUNTIME_API int CallFunction(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name);

}  // namespace kestovar::platform

#endif

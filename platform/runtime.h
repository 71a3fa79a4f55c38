// Control of the stand-in MATLAB runtime, for the simulated host and the tests:
// call boundaries and their labels, allocation failure on demand, the
// transcript of printed text and warnings, the table of MATLAB functions
// reachable through mexCallMATLAB, counts of live memory and of the runtime's
// own records, and the read-out of each call's memory record and of the
// persistent memory each owner still holds. Plug-ins never
// include this header; they see only platform/mex_interface.h through
// host/matlab.h.
#ifndef KESTOVAR_PLATFORM_RUNTIME_H
#define KESTOVAR_PLATFORM_RUNTIME_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mex_interface.h"

// All of it lives in libmx, with the runtime state it controls.
#if defined(_WIN32)
#define KESTOVAR_RUNTIME_API KESTOVAR_MX_API
#else
#define KESTOVAR_RUNTIME_API __attribute__((visibility("default")))
#endif

namespace kestovar::platform {

// Thrown by mexErrMsgTxt (and by an allocation failing in the end-call mode,
// and by any mx or mex function given an array that is not live): it unwinds
// the plug-in's frames to the call boundary, where the host reports what() as
// the call's error. Only the runtime and hosts know this type.
class KESTOVAR_RUNTIME_API MexError : public std::runtime_error {
public:
    explicit MexError(const std::string &message);
    ~MexError() override;
};

// Memory as the runtime counts it: blocks from mxMalloc/mxCalloc with their
// bytes, and top-level arrays (an array's elements are not counted apart).
struct MemoryFigures {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
    std::size_t arrays = 0;

    bool IsZero() const { return blocks == 0 && bytes == 0 && arrays == 0; }
    bool operator==(const MemoryFigures &other) const {
        return blocks == other.blocks && bytes == other.bytes && arrays == other.arrays;
    }
    bool operator!=(const MemoryFigures &other) const { return !(*this == other); }
};

// The runtime's record of what one call did with memory. Every event counts
// in the innermost call open when it happens.
struct CallMemoryRecord {
    MemoryFigures allocated;        // blocks and arrays created during the call
    MemoryFigures madePersistent;   // taken out of call memory by mexMakeMemoryPersistent/mexMakeArrayPersistent
    MemoryFigures freed;            // memory that was not persistent, given back through mxFree/mxDestroyArray
    MemoryFigures persistentFreed;  // persistent memory given back through mxFree/mxDestroyArray
    MemoryFigures released;         // what the end of the call released
    std::size_t results = 0;        // arrays handed back to the caller (CallBoundary::Keep)
};

// One call into a plug-in. Every block and array allocated while the boundary
// is the innermost open one belongs to the call; ending the call releases
// whatever was neither made persistent nor kept as a result. Boundaries nest.
//
// Every array handle given to an mx or mex function is checked against the
// arrays the runtime holds live before anything of it is read. A handle that
// is not live ends the current call (MexError) with a message naming the
// function and, for one of the last kRememberedReleases arrays released,
// where it went:
//   "mxGetPr was given an array released at the end of mdlOutputs, step 1"
//   "mxGetM was given an array destroyed in mdlOutputs, step 1"
//   "mxDestroyArray was given an array already destroyed in mdlOutputs, step 1"
//   "mxGetN was given an array destroyed outside any call"
//   "mxGetPr was given a null array"
//   "mxGetPr was given an array the runtime never made, or released before the
//    last 4096 releases it remembers"
// The call's part of the text is its label (SetLabel), or "a call" for a
// call without one.
class KESTOVAR_RUNTIME_API CallBoundary {
public:
    CallBoundary();
    // A call made for `owner` (the simulated host names the plug-in): memory
    // that the call makes persistent is held by that owner.
    explicit CallBoundary(const std::string &owner);
    ~CallBoundary();
    CallBoundary(const CallBoundary &) = delete;
    CallBoundary &operator=(const CallBoundary &) = delete;

    // Hands an array back to the caller: it survives the end of the call and
    // the caller destroys it. A null array is ignored. Not const: it changes
    // what this boundary releases (in the runtime's state, not a member).
    // cppcheck-suppress functionConst
    void Keep(mxArray *result);  // NOLINT(readability-make-member-function-const)
    // Names the call in the runtime's messages about arrays released by it
    // or destroyed during it ("mdlOutputs, step 1" gives "released at the end
    // of mdlOutputs, step 1"). A call ended already is not changed.
    // cppcheck-suppress functionConst
    void SetLabel(std::string label);  // NOLINT(readability-make-member-function-const)
    // Ends the call now; the destructor then does nothing.
    void End();
    // The record of the call so far; complete once the call has ended.
    CallMemoryRecord Memory() const;

private:
    bool open_ = true;
    std::size_t depth_;
    CallMemoryRecord memory_;  // the finished record, once ended
};

// Runs `call` inside its own call boundary. Gives the text of mexErrMsgTxt if
// the call ended through it, nothing if it returned normally.
KESTOVAR_RUNTIME_API std::optional<std::string> RunInCall(const std::function<void()> &call);

enum class FailureMode {
    kOnce,    // the k-th allocation gives null, later ones succeed
    kAlways,  // the k-th and every later allocation give null
    kEndCall  // the k-th allocation ends the call, as a real runtime does
};

// Makes the k-th counted allocation from now fail (k = 1: the next one).
// Counted are mxMalloc, mxCalloc, every array creation and mxDuplicateArray.
KESTOVAR_RUNTIME_API void FailAllocation(std::uint64_t k, FailureMode mode);
KESTOVAR_RUNTIME_API void ClearAllocationFailure();
// Whether an injected failure has been met since the last FailAllocation.
KESTOVAR_RUNTIME_API bool AllocationFailureMet();
// Counted allocations since the runtime started.
KESTOVAR_RUNTIME_API std::uint64_t AllocationCount();

// Live memory: blocks from mxMalloc/mxCalloc and top-level arrays, whoever owns
// them (a call, persistence, or a caller outside any call).
KESTOVAR_RUNTIME_API std::size_t LiveBlockCount();
KESTOVAR_RUNTIME_API std::size_t LiveArrayCount();
KESTOVAR_RUNTIME_API bool IsLiveBlock(const void *block);
KESTOVAR_RUNTIME_API bool IsLiveArray(const mxArray *array);
KESTOVAR_RUNTIME_API bool IsPersistentBlock(const void *block);
// The size of a live block from mxMalloc/mxCalloc, or 0 when the block is
// not live.
KESTOVAR_RUNTIME_API std::size_t LiveBlockBytes(const void *block);
// Persistent memory still live, by the owner of the call that made it
// persistent; "" for a call without an owner or persistence outside any call.
KESTOVAR_RUNTIME_API std::map<std::string, MemoryFigures> PersistentHoldings();

// The last released arrays whose release the runtime remembers, to say where
// an array handed to it after its release went.
constexpr std::size_t kRememberedReleases = 4096;

// What the runtime's own records hold: none of it grows with the number of
// calls made, only with what is live, pending or remembered.
struct RuntimeRecords {
    std::size_t ownerNames = 0;          // names of call owners (the unnamed owner included)
    std::size_t rememberedReleases = 0;  // released arrays remembered, at most kRememberedReleases
    std::size_t openCalls = 0;           // call boundaries open now
    std::size_t pendingWarnings = 0;     // warnings not yet taken
    std::size_t transcriptBytes = 0;     // transcript not yet taken
};
KESTOVAR_RUNTIME_API RuntimeRecords Records();

// Text printed by mexPrintf and warnings from mexWarnMsgTxt and
// mexWarnMsgIdAndTxt, in order. Warnings appear in the transcript as
// "Warning: <text>\n". TakeWarnings and TakeWarningRecords take the same
// pending warnings: whichever is called gives them all and leaves none.
KESTOVAR_RUNTIME_API const std::string &Transcript();
KESTOVAR_RUNTIME_API std::string TakeTranscript();
KESTOVAR_RUNTIME_API std::vector<std::string> TakeWarnings();

// A warning with the message identifier it was issued with ("" from
// mexWarnMsgTxt) and its text.
struct WarningRecord {
    std::string identifier;
    std::string text;

    bool operator==(const WarningRecord &other) const {
        return identifier == other.identifier && text == other.text;
    }
    bool operator!=(const WarningRecord &other) const { return !(*this == other); }
};
KESTOVAR_RUNTIME_API std::vector<WarningRecord> TakeWarningRecords();

// MATLAB functions reachable by name through mexCallMATLAB. A function gives 0
// on success, with a result in each slot asked for, and a nonzero status for a
// failure that mexCallMATLAB reports; arrays it creates belong to the current
// call. mexCallMATLAB of a name that is not registered, or of a function that
// gives 0 with a result slot left null, ends the current call (MexError).
using MatlabFunction = std::function<int(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[])>;
KESTOVAR_RUNTIME_API void RegisterFunction(const std::string &name, MatlabFunction function);
KESTOVAR_RUNTIME_API void UnregisterFunction(const std::string &name);

// An array of a class that has no creator in the array interface (unknown,
// void, function handle, opaque, object), 1-by-1 with no data; for tests of
// code that must refuse such arrays.
KESTOVAR_RUNTIME_API mxArray *CreateArrayOfClass(mxClassID classId);

// A sparse double (or, with `logical`, sparse logical) m-by-n array that
// stores the nonzero values of `full` (m * n values in column order, nonzero
// meaning not 0.0; nothing past them is read), with room for just those (at least 1), as the host's
// sparse() builds one; for tests that hand plug-ins sparse arrays. Counted as
// one allocation; null when it fails.
KESTOVAR_RUNTIME_API mxArray *CreateSparseFromFull(mwSize m, mwSize n, const double *full, bool logical = false);

}  // namespace kestovar::platform

#endif

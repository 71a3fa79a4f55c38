// libmx, the array half of the stand-in MATLAB runtime, and the one
// per-process runtime state: arrays of every class, per-call memory with
// persistence, allocation failure on demand, call boundaries that catch the
// errors unwinding to them, the transcript and the MATLAB function table.
// libmex (platform/mex.cpp) reaches this state only through
// platform/mex_services.h. Each call keeps a record of what it allocated,
// made persistent, freed and left to be released, and each persistent block
// or array remembers the owner of the call that made it persistent.
//
// Blocks and array buffers come from the system allocator one by one, so the
// address sanitizer and valgrind see their bounds; freed memory is filled
// with a poison pattern first. Misuse that a real runtime would punish with a
// crash (freeing or persisting a block the runtime never handed out) ends the
// process with a diagnostic. An array handle is looked up among the live
// arrays before anything of it is read: one that is not live ends the
// current call with a message naming the function and, from a bounded record
// of the last releases, where the array was released.
#include "platform/runtime.h"

#include "platform/mex_services.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using kestovar::platform::CallMemoryRecord;
using kestovar::platform::FailureMode;
using kestovar::platform::MemoryFigures;
using kestovar::platform::MexError;

struct mxArray_tag {
    mxClassID classId = mxUNKNOWN_CLASS;
    bool complex = false;
    std::vector<mwSize> dims;         // at least two
    void *real = nullptr;             // numeric, logical and char elements; null when empty
    void *imag = nullptr;             // imaginary parts of a complex numeric array
    std::vector<mxArray *> elements;  // cell elements, or struct fields element by element
    std::vector<std::string> fieldNames;
    // Sparse arrays (double or logical, two dimensions): real and imag hold
    // nzmax stored elements, ir their row indices, jc dims[1] + 1 column starts.
    bool sparse = false;
    mwSize nzmax = 0;
    mwIndex *ir = nullptr;
    mwIndex *jc = nullptr;
};

namespace {

constexpr unsigned char kPoison = 0xDB;

// Who answers for a block or a top-level array.
// cppcheck does not follow the members through the maps' values: they are
// read and written there.
struct Ownership {
    // cppcheck-suppress unusedStructMember
    std::size_t scope;  // index of the owning call scope + 1; 0: persistent or caller-owned
    // cppcheck-suppress unusedStructMember
    bool persistent;
    // cppcheck-suppress unusedStructMember
    std::size_t bytes;      // blocks only
    std::size_t owner = 0;  // persistent memory: index of the owner in Runtime::owners
};

struct Scope {
    std::unordered_set<void *> blocks;
    std::unordered_set<mxArray *> arrays;
    std::size_t owner = 0;  // index in Runtime::owners
    CallMemoryRecord record;
    std::shared_ptr<const std::string> label;  // null: a call without a label
};

// How an array stopped being live.
enum class ReleaseKind : unsigned char {
    kEndOfCall,   // released with the call that owned it
    kDestroyed,   // mxDestroyArray, of it or of the cell that held it
    kReplaced     // displaced from its cell by mxSetCell
};

// Where an array was released, remembered for the messages about arrays
// handed to the runtime after their release. The label is shared with the
// call's scope, so remembering costs no copy of it.
struct Release {
    std::uint64_t sequence = 0;  // which release this was
    ReleaseKind kind = ReleaseKind::kEndOfCall;
    bool inCall = false;  // a call was open (for kDestroyed, kReplaced)
    std::shared_ptr<const std::string> label;
};

// The last kRememberedReleases releases: by address, and in order in a ring
// whose oldest entry is forgotten when a new one takes its place. An address
// the allocator hands out again is live again: the live arrays are asked
// first, so its old entry says nothing until the address is released again,
// which replaces the entry in place (the common case: a call's arrays take
// the addresses of the last call's, and no node is allocated). A node freed
// by the ring is kept for the next new address.
class ReleaseRecord {
public:
    ReleaseRecord() { spares_.reserve(kSpareNodes); }

    void Remember(const mxArray *array, Release release) {
        release.sequence = ++sequence_;
        Slot &slot = ring_[sequence_ % ring_.size()];
        if (slot.array != nullptr) {
            auto old = byAddress_.find(slot.array);
            if (old != byAddress_.end() && old->second.sequence == slot.sequence) Spare(byAddress_.extract(old));
        }
        slot = Slot{array, sequence_};
        auto known = byAddress_.find(array);
        if (known != byAddress_.end()) {
            known->second = std::move(release);
        } else if (!spares_.empty()) {
            Map::node_type node = std::move(spares_.back());
            spares_.pop_back();
            node.key() = array;
            node.mapped() = std::move(release);
            byAddress_.insert(std::move(node));
        } else {
            byAddress_.emplace(array, std::move(release));
        }
    }
    const Release *Find(const mxArray *array) const {
        auto it = byAddress_.find(array);
        return it == byAddress_.end() ? nullptr : &it->second;
    }
    std::size_t Size() const { return byAddress_.size(); }

private:
    using Map = std::unordered_map<const mxArray *, Release>;
    static constexpr std::size_t kSpareNodes = 64;
    struct Slot {
        const mxArray *array = nullptr;
        std::uint64_t sequence = 0;
    };
    // A node out of the map: kept for reuse, without its label, or freed.
    void Spare(Map::node_type node) {
        if (spares_.size() == kSpareNodes) return;
        node.mapped().label.reset();
        spares_.push_back(std::move(node));
    }
    std::uint64_t sequence_ = 0;
    std::array<Slot, kestovar::platform::kRememberedReleases> ring_{};
    Map byAddress_;
    std::vector<Map::node_type> spares_;
};

// The headers of the last kRememberedReleases arrays released, emptied and
// held back from the allocator: a new array never takes the address of one
// released so lately, so that a handle kept past its release is known as
// released, not taken for the new array at its address.
class HeaderQuarantine {
public:
    void Hold(mxArray *array) {
        *array = mxArray_tag{};
        mxArray *oldest = held_[next_];
        held_[next_] = array;
        next_ = (next_ + 1) % held_.size();
        delete oldest;
    }

private:
    std::array<mxArray *, kestovar::platform::kRememberedReleases> held_{};
    std::size_t next_ = 0;
};

struct Runtime {
    std::unordered_map<void *, Ownership> blocks;
    std::unordered_map<mxArray *, Ownership> arrays;  // top-level arrays only
    std::unordered_set<mxArray *> children;           // arrays held by a cell or struct
    std::vector<Scope> scopes;
    std::vector<std::string> owners{std::string()};  // names of call owners; 0 is none

    std::uint64_t allocations = 0;
    std::uint64_t failAt = 0;  // 0: no failure armed
    FailureMode failMode = FailureMode::kOnce;
    bool failureMet = false;

    ReleaseRecord released;
    HeaderQuarantine quarantine;
    // The array last found live: a plug-in hands the same array to several
    // functions in a row, and it stays live until an array is freed.
    const mxArray *lastLive = nullptr;

    std::string transcript;
    std::vector<kestovar::platform::WarningRecord> warnings;
    std::map<std::string, kestovar::platform::MatlabFunction> functions;
};

Runtime &State() {
    static Runtime *runtime = new Runtime();  // never destroyed: plug-ins may still call at exit
    return *runtime;
}

[[noreturn]] void Fatal(const char *what) {
    // Nothing is left to do when even this message cannot be written.
    static_cast<void>(std::fprintf(stderr, "stand-in MATLAB runtime: %s\n", what));
    std::abort();
}

// Counts one allocation and decides whether it fails. In the end-call mode
// the failure unwinds instead of returning.
bool AllocationFails() {
    Runtime &rt = State();
    ++rt.allocations;
    if (rt.failAt == 0 || rt.allocations < rt.failAt) return false;
    if (rt.allocations > rt.failAt && rt.failMode != FailureMode::kAlways) return false;
    rt.failureMet = true;
    if (rt.failMode == FailureMode::kEndCall) throw MexError("Out of memory.");
    return true;
}

Ownership NewOwnership(std::size_t bytes) {
    Runtime &rt = State();
    return Ownership{rt.scopes.size(), false, bytes};
}

// The record of the innermost open call, or null outside any call.
CallMemoryRecord *CurrentRecord() {
    Runtime &rt = State();
    return rt.scopes.empty() ? nullptr : &rt.scopes.back().record;
}

void CountBlock(MemoryFigures CallMemoryRecord::*figures, std::size_t bytes) {
    if (CallMemoryRecord *record = CurrentRecord()) {
        ++(record->*figures).blocks;
        (record->*figures).bytes += bytes;
    }
}

void CountArray(MemoryFigures CallMemoryRecord::*figures) {
    if (CallMemoryRecord *record = CurrentRecord()) ++(record->*figures).arrays;
}

std::size_t OwnerIndex(const std::string &owner) {
    std::vector<std::string> &owners = State().owners;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (owners[i] == owner) return i;
    }
    owners.push_back(owner);
    return owners.size() - 1;
}

std::size_t CurrentOwner() {
    Runtime &rt = State();
    return rt.scopes.empty() ? 0 : rt.scopes.back().owner;
}

void PoisonAndFree(void *block, std::size_t bytes) {
    if (block == nullptr) return;
    std::memset(block, kPoison, bytes);
    std::free(block);
}

std::size_t ElementSize(mxClassID id) {
    switch (id) {
    case mxLOGICAL_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
        return 1;
    case mxCHAR_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
        return 2;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
        return sizeof(mxArray *);
    default:
        return 0;
    }
}

bool IsNumericClass(mxClassID id) { return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS; }

std::size_t CountElements(const std::vector<mwSize> &dims) {
    std::size_t n = 1;
    for (mwSize d : dims) n *= d;
    return n;
}

std::size_t DataBytes(const mxArray *a) {
    if (a->classId == mxCELL_CLASS || a->classId == mxSTRUCT_CLASS) return 0;
    if (a->sparse) return a->nzmax * ElementSize(a->classId);
    return CountElements(a->dims) * ElementSize(a->classId);
}

std::size_t RowIndexBytes(const mxArray *a) { return a->sparse ? a->nzmax * sizeof(mwIndex) : 0; }
std::size_t ColumnStartBytes(const mxArray *a) { return a->sparse ? (a->dims[1] + 1) * sizeof(mwIndex) : 0; }

// How an array released now went: by `kind`, in the innermost open call.
Release ReleasedNow(ReleaseKind kind) {
    const Runtime &rt = State();
    Release release;
    release.kind = kind;
    release.inCall = !rt.scopes.empty();
    if (release.inCall) release.label = rt.scopes.back().label;
    return release;
}

// A cell's elements are arrays, freed the same way: the recursion goes as
// deep as the caller nested the arrays it made, one level per array. Each
// array freed is remembered as released the way `how` says.
void FreeArrayMemory(mxArray *a, const Release &how) {  // NOLINT(misc-no-recursion)
    const std::size_t bytes = DataBytes(a);
    PoisonAndFree(a->real, bytes);
    PoisonAndFree(a->imag, bytes);
    PoisonAndFree(a->ir, RowIndexBytes(a));
    PoisonAndFree(a->jc, ColumnStartBytes(a));
    for (mxArray *child : a->elements) {
        if (child == nullptr) continue;
        State().children.erase(child);
        FreeArrayMemory(child, how);
    }
    Runtime &rt = State();
    if (rt.lastLive == a) rt.lastLive = nullptr;
    rt.released.Remember(a, how);
    rt.quarantine.Hold(a);
}

std::string CallText(const Release &release) { return release.label ? *release.label : std::string("a call"); }

std::string WhereReleased(const Release &release) {
    switch (release.kind) {
    case ReleaseKind::kEndOfCall: return "released at the end of " + CallText(release);
    case ReleaseKind::kDestroyed:
        return release.inCall ? "destroyed in " + CallText(release) : std::string("destroyed outside any call");
    case ReleaseKind::kReplaced:
        return release.inCall ? "released by mxSetCell in " + CallText(release)
                              : std::string("released by mxSetCell outside any call");
    }
    return "released";
}

// Ends the current call for a handle that is not a live array: the message
// names the function and what the runtime knows of the handle. Nothing the
// handle points at is read.
[[noreturn]] void RefuseArray(const mxArray *array, const char *function) {
    const std::string name = function;
    if (array == nullptr) throw MexError(name + " was given a null array");
    const Runtime &rt = State();
    if (rt.children.count(const_cast<mxArray *>(array)) != 0) {
        throw MexError(name + " was given an array that a cell holds (it goes with the cell)");
    }
    if (const Release *release = rt.released.Find(array)) {
        const char *again = name == "mxDestroyArray" ? "already " : "";
        throw MexError(name + " was given an array " + again + WhereReleased(*release));
    }
    throw MexError(name + " was given an array the runtime never made, or released before the last " +
                   std::to_string(kestovar::platform::kRememberedReleases) + " releases it remembers");
}

// Live() for a handle other than the last one found live.
const mxArray *LookUpLive(const mxArray *array, const char *function) {
    Runtime &rt = State();
    auto *a = const_cast<mxArray *>(array);
    if (rt.arrays.count(a) == 0 && rt.children.count(a) == 0) RefuseArray(array, function);
    rt.lastLive = array;
    return array;
}

// The array behind a handle given to `function`, once it is known to be live
// (a top-level array or an element of a cell); anything else ends the call.
inline const mxArray *Live(const mxArray *array, const char *function) {
    if (array != nullptr && array == State().lastLive) return array;
    return LookUpLive(array, function);
}

// Records a new top-level array with the innermost call, or with the caller
// when no call is open.
mxArray *Adopt(mxArray *a) {
    Runtime &rt = State();
    rt.arrays.emplace(a, NewOwnership(0));
    if (!rt.scopes.empty()) rt.scopes.back().arrays.insert(a);
    CountArray(&CallMemoryRecord::allocated);
    return a;
}

std::vector<mwSize> NormalizeDims(mwSize ndim, const mwSize *dims) {
    std::vector<mwSize> out;
    for (mwSize i = 0; i < ndim; ++i) out.push_back(dims[i]);
    while (out.size() < 2) out.push_back(out.empty() ? 0 : 1);
    // Trailing singleton dimensions beyond the second are dropped, as MATLAB does.
    while (out.size() > 2 && out.back() == 1) out.pop_back();
    return out;
}

mxArray *MakeArray(mxClassID id, std::vector<mwSize> dims, bool complex) {
    if (AllocationFails()) return nullptr;
    auto a = std::make_unique<mxArray>();
    a->classId = id;
    a->complex = complex && IsNumericClass(id);
    a->dims = std::move(dims);
    const std::size_t count = CountElements(a->dims);
    if (id == mxCELL_CLASS) {
        a->elements.assign(count, nullptr);
    } else if (id != mxSTRUCT_CLASS && count > 0 && ElementSize(id) > 0) {
        const std::size_t bytes = count * ElementSize(id);
        a->real = std::calloc(1, bytes);
        if (a->real == nullptr) return nullptr;
        if (a->complex) {
            a->imag = std::calloc(1, bytes);
            if (a->imag == nullptr) {
                std::free(a->real);
                return nullptr;
            }
        }
    }
    return Adopt(a.release());
}

void *CopyBytes(const void *source, std::size_t bytes) {
    if (source == nullptr || bytes == 0) return nullptr;
    void *copy = std::malloc(bytes);
    if (copy == nullptr) Fatal("the system allocator is out of memory");
    std::memcpy(copy, source, bytes);
    return copy;
}

// A new sparse array of the class, m by n, with room for nzmax stored
// elements (at least 1, as the host allots) and nothing stored yet.
mxArray *MakeSparse(mxClassID id, mwSize m, mwSize n, mwSize nzmax, bool complex) {
    if (AllocationFails()) return nullptr;
    auto a = std::make_unique<mxArray>();
    a->classId = id;
    a->complex = complex && id == mxDOUBLE_CLASS;
    a->dims = {m, n};
    a->sparse = true;
    a->nzmax = nzmax == 0 ? 1 : nzmax;
    const std::size_t bytes = DataBytes(a.get());
    a->real = std::calloc(1, bytes == 0 ? 1 : bytes);
    a->imag = a->complex ? std::calloc(1, bytes == 0 ? 1 : bytes) : nullptr;
    a->ir = static_cast<mwIndex *>(std::calloc(a->nzmax, sizeof(mwIndex)));
    a->jc = static_cast<mwIndex *>(std::calloc(n + 1, sizeof(mwIndex)));
    if (a->real == nullptr || (a->complex && a->imag == nullptr) || a->ir == nullptr || a->jc == nullptr) {
        std::free(a->real);
        std::free(a->imag);
        std::free(a->ir);
        std::free(a->jc);
        return nullptr;
    }
    return Adopt(a.release());
}

// Copies an array and its elements, as deep as the caller nested them (one
// level of recursion per level of nesting). Empty arrays keep null data. The
// copy's memory comes from the system: where the system has none, the test
// process cannot go on.
mxArray *CopyArray(const mxArray *source) {  // NOLINT(misc-no-recursion)
    auto a = std::make_unique<mxArray>();
    a->classId = source->classId;
    a->complex = source->complex;
    a->dims = source->dims;
    a->fieldNames = source->fieldNames;
    a->sparse = source->sparse;
    a->nzmax = source->nzmax;
    const std::size_t bytes = DataBytes(source);
    a->real = CopyBytes(source->real, bytes);
    a->imag = CopyBytes(source->imag, bytes);
    a->ir = static_cast<mwIndex *>(CopyBytes(source->ir, RowIndexBytes(source)));
    a->jc = static_cast<mwIndex *>(CopyBytes(source->jc, ColumnStartBytes(source)));
    for (const mxArray *child : source->elements) {
        mxArray *copy = child == nullptr ? nullptr : CopyArray(child);
        if (copy != nullptr) State().children.insert(copy);
        a->elements.push_back(copy);
    }
    return a.release();
}

void ReleaseScope(Scope &scope) {
    Runtime &rt = State();
    MemoryFigures &released = scope.record.released;
    Release how;
    how.kind = ReleaseKind::kEndOfCall;
    how.inCall = true;
    how.label = scope.label;
    for (mxArray *a : scope.arrays) {
        rt.arrays.erase(a);
        FreeArrayMemory(a, how);
        ++released.arrays;
    }
    for (void *block : scope.blocks) {
        auto it = rt.blocks.find(block);
        ++released.blocks;
        released.bytes += it->second.bytes;
        PoisonAndFree(block, it->second.bytes);
        rt.blocks.erase(it);
    }
}

// A request for no bytes gives null, and counts as no allocation: the host
// may give null or a block for it, and code that took null for a failure
// would fail there.
void *AllocateBlock(std::size_t bytes, bool zero) {
    if (bytes == 0) return nullptr;
    if (AllocationFails()) return nullptr;
    void *block = zero ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block == nullptr) return nullptr;
    Runtime &rt = State();
    rt.blocks.emplace(block, NewOwnership(bytes));
    if (!rt.scopes.empty()) rt.scopes.back().blocks.insert(block);
    CountBlock(&CallMemoryRecord::allocated, bytes);
    return block;
}

template <typename T>
double ElementAsDouble(const void *data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return static_cast<double>(value);
}

const char *const kClassNames[] = {"unknown", "cell",   "struct", "logical", "char",   "void",
                                   "double",  "single", "int8",   "uint8",   "int16",  "uint16",
                                   "int32",   "uint32", "int64",  "uint64",  "function_handle",
                                   "opaque",  "object"};

}  // namespace

namespace kestovar::platform {

MexError::MexError(const std::string &message) : std::runtime_error(message) {}
MexError::~MexError() = default;

CallBoundary::CallBoundary() : CallBoundary(std::string()) {}

CallBoundary::CallBoundary(const std::string &owner) {
    const std::size_t index = OwnerIndex(owner);
    State().scopes.emplace_back();
    State().scopes.back().owner = index;
    depth_ = State().scopes.size();
}

CallBoundary::~CallBoundary() { End(); }

void CallBoundary::Keep(mxArray *result) {  // NOLINT(readability-make-member-function-const): see the header
    if (result == nullptr) return;
    Runtime &rt = State();
    auto it = rt.arrays.find(result);
    if (it == rt.arrays.end()) Fatal("a kept result is not a live top-level array");
    if (it->second.scope != 0) rt.scopes[it->second.scope - 1].arrays.erase(result);
    it->second.scope = 0;
    if (open_) ++rt.scopes[depth_ - 1].record.results;
}

void CallBoundary::SetLabel(std::string label) {  // NOLINT(readability-make-member-function-const): see the header
    if (!open_) return;
    State().scopes[depth_ - 1].label = std::make_shared<const std::string>(std::move(label));
}

void CallBoundary::End() {
    if (!open_) return;
    open_ = false;
    Runtime &rt = State();
    if (rt.scopes.size() != depth_) Fatal("call boundaries ended out of order");
    ReleaseScope(rt.scopes.back());
    memory_ = rt.scopes.back().record;
    rt.scopes.pop_back();
}

CallMemoryRecord CallBoundary::Memory() const { return open_ ? State().scopes[depth_ - 1].record : memory_; }

std::optional<std::string> RunInCall(const std::function<void()> &call) {
    CallBoundary boundary;
    try {
        call();
    } catch (const MexError &error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void FailAllocation(std::uint64_t k, FailureMode mode) {
    Runtime &rt = State();
    rt.failAt = k == 0 ? 0 : rt.allocations + k;
    rt.failMode = mode;
    rt.failureMet = false;
}

void ClearAllocationFailure() { State().failAt = 0; }
bool AllocationFailureMet() { return State().failureMet; }
std::uint64_t AllocationCount() { return State().allocations; }

std::size_t LiveBlockCount() { return State().blocks.size(); }
std::size_t LiveArrayCount() { return State().arrays.size(); }
bool IsLiveBlock(const void *block) { return State().blocks.count(const_cast<void *>(block)) != 0; }
bool IsLiveArray(const mxArray *array) {
    auto *a = const_cast<mxArray *>(array);
    return State().arrays.count(a) != 0 || State().children.count(a) != 0;
}
bool IsPersistentBlock(const void *block) {
    auto it = State().blocks.find(const_cast<void *>(block));
    return it != State().blocks.end() && it->second.persistent;
}

std::size_t LiveBlockBytes(const void *block) {
    auto it = State().blocks.find(const_cast<void *>(block));
    return it == State().blocks.end() ? 0 : it->second.bytes;
}

std::map<std::string, MemoryFigures> PersistentHoldings() {
    const Runtime &rt = State();
    std::map<std::string, MemoryFigures> holdings;
    for (const auto &[block, owned] : rt.blocks) {
        if (!owned.persistent) continue;
        MemoryFigures &held = holdings[rt.owners[owned.owner]];
        ++held.blocks;
        held.bytes += owned.bytes;
    }
    for (const auto &[array, owned] : rt.arrays) {
        if (owned.persistent) ++holdings[rt.owners[owned.owner]].arrays;
    }
    return holdings;
}

RuntimeRecords Records() {
    const Runtime &rt = State();
    RuntimeRecords records;
    records.ownerNames = rt.owners.size();
    records.rememberedReleases = rt.released.Size();
    records.openCalls = rt.scopes.size();
    records.pendingWarnings = rt.warnings.size();
    records.transcriptBytes = rt.transcript.size();
    return records;
}

const std::string &Transcript() { return State().transcript; }
std::string TakeTranscript() { return std::exchange(State().transcript, std::string()); }

std::vector<std::string> TakeWarnings() {
    std::vector<std::string> texts;
    for (WarningRecord &warning : TakeWarningRecords()) texts.push_back(std::move(warning.text));
    return texts;
}

std::vector<WarningRecord> TakeWarningRecords() { return std::exchange(State().warnings, {}); }

void RegisterFunction(const std::string &name, MatlabFunction function) {
    State().functions[name] = std::move(function);
}
void UnregisterFunction(const std::string &name) { State().functions.erase(name); }

mxArray *CreateArrayOfClass(mxClassID classId) { return MakeArray(classId, {1, 1}, false); }

mxArray *CreateSparseFromFull(mwSize m, mwSize n, const double *full, bool logical) {
    mwSize stored = 0;
    for (mwSize i = 0; i < m * n; ++i) stored += full[i] != 0.0 ? 1 : 0;
    mxArray *a = MakeSparse(logical ? mxLOGICAL_CLASS : mxDOUBLE_CLASS, m, n, stored, false);
    if (a == nullptr) return nullptr;
    mwSize k = 0;
    for (mwSize j = 0; j < n; ++j) {
        a->jc[j] = k;
        for (mwSize i = 0; i < m; ++i) {
            const double value = full[j * m + i];
            if (value == 0.0) continue;
            if (logical) static_cast<mxLogical *>(a->real)[k] = 1;
            else static_cast<double *>(a->real)[k] = value;
            a->ir[k++] = i;
        }
    }
    a->jc[n] = k;
    return a;
}

}  // namespace kestovar::platform

extern "C" {

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
    return MakeArray(mxDOUBLE_CLASS, {m, n}, complexity == mxCOMPLEX);
}

mxArray *mxCreateDoubleScalar(double value) {
    mxArray *a = MakeArray(mxDOUBLE_CLASS, {1, 1}, false);
    if (a != nullptr) *static_cast<double *>(a->real) = value;
    return a;
}

mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity complexity) {
    const mwSize dims[2] = {m, n};
    return mxCreateNumericArray(2, dims, classid, complexity);
}

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID classid, mxComplexity complexity) {
    if (!IsNumericClass(classid) && classid != mxLOGICAL_CLASS && classid != mxCHAR_CLASS) {
        Fatal("mxCreateNumericArray of a class that is not numeric");
    }
    return MakeArray(classid, NormalizeDims(ndim, dims), complexity == mxCOMPLEX);
}

mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n) { return MakeArray(mxLOGICAL_CLASS, {m, n}, false); }

mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims) {
    return MakeArray(mxLOGICAL_CLASS, NormalizeDims(ndim, dims), false);
}

mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims) {
    return MakeArray(mxCHAR_CLASS, NormalizeDims(ndim, dims), false);
}

mxArray *mxCreateString(const char *text) {
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    mxArray *a = MakeArray(mxCHAR_CLASS, {length == 0 ? 0u : 1u, length}, false);
    if (a == nullptr) return nullptr;
    auto *chars = static_cast<mxChar *>(a->real);
    for (std::size_t i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(text[i]);
    return a;
}

mxArray *mxCreateCellMatrix(mwSize m, mwSize n) { return MakeArray(mxCELL_CLASS, {m, n}, false); }

mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims) {
    return MakeArray(mxCELL_CLASS, NormalizeDims(ndim, dims), false);
}

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **fieldnames) {
    mxArray *a = MakeArray(mxSTRUCT_CLASS, {m, n}, false);
    if (a == nullptr) return nullptr;
    for (int i = 0; i < nfields; ++i) a->fieldNames.emplace_back(fieldnames[i]);
    a->elements.assign(m * n * static_cast<std::size_t>(nfields < 0 ? 0 : nfields), nullptr);
    return a;
}

mxArray *mxDuplicateArray(const mxArray *array) {
    if (array == nullptr) return nullptr;
    Live(array, "mxDuplicateArray");
    if (AllocationFails()) return nullptr;
    return Adopt(CopyArray(array));
}

void mxDestroyArray(mxArray *array) {
    if (array == nullptr) return;
    Runtime &rt = State();
    auto it = rt.arrays.find(array);
    if (it == rt.arrays.end()) RefuseArray(array, "mxDestroyArray");
    if (it->second.scope != 0) rt.scopes[it->second.scope - 1].arrays.erase(array);
    CountArray(it->second.persistent ? &CallMemoryRecord::persistentFreed : &CallMemoryRecord::freed);
    rt.arrays.erase(it);
    FreeArrayMemory(array, ReleasedNow(ReleaseKind::kDestroyed));
}

double *mxGetPr(const mxArray *array) {
    Live(array, "mxGetPr");
    return array->classId == mxDOUBLE_CLASS ? static_cast<double *>(array->real) : nullptr;
}

double *mxGetPi(const mxArray *array) {
    Live(array, "mxGetPi");
    return array->classId == mxDOUBLE_CLASS ? static_cast<double *>(array->imag) : nullptr;
}

void *mxGetData(const mxArray *array) {
    Live(array, "mxGetData");
    if (array->classId == mxCELL_CLASS || array->classId == mxSTRUCT_CLASS) {
        return array->elements.empty() ? nullptr : const_cast<mxArray **>(array->elements.data());
    }
    return array->real;
}

void *mxGetImagData(const mxArray *array) { return Live(array, "mxGetImagData")->imag; }
mwSize mxGetM(const mxArray *array) { return Live(array, "mxGetM")->dims[0]; }

mwSize mxGetN(const mxArray *array) {
    Live(array, "mxGetN");
    mwSize n = 1;
    for (std::size_t i = 1; i < array->dims.size(); ++i) n *= array->dims[i];
    return n;
}

mwSize mxGetNumberOfDimensions(const mxArray *array) { return Live(array, "mxGetNumberOfDimensions")->dims.size(); }
const mwSize *mxGetDimensions(const mxArray *array) { return Live(array, "mxGetDimensions")->dims.data(); }
size_t mxGetNumberOfElements(const mxArray *array) { return CountElements(Live(array, "mxGetNumberOfElements")->dims); }
size_t mxGetElementSize(const mxArray *array) { return ElementSize(Live(array, "mxGetElementSize")->classId); }
mxClassID mxGetClassID(const mxArray *array) { return Live(array, "mxGetClassID")->classId; }

const char *mxGetClassName(const mxArray *array) {
    const auto id = static_cast<std::size_t>(Live(array, "mxGetClassName")->classId);
    return id < sizeof kClassNames / sizeof kClassNames[0] ? kClassNames[id] : "unknown";
}

// The host takes no empty, cell or structure array here and leaves the value
// it gives for one indeterminate; ending the call, as Octave's runtime does,
// shows a caller that would read it.
double mxGetScalar(const mxArray *array) {
    Live(array, "mxGetScalar");
    if (array->real == nullptr) {
        throw MexError("mxGetScalar: the array has no first element to read (it is empty, a cell or structure "
                       "array, or of a class without elements)");
    }
    // A sparse array's first stored element, as the host documents it.
    if (array->sparse && array->jc[array->dims[1]] == 0) return 0.0;
    switch (array->classId) {
    case mxDOUBLE_CLASS: return ElementAsDouble<double>(array->real);
    case mxSINGLE_CLASS: return ElementAsDouble<float>(array->real);
    case mxINT8_CLASS: return ElementAsDouble<std::int8_t>(array->real);
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return ElementAsDouble<std::uint8_t>(array->real);
    case mxINT16_CLASS: return ElementAsDouble<std::int16_t>(array->real);
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return ElementAsDouble<std::uint16_t>(array->real);
    case mxINT32_CLASS: return ElementAsDouble<std::int32_t>(array->real);
    case mxUINT32_CLASS: return ElementAsDouble<std::uint32_t>(array->real);
    case mxINT64_CLASS: return ElementAsDouble<std::int64_t>(array->real);
    case mxUINT64_CLASS: return ElementAsDouble<std::uint64_t>(array->real);
    default: return 0.0;
    }
}

mxArray *mxGetCell(const mxArray *array, mwIndex index) {
    Live(array, "mxGetCell");
    if (array->classId != mxCELL_CLASS || index >= array->elements.size()) return nullptr;
    return array->elements[index];
}

void mxSetCell(mxArray *array, mwIndex index, mxArray *value) {
    Live(array, "mxSetCell");
    if (array->classId != mxCELL_CLASS || index >= array->elements.size()) Fatal("mxSetCell out of range");
    Runtime &rt = State();
    if (value != nullptr) {
        auto it = rt.arrays.find(value);
        if (it == rt.arrays.end()) RefuseArray(value, "mxSetCell");
        if (it->second.scope != 0) rt.scopes[it->second.scope - 1].arrays.erase(value);
        rt.arrays.erase(it);
        rt.children.insert(value);
    }
    mxArray *old = array->elements[index];
    if (old != nullptr) {
        rt.children.erase(old);
        FreeArrayMemory(old, ReleasedNow(ReleaseKind::kReplaced));
    }
    array->elements[index] = value;
}

int mxGetNumberOfFields(const mxArray *array) {
    return static_cast<int>(Live(array, "mxGetNumberOfFields")->fieldNames.size());
}

bool mxIsChar(const mxArray *array) { return Live(array, "mxIsChar")->classId == mxCHAR_CLASS; }
bool mxIsNumeric(const mxArray *array) { return IsNumericClass(Live(array, "mxIsNumeric")->classId); }
bool mxIsComplex(const mxArray *array) { return Live(array, "mxIsComplex")->complex; }
bool mxIsEmpty(const mxArray *array) { return CountElements(Live(array, "mxIsEmpty")->dims) == 0; }
bool mxIsCell(const mxArray *array) { return Live(array, "mxIsCell")->classId == mxCELL_CLASS; }
bool mxIsStruct(const mxArray *array) { return Live(array, "mxIsStruct")->classId == mxSTRUCT_CLASS; }
bool mxIsLogical(const mxArray *array) { return Live(array, "mxIsLogical")->classId == mxLOGICAL_CLASS; }
bool mxIsDouble(const mxArray *array) { return Live(array, "mxIsDouble")->classId == mxDOUBLE_CLASS; }

// Sparse arrays.
mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity complexity) {
    return MakeSparse(mxDOUBLE_CLASS, m, n, nzmax, complexity == mxCOMPLEX);
}

mxArray *mxCreateSparseLogicalMatrix(mwSize m, mwSize n, mwSize nzmax) {
    return MakeSparse(mxLOGICAL_CLASS, m, n, nzmax, false);
}

bool mxIsSparse(const mxArray *array) { return Live(array, "mxIsSparse")->sparse; }
mwIndex *mxGetIr(const mxArray *array) { return Live(array, "mxGetIr")->ir; }
mwIndex *mxGetJc(const mxArray *array) { return Live(array, "mxGetJc")->jc; }
mwSize mxGetNzmax(const mxArray *array) { return Live(array, "mxGetNzmax")->sparse ? array->nzmax : 0; }

void *mxMalloc(size_t bytes) { return AllocateBlock(bytes, false); }

void *mxCalloc(size_t count, size_t size) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return nullptr;
    return AllocateBlock(count * size, true);
}

void mxFree(void *block) {
    if (block == nullptr) return;
    Runtime &rt = State();
    auto it = rt.blocks.find(block);
    if (it == rt.blocks.end()) Fatal("mxFree of a block that mxMalloc did not hand out, or that is already freed");
    if (it->second.scope != 0) rt.scopes[it->second.scope - 1].blocks.erase(block);
    CountBlock(it->second.persistent ? &CallMemoryRecord::persistentFreed : &CallMemoryRecord::freed, it->second.bytes);
    PoisonAndFree(block, it->second.bytes);
    rt.blocks.erase(it);
}

}  // extern "C"

// The state behind the mex* functions of libmex (platform/mex_services.h).
namespace kestovar::platform {

void MakeMemoryPersistent(void *block) {
    Runtime &rt = State();
    auto it = rt.blocks.find(block);
    if (it == rt.blocks.end()) Fatal("mexMakeMemoryPersistent of a block that is not live");
    if (it->second.persistent) return;  // already persistent: it keeps its owner
    if (it->second.scope != 0) rt.scopes[it->second.scope - 1].blocks.erase(block);
    it->second.scope = 0;
    it->second.persistent = true;
    it->second.owner = CurrentOwner();
    CountBlock(&CallMemoryRecord::madePersistent, it->second.bytes);
}

void MakeArrayPersistent(mxArray *array) {
    Runtime &rt = State();
    auto it = rt.arrays.find(array);
    if (it == rt.arrays.end()) RefuseArray(array, "mexMakeArrayPersistent");
    if (it->second.persistent) return;  // already persistent: it keeps its owner
    if (it->second.scope != 0) rt.scopes[it->second.scope - 1].arrays.erase(array);
    it->second.scope = 0;
    it->second.persistent = true;
    it->second.owner = CurrentOwner();
    CountArray(&CallMemoryRecord::madePersistent);
}

void AppendToTranscript(const char *text, std::size_t length) { State().transcript.append(text, length); }

void RecordIdentifiedWarning(const char *identifier, const char *text) {
    Runtime &rt = State();
    const std::string message = text == nullptr ? "" : text;
    rt.warnings.push_back(WarningRecord{identifier == nullptr ? "" : identifier, message});
    rt.transcript += "Warning: ";
    rt.transcript += message;
    rt.transcript += "\n";
}

void RecordWarning(const char *text) { RecordIdentifiedWarning("", text); }

// As in the host, what would be an error at the prompt ends the current call
// into the plug-in instead of returning: a name that no function has, and a
// function that reports success without giving every result asked for.
int CallFunction(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name) {
    Runtime &rt = State();
    const std::string text = name == nullptr ? "" : name;
    auto it = rt.functions.find(text);
    if (it == rt.functions.end()) throw MexError("mexCallMATLAB: there is no function named '" + text + "'");
    for (int i = 0; i < nrhs; ++i) Live(prhs[i], "mexCallMATLAB");
    auto function = it->second;  // a copy: the function may change the table
    const int status = function(nlhs, plhs, nrhs, prhs);
    if (status != 0) return status;
    for (int i = 0; i < nlhs; ++i) {
        if (plhs[i] == nullptr) throw MexError("mexCallMATLAB: '" + text + "' did not give every result asked for");
    }
    return 0;
}

}  // namespace kestovar::platform

// The cost of the model-wide registry, a linear list by design, against the
// limit of a linear list: a bare walk in this program over the very same
// entries, comparing the same bytes in the same order (the kind exactly
// first, then the name, in one pass that tells an exact match from one that
// differs only by letter case, which is a clash).
//
// Measured at 16, 256, 4,096 and 16,384 entries, with every entry of one kind
// (each step compares a name) and with entries of the library's nine kinds in
// turn (one step in nine compares a name):
//   find_oldest   FindDataReference of the oldest entry: walks every entry
//   find_missing  FindDataReference of a name that is not there
//   add_new       AddDataReference of a new name (every entry walked, an entry
//                 made persistent and linked in), then its removal, so that
//                 the registry keeps its size; the bare counterpart takes and
//                 frees its entry through the same runtime calls
// and the growth of a whole registry: N distinct definitions added to an
// empty registry, which walks 0 + 1 + ... + (N - 1) entries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_report.h"
#include "host/matlab.h"
#include "platform/runtime.h"
#include "support/registry.h"

namespace {

using kestovar::platform::CallBoundary;

const char *const kKinds[] = {"vardec",        "data_ref",  "io_def",       "resource", "target_def",
                              "fault_manager", "fault_def", "fault_action", "structs"};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

const long kSizes[] = {16, 256, 4096, 16384};
// Registry operations are held to this ratio to the bare walk from this size on.
constexpr double kRegistryGoal = 1.25;
constexpr long kGoalFromSize = 256;
// A model's load is taken as noticeable above this.
constexpr double kNoticeableSeconds = 0.100;

// Entries of one kind, or of the nine kinds in turn.
enum Mix { kOneKind = 1, kNineKinds = kKindCount };

const char *MixName(int mix) { return mix == kOneKind ? "one_kind" : "nine_kinds"; }

// Entry i (0 the oldest) of a registry of this mix.
const char *KindOf(long i, int mix) { return mix == kOneKind ? "data_ref" : kKinds[i % mix]; }

std::string NameOf(long i) {
    char name[32];
    std::snprintf(name, sizeof name, "signal_%05ld", i);
    return name;
}

// What the operations look for: the oldest entry's kind throughout.
const char kMissingName[] = "signal_missing";
const char kNewName[] = "signal_added";

// A model's root and one block record on it; the registry hangs on the root.
struct ModelRecords {
    ModelRecords() {
        root.fileName = "";
        root.path = "bench";
        root.root = &root;
        block.fileName = "bench_block";
        block.path = "bench/b";
        block.root = &root;
    }
    ModelRecords(const ModelRecords &) = delete;
    ModelRecords &operator=(const ModelRecords &) = delete;
    BlockRecord root{};
    BlockRecord block{};
};

// Adds entries 0 to n-1 (their Data is the block record itself); false if an add did not give 2.
bool Fill(BlockRecord *block, long n, int mix) {
    for (long i = 0; i < n; ++i) {
        if (AddDataReference(block, KindOf(i, mix), NameOf(i).c_str(), block) != 2) return false;
    }
    return true;
}

// Removes every entry, newest first; the last removal releases the root.
void Empty(BlockRecord *block) {
    while (DataReference *head = FirstDataReference(block)) {
        char type[kRegistryTypeSize];
        char name[kRegistryNameSize];
        std::memcpy(type, head->Type, sizeof type);
        std::memcpy(name, head->Name, sizeof name);
        if (RemoveDataReference(block, type, name) != 1) break;
    }
}

// A registry of n entries, built once per size and mix and shared by the
// benchmarks; the operations measured leave it as they found it.
struct Registry {
    Registry() = default;
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;
    ~Registry() {
        CallBoundary call;
        Empty(&records.block);
    }
    ModelRecords records;
    bool filled = false;
};

Registry &RegistryOf(long n, int mix) {
    static std::map<std::pair<long, int>, std::unique_ptr<Registry>> registries;
    auto &registry = registries[{n, mix}];
    if (!registry) {
        registry = std::make_unique<Registry>();
        CallBoundary call;
        registry->filled = Fill(&registry->records.block, n, mix);
    }
    return *registry;
}

enum class NameMatch { kDifferent, kCaseOnly, kExact };

// One pass over two names: equal, equal but for ASCII letter case, or
// different. Stops at the first byte that differs in more than case.
NameMatch MatchNames(const char *a, const char *b) {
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

// The bare walk: the match rule of add and find on the same entries, with
// nothing else: the kind compared exactly, then the name in one pass.
__attribute__((noinline)) DataReference *BareWalk(DataReference *entry, const char *type, const char *name,
                                                  bool *clash) {
    for (; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->Type, type) != 0) continue;
        const NameMatch match = MatchNames(entry->Name, name);
        if (match == NameMatch::kDifferent) continue;
        *clash = match == NameMatch::kCaseOnly;
        return entry;
    }
    return nullptr;
}

__attribute__((noinline)) void *BareFind(DataReference *head, const char *type, const char *name) {
    bool clash = false;
    DataReference *entry = BareWalk(head, type, name, &clash);
    return entry != nullptr && !clash ? entry->Data : nullptr;
}

// The bare add of a new key: the walk, then an entry from the same runtime
// calls as the registry's, filled and linked in front of `head`.
__attribute__((noinline)) DataReference *BareAdd(DataReference *head, const char *type, const char *name,
                                                 void *data) {
    const std::size_t typeBytes = std::strlen(type) + 1;
    const std::size_t nameBytes = std::strlen(name) + 1;
    if (typeBytes > kRegistryTypeSize || nameBytes > kRegistryNameSize) return nullptr;
    bool clash = false;
    if (BareWalk(head, type, name, &clash) != nullptr) return nullptr;
    auto *entry = static_cast<DataReference *>(mxCalloc(1, sizeof(DataReference)));
    if (entry == nullptr) return nullptr;
    mexMakeMemoryPersistent(entry);
    std::memcpy(entry->Type, type, typeBytes);
    std::memcpy(entry->Name, name, nameBytes);
    entry->Data = data;
    entry->next = head;
    return entry;
}

enum class Operation { kFindOldest, kFindMissing, kAddNew };

const char *OperationName(Operation op) {
    switch (op) {
    case Operation::kFindOldest: return "find_oldest";
    case Operation::kFindMissing: return "find_missing";
    case Operation::kAddNew: return "add_new";
    }
    return "";
}

bool Ready(benchmark::State &state, Registry &registry) {
    if (registry.filled) return true;
    state.SkipWithError("the registry could not be built");
    return false;
}

void RegistryOperation(benchmark::State &state, Operation op, long n, int mix) {
    Registry &registry = RegistryOf(n, mix);
    if (!Ready(state, registry)) return;
    BlockRecord *block = &registry.records.block;
    const char *type = KindOf(0, mix);
    const std::string oldest = NameOf(0);
    CallBoundary call;
    switch (op) {
    case Operation::kFindOldest:
        if (FindDataReference(block, type, oldest.c_str()) != block) {
            state.SkipWithError("the oldest entry was not found");
            return;
        }
        for (auto _ : state) benchmark::DoNotOptimize(FindDataReference(block, type, oldest.c_str()));
        break;
    case Operation::kFindMissing:
        for (auto _ : state) benchmark::DoNotOptimize(FindDataReference(block, type, kMissingName));
        break;
    case Operation::kAddNew:
        for (auto _ : state) {
            benchmark::DoNotOptimize(AddDataReference(block, type, kNewName, block));
            benchmark::DoNotOptimize(RemoveDataReference(block, type, kNewName));
        }
        break;
    }
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(n),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BareOperation(benchmark::State &state, Operation op, long n, int mix) {
    Registry &registry = RegistryOf(n, mix);
    if (!Ready(state, registry)) return;
    DataReference *head = FirstDataReference(&registry.records.block);
    void *data = &registry.records.block;
    const char *type = KindOf(0, mix);
    const std::string oldest = NameOf(0);
    CallBoundary call;
    switch (op) {
    case Operation::kFindOldest:
        if (BareFind(head, type, oldest.c_str()) != data) {
            state.SkipWithError("the oldest entry was not found");
            return;
        }
        for (auto _ : state) benchmark::DoNotOptimize(BareFind(head, type, oldest.c_str()));
        break;
    case Operation::kFindMissing:
        for (auto _ : state) benchmark::DoNotOptimize(BareFind(head, type, kMissingName));
        break;
    case Operation::kAddNew:
        for (auto _ : state) {
            DataReference *added = BareAdd(head, type, kNewName, data);
            benchmark::DoNotOptimize(added);
            if (added != nullptr) mxFree(added);
        }
        break;
    }
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(n),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// N distinct definitions into an empty registry; only the adds are timed, the
// removals that empty it again are not.
void RegistryBuild(benchmark::State &state, long n, int mix) {
    std::vector<std::string> names;
    for (long i = 0; i < n; ++i) names.push_back(NameOf(i));
    ModelRecords records;
    CallBoundary call;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool added = true;
        for (long i = 0; i < n; ++i) added &= AddDataReference(&records.block, KindOf(i, mix), names[i].c_str(), &records) == 2;
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        Empty(&records.block);
        if (!added) {
            state.SkipWithError("an add did not give 2");
            break;
        }
    }
    state.counters["per_definition"] = benchmark::Counter(static_cast<double>(n),
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

void Register() {
    using kestovar::bench::Compare;
    using kestovar::bench::CurvePoint;
    const int mixes[] = {kOneKind, kNineKinds};
    const Operation operations[] = {Operation::kFindOldest, Operation::kFindMissing, Operation::kAddNew};
    for (int mix : mixes) {
        for (Operation op : operations) {
            for (long n : kSizes) {
                const std::string tail = std::string(OperationName(op)) + "/" + MixName(mix) + "/" + std::to_string(n);
                const std::string subject = "registry/" + tail;
                const std::string limit = "bare_walk/" + tail;
                const benchmark::TimeUnit unit = n > 256 ? benchmark::kMicrosecond : benchmark::kNanosecond;
                benchmark::RegisterBenchmark(limit.c_str(), BareOperation, op, n, mix)->Unit(unit);
                benchmark::RegisterBenchmark(subject.c_str(), RegistryOperation, op, n, mix)->Unit(unit);
                Compare(subject, limit, static_cast<double>(n), "entry", n >= kGoalFromSize ? kRegistryGoal : 0.0);
            }
        }
    }
    for (int mix : mixes) {
        for (long n = 16; n <= 16384; n *= 2) {
            const std::string curve = std::string("registry_build/") + MixName(mix);
            const std::string name = curve + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), RegistryBuild, n, mix)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            CurvePoint(curve + " (N distinct definitions added to an empty registry)", name + "/manual_time", n,
                       kNoticeableSeconds);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    Register();
    return kestovar::bench::RunBenchmarksWithSummary(argc, argv, "The registry against a bare walk of its entries");
}

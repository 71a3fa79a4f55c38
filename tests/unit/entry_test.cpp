// The prompt record and its port-count hooks, on their own: what
// CreateCommandLineRecord builds, and what SetInputPortCount and
// SetOutputPortCount take and refuse; the address a record-pointer vector
// names, at 32 and 64 bits; the first element of an array read by
// its class (of a sparse array, through its stored elements); method-call
// flags that are no number, sparse record-pointer vectors and flags, and host
// requests on a record without host information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "host/array_values.h"
#include "host/block_definition.h"
#include "host/dispatch.h"
#include "host/entry.h"
#include "platform/runtime.h"

namespace {
void Nothing(BlockRecord *) {}
}  // namespace

// The entry needs the block its plug-in carries; this test carries none of
// the real blocks, only a name.
extern "C" const BlockDefinition kPluginBlock = {
    "entry_test", KESTOVAR_BLOCK_LABEL("entry_test"), Nothing, Nothing, nullptr, nullptr, nullptr, Nothing, nullptr};

namespace {

using kestovar::platform::CallBoundary;
using kestovar::platform::CreateSparseFromFull;
using kestovar::platform::FailAllocation;
using kestovar::platform::FailureMode;

TEST(CommandLineRecord, IsItsOwnRootWithTheParametersSupplied) {
    CallBoundary call;
    mxArray *a = mxCreateDoubleScalar(1.0);
    mxArray *b = mxCreateString("x");
    const mxArray *prhs[] = {nullptr, nullptr, nullptr, nullptr, a, b};
    BlockRecord *record = CreateCommandLineRecord(6, prhs);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->root, record);
    EXPECT_STREQ(record->fileName, "entry_test");
    EXPECT_STREQ(record->path, "entry_test");
    EXPECT_EQ(record->hostInfo->mode, 1);
    EXPECT_EQ(record->hostInfo->setInputPortDimensionInfo, nullptr);
    ASSERT_EQ(record->paramCount, 2);
    EXPECT_EQ(record->params[0], a) << "the caller's arrays themselves, not copies";
    EXPECT_EQ(record->params[1], b);
    EXPECT_EQ(record->paramAttributes[0], 0u);
    EXPECT_EQ(record->paramAttributes[1], 0u);
    EXPECT_EQ(record->mdlInitializeSizes, nullptr);
    EXPECT_EQ(record->inputPorts, nullptr);
    EXPECT_EQ(record->inputPortCountArg, record);
    EXPECT_FALSE(kestovar::platform::IsPersistentBlock(record)) << "released with the call";

    BlockRecord *bare = CreateCommandLineRecord(4, prhs);
    EXPECT_EQ(bare->paramCount, 0);
    EXPECT_EQ(bare->params, nullptr);
    EXPECT_EQ(bare->paramAttributes, nullptr);
}

TEST(CommandLineRecord, NoMemoryGivesNull) {
    const mxArray *prhs[5] = {};
    CallBoundary call;
    FailAllocation(1, FailureMode::kOnce);
    EXPECT_EQ(CreateCommandLineRecord(5, prhs), nullptr);
    EXPECT_TRUE(kestovar::platform::AllocationFailureMet());
    kestovar::platform::ClearAllocationFailure();
}

// The record, its host information, the parameter list, the attribute words
// and the port lists of a block of up to four ports a direction are one block
// of the call's memory, each part at its own type's alignment and none
// overlapping another.
TEST(CommandLineRecord, IsOneBlockWithAlignedDisjointParts) {
    for (int params : {0, 1, 2, 3, 7, 74, 75, 76, 200}) {
        CallBoundary call;
        std::vector<mxArray *> arrays;
        std::vector<const mxArray *> prhs(4, nullptr);
        for (int i = 0; i < params; ++i) {
            arrays.push_back(mxCreateDoubleScalar(i));
            prhs.push_back(arrays.back());
        }
        const std::uint64_t before = kestovar::platform::AllocationCount();
        BlockRecord *record = CreateCommandLineRecord(static_cast<int>(prhs.size()), prhs.data());
        ASSERT_NE(record, nullptr) << params;
        ASSERT_EQ(SetInputPortCount(record, 4), 1);
        ASSERT_EQ(SetOutputPortCount(record, 4), 1);
        EXPECT_EQ(kestovar::platform::AllocationCount() - before, 1u) << params << " parameters";

        const auto at = [](const void *p) { return reinterpret_cast<std::uintptr_t>(p); };
        struct Part {
            const char *what;
            std::uintptr_t start;
            std::size_t bytes;
            std::size_t alignment;
        };
        const auto count = static_cast<std::size_t>(params);
        std::vector<Part> parts = {
            {"record", at(record), sizeof(BlockRecord), alignof(BlockRecord)},
            {"host information", at(record->hostInfo), sizeof(HostInfo), alignof(HostInfo)},
            {"inputs", at(record->inputPorts), 4 * sizeof(InputPortRecord), alignof(InputPortRecord)},
            {"outputs", at(record->outputPorts), 4 * sizeof(OutputPortRecord), alignof(OutputPortRecord)},
        };
        if (params > 0) {
            parts.push_back({"parameters", at(record->params), count * sizeof(const mxArray *), alignof(const mxArray *)});
            parts.push_back({"attributes", at(record->paramAttributes), count * sizeof(std::uint32_t),
                             alignof(std::uint32_t)});
        }
        const std::uintptr_t end = at(record) + kestovar::platform::LiveBlockBytes(record);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Part &p = parts[i];
            EXPECT_EQ(p.start % p.alignment, 0u) << p.what << ", " << params << " parameters";
            EXPECT_GE(p.start, at(record)) << p.what;
            EXPECT_LE(p.start + p.bytes, end) << p.what << " lies within the block";
            for (std::size_t j = 0; j < i; ++j) {
                const Part &q = parts[j];
                EXPECT_TRUE(p.start >= q.start + q.bytes || q.start >= p.start + p.bytes)
                    << p.what << " and " << q.what << " overlap";
            }
        }
        for (int i = 0; i < params; ++i) {
            EXPECT_EQ(record->params[i], arrays[static_cast<std::size_t>(i)]);
            EXPECT_EQ(record->paramAttributes[i], 0u);
        }
    }
}

// A size query from the prompt with many dialog parameters answers with its
// 38 words, each parameter in its record.
TEST(CommandLineRecord, APromptCallWithManyParametersAnswers) {
    for (int params : {75, 76, 300}) {
        CallBoundary call;
        std::vector<const mxArray *> prhs(4, nullptr);
        prhs[3] = mxCreateDoubleScalar(0.0);
        for (int i = 0; i < params; ++i) prhs.push_back(mxCreateDoubleScalar(i));
        mxArray *plhs[1] = {nullptr};
        const std::uint64_t before = kestovar::platform::AllocationCount();
        RunSizeQuery(1, plhs, static_cast<int>(prhs.size()), prhs.data());
        ASSERT_NE(plhs[0], nullptr) << params;
        EXPECT_EQ(mxGetNumberOfElements(plhs[0]), static_cast<size_t>(kSizesVectorLength)) << params;
        EXPECT_EQ(kestovar::platform::AllocationCount() - before, 2u) << "the record's block and the vector";
    }
}

// The record's block is bounded by what a size_t can count: a count of
// parameters whose block would need more is refused (null), and one at the
// bound is asked of the allocator, which has no such block (null too), so no
// size wraps round to a small block. A 64-bit target cannot be called with
// that many: its whole range of counts lies below the bound.
TEST(CommandLineRecord, ACountAtTheSizeBoundIsRefused) {
    const std::size_t paramsOffset =
        (sizeof(PromptRecordBlock) + alignof(const mxArray *) - 1) / alignof(const mxArray *) * alignof(const mxArray *);
    const std::size_t bound =
        (SIZE_MAX - paramsOffset - alignof(std::uint32_t)) / (sizeof(const mxArray *) + sizeof(std::uint32_t));
    if (bound > static_cast<std::size_t>(INT32_MAX) - 4) {
        EXPECT_GT(sizeof(void *), 4u) << "only a 64-bit target has every count below the bound";
        return;
    }
    const mxArray *prhs[5] = {};
    for (std::size_t count : {bound, bound + 1, bound + 2, bound + 3, static_cast<std::size_t>(INT32_MAX) - 4}) {
        CallBoundary call;
        EXPECT_EQ(CreateCommandLineRecord(static_cast<int>(count + 4), prhs), nullptr) << count;
    }
}

// A size query whose FLAG argument is missing (null) is told it must be an integer.
TEST(SizeQuery, ANullFlagMustBeAnInteger) {
    const mxArray *prhs[4] = {};
    mxArray *plhs[1] = {nullptr};
    const auto ended = kestovar::platform::RunInCall([&] { RunSizeQuery(1, plhs, 4, prhs); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, "The 4th right hand argument, FLAG, passed to MEX level2 S-function \"entry_test\" must be an "
                      "integer");
    EXPECT_EQ(plhs[0], nullptr);
}

TEST(PortCounts, TakeCountsAndRefuseNegativeOnes) {
    CallBoundary call;
    const mxArray *prhs[4] = {};
    BlockRecord *record = CreateCommandLineRecord(4, prhs);
    using Setter = int32_t (*)(BlockRecord *, int32_t);
    struct Direction {
        Setter set;
        int word;
        std::function<const void *()> list;
    } directions[] = {
        {SetInputPortCount, kSizeNumInputPorts, [&] { return static_cast<const void *>(record->inputPorts); }},
        {SetOutputPortCount, kSizeNumOutputPorts, [&] { return static_cast<const void *>(record->outputPorts); }},
    };
    for (const Direction &d : directions) {
        record->sizes[kSizeFlags] = 0;
        record->sizes[d.word] = 7;
        EXPECT_EQ(d.set(record, -1), 0);
        EXPECT_EQ(record->sizes[d.word], 7);
        EXPECT_EQ(record->sizes[kSizeFlags], 0);
        EXPECT_EQ(d.list(), nullptr);

        EXPECT_EQ(d.set(record, 0), 1);
        EXPECT_EQ(record->sizes[d.word], 0);
        EXPECT_EQ(record->sizes[kSizeFlags], kFlagsPortCountsSet);
        EXPECT_EQ(d.list(), nullptr) << "a count of 0 creates no list";

        EXPECT_EQ(d.set(record, 3), 1);
        EXPECT_EQ(record->sizes[d.word], 3);
        ASSERT_NE(d.list(), nullptr);
        const void *three = d.list();
        EXPECT_EQ(d.set(record, 0), 1);
        EXPECT_EQ(d.list(), three) << "a count of 0 leaves the list as it was";
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record->outputPorts[i].width, 0);
        EXPECT_EQ(record->outputPorts[i].signal, nullptr);
    }
    // The first lists came from the record's own room; a second list of a
    // direction, or one of more than four ports, is a block of its own.
    std::uint64_t before = kestovar::platform::AllocationCount();
    EXPECT_EQ(SetInputPortCount(record, 2), 1);
    EXPECT_EQ(kestovar::platform::AllocationCount() - before, 1u) << "a second input list";
    EXPECT_NE(record->inputPorts, nullptr);
    EXPECT_EQ(record->inputPorts[1].width, 0) << "zero-filled";

    BlockRecord *wide = CreateCommandLineRecord(4, prhs);
    before = kestovar::platform::AllocationCount();
    EXPECT_EQ(SetOutputPortCount(wide, 5), 1);
    EXPECT_EQ(kestovar::platform::AllocationCount() - before, 1u) << "five outputs";
    ASSERT_NE(wide->outputPorts, nullptr);
    EXPECT_TRUE(kestovar::platform::IsLiveBlock(wide->outputPorts));
    EXPECT_EQ(wide->outputPorts[4].signal, nullptr) << "zero-filled";

    // Without memory for the list, the count is refused and nothing changes.
    FailAllocation(1, FailureMode::kOnce);
    EXPECT_EQ(SetInputPortCount(wide, 5), 0);
    EXPECT_EQ(wide->sizes[kSizeNumInputPorts], 0);
    EXPECT_EQ(wide->sizes[kSizeFlags], kFlagsPortCountsSet) << "set by the output count only";
    EXPECT_EQ(wide->inputPorts, nullptr);
    kestovar::platform::ClearAllocationFailure();
}

// A record the prompt did not build has no room of its own: each list is a
// block of the allocator, and nothing past the record is read or written
// (the sanitizer build sees the record's bounds).
TEST(PortCounts, ARecordNotMadeForThePromptGetsListsOfTheirOwn) {
    CallBoundary call;
    auto *record = static_cast<BlockRecord *>(mxCalloc(1, sizeof(BlockRecord)));
    auto *info = static_cast<HostInfo *>(mxCalloc(1, sizeof(HostInfo)));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(info, nullptr);
    // A host that keeps its record and its host information in one
    // structure, one right after the other, as a prompt record's block
    // begins (the unit tests' model root is laid out so too).
    struct HostRecordAndInfo {
        BlockRecord record;
        HostInfo info;
    };
    auto *joined = static_cast<HostRecordAndInfo *>(mxCalloc(1, sizeof(HostRecordAndInfo)));
    ASSERT_NE(joined, nullptr);
    // The same, with more of the host's own data after them: nothing of it
    // may be read or written as if it were the prompt's room for ports.
    struct HostRecordInfoAndData {
        BlockRecord record;
        HostInfo info;
        unsigned char hostData[sizeof(PromptRecordBlock)];
    };
    auto *longer = static_cast<HostRecordInfoAndData *>(mxCalloc(1, sizeof(HostRecordInfoAndData)));
    ASSERT_NE(longer, nullptr);
    // A copy of a prompt record still names the prompt's hooks and record.
    const mxArray *prhs[4] = {};
    auto *copy = static_cast<BlockRecord *>(mxCalloc(1, sizeof(BlockRecord)));
    ASSERT_NE(copy, nullptr);
    std::memcpy(copy, CreateCommandLineRecord(4, prhs), sizeof(BlockRecord));
    struct Case {
        const char *what;
        BlockRecord *record;
        HostInfo *hostInfo;
    } cases[] = {{"no host information", record, nullptr},
                 {"host information apart", record, info},
                 {"host information right after the record", &joined->record, &joined->info},
                 {"host information and data after the record", &longer->record, &longer->info},
                 {"a copy of a prompt record", copy, copy->hostInfo}};
    for (const Case &c : cases) {
        BlockRecord *r = c.record;
        r->hostInfo = c.hostInfo;
        const std::uint64_t before = kestovar::platform::AllocationCount();
        EXPECT_EQ(SetInputPortCount(r, 2), 1) << c.what;
        EXPECT_EQ(SetOutputPortCount(r, 3), 1) << c.what;
        EXPECT_EQ(kestovar::platform::AllocationCount() - before, 2u) << c.what;
        EXPECT_TRUE(kestovar::platform::IsLiveBlock(r->inputPorts)) << c.what;
        EXPECT_TRUE(kestovar::platform::IsLiveBlock(r->outputPorts)) << c.what;
        EXPECT_EQ(r->sizes[kSizeNumInputPorts], 2) << c.what;
        EXPECT_EQ(r->sizes[kSizeNumOutputPorts], 3) << c.what;
    }
    for (unsigned char byte : longer->hostData) ASSERT_EQ(byte, 0u) << "the host's data after its record was written";
}

template <typename T>
mxArray *ScalarOf(mxClassID id, T value) {
    mxArray *array = mxCreateNumericMatrix(1, 1, id, mxREAL);
    std::memcpy(mxGetData(array), &value, sizeof value);
    return array;
}

TEST(FirstElement, IsReadByTheArraysOwnClass) {
    CallBoundary call;
    const struct {
        const char *what;
        mxArray *array;
        double expected;
    } numbers[] = {
        {"double", mxCreateDoubleScalar(2.5), 2.5},
        {"single", ScalarOf(mxSINGLE_CLASS, -1.5f), -1.5},
        {"int8", ScalarOf(mxINT8_CLASS, std::int8_t{-3}), -3.0},
        {"uint8", ScalarOf(mxUINT8_CLASS, std::uint8_t{200}), 200.0},
        {"int16", ScalarOf(mxINT16_CLASS, std::int16_t{-300}), -300.0},
        {"uint16", ScalarOf(mxUINT16_CLASS, std::uint16_t{60000}), 60000.0},
        {"int32", ScalarOf(mxINT32_CLASS, std::int32_t{-70000}), -70000.0},
        {"uint32", ScalarOf(mxUINT32_CLASS, std::uint32_t{4000000000u}), 4000000000.0},
        {"int64", ScalarOf(mxINT64_CLASS, std::int64_t{-1099511627776}), -1099511627776.0},
        {"uint64", ScalarOf(mxUINT64_CLASS, std::uint64_t{1} << 40), 1099511627776.0},
    };
    for (const auto &c : numbers) {
        double value = 99.0;
        EXPECT_EQ(FirstElementAsDouble(c.array, &value), 1) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
    const struct {
        const char *what;
        mxArray *array;
    } refused[] = {
        {"null", nullptr},
        {"char", mxCreateString("1")},
        {"logical", mxCreateLogicalMatrix(1, 1)},
        {"empty double", mxCreateDoubleMatrix(0, 0, mxREAL)},
        {"cell", mxCreateCellMatrix(1, 1)},
        {"struct", mxCreateStructMatrix(1, 1, 0, nullptr)},
    };
    for (const auto &c : refused) {
        double value = 99.0;
        EXPECT_EQ(FirstElementAsDouble(c.array, &value), 0) << c.what;
        EXPECT_EQ(value, 99.0) << c.what << ": the value is left alone";
    }
}

// A sparse array stores only its nonzero elements: its first element is the
// one in row 0, column 0, whichever element is stored first.
TEST(FirstElement, OfASparseArrayIsReadThroughItsStoredElements) {
    CallBoundary call;
    const double rowZero[] = {3, 0, 0, 4};
    const double laterRow[] = {0, 0, 0, 4};
    const double laterColumn[] = {0, 5};
    const double zero[] = {0};
    const double one[] = {-2.5};
    const struct {
        const char *what;
        mxArray *array;
        double expected;
    } cases[] = {
        {"2-by-2 with element (0,0) stored", CreateSparseFromFull(2, 2, rowZero), 3.0},
        {"2-by-2 storing only (1,1)", CreateSparseFromFull(2, 2, laterRow), 0.0},
        {"1-by-2 storing only (0,1)", CreateSparseFromFull(1, 2, laterColumn), 0.0},
        {"1-by-1 zero", CreateSparseFromFull(1, 1, zero), 0.0},
        {"1-by-1", CreateSparseFromFull(1, 1, one), -2.5},
    };
    for (const auto &c : cases) {
        double value = 99.0;
        EXPECT_EQ(FirstElementAsDouble(c.array, &value), 1) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
    const struct {
        const char *what;
        mxArray *array;
    } refused[] = {
        {"sparse logical", CreateSparseFromFull(1, 1, one, true)},
        {"empty sparse", mxCreateSparse(0, 3, 1, mxREAL)},
    };
    for (const auto &c : refused) {
        double value = 99.0;
        EXPECT_EQ(FirstElementAsDouble(c.array, &value), 0) << c.what;
        EXPECT_EQ(value, 99.0) << c.what;
    }
}

// Element 0 of a record-pointer vector against the address it names (0: the
// vector names no record). The host writes the address as a signed integer,
// so a 32-bit record at or above 2 GiB arrives negative; its unsigned form is
// taken too. A 64-bit target takes positive values only.
TEST(RecordPointer, AddressElementNamesTheRecordWithinTheTargetsRange) {
    CallBoundary call;
    struct Case {
        const char *what;
        double element;
        std::uintptr_t address;
    };
    const double nan = std::nan("");
    const double infinity = HUGE_VAL;
#if UINTPTR_MAX == UINT32_MAX
    const Case cases[] = {
        {"1", 1.0, 1u},
        {"0x7fffffff", 2147483647.0, 0x7fffffffu},
        {"0x80000000 signed", -2147483648.0, 0x80000000u},
        {"0x80000000 unsigned", 2147483648.0, 0x80000000u},
        {"0xc0000000 signed", -1073741824.0, 0xc0000000u},
        {"0xffffffff signed", -1.0, 0xffffffffu},
        {"0xffffffff unsigned", 4294967295.0, 0xffffffffu},
        {"2^32", 4294967296.0, 0u},
        {"-2^31 - 1", -2147483649.0, 0u},
        {"0", 0.0, 0u},
        {"-0", -0.0, 0u},
        {"fraction above 2 GiB", 2147483648.5, 0u},
        {"negative fraction", -0.5, 0u},
        {"NaN", nan, 0u},
        {"infinity", infinity, 0u},
        {"minus infinity", -infinity, 0u},
    };
#else
    const Case cases[] = {
        {"1", 1.0, 1u},
        {"0x80000000", 2147483648.0, 0x80000000u},
        {"0xffffffff", 4294967295.0, 0xffffffffu},
        {"2^32", 4294967296.0, std::uintptr_t{1} << 32},
        {"largest double below 2^63", 9223372036854774784.0, std::uintptr_t{0x7ffffffffffffc00}},
        {"2^63", 9223372036854775808.0, 0u},
        {"-1", -1.0, 0u},
        {"-2^31", -2147483648.0, 0u},
        {"0", 0.0, 0u},
        {"-0", -0.0, 0u},
        {"fraction", 4096.5, 0u},
        {"NaN", nan, 0u},
        {"infinity", infinity, 0u},
        {"minus infinity", -infinity, 0u},
    };
#endif
    for (const Case &c : cases) {
        mxArray *vector = mxCreateDoubleMatrix(2, 1, mxREAL);
        mxGetPr(vector)[0] = c.element;
        mxGetPr(vector)[1] = 5200229.0;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HostRecordFromArgument(vector)), c.address) << c.what;
        // Without the marker no value names a record.
        mxGetPr(vector)[1] = 5200228.0;
        EXPECT_EQ(HostRecordFromArgument(vector), nullptr) << c.what << " without the marker";
    }
}

// The host hands its record over in a full array; a sparse one never names
// a record, whatever it stores. [0; 5200229] stores one element only, so
// reading element 1 of its data would run past it.
TEST(RecordPointer, ASparseArrayIsNeverARecordPointerVector) {
    CallBoundary call;
    BlockRecord record{};
    const double address = static_cast<double>(reinterpret_cast<std::uintptr_t>(&record));
    const double markerOnly[] = {0.0, 5200229.0};
    const double both[] = {address, 5200229.0};
    const double twoColumns[] = {address, 5200229.0, 1.0, 1.0};
    const struct {
        const char *what;
        mxArray *vector;
    } cases[] = {
        {"[0; marker]", CreateSparseFromFull(2, 1, markerOnly)},
        {"[address; marker]", CreateSparseFromFull(2, 1, both)},
        {"2-by-2 [address 1; marker 1]", CreateSparseFromFull(2, 2, twoColumns)},
        {"2-by-1 with nothing stored", mxCreateSparse(2, 1, 1, mxREAL)},
    };
    for (const auto &c : cases) EXPECT_EQ(HostRecordFromArgument(c.vector), nullptr) << c.what;
    // The same values in a full array name the record.
    mxArray *full = mxCreateDoubleMatrix(2, 1, mxREAL);
    std::memcpy(mxGetPr(full), both, sizeof both);
    EXPECT_EQ(HostRecordFromArgument(full), &record);
}

// A sparse method-call flag is read as its element in row 0, column 0.
TEST(MethodCall, ASparseFlagIsReadThroughItsStoredElements) {
    CallBoundary call;
    BlockRecord record{};
    HostInfo info{};
    record.root = &record;
    record.hostInfo = &info;
    const double workWidths[] = {111.0};
    const double laterColumn[] = {0.0, 111.0};
    const struct {
        const char *what;
        mxArray *flag;
        const char *expected;
    } cases[] = {
        {"1-by-1 111", CreateSparseFromFull(1, 1, workWidths), "Unexpected call to mdlSetWorkWidths"},
        {"1-by-2 [0 111]", CreateSparseFromFull(1, 2, laterColumn), "Invalid flag encountered in simulink"},
        {"sparse logical", CreateSparseFromFull(1, 1, workWidths, true), "Invalid flag encountered in simulink"},
    };
    for (const auto &c : cases) {
        record.errorStatus = nullptr;
        const mxArray *prhs[4] = {nullptr, nullptr, nullptr, c.flag};
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&record)};
        DispatchMethodCall(-1, plhs, 4, prhs);
        EXPECT_STREQ(record.errorStatus, c.expected) << c.what;
    }
}

TEST(MethodCall, AFlagThatIsMissingOrNoNumberIsInvalid) {
    CallBoundary call;
    BlockRecord record{};
    HostInfo info{};
    record.root = &record;
    record.hostInfo = &info;
    mxArray *sampleTimes = mxCreateDoubleScalar(101.0);
    const struct {
        const char *what;
        int nrhs;
        const mxArray *flag;
    } cases[] = {
        // With three arguments the fourth is not the caller's and is not read.
        {"three arguments", 3, sampleTimes},
        {"char", 4, mxCreateString("e")},
        {"logical", 4, mxCreateLogicalMatrix(1, 1)},
        {"empty", 4, mxCreateDoubleMatrix(0, 0, mxREAL)},
    };
    for (const auto &c : cases) {
        record.errorStatus = nullptr;
        const mxArray *prhs[4] = {nullptr, nullptr, nullptr, c.flag};
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&record)};
        DispatchMethodCall(-1, plhs, c.nrhs, prhs);
        EXPECT_STREQ(record.errorStatus, "Invalid flag encountered in simulink") << c.what;
    }
}

TEST(HostRequests, WithoutHostInformationGiveZero) {
    BlockRecord record{};
    record.root = &record;
    EXPECT_EQ(HostRequestInt(&record, 7), 0);
    EXPECT_EQ(HostRequestReal(&record), 0.0);
}

}  // namespace

// The prompt record and its port-count hooks, on their own: what
// CreateCommandLineRecord builds, and what SetInputPortCount and
// SetOutputPortCount take and refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/block_definition.h"
#include "host/entry.h"
#include "platform/runtime.h"

namespace {
void Nothing(BlockRecord *) {}
}  // namespace

// The entry needs the block its plug-in carries; this test carries none of
// the real blocks, only a name.
extern "C" const BlockDefinition kPluginBlock = {
    "entry_test", KESTOVAR_BLOCK_LABEL("entry_test"), Nothing, Nothing, nullptr, nullptr, nullptr, Nothing};

namespace {

using kestovar::platform::CallBoundary;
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
    for (std::uint64_t k = 1; k <= 4; ++k) {
        CallBoundary call;
        FailAllocation(k, FailureMode::kOnce);
        EXPECT_EQ(CreateCommandLineRecord(5, prhs), nullptr) << "allocation " << k;
        kestovar::platform::ClearAllocationFailure();
    }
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
    // Without memory for the list, the count is refused and nothing changes.
    FailAllocation(1, FailureMode::kOnce);
    EXPECT_EQ(SetInputPortCount(record, 2), 0);
    EXPECT_EQ(record->sizes[kSizeNumInputPorts], 0);
}

}  // namespace

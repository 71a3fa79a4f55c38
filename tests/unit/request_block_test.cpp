// The request block's sample-time method as the host calls it by flag 101,
// on a prompt record whose size query did or did not get its output port
// list (a host without memory for it refuses the count).
#include <gtest/gtest.h>

#include <cstdint>

#include "host/block_definition.h"
#include "host/dispatch.h"
#include "host/entry.h"
#include "platform/runtime.h"

namespace {

using kestovar::platform::CallBoundary;

int32_t RefuseCount(void *, int32_t) { return 0; }

TEST(RequestBlockSampleTimes, MarkTheResolvedOutputOrNothingWithoutAPortList) {
    for (const bool portListHad : {true, false}) {
        SCOPED_TRACE(portListHad ? "with the port list" : "without memory for the port list");
        CallBoundary call;
        mxArray *param = mxCreateDoubleScalar(1.0);
        const mxArray *prhs[5] = {nullptr, nullptr, nullptr, nullptr, param};
        BlockRecord *record = CreateCommandLineRecord(5, prhs);
        ASSERT_NE(record, nullptr);
        // The prompt record holds its port lists itself; a host that has no
        // memory for the list refuses the count.
        if (!portListHad) record->outputPortCountHook = RefuseCount;
        kPluginBlock.mdlInitializeSizes(record);
        ASSERT_EQ(record->outputPorts != nullptr, portListHad);
        EXPECT_EQ(record->sizes[kSizeNumOutputPorts], portListHad ? 1 : 0);
        EXPECT_EQ(record->errorStatus, nullptr);

        // The host resolves the output to 3 elements and gives room for them.
        if (portListHad) record->outputPorts[0].width = 3;
        double sampleTime = 0.0;
        double offsetTime = 0.0;
        std::int32_t marks[3] = {};
        record->sampleTimes = &sampleTime;
        record->offsetTimes = &offsetTime;
        record->callSystemOutputs = marks;

        const mxArray *args[4] = {nullptr, nullptr, nullptr, mxCreateDoubleScalar(101.0)};
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(record)};
        DispatchMethodCall(-1, plhs, 4, args);
        EXPECT_EQ(record->errorStatus, nullptr);
        EXPECT_EQ(sampleTime, -1.0);
        EXPECT_EQ(offsetTime, 1.0);
        const std::int32_t marked = portListHad ? 1 : 0;
        for (std::int32_t mark : marks) EXPECT_EQ(mark, marked);
    }
}

}  // namespace

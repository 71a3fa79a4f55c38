// The flag protocol on a probe block that prints what it is called with: the
// direct targets, the slots the host fills, the shared port-size slots, flag
// reading, and the generic host requests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/model.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

// What the host's own slot methods below were called with.
std::vector<std::string> calls;

// The methods from here to HostOutputs have the signatures of the record's slots and note their
// arguments as text, so a test can tell which slot was called and with what.
void HostBlockMethod(BlockRecord *) { calls.emplace_back("block"); }
void HostPortInt(BlockRecord *, int32_t port, int32_t value) {
    calls.push_back("int " + std::to_string(port) + " " + std::to_string(value));
}
// The times are written with std::to_string and so with six decimals: 0.25 appears as "0.250000"
// in the expected text.
void HostPortTime(BlockRecord *, int32_t port, double time, double offset) {
    calls.push_back("time " + std::to_string(port) + " " + std::to_string(time) + " " + std::to_string(offset));
}
void HostOutputs(BlockRecord *, int32_t tid) { calls.push_back("host outputs " + std::to_string(tid)); }

// One probe block in a fresh model for each test. The members are built in the order they are
// declared, so the model has to stand before the reference to its block, and it owns the block for
// the whole test.
class ProbeBlock : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // The slots are filled by the size query, so it has to run before a test replaces any of
        // them. If it fails, the assertion ends the set-up and the test body is skipped.
        ASSERT_FALSE(block.SizeQuery().error);
        block.PrepareSampleTimes();
        // The arguments that a flag call picks up. They differ from one another, so that "int 2 9"
        // shows the call argument arriving as the port and callInt as the value.
        block.record().sizes[kSizeCallArg] = 2;
        block.hostInfo().callInt = 9;
        block.hostInfo().callSampleTime = 0.25;
        block.hostInfo().callOffsetTime = 0.5;
        block.hostInfo().callDims = &dims;
    }

    sim::MethodOutcome Flag(double flag) { return block.CallFlag(flag, "flag"); }

    sim::Model model{"m"};
    sim::Block &block = model.AddBlock("probe", TestPlugin("kestovar_test_probe"));
    std::int32_t width = 5;
    // Points at the width member above it, so the dimension methods print width=5. Both live as
    // long as the fixture.
    DimensionInfo dims{5, 1, &width, nullptr};
};

TEST_F(ProbeBlock, DirectFlagsReachTheBlocksOwnMethodsWhateverTheSlotsHold) {
    // Every slot that has a direct flag gets a method that writes to the list of calls. If the
    // list is still empty at the end, those flags went past the slots.
    block.record().mdlOutputs = HostOutputs;
    block.record().mdlInitializeSampleTimes = HostBlockMethod;
    block.record().mdlTerminate = HostBlockMethod;
    block.record().mdlZeroCrossings = HostBlockMethod;
    block.record().mdlGetTimeOfNextVarHit = HostBlockMethod;
    // The texts show how the arguments are read. For flag 104 the arguments -2 and 0 arrive
    // unchanged as tid, while 3 arrives as 0. Fractions are cut off, so 133.9 acts as 133 and
    // 100.5 as 100, which is no known flag.
    struct Case {
        double flag;
        std::int32_t callArg;
        const char *printed;
        const char *error;
    } cases[] = {
        {104, -2, "outputs tid=-2\n", ""},
        {104, 0, "outputs tid=0\n", ""},
        {104, 3, "outputs tid=0\n", ""},
        {101, 0, "sample times\n", ""},
        {101.9, 0, "sample times\n", ""},  // truncated to 101
        {107, 0, "terminate int=0 real=0\n", ""},
        {108, 0, "", "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine"},
        {103, 0, "",
         "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine"},
        {100.5, 0, "", "Invalid flag encountered in simulink"},
        {133.9, 0, "", "Unexpected call to mdlSetDefaultPortComplexSignals"},
        {134, 0, "", "Invalid flag encountered in simulink"},
        {std::nan(""), 0, "", "Invalid flag encountered in simulink"},
        {HUGE_VAL, 0, "", "Invalid flag encountered in simulink"},
        {4294967397.0, 0, "", "Invalid flag encountered in simulink"},  // 2^32 + 101: not 101
        {-1e12, 0, "", "Invalid flag encountered in simulink"},
    };
    // With no host call to ask, the terminate method prints 0 for both of its answers, which is
    // the text expected for flag 107.
    block.hostInfo().hostCall = nullptr;
    for (const Case &c : cases) {
        block.record().sizes[kSizeCallArg] = c.callArg;
        const sim::MethodOutcome outcome = Flag(c.flag);
        EXPECT_EQ(outcome.printed, c.printed) << "flag " << c.flag;
        EXPECT_EQ(outcome.error.value_or(""), c.error) << "flag " << c.flag;
    }
    EXPECT_TRUE(calls.empty()) << "no slot method ran";
}

TEST_F(ProbeBlock, SlotFlagsCallTheHostsMethodsWithTheirArguments) {
    BlockRecord &r = block.record();
    r.mdlSetWorkWidths = HostBlockMethod;
    r.mdlCheckParameters = HostBlockMethod;
    r.mdlSetInputPortDataType = HostPortInt;
    r.mdlSetOutputPortDataType = HostPortInt;
    r.mdlSetInputPortComplexSignal = HostPortInt;
    r.mdlSetOutputPortComplexSignal = HostPortInt;
    r.mdlSetInputPortSampleTime = HostPortTime;
    r.mdlSetOutputPortSampleTime = HostPortTime;
    // The frame-data and default-port methods are kept apart from the record, yet their flags 128
    // and 131 to 133 must reach them in the same way.
    block.extraMethods().mdlSetInputPortFrameData = HostPortInt;
    block.extraMethods().mdlSetDefaultPortDimensionInfo = HostBlockMethod;
    block.extraMethods().mdlSetDefaultPortDataTypes = HostBlockMethod;
    block.extraMethods().mdlSetDefaultPortComplexSignals = HostBlockMethod;
    const std::pair<int, const char *> cases[] = {
        {111, "block"},    {112, "block"},    {113, "int 2 9"}, {114, "int 2 9"},
        {120, "int 2 9"},  {121, "int 2 9"},  {122, "time 2 0.250000 0.500000"},
        {123, "time 2 0.250000 0.500000"},    {128, "int 2 9"}, {131, "block"},
        {132, "block"},    {133, "block"}};
    for (const auto &[flag, expected] : cases) {
        // Emptied for each flag, so the comparison demands exactly one call and not merely that
        // the right one is among several.
        calls.clear();
        const sim::MethodOutcome outcome = Flag(flag);
        EXPECT_FALSE(outcome.error) << "flag " << flag << ": " << outcome.error.value_or("");
        EXPECT_EQ(calls, std::vector<std::string>{expected}) << "flag " << flag;
    }
}

TEST_F(ProbeBlock, PortSizeSlotsAnswerAsTheFlagsBitSays) {
    // After the size query bit 0 is set: the slots hold dimension methods.
    EXPECT_EQ(Flag(115).error.value_or(""), "Unexpected call to mdlSetInputPortWidth");
    EXPECT_EQ(Flag(116).error.value_or(""), "Unexpected call to mdlSetOutputPortWidth");
    // The port is the call argument 2 and the width comes through callDims, both put there by the
    // set-up.
    sim::MethodOutcome outcome = Flag(126);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.printed, "input dims port=2 width=5\n");
    outcome = Flag(127);
    EXPECT_EQ(outcome.printed, "output dims port=2 width=5\n");

    // With bit 0 clear and width methods in the slots, the width flags call them.
    BlockRecord &r = block.record();
    // The bit says which kind of method the slot holds, so it has to change together with the
    // slot's content before the next flag is sent. Otherwise a method would be called with the
    // wrong arguments.
    r.sizes[kSizeFlags] &= ~kFlagsDimensionInfoMethods;
    r.inputPortSize.width = HostPortInt;
    r.outputPortSize.width = HostPortInt;
    calls.clear();
    EXPECT_FALSE(Flag(115).error);
    EXPECT_FALSE(Flag(116).error);
    EXPECT_EQ(calls, (std::vector<std::string>{"int 2 9", "int 2 9"}));
    EXPECT_EQ(Flag(126).error.value_or(""), "Unexpected call to mdlSetInputPortDimensionInfo");
    EXPECT_EQ(Flag(127).error.value_or(""), "Unexpected call to mdlSetOutputPortDimensionInfo");

    // Empty slots give their messages whatever the bit says.
    r.inputPortSize.width = nullptr;
    EXPECT_EQ(Flag(115).error.value_or(""), "Unexpected call to mdlSetInputPortWidth");
    // The bit is set again while the slot stays empty. Clearing the width method also leaves flag
    // 126 with nothing to call, as both flags read the same slot.
    r.sizes[kSizeFlags] |= kFlagsDimensionInfoMethods;
    EXPECT_EQ(Flag(126).error.value_or(""), "Unexpected call to mdlSetInputPortDimensionInfo");
}

TEST_F(ProbeBlock, HostRequestsAskTheHostsHostCall) {
    // The probe's terminate method asks the host twice and prints the answers, so 42 and 2.5 in
    // its output show that each answer comes back with its own type.
    block.SetHostCallAnswers(42, 2.5);
    EXPECT_EQ(block.Terminate(sim::Route::kSlots).printed, "terminate int=42 real=2.5\n");
    ASSERT_EQ(block.hostRequests().size(), 2u);
    EXPECT_EQ(block.hostRequests()[0].code, 20);
    EXPECT_EQ(block.hostRequests()[0].argument, 7);
    EXPECT_EQ(block.hostRequests()[1].code, 21);
    EXPECT_EQ(block.hostRequests()[1].argument, 0);
    // Without a host call both requests yield 0 and the method still runs to its end.
    block.hostInfo().hostCall = nullptr;
    EXPECT_EQ(block.Terminate(sim::Route::kSlots).printed, "terminate int=0 real=0\n");
}

// Before any answers are set, the host's hostCall answers both requests with 0.
TEST_F(ProbeBlock, TheHostsHostCallAnswersZerosUntilToldOtherwise) {
    EXPECT_EQ(block.Terminate(sim::Route::kSlots).printed, "terminate int=0 real=0\n");
    EXPECT_EQ(block.hostRequests().size(), 2u);
}

}  // namespace
}  // namespace kestovar::test

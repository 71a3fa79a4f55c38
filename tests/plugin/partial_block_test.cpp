// Block definitions that leave a method out: the size query leaves the
// method's slot empty, a run gives the same through the slots and through the
// flags, and the flags that reach the block's own methods call nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/model.h"
#include "sim/report.h"
#include "sim/run.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

// Which methods a plug-in of tests/plugin/fixtures/partial_block.cpp has.
struct Partial {
    const char *plugin;
    bool sizes = true;
    bool sampleTimes = true;
    bool inputDims = true;
    bool outputDims = true;
    bool outputs = true;
    bool terminate = true;
};

Partial Without(const char *plugin, bool Partial::*left) {
    Partial partial{plugin};
    partial.*left = false;
    return partial;
}

const Partial kPartials[] = {
    Without("kestovar_test_without_sample_times", &Partial::sampleTimes),
    Without("kestovar_test_without_input_dims", &Partial::inputDims),
    Without("kestovar_test_without_output_dims", &Partial::outputDims),
    Without("kestovar_test_without_outputs", &Partial::outputs),
    Without("kestovar_test_without_terminate", &Partial::terminate),
    {"kestovar_test_without_methods", false, false, false, false, false, false},
};

class PartialBlocks : public ::testing::TestWithParam<Partial> {};

INSTANTIATE_TEST_SUITE_P(All, PartialBlocks, ::testing::ValuesIn(kPartials),
                         [](const ::testing::TestParamInfo<Partial> &param) { return std::string(param.param.plugin); });

TEST_P(PartialBlocks, TheSizeQueryLeavesTheSlotOfALeftOutMethodEmpty) {
    const Partial p = GetParam();
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", TestPlugin(p.plugin));
    const sim::MethodOutcome outcome = block.SizeQuery();
    ASSERT_FALSE(outcome.error) << *outcome.error;
    const BlockRecord &r = block.record();
    EXPECT_EQ(r.mdlInitializeSizes != nullptr, p.sizes);
    EXPECT_EQ(r.mdlInitializeSampleTimes != nullptr, p.sampleTimes);
    EXPECT_EQ(r.inputPortSize.dims != nullptr, p.inputDims);
    EXPECT_EQ(r.outputPortSize.dims != nullptr, p.outputDims);
    EXPECT_EQ(r.mdlOutputs != nullptr, p.outputs);
    EXPECT_EQ(r.mdlTerminate != nullptr, p.terminate);
    // The defaults are installed whatever the block has.
    EXPECT_NE(r.mdlGetTimeOfNextVarHit, nullptr);
    EXPECT_NE(r.mdlZeroCrossings, nullptr);
    EXPECT_EQ(r.sizes[kSizeFlags] & kFlagsDimensionInfoMethods, kFlagsDimensionInfoMethods);

    const auto &v = block.sizesVector();
    EXPECT_EQ(v[kSizeVersion], 5200229.0);
    EXPECT_EQ(v[kSizeOptions], 8192.0);
    // Without a size method nothing is declared.
    EXPECT_EQ(v[kSizeNumSampleTimes], p.sizes ? 1.0 : 0.0);
    EXPECT_EQ(v[kSizeNumInputPorts], p.sizes ? 1.0 : 0.0);
    EXPECT_EQ(v[kSizeNumOutputPorts], p.sizes ? 9.0 : 0.0);
}

// What a run gives, call by call: the method, its error and what it printed.
std::vector<std::string> Calls(const sim::ModelRun &run) {
    std::vector<std::string> calls;
    for (const sim::MethodOutcome &m : run.blocks[0].outcomes) {
        calls.push_back(m.method + ": " + m.error.value_or("no error") + "; printed '" + m.printed + "'");
    }
    return calls;
}

TEST_P(PartialBlocks, ARunGivesTheSameThroughTheSlotsAndTheFlags) {
    const Partial p = GetParam();
    auto call = [](const char *method, bool present, const char *printed) {
        return std::string(method) + ": no error; printed '" + (present ? printed : "") + "'";
    };
    // The host calls no port-size method a block lacks, and sizes the port itself.
    std::vector<std::string> expected = {call("mdlInitializeSizes", true, "")};
    if (p.sizes && p.inputDims) expected.push_back(call("mdlSetInputPortDimensionInfo", true, "input dims port=0 width=2\n"));
    if (p.sizes && p.outputDims) expected.push_back(call("mdlSetOutputPortDimensionInfo", true, "output dims port=0 width=3\n"));
    expected.push_back(call("mdlInitializeSampleTimes", p.sampleTimes, "sample times\n"));
    for (int step = 0; step < 2; ++step) expected.push_back(call("mdlOutputs", p.outputs, "outputs tid=0\n"));
    expected.push_back(call("mdlTerminate", p.terminate, "terminate\n"));

    for (const sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
        SCOPED_TRACE(route == sim::Route::kSlots ? "through the slots" : "by flag");
        sim::ModelDescription description;
        description.name = "m";
        description.file = "m.model";
        description.steps = 2;
        description.route = route;
        sim::BlockDescription blockDescription;
        blockDescription.name = "b";
        blockDescription.plugin = p.plugin;
        // A block without a size method declares no port to size.
        if (p.sizes) {
            blockDescription.inputWidths = {{0, 2}};
            blockDescription.outputWidths = {{0, 3}};
        }
        description.blocks.push_back(blockDescription);
        const sim::ModelRun run = sim::RunModel(description, {KESTOVAR_TEST_PLUGIN_DIR}, true);
        EXPECT_EQ(Calls(run), expected);
        EXPECT_EQ(run.ErrorCount(), 0u);

        const sim::Block &block = *run.blocks[0].block;
        if (!p.sizes) {
            EXPECT_EQ(block.outputCount(), 0);
            EXPECT_TRUE(block.sampleTimes().empty());
            continue;
        }
        EXPECT_EQ(block.inputPorts()[0].width, 2);
        EXPECT_EQ(block.outputPorts()[0].width, 3);
        EXPECT_EQ(block.sampleTimes().at(0), p.sampleTimes ? 0.25 : 0.0);
        // The values of port 0 after each step: the block's, or the host's fill.
        ASSERT_EQ(run.blocks[0].values.size(), 2u);
        const std::vector<unsigned char> &buffer = run.blocks[0].values[1].outputs.at(0);
        ASSERT_EQ(buffer.size(), 3 * sizeof(double));
        double values[3];
        std::memcpy(values, buffer.data(), sizeof values);
        if (p.outputs) {
            EXPECT_EQ(values[0], 0.5);
            EXPECT_EQ(values[2], 2.5);
        } else {
            EXPECT_EQ(buffer, std::vector<unsigned char>(buffer.size(), 0xAA));
        }
    }
}

// A port of a type the host knows only by its size shows each element's
// bytes; one whose type has no size shows no signal, in the text and in JSON.
TEST(PartialBlockValues, TypesTheHostKnowsOnlyBySizeShowTheirBytes) {
    sim::ModelDescription description;
    description.name = "m";
    description.file = "m.model";
    sim::BlockDescription blockDescription;
    blockDescription.name = "b";
    blockDescription.plugin = "kestovar_test_without_terminate";
    description.blocks.push_back(blockDescription);
    sim::ModelRun run = sim::RunModel(description, {KESTOVAR_TEST_PLUGIN_DIR}, true);
    ASSERT_EQ(run.ErrorCount(), 0u);
    sim::DataTypeTable &types = run.model->dataTypes();
    const std::int32_t fourBytes = types.Register("four_T");
    ASSERT_TRUE(types.SetSize(fourBytes, 4));
    const std::int32_t unsized = types.Register("unsized_T");
    // The single port holds -1.25f; its type now reads it as bytes.
    BlockRecord &record = run.blocks[0].block->record();
    record.outputPorts[1].dataTypeId = fourBytes;
    record.outputPorts[2].dataTypeId = unsized;
    const std::string text = sim::RunReportText(run, false, true);
    EXPECT_NE(text.find("  step 1, output 1: 0x0000a0bf\n  step 1, output 2: no signal\n"), std::string::npos) << text;
    const auto json = nlohmann::json::parse(sim::RunReportJson(run, false, true));
    EXPECT_EQ(json["blocks"][0]["values"][0]["outputs"][1], nlohmann::json({"0x0000a0bf"}));
    EXPECT_TRUE(json["blocks"][0]["values"][0]["outputs"][2].is_null());
}

// Flags straight after the size query: the block's own methods by flag, and
// the port-size flags, which report a slot the size query left empty.
TEST_P(PartialBlocks, FlagsOfALeftOutMethodCallNothing) {
    const Partial p = GetParam();
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", TestPlugin(p.plugin));
    ASSERT_FALSE(block.SizeQuery().error);
    block.PrepareSampleTimes();
    block.AllocateOutputBuffers();
    std::int32_t width = 4;
    DimensionInfo dims{4, 1, &width, nullptr};
    block.hostInfo().callDims = &dims;
    struct Case {
        double flag;
        std::int32_t callArg;
        bool present;
        const char *printed;
        const char *error;  // when the method is left out
    } cases[] = {
        {101, 0, p.sampleTimes, "sample times\n", ""},
        {104, 0, p.outputs, "outputs tid=0\n", ""},
        {104, -2, p.outputs, "outputs tid=-2\n", ""},
        {107, 0, p.terminate, "terminate\n", ""},
        {126, 0, p.inputDims, "input dims port=0 width=4\n", "Unexpected call to mdlSetInputPortDimensionInfo"},
        {127, 0, p.outputDims, "output dims port=0 width=4\n", "Unexpected call to mdlSetOutputPortDimensionInfo"},
    };
    for (const Case &c : cases) {
        // Without a size method the block has no ports for the dimension methods.
        if (!p.sizes && c.flag >= 126) continue;
        block.record().sizes[kSizeCallArg] = c.callArg;
        const sim::MethodOutcome outcome = block.CallFlag(c.flag, "flag");
        EXPECT_EQ(outcome.printed, c.present ? c.printed : "") << "flag " << c.flag;
        EXPECT_EQ(outcome.error.value_or(""), c.present ? "" : c.error) << "flag " << c.flag;
        EXPECT_FALSE(outcome.endedCall) << "flag " << c.flag;
    }
    // The defaults answer as for any block.
    EXPECT_EQ(block.CallFlag(108, "flag").error.value_or("").rfind("To have nonsampled zero crossings", 0), 0u);
    EXPECT_EQ(block.CallFlag(103, "flag").error.value_or("").rfind("To have a variable sample time", 0), 0u);
}

}  // namespace
}  // namespace kestovar::test

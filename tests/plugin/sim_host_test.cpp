// The simulated host's own services, checks and renderings, as a block meets
// them: the data-type table through its services, the port-count and
// dimension services against the ports the host holds, the width route of
// port sizing, the tool chain's version function, the memory report's
// quoting of an error text, the rendering of record entries, and the arrays a
// prompt query leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/block_record.h"
#include "platform/runtime.h"
#include "sim/data_types.h"
#include "sim/matlab_functions.h"
#include "sim/model.h"
#include "sim/model_file.h"
#include "sim/plugin.h"
#include "sim/report.h"
#include "sim/rtw_writer.h"
#include "sim/run.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

sim::ModelRun RunModelText(const std::string &text) {
    return sim::RunModel(sim::ParseModel(text, "host.model"), {KESTOVAR_TEST_PLUGIN_DIR, KESTOVAR_PLUGIN_DIR});
}

struct BuiltInType {
    std::int32_t id;
    const char *name;
    std::int32_t bytes;
};

const BuiltInType kBuiltIns[] = {{kTypeDouble, "double", 8}, {kTypeSingle, "single", 4}, {kTypeInt8, "int8", 1},
                                 {kTypeUint8, "uint8", 1},   {kTypeInt16, "int16", 2},   {kTypeUint16, "uint16", 2},
                                 {kTypeInt32, "int32", 4},   {kTypeUint32, "uint32", 4}, {kTypeBoolean, "boolean", 1}};

// The sizes a block reads through its record's services: the table's own
// services and the ones a model's block gets.
TEST(HostDataTypes, TheBuiltInTypesHaveTheirSizesThroughTheServices) {
    sim::DataTypeTable table;
    BlockRecord record{};
    table.InstallIn(record);
    sim::Model model("types");
    sim::Block &block = model.AddBlock("b", TestPlugin("kestovar_test_probe"));
    for (const BlockRecord *through : {&record, &block.record()}) {
        for (const BuiltInType &type : kBuiltIns) {
            SCOPED_TRACE(type.name);
            EXPECT_EQ(through->getDataTypeSize(through->dataTypeContext, type.id), type.bytes);
            // Registering a built-in name gives its id back, with its size.
            EXPECT_EQ(through->registerDataType(through->dataTypeContext, type.name), type.id);
            // A built-in size is the host's: it cannot be set.
            EXPECT_EQ(through->setDataTypeSize(through->dataTypeContext, type.id, 16), 0);
            EXPECT_EQ(through->getDataTypeSize(through->dataTypeContext, type.id), type.bytes);
        }
        for (const std::int32_t unknown : {-1, -10, 9, 1000}) {
            EXPECT_EQ(through->getDataTypeSize(through->dataTypeContext, unknown), -1) << unknown;
        }
    }
}

// A registered type takes a size of 1 byte or more; 0 and less are refused
// and leave it unsized, so that a port of it is still refused.
TEST(HostDataTypes, ASizeOfZeroBytesIsRefused) {
    sim::Model model("types");
    sim::Block &block = model.AddBlock("b", TestPlugin("kestovar_test_probe"));
    BlockRecord &record = block.record();
    const std::int32_t gear = record.registerDataType(record.dataTypeContext, "gear");
    ASSERT_EQ(gear, 9);
    for (const std::int32_t bytes : {0, -1, -2147483647 - 1}) {
        EXPECT_EQ(record.setDataTypeSize(record.dataTypeContext, gear, bytes), 0) << bytes;
        EXPECT_EQ(record.getDataTypeSize(record.dataTypeContext, gear), -1) << bytes;
        EXPECT_EQ(model.dataTypes().Size(gear), -1) << bytes;
    }
    // Without a size there is no zero value to set either.
    const unsigned char zero[4] = {1, 2, 3, 4};
    EXPECT_EQ(record.setDataTypeZero(record.dataTypeContext, gear, zero), 0);
    EXPECT_EQ(record.setDataTypeSize(record.dataTypeContext, gear, 1), 1);
    EXPECT_EQ(record.getDataTypeSize(record.dataTypeContext, gear), 1);
    EXPECT_EQ(record.setDataTypeSize(record.dataTypeContext, gear, 0), 0);
    EXPECT_EQ(record.getDataTypeSize(record.dataTypeContext, gear), 1);
}

// A block that registers no input port but writes two in its size words is
// told so, by the count it registered.
TEST(HostPortChecks, ZeroPortsRegisteredAgainstSizeWordsThatDeclareSomeIsTheBlocksError) {
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const sim::ModelRun run =
            RunModelText(std::string("model m\nroute ") + route + "\nblock b kestovar_test_host_probe_zero_ports\n");
        ASSERT_EQ(run.blocks.size(), 1u);
        EXPECT_EQ(run.blocks[0].errors,
                  std::vector<std::string>{
                      "block 'm/b': the size words declare 2 input ports, but the port-count hook registered 0"});
        EXPECT_EQ(run.blocks[0].block->inputCount(), 0);
    }
}

// A block with width methods (bit 0 of the flags word clear) is sized
// through them on both routes, with the widths the model gives.
TEST(HostPortSizes, ABlockWithWidthMethodsIsSizedThroughThemOnBothRoutes) {
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const sim::ModelRun run = RunModelText(std::string("model m\nsteps 1\nroute ") + route +
                                               "\nblock b kestovar_test_host_probe_widths\n"
                                               "  input-width 0 3\n  output-width 0 5\n");
        ASSERT_EQ(run.blocks.size(), 1u);
        const sim::BlockRun &block = run.blocks[0];
        EXPECT_TRUE(block.errors.empty()) << block.errors.front();
        EXPECT_EQ(block.block->record().sizes[kSizeFlags] & kFlagsDimensionInfoMethods, 0);
        std::vector<std::string> sizing;
        for (const sim::MethodOutcome &outcome : block.outcomes) {
            if (outcome.method.find("Port") != std::string::npos) sizing.push_back(outcome.method);
        }
        EXPECT_EQ(sizing, (std::vector<std::string>{"mdlSetInputPortWidth", "mdlSetOutputPortWidth"}));
        ASSERT_EQ(block.block->inputCount(), 1);
        ASSERT_EQ(block.block->outputCount(), 1);
        EXPECT_EQ(block.block->inputPorts()[0].width, 3);
        EXPECT_EQ(block.block->outputPorts()[0].width, 5);
        // The widths reached the method itself: the host kept no dimensions.
        EXPECT_TRUE(block.block->inputDimensions().empty());
        EXPECT_TRUE(block.block->outputDimensions().empty());
        ASSERT_EQ(block.block->outputBuffers().size(), 1u);
        EXPECT_EQ(block.block->outputBuffers()[0].size(), 5u * sizeof(double));
    }
}

// The dimension services refuse a port the block does not have, with 0 and
// with the block's error; the port it has is taken after them.
TEST(HostPortSizes, TheDimensionServicesRefuseAPortTheBlockDoesNotHave) {
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const sim::ModelRun run = RunModelText(std::string("model m\nsteps 1\nroute ") + route +
                                               "\nblock b kestovar_test_host_probe_dims_port\n"
                                               "  input-width 0 2\n  output-width 0 4\n");
        ASSERT_EQ(run.blocks.size(), 1u);
        const sim::BlockRun &block = run.blocks[0];
        EXPECT_EQ(block.errors,
                  (std::vector<std::string>{
                      "block 'm/b': mdlSetInputPortDimensionInfo handed the host's dimension service input port 1, "
                      "which the block does not have (it has 1 input port)",
                      "block 'm/b': mdlSetOutputPortDimensionInfo handed the host's dimension service output port -1, "
                      "which the block does not have (it has 1 output port)"}));
        std::string printed;
        for (const sim::MethodOutcome &outcome : block.outcomes) printed += outcome.printed;
        EXPECT_EQ(printed, "input answers 0 0\noutput answers 0 0\n");
        EXPECT_EQ(block.block->inputPorts()[0].width, 2);
        EXPECT_EQ(block.block->outputPorts()[0].width, 4);
        EXPECT_EQ(block.block->inputDimensions().size(), 1u);
        EXPECT_EQ(block.block->outputDimensions().size(), 1u);
    }
}

// The memory report quotes a call's error on one line: control characters
// as \xNN, line ends and tabs as their escapes.
TEST(HostReports, TheMemoryReportWritesControlCharactersOfAnErrorAsEscapes) {
    const sim::ModelRun run = RunModelText("model m\nsteps 1\nblock b kestovar_test_host_probe_error_text\n");
    const std::string report = sim::RunReportText(run, true);
    EXPECT_NE(report.find("; error \"bell\\x07 escape\\x1b unit\\x1f tab\\t line\\n end\"\n"), std::string::npos)
        << report;
}

// Record entries as the host renders them: complex values interleaved,
// real part then imaginary part, and a typed number of a type the host
// has no size for.
TEST(HostRecordEntries, InterleavedComplexValuesAndUnknownTypesRenderAsTheHostSeesThem) {
    const std::int32_t complexDouble = 0x10000 | kTypeDouble;
    const double pairs[] = {1.5, 2.0, -3.0, -4.25, 0.0, -0.5};
    EXPECT_EQ(sim::RenderRtwValue(6, pairs, complexDouble, 1, 1), "1.5+2i");
    EXPECT_EQ(sim::RenderRtwValue(7, pairs, complexDouble, 3, 1), "[1.5+2i, -3-4.25i, 0-0.5i]");
    // A 2-by-... matrix from column-major pairs: element (r, c) is pair c*rows+r.
    const double matrix[] = {1, 10, 2, 20, 3, 30, 4, 40};
    EXPECT_EQ(sim::RenderRtwValue(8, matrix, complexDouble, 2, 2), "[[1+10i, 3+30i]; [2+20i, 4+40i]]");
    const std::int16_t shorts[] = {7, -8, -9, 10};
    EXPECT_EQ(sim::RenderRtwValue(7, shorts, 0x10000 | kTypeInt16, 2, 1), "[7-8i, -9+10i]");
    // Split complex values (codes 9 and 10) keep their parts apart.
    const double re[] = {1, 2};
    const double im[] = {-1, 3};
    const void *split[] = {re, im};
    EXPECT_EQ(sim::RenderRtwValue(9, split, complexDouble, 2, 1), "[1-1i, 2+3i]");

    const double value = 5.0;
    for (const std::int32_t type : {6, 7, 8, 9, 10}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(sim::RenderRtwValue(type, &value, 9, 1, 1), "<type 9>");
        EXPECT_EQ(sim::RenderRtwValue(type, &value, 0x10000 | 42, 1, 1), "<type 42>");
        EXPECT_EQ(sim::RenderRtwValue(type, &value, 0xFFFF, 1, 1), "<type 65535>");
    }
    // Through the writer service, as a block hands it over.
    sim::RtwRecord record;
    HostInfo info{};
    record.InstallIn(info);
    EXPECT_EQ(info.writeRtwNameValue(info.rtwWriterContext, 7, "Gains", pairs, complexDouble, 2, 1), 1);
    EXPECT_EQ(info.writeRtwNameValue(info.rtwWriterContext, 6, "Odd", &value, 77, 1, 1), 1);
    EXPECT_EQ(record.lines(), (std::vector<std::string>{"Gains [1.5+2i, -3-4.25i]", "Odd <type 77>"}));
}

// Every prompt query, answered, refused or ended, leaves no array live:
// the arguments, the parameters and the answer are all destroyed.
TEST(HostPromptQuery, EveryQueryLeavesNoArrayLive) {
    std::vector<std::shared_ptr<sim::Plugin>> plugins;
    for (const char *name : kDeliverables) plugins.push_back(Deliverable(name));
    for (const char *name : {"kestovar_test_probe", "kestovar_test_param_report", "kestovar_test_faulty_params",
                             "kestovar_test_faulty_port_count", "kestovar_test_answer_sparse",
                             "kestovar_test_answer_short", "kestovar_test_answer_complex", "kestovar_test_answer_single",
                             "kestovar_test_answer_none", "kestovar_test_answer_cell"}) {
        plugins.push_back(TestPlugin(name));
    }
    const std::vector<std::vector<sim::ParameterValue>> paramLists = {
        {},
        {sim::ParseParameter("1")},
        {sim::ParseParameter("[1 2; 3 4]"), sim::ParseParameter("'text'")},
        {sim::ParseParameter("int8([1 2 3])"), sim::ParseParameter("1+2i"), sim::ParseParameter("true")},
    };
    for (const auto &plugin : plugins) {
        for (const auto &params : paramLists) {
            for (const double flag : {0.0, 3.0, -1.0, 0.5}) {
                SCOPED_TRACE(plugin->name() + " with " + std::to_string(params.size()) + " parameters, flag " +
                             std::to_string(flag));
                const std::size_t arrays = platform::LiveArrayCount();
                const std::size_t blocks = platform::LiveBlockCount();
                const sim::QueryResult result = sim::QueryPlugin(*plugin, params, flag);
                EXPECT_EQ(platform::LiveArrayCount(), arrays) << result.error.value_or("answered");
                EXPECT_EQ(platform::LiveBlockCount(), blocks) << result.error.value_or("answered");
            }
        }
    }
}

// kestovar_matlab_version as the host's function answers each call: one
// result or none succeed; more results, no slot for the result, or no memory
// for it are failures the call reports, with no array left behind.
class MatlabVersion : public ::testing::Test {
protected:
    void SetUp() override { sim::RegisterMatlabFunctions(); }
    void TearDown() override {
        platform::ClearAllocationFailure();
        platform::UnregisterFunction("kestovar_matlab_version");
    }
};

TEST_F(MatlabVersion, EachCallIsAnsweredAsTheHostsFunctionWould) {
    const std::optional<std::string> ended = platform::RunInCall([] {
        const std::size_t arrays = platform::LiveArrayCount();
        mxArray *none[1] = {nullptr};
        EXPECT_EQ(mexCallMATLAB(0, none, 0, nullptr, "kestovar_matlab_version"), 0);
        EXPECT_EQ(none[0], nullptr);
        EXPECT_EQ(mexCallMATLAB(0, nullptr, 0, nullptr, "kestovar_matlab_version"), 0);
        EXPECT_EQ(platform::LiveArrayCount(), arrays);

        mxArray *two[2] = {nullptr, nullptr};
        EXPECT_NE(mexCallMATLAB(2, two, 0, nullptr, "kestovar_matlab_version"), 0);
        EXPECT_EQ(two[0], nullptr);
        EXPECT_EQ(two[1], nullptr);
        EXPECT_EQ(platform::LiveArrayCount(), arrays);

        // One result with no slot to put it in.
        EXPECT_NE(mexCallMATLAB(1, nullptr, 0, nullptr, "kestovar_matlab_version"), 0);
        EXPECT_EQ(platform::LiveArrayCount(), arrays);

        mxArray *result[1] = {nullptr};
        platform::FailAllocation(1, platform::FailureMode::kOnce);
        EXPECT_NE(mexCallMATLAB(1, result, 0, nullptr, "kestovar_matlab_version"), 0);
        EXPECT_TRUE(platform::AllocationFailureMet());
        EXPECT_EQ(result[0], nullptr);
        EXPECT_EQ(platform::LiveArrayCount(), arrays);

        // With memory again, the one result is the version.
        ASSERT_EQ(mexCallMATLAB(1, result, 0, nullptr, "kestovar_matlab_version"), 0);
        ASSERT_NE(result[0], nullptr);
        EXPECT_EQ(mxGetScalar(result[0]), sim::ToolchainVersion());
        EXPECT_EQ(platform::LiveArrayCount(), arrays + 1);
    });
    EXPECT_FALSE(ended) << *ended;
}

// The name a plug-in is known by: the file name without its folder and its
// last extension, one letter long too.
TEST(HostPluginNames, AOneLetterFileNameIsThePlugInsName) {
    EXPECT_EQ(sim::PluginNameOf("a.mexa64"), "a");
    EXPECT_EQ(sim::PluginNameOf("/x/y/a.mexa64"), "a");
    EXPECT_EQ(sim::PluginNameOf("a"), "a");
    EXPECT_EQ(sim::PluginNameOf("/x.y/a"), "a");
    EXPECT_EQ(sim::PluginNameOf("ab.c.mexa64"), "ab.c");
    EXPECT_EQ(sim::PluginNameOf("/x/.mexa64"), ".mexa64");
}

}  // namespace
}  // namespace kestovar::test

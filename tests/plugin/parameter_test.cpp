// Dialog parameters written in a model file reach a block as the host would
// hand them: a test-only block prints the class, dimensions, complexity and
// elements of each parameter it is handed, through the host's size query and
// through a call from the prompt. And a model's port widths are checked
// against the ports each block declares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/model_file.h"
#include "sim/run.h"

namespace sim = kestovar::sim;

namespace {

// The literals, and what the block reports it was handed for each.
struct Handed {
    const char *literal;
    const char *report;
};
const Handed kHanded[] = {
    {"1e400", "double 1x1 real real: Inf"},
    {"-1e400", "double 1x1 real real: -Inf"},
    {"5e-324", "double 1x1 real real: 4.9406564584124654e-324"},
    {"2.2e-308", "double 1x1 real real: 2.2000000000000002e-308"},
    {"NaN", "double 1x1 real real: NaN"},
    {"int8(-5)", "int8 1x1 real real: -5"},
    {"uint32([1 2 3])", "uint32 1x3 real real: 1 2 3"},
    {"int64([-1e300 9.3e18])", "int64 1x2 real real: -9223372036854775808 9223372036854775807"},
    {"uint64(2^0)", nullptr},  // not a literal: refused by the reader
    {"single(1.5)", "single 1x1 real real: 1.5"},
    {"true", "logical 1x1 real real: 1"},
    {"false", "logical 1x1 real real: 0"},
    {"logical([1 0 1])", "logical 1x3 real real: 1 0 1"},
    {"1+2i", "double 1x1 complex real: 1 imag: 2"},
    {"[1 2i]", "double 1x2 complex real: 1 0 imag: 0 2"},
    {"int16([])", "int16 0x0 real real:"},
    {"[1 2; 3 4]", "double 2x2 real real: 1 3 2 4"},
    {"'Az'", "char 1x2 real real: 65 122"},
};

std::string Expected() {
    std::string expected;
    int index = 0;
    for (const Handed &h : kHanded) {
        if (h.report == nullptr) continue;
        expected += "param " + std::to_string(index++) + ": " + h.report + "\n";
    }
    return expected;
}

}  // namespace

TEST(Parameters, EachReachesTheBlockAsTheHostWouldHandIt) {
    std::string text = "model m\nblock report kestovar_test_param_report\n";
    std::vector<sim::ParameterValue> values;
    for (const Handed &h : kHanded) {
        if (h.report == nullptr) {
            EXPECT_THROW(sim::ParseParameter(h.literal), sim::ParameterSyntaxError) << h.literal;
            continue;
        }
        text += std::string("  param ") + h.literal + "\n";
        values.push_back(sim::ParseParameter(h.literal));
    }
    for (const sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
        SCOPED_TRACE(route == sim::Route::kSlots ? "through the slots" : "by flag");
        sim::ModelDescription model = sim::ParseModel(text, "m.model");
        model.route = route;
        const sim::ModelRun run = sim::RunModel(model, {KESTOVAR_TEST_PLUGIN_DIR});
        ASSERT_EQ(run.blocks.size(), 1u);
        ASSERT_FALSE(run.blocks[0].outcomes.empty());
        const sim::MethodOutcome &sizeQuery = run.blocks[0].outcomes[0];
        EXPECT_EQ(sizeQuery.method, "mdlInitializeSizes");
        EXPECT_FALSE(sizeQuery.error.has_value()) << *sizeQuery.error;
        EXPECT_EQ(sizeQuery.printed, Expected());
        EXPECT_EQ(run.ErrorCount(), 0u);
    }
    // From the prompt: the same arrays, as right-hand arguments 5 and on.
    const auto plugin = sim::FindPlugin("kestovar_test_param_report", {KESTOVAR_TEST_PLUGIN_DIR});
    const sim::QueryResult prompt = sim::QueryPlugin(*plugin, values);
    EXPECT_FALSE(prompt.error.has_value()) << *prompt.error;
    EXPECT_EQ(prompt.printed, Expected());
}

// A width for a port that the block's size query did not declare is a fault
// of the model file, reported with the setting's line once the size queries
// have run; a width for a port the block has is taken.
TEST(Parameters, APortWidthForAPortTheBlockLacksIsAModelFileError) {
    struct Case {
        const char *name;
        const char *settings;
        const char *message;  // empty: the model runs
    } cases[] = {
        {"input port 5", "  input-width 1 1\n  input-width 5 3\n", "m.model:6: block 'reply' has no input port 5 (it declares 2)"},
        {"output port 0", "  output-width 0 4\n", "m.model:5: block 'reply' has no output port 0 (it declares 0)"},
        {"ports it has", "  input-width 0 1\n  input-width 1 1\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("model m\nblock request kestovar_sfun_ccp_sec_req_cal\n  param 1\n"
                                             "block reply kestovar_sfun_ccp_sec_rep_cal\n") +
                                 c.settings + "  param 1\n";
        const sim::ModelDescription model = sim::ParseModel(text, "m.model");
        if (std::string(c.message).empty()) {
            const sim::ModelRun run = sim::RunModel(model, {KESTOVAR_PLUGIN_DIR});
            EXPECT_EQ(run.ErrorCount(), 0u);
            continue;
        }
        try {
            sim::RunModel(model, {KESTOVAR_PLUGIN_DIR});
            ADD_FAILURE() << "ran";
        } catch (const sim::ModelFileError &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

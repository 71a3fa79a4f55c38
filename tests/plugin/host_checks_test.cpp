// The host's checks between a block's methods: every block of the zoo of
// faulty fixtures (tests/plugin/fixtures/faulty_block.cpp and
// foreign_answer.cpp) is reported with its message on both routes and at the
// prompt, the sample times the host accepts and refuses, and every block the
// project ships or tests with runs clean through the same checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/model.h"
#include "sim/model_file.h"
#include "sim/report.h"
#include "sim/run.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

// Shared tail of the messages for an answer that came back in the wrong shape. NoAnswer leaves it
// out, as nothing came back to describe. Its users wrap their first literal in std::string,
// because two character arrays can't be joined with +.
const char kNotTheSizes[] = ", not a full real double vector of 38 elements";

struct Fault {
    // Also the test's name suffix, so it must be unique in its table and hold letters, digits or
    // underscores. Some tests compare it to pick out special rows, so renaming a row can change
    // what is expected of it.
    const char *name;    // the case
    // A name containing "_answer_" tells the prompt test to expect a refusal instead of a sizes
    // vector.
    const char *plugin;  // a test plug-in
    // Pasted as is below the block line, so each setting needs its two-space indent and its
    // closing newline; empty means no settings.
    const char *lines;   // the block's settings in the model file
    std::string message; // what the host reports, after "block 'zoo/b': "
};

// Each row must break one rule only, since the tests expect a single error and a single host
// check. Limits are hit at the edge where possible: FunctionCallMarkPastPortZero sizes the port to
// 3 elements, 0 to 2, and marks element 3, the first one past the end.
const Fault kFaults[] = {
    {"ParameterMissing", "kestovar_test_faulty_params", "",
     "the block declares 1 dialog parameter, but is given 0"},
    {"ParameterTooMany", "kestovar_test_faulty_params", "  param 1\n  param 2\n",
     "the block declares 1 dialog parameter, but is given 2"},
    {"PortCountWithoutHook", "kestovar_test_faulty_no_hook", "",
     "the size words declare 1 output port, but the block never registered its output ports through the "
     "port-count hook"},
    {"InputPortCountWithoutHook", "kestovar_test_faulty_no_input_hook", "",
     "the size words declare 2 input ports, but the block never registered its input ports through the "
     "port-count hook"},
    {"PortCountOtherThanRegistered", "kestovar_test_faulty_port_count", "",
     "the size words declare 2 input ports, but the port-count hook registered 1"},
    {"WidthBelowMinusOne", "kestovar_test_faulty_width", "",
     "output port 0 has width -5; a port's width is -1 (sized later) or more"},
    {"UnknownDataType", "kestovar_test_faulty_type", "",
     "input port 0 has data type id 42, which is neither a built-in type (0 to 8), nor -1 (inherited), nor a "
     "type registered in this model"},
    {"WidthNeverResolved", "kestovar_test_faulty_unresolved", "",
     "input port 0 still has width -1 after the port-size methods: its width was never resolved"},
    {"SampleTimeRefused", "kestovar_test_faulty_sample_time", "",
     "sample time 0 is -7 with offset 0, which is no sample time the host accepts (inherited -1 or continuous 0 "
     "with offset 0 or 1, variable -2 with offset 0, or a finite period above 0 with an offset from 0 up to the "
     "period)"},
    {"FunctionCallMarkPastPortZero", "kestovar_test_faulty_call_mark", "  output-width 0 3\n",
     "function-call output element 3 is marked, but output port 0 has 3 elements"},
    {"SparseAnswer", "kestovar_test_answer_sparse", "",
     std::string("the size query returned a 38-by-1 sparse double array") + kNotTheSizes},
    {"ShortAnswer", "kestovar_test_answer_short", "",
     std::string("the size query returned a 37-by-1 double array") + kNotTheSizes},
    {"ComplexAnswer", "kestovar_test_answer_complex", "",
     std::string("the size query returned a 38-by-1 complex double array") + kNotTheSizes},
    {"SingleAnswer", "kestovar_test_answer_single", "",
     std::string("the size query returned a 38-by-1 single array") + kNotTheSizes},
    {"NoAnswer", "kestovar_test_answer_none", "", "the size query returned no sizes vector"},
    {"CellAnswer", "kestovar_test_answer_cell", "",
     std::string("the size query returned a 38-by-1 cell array") + kNotTheSizes},
};

// Rules broken in a host service, or in a method after the host checked
// what the one before it left: the message names the method.
const Fault kLaterFaults[] = {
    {"SampleTimeCountRefused", "kestovar_test_faulty_sample_count", "",
     "the block declares -5 sample times; the count is a positive integer, 0 (inherited) or -1 (port-based), at most "
     "65536"},
    {"TypeNameTooLong", "kestovar_test_faulty_type_long", "",
     "mdlInitializeSizes registered a data type named '" + std::string(40, 'n') +
         "...', which is no identifier of at most 31 characters"},
    {"TypeNameNoIdentifier", "kestovar_test_faulty_type_name", "",
     "mdlInitializeSizes registered a data type named 'my type', which is no identifier of at most 31 characters"},
    {"TypeWithoutSize", "kestovar_test_faulty_type_unsized", "",
     "input port 0 has data type 'gear' (id 9), whose size was never set; a registered type gets its size in "
     "mdlInitializeSizes, before a port uses it"},
    {"PortCountTooLarge", "kestovar_test_faulty_huge_ports", "",
     "mdlInitializeSizes registered 2147483647 output ports; the host makes room for at most 65536"},
    {"WidthTooLarge", "kestovar_test_faulty_huge_width", "",
     "output port 0 has width 2147483647 of double, 17179869176 bytes, more than the host makes room for in one "
     "signal (268435456)"},
    {"DimensionsNotTheWidth", "kestovar_test_faulty_dims_product", "  output-width 0 7\n",
     "mdlSetOutputPortDimensionInfo handed output port 0 the dimensions 2x3 (6 elements) for a width of 7; the width "
     "is the number of elements the dimensions hold"},
    {"DimensionsTooMany", "kestovar_test_faulty_dims_many", "  output-width 0 6\n",
     "mdlSetOutputPortDimensionInfo handed output port 0 64 dimensions; a signal of more than 2 needs the block to "
     "allow it, which it cannot here"},
    {"WidthSetNegative", "kestovar_test_faulty_width_negative", "",
     "output port 0 has width -7 after the port-size methods; a resolved width is 0 or more"},
    {"FunctionCallMarkTwo", "kestovar_test_faulty_mark_two", "",
     "function-call output element 0 is marked 2; a mark is 0 or 1"},
    {"WidthChangedAfterCompile", "kestovar_test_faulty_width_changed", "",
     "mdlOutputs changed output port 0's width from 1 to 1000 after the model was compiled"},
    {"PortCountWordsRewritten", "kestovar_test_faulty_count_changed", "",
     "mdlOutputs changed the size words' input port count from 1 to 7"},
    {"HostInformationCopied", "kestovar_test_faulty_host_info", "",
     "mdlOutputs pointed its record's host information elsewhere; it is the host's"},
    {"ServiceWithRootRecord", "kestovar_test_faulty_root_record", "",
     "mdlOutputs called the host's hostCall service with a record that is not its own"},
    {"ErrorStatusOnStack", "kestovar_test_faulty_status_stack", "",
     "mdlOutputs set an error status on the stack of a method that has returned; the message must stay valid after "
     "the method returns"},
    {"ErrorStatusNoText", "kestovar_test_faulty_status_bytes", "",
     "mdlOutputs set an error status that is no text (byte 0x01 at 0)"},
};

// Takes both plug-in directories, so one model can mix test fixtures with the blocks the project
// ships.
sim::ModelRun RunModelText(const std::string &text) {
    const sim::ModelDescription model = sim::ParseModel(text, "zoo.model");
    return sim::RunModel(model, {KESTOVAR_TEST_PLUGIN_DIR, KESTOVAR_PLUGIN_DIR});
}

// The model's name and the block's name give the path 'zoo/b' that every expected message starts
// with. Two steps let a fault that was reported again on the second step show up as a second
// error, and on-error continue lets the tests look at what happens after the first one. The
// fault's lines come last because they belong to the block line just above them.
std::string ZooModel(const Fault &fault, const char *route) {
    return std::string("model zoo\nsteps 2\nroute ") + route + "\non-error continue\n\nblock b " + fault.plugin + "\n" +
           fault.lines;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Fault's namespace.
// Without it a failure would print the struct's raw bytes instead of the case's name.
void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }

// Holds no state; it ties the kFaults rows to tests. Each TEST_P on it runs for every row, so a
// new row has to satisfy all three: the message on both routes, the calls after a refusal, and the
// prompt's answer.
class Zoo : public ::testing::TestWithParam<Fault> {};

// Names each test after its row, as in
// All/Zoo.TheHostReportsTheBrokenRuleOnBothRoutes/ShortAnswer, where the default would be a bare
// index.
INSTANTIATE_TEST_SUITE_P(All, Zoo, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault> &param) { return std::string(param.param.name); });

// Runs the fault's model on `route` and expects its one error, in the run
// and in the text report.
sim::ModelRun RunWithOneError(const Fault &fault, const char *route) {
    sim::ModelRun run = RunModelText(ZooModel(fault, route));
    // An ASSERT can't be used in a function that returns a value, so a wrong block count doesn't
    // stop here and the indexing below needs its own guard.
    EXPECT_EQ(run.blocks.size(), 1u);
    EXPECT_EQ(run.ErrorCount(), 1u);
    if (!run.blocks.empty()) {
        // Compares the whole list, so an extra error fails the test just as a wrong text does.
        EXPECT_EQ(run.blocks[0].errors, std::vector<std::string>{"block 'zoo/b': " + fault.message});
    }
    const std::string report = sim::RunReportText(run);
    // The newline after the message pins its end: a report that added words to it would not match.
    EXPECT_NE(report.find("block 'zoo/b': " + fault.message + "\n"), std::string::npos) << report;
    // The newlines on both sides make this a whole line, so a count such as "11 errors" can't pass
    // for it.
    EXPECT_NE(report.find("\n1 error\n"), std::string::npos) << report;
    return run;
}

TEST_P(Zoo, TheHostReportsTheBrokenRuleOnBothRoutes) {
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        RunWithOneError(GetParam(), route);
    }
}

// A fixture of its own, so that the kLaterFaults rows get only the test below. Zoo's other tests
// assume rules about the size query and the prompt that these rows, many of them broken as late as
// mdlOutputs, are not written for.
class LaterRule : public ::testing::TestWithParam<Fault> {};

INSTANTIATE_TEST_SUITE_P(All, LaterRule, ::testing::ValuesIn(kLaterFaults),
                         [](const ::testing::TestParamInfo<Fault> &param) { return std::string(param.param.name); });

// The host puts back what the block changed: the report shows the port as
// it was compiled, and the second step is no error.
TEST_P(LaterRule, TheHostReportsTheBrokenRuleOnceOnBothRoutesAndKeepsItsOwnData) {
    const Fault &fault = GetParam();
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const sim::ModelRun run = RunWithOneError(fault, route);
        ASSERT_EQ(run.blocks.size(), 1u);
        const sim::Block &block = *run.blocks[0].block;
        // This row's block writes 1000 over its width during mdlOutputs; 1 is the width it was
        // compiled with, the same "from 1 to 1000" that its message gives.
        if (!block.outputPorts().empty() && std::string(fault.name) == "WidthChangedAfterCompile") {
            EXPECT_EQ(block.outputPorts()[0].width, 1);
        }
        // PortCountWordsRewritten writes 7 over a count of 1, so this holds only if the size word
        // agrees with the host's count again after the run.
        EXPECT_EQ(block.record().sizes[kSizeNumInputPorts], block.inputCount());
        // HostInformationCopied points this elsewhere. The cast is there to reach the accessor
        // from a const block; only the address is taken and nothing is written.
        EXPECT_EQ(block.record().hostInfo, &const_cast<sim::Block &>(block).hostInfo());
    }
}

// A block whose size query the host refuses takes no further part: no method
// of it is called after the size query.
TEST_P(Zoo, ABlockRefusedAfterItsSizeQueryGetsNoFurtherCall) {
    const Fault &fault = GetParam();
    const sim::ModelRun run = RunModelText(ZooModel(fault, "slots"));
    const sim::BlockRun &block = run.blocks[0];
    // The methods after which a host check reported something, in call order; a check's outcome
    // carries the name of the method it followed.
    std::vector<std::string> checks;
    for (const sim::MethodOutcome &outcome : block.outcomes) {
        if (outcome.kind == sim::CallKind::kHostCheck) checks.push_back(outcome.method);
    }
    ASSERT_EQ(checks.size(), 1u);
    const bool afterSizes = checks[0] == "mdlInitializeSizes";
    // Three rows pass the check after the size query and fail a later one. The comparison works
    // both ways: these three must not be caught early, and all other rows must be. The std::string
    // makes it compare text, not pointers.
    EXPECT_EQ(afterSizes, fault.name != std::string("WidthNeverResolved") && fault.name != std::string("SampleTimeRefused") &&
                              fault.name != std::string("FunctionCallMarkPastPortZero"));
    if (afterSizes) {
        // The size query itself and the host check that refused it. ShortAnswer, for example, ends
        // here and is never terminated, while FunctionCallMarkPastPortZero goes on to its
        // terminate.
        EXPECT_EQ(block.outcomes.size(), 2u);
    }
    // Later checks leave the block in the run, to its terminate.
    EXPECT_EQ(block.terminated, !afterSizes);
}

// At the prompt only the answer is the host's to read: the plug-ins built
// without our entry are refused with what came back, and the others answer.
TEST_P(Zoo, APromptQueryReadsOnlyASizesVector) {
    const Fault &fault = GetParam();
    // No parameters are passed, and the row's settings are not used. Even the block that declares
    // one parameter must answer, since the parameter count is checked in a model run and not here.
    const sim::QueryResult result = sim::QueryPlugin(*TestPlugin(fault.plugin), {});
    if (std::string(fault.plugin).find("_answer_") == std::string::npos) {
        // The streamed part is evaluated only when the expectation fails, which is when the error
        // exists, so the dereference is never reached on an empty optional.
        EXPECT_FALSE(result.error) << *result.error;
        EXPECT_EQ(result.sizes.size(), 38u);
        return;
    }
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.sizes.empty());
    // With nothing returned, the prompt gives its own text where a run says "the size query
    // returned no sizes vector". The other refusals read the same in both places, except that here
    // no block path stands in front.
    if (std::string(fault.name) == "NoAnswer") {
        EXPECT_EQ(*result.error, "One or more output arguments not assigned during call");
    } else {
        EXPECT_EQ(*result.error, fault.message);
    }
}

// At the prompt a block's size-method error is a warning, and the sizes
// come back all the same; with the host's record the host reports the
// error itself and nothing is warned.
TEST(PromptError, TheSizeMethodsErrorIsWarnedAtThePromptOnly) {
    for (const char *plugin : kSecurityBlocks) {
        SCOPED_TRACE(plugin);
        // One too few and one too many: the blocks declare a single parameter, as the sizes below
        // confirm.
        for (std::size_t count : {0u, 2u}) {
            const sim::QueryResult refused =
                sim::QueryPlugin(*Deliverable(plugin), std::vector<sim::ParameterValue>(count, sim::ParseParameter("1")));
            // The block's own complaint is kept in blockError; error is for a query that failed,
            // and this one still returns its sizes.
            EXPECT_FALSE(refused.error);
            EXPECT_EQ(refused.blockError.value_or(""), "Incorrect parameter count\n");
            EXPECT_EQ(refused.warnings, std::vector<std::string>{"Incorrect parameter count\n"});
            // The block's text already ends in a newline and the warning adds another, hence two.
            EXPECT_EQ(refused.printed, "Warning: Incorrect parameter count\n\n");
            ASSERT_EQ(refused.sizes.size(), 38u);
            EXPECT_EQ(refused.sizes[kSizeNumParams], 1.0);
            EXPECT_EQ(refused.sizes[kSizeVersion], 5200229.0);
        }
        const sim::QueryResult taken = sim::QueryPlugin(*Deliverable(plugin), {sim::ParseParameter("1")});
        EXPECT_FALSE(taken.error);
        EXPECT_FALSE(taken.blockError);
        EXPECT_TRUE(taken.warnings.empty());
        EXPECT_EQ(taken.printed, "");

        // The block gets no parameter here, so it raises the same error inside a run. The text is
        // the block's own, newline included, behind the path 'm/b', and the empty printed output
        // shows that no warning was made of it.
        const sim::ModelRun run = RunModelText(std::string("model m\nblock b ") + plugin + "\n");
        EXPECT_EQ(run.blocks[0].errors, std::vector<std::string>{"block 'm/b': Incorrect parameter count\n"});
        EXPECT_EQ(run.blocks[0].outcomes[0].printed, "");
    }
}

struct SampleTime {
    double period;
    double offset;
    // Matters for the inherited period -1, which is accepted only when it is the block's single
    // sample time.
    int count;   // the block's number of sample times
    bool accepted;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SampleTimes, TheHostAcceptsTheDocumentedFormsOnly) {
    // Accepted and refused rows are close neighbours that mark each limit. With period 0.5, offset
    // 0.25 passes and 0.5 does not, so the offset must stay below the period. {-1, 0} passes for
    // one sample time and fails for two, while {0, 1} passes with three. The NaN rows matter
    // because every ordered comparison with NaN is false, so a check that only looks for values
    // out of range would let them through.
    const SampleTime cases[] = {
        {-1.0, 0.0, 1, true},   {-1.0, 1.0, 1, true},   {0.0, 0.0, 1, true},    {0.0, 1.0, 3, true},
        {-2.0, 0.0, 1, true},   {0.5, 0.0, 2, true},    {0.5, 0.25, 1, true},   {1e-9, 0.0, 1, true},
        {-1.0, 0.0, 2, false},  {-1.0, 1.0, 2, false},  {-1.0, 0.5, 1, false},  {0.0, 0.5, 1, false},
        {-2.0, 1.0, 1, false},  {-7.0, 0.0, 1, false},  {0.5, 0.5, 1, false},   {0.5, -0.1, 1, false},
        {0.5, kNaN, 1, false},  {0.5, kInf, 1, false},  {kInf, 0.0, 1, false},  {kNaN, 0.0, 1, false},
        {-kInf, 0.0, 1, false}, {-0.5, 0.0, 1, false},
    };
    for (const SampleTime &c : cases) {
        // An empty result means accepted; otherwise it holds the message.
        const std::optional<std::string> problem = sim::SampleTimeProblem(0, c.period, c.offset, c.count);
        EXPECT_EQ(!problem.has_value(), c.accepted)
            << "[" << c.period << ", " << c.offset << "] of " << c.count << ": " << problem.value_or("accepted");
    }
    // Period and offset are fine by themselves here and only the count of 2 is wrong, so the
    // brackets give that reason instead of the list of accepted forms. The index 1 passed in is
    // the one the message names.
    EXPECT_EQ(sim::SampleTimeProblem(1, -1.0, 0.0, 2).value_or(""),
              "sample time 1 is -1 with offset 0, which is no sample time the host accepts (an inherited sample time "
              "must be the block's only one)");
}

// The blocks the project ships and tests with meet every check, on both
// routes: a check that one of them failed would be a wrong check.
TEST(SoundBlocks, RunWithoutAnErrorOnBothRoutes) {
    // Built once and run on both routes, so any difference between the routes comes from the route
    // alone.
    std::string blocks;
    for (const char *plugin : kDeliverables) {
        const bool request = IsRequestBlock(plugin);
        // The plug-in's name doubles as the block's name, so a failure's path says which one it
        // was. Only request blocks get an output width: setting one for a port that a block
        // doesn't declare is a model file error, and the run would throw instead of reporting.
        blocks += std::string("block ") + plugin + " " + plugin + "\n  param 1\n" + (request ? "  output-width 0 3\n" : "");
    }
    for (const char *plugin : {"kestovar_test_without_sample_times", "kestovar_test_without_input_dims",
                               "kestovar_test_without_output_dims", "kestovar_test_without_outputs",
                               "kestovar_test_without_terminate", "kestovar_test_without_methods"}) {
        // A block without a size method declares no port to size.
        const bool declaresPorts = std::string(plugin) != "kestovar_test_without_methods";
        blocks += std::string("block ") + plugin + " " + plugin + "\n" + (declaresPorts ? "  output-width 0 2\n" : "");
    }
    blocks += "block defs_a kestovar_test_definitions_a\n  param 'vardec:x data_ref:y'\n"
              "block defs_b kestovar_test_definitions_b\n  param '-vardec:x -data_ref:y'\n"
              "block probe kestovar_test_probe\n"
              "block registry kestovar_registry_probe_a\n  param 'dump'\n";
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const sim::ModelRun run = RunModelText(std::string("model sound\nsteps 1\nroute ") + route + "\n\n" + blocks);
        for (const sim::BlockRun &block : run.blocks) {
            // front() is evaluated only when the list is not empty, because the streamed text is
            // built only on failure.
            EXPECT_TRUE(block.errors.empty()) << block.block->path() << ": " << block.errors.front();
            EXPECT_TRUE(block.terminated) << block.block->path();
        }
    }
    for (const char *model : {"/examples/ccp_security.model", "/examples/registry_definitions.model"}) {
        sim::ModelDescription description = sim::ReadModelFile(std::string(KESTOVAR_SOURCE_DIR) + model);
        // Overrides the route read from the file, so each example runs both ways whichever one it
        // names.
        for (sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
            description.route = route;
            const sim::ModelRun run = sim::RunModel(description, {KESTOVAR_PLUGIN_DIR, KESTOVAR_TEST_PLUGIN_DIR});
            EXPECT_EQ(run.ErrorCount(), 0u) << model << "\n" << sim::RunReportText(run);
        }
    }
}

}  // namespace
}  // namespace kestovar::test

// kestovar-host as a user runs it: the sample model, a model with a failing
// block, malformed model files, missing plug-ins, prompt queries, JSON, the
// memory report, and the exit status of each.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/block_record.h"
#include "host/entry.h"
#include "sim/plugin.h"
#include "support/data_ref.h"
#include "support/registry.h"

namespace {

// What one run of a command left behind. The status keeps its initial -1 only until the run is
// over, and it is -1 again when the process did not exit normally, so a test that expects 0, 1 or
// 2 cannot pass by accident on a process that was killed.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Writes a model file for one test and gives its path. The process id in the name keeps tests that
// run in parallel apart; within one process a second call with the same name overwrites the first
// file, so tests that need two models at once must give them different names.
std::string TempFile(const std::string &name, const std::string &text) {
    const std::string file = std::string(::testing::TempDir()) + std::to_string(::getpid()) + "_" + name;
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the path is handed to a host process that will read it.
    std::ofstream(file) << text;
    return file;
}

// Gives the whole file, line breaks included. A file that cannot be opened gives the empty text,
// so a missing reference file shows up as a mismatch against the host's output, not as an error of
// its own.
std::string ReadFile(const std::string &file) {
    std::ifstream in(file);
    // The stream-buffer iterator reads raw characters, where formatted extraction would skip white
    // space; the empty braces are the end-of-stream iterator.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the host through the shell and collects its exit status and both streams. Because a shell
// splits the text, arguments with blanks, brackets or semicolons must be quoted by the caller.
// Standard output comes through the pipe; standard error goes to a file, since popen gives only
// one stream.
Result Host(const std::string &args) {
    // Tests run in parallel processes: each call gets its own file.
    static int calls = 0;
    // The process id separates parallel test processes and the counter separates calls within one:
    // the second call of process 4711 writes cli_stderr_4711_2.txt.
    const std::string err = std::string(::testing::TempDir()) + "cli_stderr_" + std::to_string(::getpid()) + "_" +
                            std::to_string(++calls) + ".txt";
    const std::string command = std::string(KESTOVAR_HOST_EXE) + " " + args + " 2>" + err;
    Result result;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads until the end of the stream before pclose is called. A host that prints more than the
    // pipe holds would otherwise wait for a reader while the test waits for the host.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    const int status = pclose(pipe);
    // If a signal ends the command itself, this gives -1; if the shell stayed in between and
    // reports the signal, it gives 128 plus the signal's number. Neither equals the 0, 1 or 2 that
    // the tests expect of the host.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(err);
    std::remove(err.c_str());
    return result;
}

// The trailing blank lets a test append the next argument directly. The option may be repeated, so
// some tests join this text with the folder of the test plug-ins.
const std::string kPlugins = std::string("--plugin-dir ") + KESTOVAR_PLUGIN_DIR + " ";

// Runs one model three ways. The text of the slots route is checked in detail, the flags route is
// then compared with it, and the JSON form is read back field by field.
TEST(Cli, RunsTheSampleModelThroughSlotsAndFlagsAlike) {
    const Result slots = Host("run " + kPlugins + KESTOVAR_SOURCE_DIR "/examples/ccp_security.model");
    ASSERT_EQ(slots.status, 0) << slots.err;
    EXPECT_NE(slots.out.find("block 'ccp_security/seed_request_cal' (kestovar_sfun_ccp_sec_req_cal)"), std::string::npos);
    // The three lines are searched as one text, so their order and the absence of anything between
    // them are checked too, not just that each occurs somewhere.
    EXPECT_NE(slots.out.find("  output 0: width 4, type 0 (double), attributes 0x000000c1\n"
                             "  sample time 0: -1, offset 1\n"
                             "  function-call outputs: 4 of 4 elements (0 1 2 3)\n"),
              std::string::npos)
        << slots.out;
    EXPECT_NE(slots.out.find("  input 1: width 1, type 7 (uint32), direct feedthrough 1, attributes 0x00000063\n"),
              std::string::npos);
    EXPECT_NE(slots.out.find("function-call outputs: 2 of 2 elements (0 1)"), std::string::npos);
    EXPECT_NE(slots.out.find("\n0 errors\n"), std::string::npos);

    const Result flags = Host("run --route flags " + kPlugins + KESTOVAR_SOURCE_DIR "/examples/ccp_security.model");
    ASSERT_EQ(flags.status, 0) << flags.err;
    // The heading line names the route and so differs between the two runs. Both texts are
    // compared from their first line break on, where everything has to be equal.
    EXPECT_EQ(flags.out.substr(flags.out.find('\n')), slots.out.substr(slots.out.find('\n')));

    const Result json = Host("run --json " + kPlugins + KESTOVAR_SOURCE_DIR "/examples/ccp_security.model");
    ASSERT_EQ(json.status, 0);
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["errorCount"], 0);
    // The four blocks, the four constants that feed the reply blocks and
    // the terminator that ends the calibration request's calls.
    ASSERT_EQ(report["blocks"].size(), 9u);
    // One line from each of the four constants to a reply block and one into the terminator make
    // five. The remaining request block's output has no line, which is why it is listed as
    // unconnected below.
    EXPECT_EQ(report["lines"].size(), 5u);
    // json::array fixes the outer level as a list. The inner braces hold pairs that each begin
    // with a string, which the library turns into an object, so this is a list of one object with
    // a block and a port.
    EXPECT_EQ(report["unconnected"]["outputs"],
              nlohmann::json::array({{{"block", "ccp_security/seed_request_daq"}, {"port", 0}}}));
    EXPECT_EQ(report["unconnected"]["inputs"], nlohmann::json::array());
    EXPECT_EQ(report["blocks"][0]["functionCallOutputs"], nlohmann::json({0, 1, 2, 3}));
    // The same word that the text form of a query prints in hexadecimal: 572535072 is 0x22203120.
    EXPECT_EQ(report["blocks"][0]["sizes"][23], 572535072);
    EXPECT_EQ(report["blocks"][1]["inputs"][1]["dataTypeId"], 7);
    EXPECT_EQ(report["blocks"][3]["path"], "ccp_security/key_reply_daq");
}

// The good block stands before the failing one and the failing one has no param line. The error
// must appear in three places: under its block in the report, in the final count, and on standard
// error with the program's name in front.
TEST(Cli, ABlockWithoutItsParameterIsReportedAndFailsTheRun) {
    const std::string model = TempFile("no_param.model",
                                       "model m\n"
                                       "block good kestovar_sfun_ccp_sec_rep_cal\n"
                                       "  param 1\n"
                                       "block bad kestovar_sfun_ccp_sec_req_cal\n");
    const Result result = Host("run " + kPlugins + model);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("  error in mdlInitializeSizes: block 'm/bad': Incorrect parameter count\n"), std::string::npos)
        << result.out;
    // The leading line break anchors the count at the start of its line, so a count such as 11
    // could not match. The singular form for one error is pinned here, the plural for none
    // elsewhere.
    EXPECT_NE(result.out.find("\n1 error\n"), std::string::npos);
    EXPECT_NE(result.err.find("kestovar-host: block 'm/bad': Incorrect parameter count\n"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("block 'm/good'"), std::string::npos) << "the other block still ran";
}

// The failing block comes first and a block that would succeed comes second, so any trace of a
// call to the second would show that the run went on. The JSON must still be complete and parse
// after the early end.
TEST(Cli, OnErrorStopEndsTheRunAtTheFirstError) {
    const std::string model = TempFile("stop.model",
                                       "model stop\n"
                                       "on-error stop\n"
                                       "block bad kestovar_sfun_ccp_sec_req_cal\n"
                                       "block later kestovar_sfun_ccp_sec_rep_cal\n"
                                       "  param 1\n");
    const Result result = Host("run --json " + kPlugins + model);
    EXPECT_EQ(result.status, 1);
    const auto report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["stopped"], true);
    EXPECT_EQ(report["blocks"][0]["errors"], nlohmann::json({"block 'stop/bad': Incorrect parameter count\n"}));
    // The later block was never called: it has no sizes and no methods.
    EXPECT_TRUE(report["blocks"][1]["sizes"].is_null());
    EXPECT_TRUE(report["blocks"][1]["methods"].empty());
}

TEST(Cli, BadModelFilesAndPluginsAreReportedWithFileAndLine) {
    // Where a message gives a column, it counts from 1 over the whole line, indentation included:
    // in "  param [1 2; 3]" the bracket is at column 9 and the lone 3 of the short row at column
    // 15, hence "2:15:".
    struct Case {
        const char *name;
        std::string text;
        std::string message;  // after "<file>:"
    } cases[] = {
        {"keyword.model", "model m\nblock b kestovar_sfun_ccp_sec_req_cal\nspeed 3\n", "3: unknown keyword 'speed'"},
        {"orphan.model", "  param 1\n", "1: 'param' is indented but belongs to no block"},
        {"param.model", "block b kestovar_sfun_ccp_sec_req_cal\n  param [1 2; 3]\n",
         "2:15: expected 2 elements in this row, as in the first row of the matrix; found 1"},
        {"missing.model", "model m\nblock b no_such_plugin\n", "2: cannot find plug-in 'no_such_plugin' (searched: "},
        {"noentry.model", std::string("block b ") + KESTOVAR_RUNTIME_LIB + "\n",
         std::string("1: cannot load plug-in '") + KESTOVAR_RUNTIME_LIB + "': it has no mexFunction entry"},
        {"notafile.model", "block b ./not-a-plugin.so\n", "1: cannot load plug-in '"},
        {"empty.model", "# nothing\n", "1: the model has no blocks"},
    };
    for (const Case &c : cases) {
        // Each case has a file name of its own, which also appears at the start of the expected
        // message, so a message about another case's file would not match.
        const std::string model = TempFile(c.name, c.text);
        const Result result = Host("run " + kPlugins + model);
        EXPECT_EQ(result.status, 1) << c.name;
        // Searching backwards from position 0 can match only at position 0, so this tests how the
        // text begins. What follows is left open, such as the list of searched folders or the
        // system's reason for a failed load. The same idiom is used throughout these tests.
        EXPECT_EQ(result.err.rfind(model + ":" + c.message, 0), 0u) << c.name << ": " << result.err;
        // A model that cannot be read or whose plug-in cannot be loaded is refused before any
        // report is started, so standard output stays empty.
        EXPECT_EQ(result.out, "") << c.name << ": nothing ran";
    }
}

// Covers the query command's forms: with a parameter, without one, as JSON, with a flag the
// plug-in refuses, and with a parameter that begins with a minus sign.
TEST(Cli, QueriesAPlugInAsThePromptWould) {
    const Result ok = Host("query " + kPlugins + "kestovar_sfun_ccp_sec_req_daq 1");
    ASSERT_EQ(ok.status, 0) << ok.err;
    // The words are printed ten to a row, so a word's index is ten times its row plus its column:
    // the hexadecimal word is in row 2, column 3 and is therefore index 23, the one the JSON check
    // below reads.
    EXPECT_EQ(ok.out,
              "kestovar_sfun_ccp_sec_req_daq: 38 size words\n"
              "  0 0 1 0 0 0 1 1 0 0\n"
              "  0 0 0 0 0 0 0 0 0 5200229\n"
              "  0 0 0 0x22203120 0 0 0 0 0 0\n"
              "  0 2 0 0 0 0 0 0\n");
    // The option word in hexadecimal, as the run writes it; JSON keeps the number.
    const Result bare = Host("query " + kPlugins + "kestovar_sfun_ccp_sec_req_daq");
    // Only the row of the option word is compared: without the parameter it reads 0x00002000,
    // where the query with a parameter gave 0x22203120.
    EXPECT_NE(bare.out.find("\n  0 0 0 0x00002000 0 0 0 0 0 0\n"), std::string::npos) << bare.out;
    const Result json = Host("query --json " + kPlugins + "kestovar_sfun_ccp_sec_req_daq 1");
    EXPECT_EQ(nlohmann::json::parse(json.out)["sizes"][23], 572535072);
    // An invalid flag makes the plug-in itself raise the error. The host passes the text on and
    // exits with 1, and there is no sizes vector to show, so the field is null.
    const Result invalid = Host("query --json --flag 3 " + kPlugins + "kestovar_sfun_ccp_sec_rep_cal");
    EXPECT_EQ(invalid.status, 1);
    const auto report = nlohmann::json::parse(invalid.out);
    EXPECT_EQ(report["error"], "Invalid flag passed to MEX level2 S-function \"kestovar_sfun_ccp_sec_rep_cal\"");
    EXPECT_TRUE(report["sizes"].is_null());
    // Parameters that look like negative numbers are values, not options.
    const Result negative = Host("query --json " + kPlugins + "kestovar_sfun_ccp_sec_rep_cal -1.5");
    // Were "-1.5" taken for an option, this would be a usage error with status 2.
    EXPECT_EQ(negative.status, 0) << negative.err;
    EXPECT_EQ(nlohmann::json::parse(negative.out)["sizes"][7], 1);
}

// Each PARAM word is one literal of the model files' forms, a matrix in
// brackets included, and reaches the block as the host would hand it; a word
// that is none is a usage error naming its column.
TEST(Cli, QueryParametersAreLiteralsOfEveryClass) {
    const std::string args = "query --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " kestovar_test_param_report ";
    // The shell removes one level of quotes. The double quotes around 'a b' let its single quotes
    // through, so the host sees a text literal; the other quoted words lose their quotes and keep
    // their blanks, semicolons and parentheses.
    const Result ok = Host(args + "'[1 2; 3 4]' '[5 6]' 'int8(-5)' \"'a b'\" 1+2i '[]'");
    ASSERT_EQ(ok.status, 0) << ok.err;
    // MATLAB stores a matrix column by column, so [1 2; 3 4] is reported as 1 3 2 4. The text
    // arrives as character codes, 97 32 98 for "a b", and the empty brackets as a 0-by-0 array
    // with nothing after the colon.
    EXPECT_EQ(ok.out.rfind("param 0: double 2x2 real real: 1 3 2 4\n"
                           "param 1: double 1x2 real real: 5 6\n"
                           "param 2: int8 1x1 real real: -5\n"
                           "param 3: char 1x3 real real: 97 32 98\n"
                           "param 4: double 1x1 complex real: 1 imag: 2\n"
                           "param 5: double 0x0 real real:\n",
                           0),
              0u)
        << ok.out;
    const Result bad = Host(args + "1 '[1 2; 3]'");
    // A bad parameter on the command line is a usage error, status 2, while the same mistake in a
    // model file gives status 1.
    EXPECT_EQ(bad.status, 2);
    // Here the column counts within the word alone, from 1: in "[1 2; 3]" the lone 3 of the short
    // row is the seventh character.
    EXPECT_NE(bad.err.find("bad parameter [1 2; 3]: column 7: expected 2 elements in this row"), std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

// Blocks whose definitions leave methods out, one each, and one without any:
// the same run through the flags as through the slots.
TEST(Cli, BlocksThatLeaveMethodsOutRunAlikeThroughSlotsAndFlags) {
    std::string text = "model partial\nsteps 2\n";
    // Each word serves twice, as the block's name in the model and as the end of its plug-in's
    // name: "outputs" gives the block partial/outputs of plug-in kestovar_test_without_outputs. A
    // further plug-in of this kind needs only its word added here.
    for (const char *left : {"sample_times", "input_dims", "output_dims", "outputs", "terminate", "methods"}) {
        // The block without methods declares no port to size.
        text += std::string("block ") + left + " kestovar_test_without_" + left +
                (std::string(left) == "methods" ? "\n" : "\n  output-width 0 2\n");
    }
    const std::string model = TempFile("partial.model", text);
    const std::string args = "run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " ";
    const Result slots = Host(args + model);
    ASSERT_EQ(slots.status, 0) << slots.err;
    const Result flags = Host(args + "--route flags " + model);
    ASSERT_EQ(flags.status, 0) << flags.err;
    EXPECT_EQ(flags.out.substr(flags.out.find('\n')), slots.out.substr(slots.out.find('\n')));
    EXPECT_NE(flags.out.find("block 'partial/outputs' (kestovar_test_without_outputs)\n"), std::string::npos);
    // With no methods at all the block still gets a sizes line, filled with zeros except for the
    // option word and the version.
    EXPECT_NE(flags.out.find("block 'partial/methods' (kestovar_test_without_methods)\n"
                             "  sizes: 0 parameters, 0 sample times, 0 inputs, 0 outputs, options 0x00002000, "
                             "version 5200229\n"),
              std::string::npos)
        << flags.out;
    EXPECT_NE(flags.out.find("\n0 errors\n"), std::string::npos);
}

// The partial blocks' model prints its references (the Windows build's
// kestovar-host.exe must print the same).
TEST(Cli, ThePartialBlocksModelPrintsItsReferencesWithValues) {
    const std::string model = KESTOVAR_SOURCE_DIR "/tests/plugin/fixtures/partial_blocks.model";
    for (const char *route : {"slots", "flags"}) {
        const Result result = Host(std::string("run --values --route ") + route + " --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
        // The fixture holds at least one block that the run reports as failing, so 1 is the
        // expected status on both routes; a 0 here would mean that an error had been lost.
        EXPECT_EQ(result.status, 1) << route;
        // Compares the whole output with a reference of its own for each route, since the heading
        // already differs between them. Any change to the report's layout has to be made in these
        // files too.
        EXPECT_EQ(result.out, ReadFile(KESTOVAR_SOURCE_DIR "/tests/windows/expected/partial_blocks_values_" +
                                       std::string(route) + ".txt"))
            << route;
    }
}

// A library message begins with a line break: its text goes on lines of its
// own, in the report and on standard error; JSON keeps it as the block set it.
TEST(Cli, ALibraryMessageIsPrintedOnItsOwnIndentedLines) {
    // The first block's message begins with a line break and the second's does not, so one run
    // shows both layouts side by side.
    const std::string model = TempFile("library_message.model",
                                       "model m\n"
                                       "block d kestovar_test_definitions_a\n"
                                       "  param 'bogus:item'\n"
                                       "block bad kestovar_sfun_ccp_sec_req_cal\n");
    // The two blocks come from different folders, the first from the test plug-ins and the second
    // from the product's, so both folders have to be given.
    const std::string args = "run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " --plugin-dir " KESTOVAR_PLUGIN_DIR " ";
    const Result text = Host(args + model);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("\n  error in mdlInitializeSampleTimes: block 'm/d':\n"
                            "    Unknown definition item: bogus:item\n"
                            "  error in mdlTerminate: block 'm/d':\n"
                            "    Unknown definition item: bogus:item\n"),
              std::string::npos)
        << text.out;
    // A message without a leading line break stays on the line.
    EXPECT_NE(text.out.find("\n  error in mdlInitializeSizes: block 'm/bad': Incorrect parameter count\n"),
              std::string::npos)
        << text.out;
    // The whole of standard error is compared. The first block's message appears twice because two
    // of its methods reported it, and its text is indented by two blanks here, against four in the
    // report, where it already stands under an indented line.
    EXPECT_EQ(text.err,
              "kestovar-host: block 'm/d':\n  Unknown definition item: bogus:item\n"
              "kestovar-host: block 'm/d':\n  Unknown definition item: bogus:item\n"
              "kestovar-host: block 'm/bad': Incorrect parameter count\n");

    const Result json = Host(args + "--json " + model);
    const auto report = nlohmann::json::parse(json.out);
    // The blank after the colon survives in JSON, directly before the message's own line break.
    // The text form drops it, so there the line ends with the colon.
    EXPECT_EQ(report["blocks"][0]["errors"][0], "block 'm/d': \nUnknown definition item: bogus:item");
    // A method's own error field holds the bare message; only the block's list of errors puts the
    // block's path in front.
    EXPECT_EQ(report["blocks"][0]["methods"][1]["error"], "\nUnknown definition item: bogus:item");
    EXPECT_EQ(report["blocks"][1]["errors"][0], "block 'm/bad': Incorrect parameter count\n");
}

// --values: every output port's values after each step, as the port's type
// reads them, in the text and in JSON; without it neither shows any.
TEST(Cli, ValuesShowsEveryOutputPortAfterEachStep) {
    // Three blocks for three situations: one that writes all its outputs, one that has outputs but
    // no method to write them, and one without any port.
    const std::string model = TempFile("values.model",
                                       "model v\n"
                                       "steps 2\n"
                                       "block w kestovar_test_without_terminate\n"
                                       "  output-width 0 3\n"
                                       "block unset kestovar_test_without_outputs\n"
                                       "block none kestovar_test_without_methods\n");
    const std::string args = "run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " ";
    const Result text = Host(args + "--values " + model);
    ASSERT_EQ(text.status, 0) << text.err;
    std::string written;
    for (const char *step : {"1", "2"}) {
        const std::string prefix = std::string("  step ") + step + ", output ";
        // Most of the values lie at the limits of the integer types, so reading a port as the
        // wrong type would show: the byte behind 255 would read as -1 if taken as signed, and the
        // one behind -128 as 128 if taken as unsigned.
        written += prefix + "0: 0.5 1.5 2.5\n" + prefix + "1: -1.25\n" + prefix + "2: -128\n" + prefix + "3: 255\n" +
                   prefix + "4: -32768\n" + prefix + "5: 65535\n" + prefix + "6: -2147483648\n" + prefix +
                   "7: 4294967295\n" + prefix + "8: 1\n";
    }
    // Searching for both steps joined to the line before them shows that the values follow that
    // line directly, and that step 2 follows step 1 with nothing in between.
    EXPECT_NE(text.out.find("  function-call outputs: 0 of 3 elements\n" + written), std::string::npos) << text.out;
    // What a block never wrote keeps the host's fill byte 0xAA.
    EXPECT_NE(text.out.find("  step 1, output 0: -3.7206620809969885e-103\n"
                            "  step 1, output 1: -3.03164883e-13\n"
                            "  step 1, output 2: -86\n"
                            "  step 1, output 3: 170\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(Host(args + model).out.find("  step "), std::string::npos);

    // The model file asks for 2 steps and the command line for 1. The expected list holds one step
    // only, so this also shows that the option overrides the file.
    const Result json = Host(args + "--values --json --steps 1 " + model);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    // A list with one object per step, and in it one list per port, so that a port of width 1 is
    // still a list. The LL suffix gives the two large numbers 64 bits on platforms whose long has
    // 32.
    const nlohmann::json values = {
        {{"step", 1},
         {"outputs", {{0.5, 1.5, 2.5}, {-1.25}, {-128}, {255}, {-32768}, {65535}, {-2147483648LL}, {4294967295LL}, {1}}}}};
    EXPECT_EQ(report["blocks"][0]["values"], values);
    // A block of one sample time: its ports show none of their own.
    EXPECT_FALSE(report["blocks"][0]["outputs"][0].contains("sampleTime")) << json.out;
    EXPECT_EQ(report["blocks"][1]["values"][0]["outputs"][2], nlohmann::json({-86}));
    // A block without output ports still gets an entry for the step, with an empty list, so the
    // entries of all blocks line up by step.
    EXPECT_EQ(report["blocks"][2]["values"], nlohmann::json({{{"step", 1}, {"outputs", nlohmann::json::array()}}}));
    // Without the option the field is absent altogether, not null or empty.
    EXPECT_FALSE(nlohmann::json::parse(Host(args + "--json " + model).out)["blocks"][0].contains("values"));
}

// Status 2 is kept for a command line that cannot be understood, and 1 for a run or query that was
// understood and failed. Scripts can tell the two apart only while this holds.
TEST(Cli, UsageErrorsAndUnknownCommandsExitWithStatusTwo) {
    for (const char *args : {"", "bogus", "query", "run", "run --steps x a.model", "query --nope x",
                             "run --route up a.model", "query x '[1 2; 3]'", "run a.model b.model"}) {
        const Result result = Host(args);
        EXPECT_EQ(result.status, 2) << args;
        // The message and the usage text both go to standard error, so a caller that reads the
        // report from standard output gets nothing to misread.
        EXPECT_EQ(result.err.rfind("kestovar-host: ", 0), 0u) << args << ": " << result.err;
        EXPECT_NE(result.err.find("Usage: "), std::string::npos) << args << ": " << result.err;
        EXPECT_EQ(result.out, "") << args;
    }
    // A word where the command belongs is named as no command, with the
    // commands there are, whatever options come before or after it.
    const struct {
        const char *args;
        const char *word;
    } notCommands[] = {{"frob", "frob"},         {"frob a.model", "frob"}, {"Query x", "Query"},
                       {"--json frob", "frob"},  {"'' run", ""},           {"--version frob --help", "frob"}};
    // The last case shows the precedence: with --version before the word and --help after it, the
    // unknown word still decides the result. An empty word is quoted like any other, so the
    // message begins with two quotes that have nothing between them.
    for (const auto &c : notCommands) {
        const Result result = Host(c.args);
        EXPECT_EQ(result.status, 2) << c.args;
        EXPECT_EQ(result.err.rfind(std::string("kestovar-host: '") + c.word +
                                       "' is not a command; the commands are query, run and compile\n\n",
                                   0),
                  0u)
            << c.args << ": " << result.err;
        EXPECT_NE(result.err.find("Usage: "), std::string::npos) << c.args << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.args;
    }
    for (const char *args : {"--help", "query --help", "run --help"}) {
        const Result help = Host(args);
        EXPECT_EQ(help.status, 0) << args;
        // Help that was asked for is the program's result: it goes to standard output with status
        // 0, whereas the same usage text after an error goes to standard error with status 2.
        EXPECT_NE(help.out.find("Usage: "), std::string::npos) << args;
    }
    EXPECT_NE(Host("run --help").out.find("--values"), std::string::npos);
    const Result version = Host("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestovar-host " KESTOVAR_VERSION "\n");
}

}  // namespace

// The memory report.
namespace {

const std::string kSample = KESTOVAR_SOURCE_DIR "/examples/ccp_security.model";
const std::string kRegistrySample = KESTOVAR_SOURCE_DIR "/examples/registry_definitions.model";
// Ends in a slash because the tests append the bare file name of a reference to it.
const std::string kReferences = KESTOVAR_SOURCE_DIR "/tests/windows/expected/";

TEST(CliMemory, TheSampleModelPrintsItsReferencesWithAndWithoutTheReport) {
    // Without the option the output is what it always was; with it, the
    // report of the four blocks, whose figures hold at any pointer width.
    const struct {
        const char *args;
        const char *reference;
    } cases[] = {
        {"run ", "ccp_security_slots.txt"},
        {"run --route flags ", "ccp_security_flags.txt"},
        {"run --memory ", "ccp_security_memory_slots.txt"},
        {"run --memory --route flags ", "ccp_security_memory_flags.txt"},
    };
    for (const auto &c : cases) {
        const Result result = Host(c.args + kPlugins + kSample);
        EXPECT_EQ(result.status, 0) << c.args << result.err;
        // Byte-for-byte comparison of the whole output. With --memory a separate reference is
        // needed for each route, as it is without the option.
        EXPECT_EQ(result.out, ReadFile(kReferences + c.reference)) << c.args;
    }
}

// A JSON object of memory figures, as the report writes them.
nlohmann::json Figures(std::size_t blocks, std::size_t bytes, std::size_t arrays) {
    // Each inner pair begins with a string, so the library builds an object from the list.
    // Comparing it with a field of the report requires exactly these three keys: a missing or an
    // additional key makes the two unequal.
    return {{"blocks", blocks}, {"bytes", bytes}, {"arrays", arrays}};
}

// Two blocks of different plug-ins share one registry. The test follows its memory from the call
// that allocates it, over what each plug-in still holds at the end, to the entries themselves.
TEST(CliMemory, TheJsonOfTheRegistrySampleReadsBackFieldByField) {
    const Result result = Host("run --json --memory --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + kRegistrySample);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    // The report is const, and indexing a const object of this library with a key it lacks has no
    // defined result. The test therefore stops here when the memory report is missing.
    ASSERT_TRUE(report.contains("memory")) << result.out;
    const auto &memory = report["memory"];
    const nlohmann::json none = Figures(0, 0, 0);
    // The expected bytes are computed from the sizes of the structures themselves, so they follow
    // the pointer width of the build and any change to a structure's fields.
    const std::size_t root = sizeof(DataReferenceRoot);
    const std::size_t entry = sizeof(DataReference);
    const std::size_t dataRef = sizeof(DataRefRecord);

    // 2 size queries, 2 sample times, 1 step of 2 outputs, 2 terminates.
    const auto &calls = memory["calls"];
    // 2 + 2 + 1 * 2 + 2 = 8. The indices used below depend on this order, in which every block
    // finishes one phase before the next phase begins: 0 is the first size query, 2 the first
    // sample-time call and 7 the last terminate.
    ASSERT_EQ(calls.size(), 8u);
    // The five blocks are the root, three entries and one data record, and all five are made
    // persistent. Of the two arrays one is made persistent too and the other is released when the
    // call ends, so everything allocated is accounted for: 2 = 1 + 1.
    const nlohmann::json engineDefinitions = {
        {"block", "registry_definitions/engine"},
        {"call", "slot"},
        {"method", "mdlInitializeSampleTimes"},
        {"flag", nullptr},
        {"allocated", Figures(5, root + 3 * entry + dataRef, 2)},
        {"madePersistent", Figures(5, root + 3 * entry + dataRef, 1)},
        {"freed", none},
        {"persistentFreed", none},
        {"released", Figures(0, 0, 1)},
        {"results", 0},
        {"error", nullptr},
        {"endedCall", false}};
    EXPECT_EQ(calls[2], engineDefinitions);
    EXPECT_EQ(calls[0]["call"], "size query");
    EXPECT_EQ(calls[0]["method"], "mdlInitializeSizes");
    // The one array a size query allocates is the one it returns, which is why the results below
    // count 1 as well.
    EXPECT_EQ(calls[0]["allocated"], Figures(0, 0, 1));
    EXPECT_EQ(calls[0]["results"], 1);
    EXPECT_EQ(calls[7]["block"], "registry_definitions/gearbox");
    EXPECT_EQ(calls[7]["method"], "mdlTerminate");
    // The second block's terminate frees one entry that an earlier call had made persistent. It is
    // counted apart from ordinary frees, because memory of an earlier call is given back.
    EXPECT_EQ(calls[7]["persistentFreed"], Figures(1, entry, 0));

    // The first plug-in holds the root, two entries and a data record, 4 blocks, one entry fewer
    // than the 5 made persistent above. The second holds two entries and a data record, 3 blocks.
    // The root is counted once, for the plug-in that allocated it.
    const nlohmann::json persistent = {
        {{"plugin", "kestovar_test_definitions_a"},
         {"file", KESTOVAR_TEST_PLUGIN_DIR "/kestovar_test_definitions_a" + std::string(kestovar::sim::kPluginSuffix)},
         {"blocks", 4},
         {"bytes", root + 2 * entry + dataRef},
         {"arrays", 1}},
        {{"plugin", "kestovar_test_definitions_b"},
         {"file", KESTOVAR_TEST_PLUGIN_DIR "/kestovar_test_definitions_b" + std::string(kestovar::sim::kPluginSuffix)},
         {"blocks", 3},
         {"bytes", 2 * entry + dataRef},
         {"arrays", 1}}};
    EXPECT_EQ(memory["persistent"], persistent);

    const auto &registry = memory["registry"];
    EXPECT_EQ(registry["present"], true);
    EXPECT_EQ(registry["magicNumber"], 0x1234BEEF);
    EXPECT_EQ(registry["magicHolds"], true);
    // Agrees with the memory figures: two entries held by each of the two plug-ins make four.
    EXPECT_EQ(registry["count"], 4);
    EXPECT_TRUE(registry["damage"].is_null());
    // The order matters in this comparison: the registry is listed newest first, so the entry
    // added last stands at index 0.
    const nlohmann::json entries = {{{"kind", "data_ref"}, {"name", "shift_table"}},
                                    {{"kind", "vardec"}, {"name", "gear_ratio"}},
                                    {{"kind", "data_ref"}, {"name", "idle_target"}},
                                    {{"kind", "vardec"}, {"name", "engine_speed"}}};
    EXPECT_EQ(registry["entries"], entries);
}

// The block adds two entries and then alters the stored count. The report has to describe the
// registry as it finds it, and the run still ends with status 0, because damage found by the
// memory report is not a block's error.
TEST(CliMemory, ADamagedRegistryAndAFlagCallReadBackFromJson) {
    const std::string model = TempFile("damaged.model",
                                       "model damaged\n"
                                       "route flags\n"
                                       "block maker kestovar_test_definitions_a\n"
                                       "  param 'vardec:first vardec:second damage:count'\n");
    const Result result = Host("run --json --memory --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto memory = nlohmann::json::parse(result.out)["memory"];
    EXPECT_EQ(memory["calls"][1]["call"], "flag");
    // On the flags route a call is labelled with its flag number; on the slots route, as in the
    // test before this one, the same field is null.
    EXPECT_EQ(memory["calls"][1]["flag"], 101);
    EXPECT_EQ(memory["registry"]["count"], 1);
    // The listing stops after as many entries as the count claims. With a count of 1 and the
    // newest entry first that leaves "second"; "first" is still linked behind it, which is what
    // the damage text below reports.
    EXPECT_EQ(memory["registry"]["entries"], nlohmann::json({{{"kind", "vardec"}, {"name", "second"}}}));
    EXPECT_EQ(memory["registry"]["damage"], "more entries are linked than Count");

    const Result text = Host("run --memory --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
    EXPECT_NE(text.out.find("  registry: magic number 0x1234beef holds, Count 1, newest first:\n"
                            "    (0) vardec second\n"
                            "  registry damaged: more entries are linked than Count\n"),
              std::string::npos)
        << text.out;
}

TEST(CliMemory, APromptQueryReportsTheRecordItBuiltAndReleased) {
    const Result result = Host("query --json --memory " + kPlugins + "kestovar_sfun_ccp_sec_rep_daq 1");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto memory = nlohmann::json::parse(result.out)["memory"];
    // One block: the record, its HostInfo, the room for its ports, the
    // parameter list and the attribute word.
    const std::size_t bytes = sizeof(PromptRecordBlock) + sizeof(const mxArray *) + sizeof(std::uint32_t);
    // One array is allocated and none released, since it is the result. The record block is
    // allocated and released within the same call, and nothing is made persistent.
    EXPECT_EQ(memory["allocated"], Figures(1, bytes, 1));
    EXPECT_EQ(memory["madePersistent"], Figures(0, 0, 0));
    EXPECT_EQ(memory["released"], Figures(1, bytes, 0));
    EXPECT_EQ(memory["results"], 1);

    const Result text = Host("query --memory " + kPlugins + "kestovar_sfun_ccp_sec_rep_daq 1");
    const std::string line = "memory of the call: allocated 1 block (" + std::to_string(bytes) +
                             " bytes), 1 array; persistent none; released 1 block (" + std::to_string(bytes) +
                             " bytes); result 1 array\n";
    // Compares the end of the output, so the memory line has to be the last thing printed.
    EXPECT_EQ(text.out.substr(text.out.size() - line.size()), line) << text.out;
    // What remains after cutting off that line must equal the output of the same query without
    // --memory: the option adds to the output and changes nothing else.
    EXPECT_EQ(text.out.substr(0, text.out.size() - line.size()),
              Host("query " + kPlugins + "kestovar_sfun_ccp_sec_rep_daq 1").out);
}


// The zoo of faulty test blocks through kestovar-host as a user runs it: on
// both routes every block is reported, the program ends by exit status 1,
// never by a signal, and prints what the Windows build's reference holds.
TEST(CliChecks, TheZooOfFaultyBlocksIsReportedBlockByBlockOnBothRoutes) {
    const std::string zoo = KESTOVAR_SOURCE_DIR "/tests/plugin/fixtures/zoo.model";
    for (const char *route : {"slots", "flags"}) {
        const Result result = Host(std::string("run --route ") + route + " --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + zoo);
        EXPECT_EQ(result.status, 1) << route << ": ended by a signal or with another status\n" << result.err;
        EXPECT_EQ(result.out, ReadFile(kReferences + "zoo_" + route + ".txt")) << route;
        std::size_t lines = 0;
        // Counts the lines about blocks of the zoo. Each search starts one character after the
        // last match, so an occurrence is counted once and the loop ends when none is left.
        for (std::size_t at = 0; (at = result.err.find("kestovar-host: block 'zoo/", at)) != std::string::npos; ++at) ++lines;
        // The count is the same on both routes. A block added to the zoo that reports an error
        // changes this number as well as the two reference files.
        EXPECT_EQ(lines, 31u) << result.err;
    }
}

// At the prompt the size method's error is a warning above the sizes, which
// the query still returns; kestovar-host prints both and exits 1.
TEST(CliChecks, APromptQueryPrintsTheBlocksErrorAndExitsOne) {
    const Result text = Host("query " + kPlugins + "kestovar_sfun_ccp_sec_rep_daq");
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, ReadFile(kReferences + "query_rep_daq_no_param.txt"));
    const Result json = Host("query --json " + kPlugins + "kestovar_sfun_ccp_sec_rep_daq 1 2");
    EXPECT_EQ(json.status, 1);
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["error"], "Incorrect parameter count\n");
    // The block's message ends with a line break of its own and the warning adds another, hence
    // two at the end.
    EXPECT_EQ(report["printed"], "Warning: Incorrect parameter count\n\n");
    ASSERT_EQ(report["sizes"].size(), 38u);
    // Two parameters were given, yet word 7 still reads 1. The sizes come back although the call
    // reported an error, so a reader has to look at the error field first.
    EXPECT_EQ(report["sizes"][7], 1);
    // A plug-in without our entry whose answer is no sizes vector.
    const Result sparse = Host("query --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " kestovar_test_answer_sparse");
    EXPECT_EQ(sparse.status, 1);
    // An answer of the right height is still refused when it is sparse: the host names what it got
    // and what it needs, and does not try to read the elements.
    EXPECT_EQ(sparse.out, "kestovar_test_answer_sparse: error: the size query returned a 38-by-1 sparse double array, "
                          "not a full real double vector of 38 elements\n");
}

// Under on-error stop the memory report says which blocks the host
// terminated, and lists a terminate call only for those.
TEST(CliChecks, TheMemoryReportSaysWhichBlocksTerminated) {
    // The same two blocks are run under both policies. The first one fails in its size method;
    // whether the second is terminated depends only on the policy.
    const struct {
        const char *name;
        const char *onError;
        const char *heading;
        std::vector<std::string> terminated;
    } cases[] = {
        {"stop", "stop", "at the end of the run, where no block's terminate ran:", {}},
        {"continue", "continue", "at the end of the run, after the terminate of continue/later only:", {"continue/later"}},
    };
    for (const auto &c : cases) {
        // The case's name is also the name of the model, which is how the expected path
        // "continue/later" comes about.
        const std::string model = TempFile(std::string(c.name) + "_terminated.model",
                                           std::string("model ") + c.name + "\non-error " + c.onError +
                                               "\nblock bad kestovar_sfun_ccp_sec_req_cal\n"
                                               "block later kestovar_sfun_ccp_sec_rep_cal\n  param 1\n");
        const Result text = Host("run --memory " + kPlugins + model);
        EXPECT_EQ(text.status, 1) << c.name;
        EXPECT_NE(text.out.find(std::string("\n") + c.heading + "\n"), std::string::npos) << c.name << "\n" << text.out;
        const std::size_t terminates = text.out.find(", mdlTerminate:");
        // The report must list a terminate call exactly when some block is expected to have been
        // terminated: both sides are true under stop and both are false under continue.
        EXPECT_EQ(terminates == std::string::npos, c.terminated.empty()) << c.name << "\n" << text.out;
        EXPECT_EQ(text.out.find("bad, mdlTerminate:"), std::string::npos) << c.name;
        const Result json = Host("run --json --memory " + kPlugins + model);
        const auto report = nlohmann::json::parse(json.out);
        EXPECT_EQ(report["memory"]["terminated"], nlohmann::json(c.terminated)) << c.name;
        for (const auto &call : report["memory"]["calls"]) {
            // Calls of other methods are passed over. Each remaining one must belong to a block in
            // the list, so the calls and the "terminated" field cannot contradict each other.
            if (call["method"] != "mdlTerminate") continue;
            EXPECT_NE(std::find(c.terminated.begin(), c.terminated.end(), call["block"].get<std::string>()),
                      c.terminated.end())
                << c.name << ": " << call["block"];
        }
    }
}

// A sound block, a careless one and a sound one: the careless block's call
// ends the worker, and the report keeps what came before it.
std::string CarelessModel(const std::string &kind, const std::string &route) {
    // The kind chooses the plug-in in the middle. Kind and route are both in the file name, so the
    // models of a loop over both do not overwrite each other. The route is set inside the model
    // file, so callers need no --route option.
    return TempFile("careless_" + kind + "_" + route + ".model",
                    "model iso\nsteps 1\nroute " + route + "\nblock first kestovar_test_careless_sound\n"
                    "block second kestovar_test_careless_" + kind + "\nblock third kestovar_test_careless_sound\n");
}

// A read through null ends the worker by its signal; in the sanitizer build
// the sanitizers see it first, report it and end the worker with status 1.
#ifdef KESTOVAR_SANITIZED_TESTS
#define KESTOVAR_NULL_READ_END "ended the process with status 1"
#else
// A macro and not a constant, because the tests paste it between string literals.
#define KESTOVAR_NULL_READ_END "ended the process by signal 11 (segmentation fault)"
#endif

// Runs every kind on both routes, as text and as JSON. The kinds fall into two groups: those that
// take the worker process with them, and the exception, which can be caught and leaves the worker
// running.
TEST(CliIsolation, ABlockThatEndsTheProcessIsNamedAndTheReportKeepsWhatCameBefore) {
    struct Case {
        const char *kind;
        const char *method;
        const char *error;  // after "block 'iso/second': "
        bool endsRun;       // the worker died: the run ends at the call
    };
    const Case cases[] = {
        {"segv", "mdlOutputs", "mdlOutputs " KESTOVAR_NULL_READ_END, true},
        {"abort", "mdlTerminate", "mdlTerminate ended the process by signal 6 (aborted)", true},
        {"exit", "mdlOutputs", "called exit(0) in mdlOutputs", true},
        {"hang", "mdlOutputs", "mdlOutputs did not return within 0.5 s", true},
        {"throw", "mdlOutputs", "mdlOutputs let a C++ exception out: a table the block needs is missing", false},
    };
    for (const Case &c : cases) {
        for (const char *route : {"slots", "flags"}) {
            const std::string what = std::string(c.kind) + " via " + route;
            const std::string model = CarelessModel(c.kind, route);
            // The timeout is there for the block that hangs, and its 0.5 s is quoted in that
            // case's expected message. The other kinds get it too, and end before it matters.
            const std::string options = "--call-timeout 0.5 --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " ";
            const Result text = Host("run " + options + model);
            EXPECT_EQ(text.status, 1) << what;
            const std::string message = std::string("block 'iso/second': ") + c.error;
            EXPECT_NE(text.out.find("  error in " + std::string(c.method) + ": " + message + "\n"), std::string::npos)
                << what << "\n" << text.out;
            EXPECT_NE(text.err.find("kestovar-host: " + message + "\n"), std::string::npos) << what << "\n" << text.err;
            // The first block's results, found before the fault, are all there.
            EXPECT_NE(text.out.find("block 'iso/first' (kestovar_test_careless_sound)\n"
                                    "  sizes: 0 parameters, 1 sample time, 0 inputs, 1 output"),
                      std::string::npos)
                << what << "\n" << text.out;
            EXPECT_NE(text.out.find("  sample time 0: 0.5, offset 0\n"), std::string::npos) << what;
            // The first and the last occurrence are at the same place only when there is exactly
            // one, so the end of the worker must not produce further errors for the blocks after
            // it.
            EXPECT_EQ(text.out.find("error in") , text.out.rfind("error in")) << what << ": one error only\n" << text.out;

            const Result json = Host("run --json " + options + model);
            EXPECT_EQ(json.status, 1) << what;
            const auto report = nlohmann::json::parse(json.out);
            EXPECT_EQ(report["errorCount"], 1) << what;
            EXPECT_EQ(report["blocks"][1]["errors"][0], message) << what;
            EXPECT_EQ(report["blocks"][0]["sampleTimes"][0]["period"], 0.5) << what;
            if (c.endsRun) {
                EXPECT_NE(text.out.find("\nthe run ended in block 'iso/second', " + std::string(c.method)), std::string::npos)
                    << what << "\n" << text.out;
                // In the abort case the third block has already had its earlier calls, since the
                // terminates come after the steps; what it misses is its own terminate. This is
                // why the line says "from there on".
                EXPECT_NE(text.out.find("  not run from there on: 'iso/third'\n"), std::string::npos) << what;
                EXPECT_EQ(report["ended"]["block"], "iso/second") << what;
                EXPECT_EQ(report["ended"]["method"], c.method) << what;
                EXPECT_EQ(report["ended"]["notRun"], nlohmann::json::array({"iso/third"})) << what;
            } else {
                // An exception is the method's error: the run goes on to every terminate.
                EXPECT_FALSE(report.contains("ended")) << what;
                EXPECT_EQ(report["blocks"][2]["methods"].back()["method"], "mdlTerminate") << what;
            }
        }
    }
}

// A write past a buffer the host handed the block, and an array the runtime
// released at the end of a call, or destroyed, and given to it again: each
// the method's error, found after the call.
TEST(CliIsolation, AWritePastAHostBufferOrAReleasedArrayIsTheMethodsError) {
    // The kinds cover two detection methods: guard bytes that are looked at after the call, and
    // guard pages that stop the worker at the access itself. Only the second ends the run, so the
    // expected message and endsRun are given separately.
    struct Case {
        const char *kind;
        bool guardPages;  // a write far past the buffer is seen only against a guard page
        const char *error;
        bool endsRun;     // the guard page stopped the worker
    };
    // (The stand-in runtime names where a released array went.)
    const Case cases[] = {
        {"overrun", false, "mdlOutputs wrote past output port 0 (1 element of double)", false},
        // Against its guard page, the first element past the buffer stops the worker.
        {"overrun", true, "mdlOutputs wrote past output port 0 (1 element of double)", true},
        {"sample_past", false, "mdlInitializeSampleTimes wrote past the sample times (1 element)", false},
        {"mark_far", true,
         "mdlInitializeSampleTimes wrote past the function-call marks (1 element of output port 0, and 16 more the host "
         "reads)",
         true},
        {"output_far", true, "mdlOutputs wrote past output port 0 (1 element of double)", true},
        {"kept_read", false, "mxGetPr was given an array released at the end of mdlInitializeSampleTimes", false},
        {"kept_destroy", false,
         "mxDestroyArray was given an array already released at the end of mdlInitializeSampleTimes", false},
        {"twice", false, "mxDestroyArray was given an array already destroyed in mdlOutputs, step 1", false},
    };
    for (const Case &c : cases) {
        for (const char *route : {"slots", "flags"}) {
            const std::string what = std::string(c.kind) + (c.guardPages ? " with guard pages" : "") + " via " + route;
            // Guard pages are used only when asked for. The model file's name does not depend on
            // them, so the two overrun cases write the same file with the same content.
            const std::string options = std::string(c.guardPages ? "--guard-pages " : "") +
                                        "--plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + CarelessModel(c.kind, route);
            const Result json = Host("run --json " + options);
            EXPECT_EQ(json.status, 1) << what;
            const auto report = nlohmann::json::parse(json.out);
            // Comparing the whole list means that one bad write or one misused array is reported
            // once, with no second error following from it.
            EXPECT_EQ(report["blocks"][1]["errors"], nlohmann::json::array({std::string("block 'iso/second': ") + c.error}))
                << what;
            EXPECT_EQ(report.contains("ended"), c.endsRun) << what;
            // The guard bytes took the write, the runtime refused the array:
            // the blocks after it run clean.
            if (!c.endsRun) {
                // The third block is checked only when the run reached its end; after a stopped
                // worker it has no complete results to compare.
                EXPECT_EQ(report["blocks"][2]["errors"], nlohmann::json::array()) << what;
            }
        }
    }
}

TEST(CliIsolation, WhatABlockPrintsGoesIntoItsCallsRecordAndJsonStaysValid) {
    for (const char *route : {"slots", "flags"}) {
        const std::string model = CarelessModel("print", route);
        const Result json = Host("run --json --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
        ASSERT_EQ(json.status, 0) << route << json.err;
        const auto report = nlohmann::json::parse(json.out);  // throws on anything printed beside the object
        // The model runs a single step, so the outputs method occurs once and its text can simply
        // be assigned. With more steps this would keep only the last one's.
        std::string printed;
        for (const auto &method : report["blocks"][1]["methods"]) {
            if (method["method"] == "mdlOutputs") printed = method["printed"];
        }
        // C's printf, C++'s cout and standard error all end up in one text, in the order in which
        // the block wrote them, although each has its own buffering.
        EXPECT_EQ(printed, "printf from the block\nstd::cout from the block\nstderr from the block\n") << route;
        const Result text = Host("run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
        EXPECT_NE(text.out.find("  printed by mdlOutputs:\nprintf from the block\n"), std::string::npos) << text.out;
    }
}

TEST(CliIsolation, APromptQueryThatEndsTheProcessIsTheQuerysError) {
    const Result text = Host("query --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " kestovar_test_careless_sizes");
    EXPECT_EQ(text.status, 1);
    // (A sanitizer's report of the read, printed by the dying call, comes first.)
    EXPECT_NE(text.out.find("kestovar_test_careless_sizes: error: the call from the prompt " KESTOVAR_NULL_READ_END "\n"),
              std::string::npos)
        << text.out;
    const Result json = Host("query --json --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " kestovar_test_careless_sizes");
    EXPECT_EQ(json.status, 1);
    // The JSON error leaves out the plug-in's name, which the text form puts in front of it.
    EXPECT_EQ(nlohmann::json::parse(json.out)["error"], "the call from the prompt " KESTOVAR_NULL_READ_END);
}

// Everything the worker finds reaches the supervisor's report whole: the
// report of a run in the worker is the report of the same run in-process,
// with the memory report, the values, the registry and the zoo's errors.
TEST(CliIsolation, InProcessGivesTheSameReportAndCatchesAnException) {
    const char *models[] = {"/examples/ccp_security.model", "/examples/registry_definitions.model",
                            "/tests/plugin/fixtures/partial_blocks.model", "/tests/plugin/fixtures/zoo.model"};
    for (const char *model : models) {
        // Four models with three sets of options make twelve pairs of runs. The zoo is among them,
        // so reports full of errors are compared as well as clean ones.
        for (const char *options : {"--memory --values --route slots", "--memory --values --route flags",
                                    "--json --memory --values --route flags"}) {
            const std::string args = std::string(options) + " " + kPlugins + "--plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " +
                                     KESTOVAR_SOURCE_DIR + model;
            const Result isolated = Host("run " + args);
            const Result inProcess = Host("run --in-process " + args);
            // The two statuses are compared with each other and not with a fixed value, because
            // some of these models are meant to fail.
            EXPECT_EQ(inProcess.status, isolated.status) << model << " " << options;
            EXPECT_EQ(inProcess.out, isolated.out) << model << " " << options;
            EXPECT_EQ(inProcess.err, isolated.err) << model << " " << options;
        }
    }
    // Only the throwing kind is run in-process: an exception can be caught and reported there,
    // whereas a read through null or a call to exit would end the host itself.
    const Result thrown = Host("run --in-process --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + CarelessModel("throw", "slots"));
    EXPECT_EQ(thrown.status, 1);
    EXPECT_NE(thrown.err.find("block 'iso/second': mdlOutputs let a C++ exception out: a table the block needs is missing"),
              std::string::npos)
        << thrown.err;
}

// Only the entry's own warning, under its identifier, is the size method's
// error at the prompt; a block's other warnings stay warnings.
TEST(CliChecks, APromptQueryOfABlockThatOnlyWarnsSucceedsWithTheWarning) {
    const Result text = Host("query --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " kestovar_test_careless_warn");
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("Warning: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("the setting 'mode' is deprecated"), std::string::npos) << text.out;
    // The error form has a colon on both sides of the word, so this looks for the query's error
    // line and is not disturbed by the warning's own text.
    EXPECT_EQ(text.out.find(": error:"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("kestovar_test_careless_warn: 38 size words\n"), std::string::npos) << text.out;
    const Result json = Host("query --json --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " kestovar_test_careless_warn");
    EXPECT_EQ(json.status, 0);
    const auto report = nlohmann::json::parse(json.out);
    // The field is present and null, while the warning is kept under "printed".
    EXPECT_TRUE(report["error"].is_null()) << json.out;
    EXPECT_EQ(report["sizes"].size(), 38u);
    EXPECT_NE(report["printed"].get<std::string>().find("the setting 'mode' is deprecated"), std::string::npos);
    // The same block in a model: a warning, no error.
    const Result run = Host("run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " +
                            TempFile("warn.model", "model m\nblock b kestovar_test_careless_warn\n"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\n0 errors\n"), std::string::npos) << run.out;
    // A block that refuses its parameters is still the query's error.
    const Result refused = Host("query " + kPlugins + "kestovar_sfun_ccp_sec_rep_daq");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("kestovar_sfun_ccp_sec_rep_daq: error: Incorrect parameter count\n"), std::string::npos)
        << refused.out;
}

TEST(CliIsolation, TheCallTimeoutComesFromTheModelFileUnlessTheCommandLineGivesOne) {
    // The two timeouts used in this test differ, so the number quoted in the message tells which
    // source was in force.
    const std::string model = TempFile("timeout.model", "model iso\ncall-timeout 0.25\nblock hang kestovar_test_careless_hang\n");
    const Result fromFile = Host("run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_NE(fromFile.out.find("mdlOutputs did not return within 0.25 s"), std::string::npos) << fromFile.out;
    const Result fromLine = Host("run --call-timeout 0.5 --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " + model);
    EXPECT_NE(fromLine.out.find("mdlOutputs did not return within 0.5 s"), std::string::npos) << fromLine.out;
    const Result bad = Host("run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " " +
                            TempFile("timeout_bad.model", "model iso\ncall-timeout -1\nblock b kestovar_test_careless_sound\n"));
    // Status 1, as for any mistake in a model file, not the 2 of a bad command line; the message
    // points at the file's second line.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(":2: call-timeout needs a number of seconds from 0 to 86400"), std::string::npos) << bad.err;
}

}  // namespace

// Pins of the command line's edges: the plug-in path's folders, the bound
// of --steps, a plug-in of a one-letter name.
namespace {

// A folder of its own for a test, made empty.
std::string TempFolder(const std::string &name) {
    // The folder is removed first, so a plug-in left there by an earlier process with the same id
    // cannot be found by a test that expects an empty folder.
    const std::string folder = std::string(::testing::TempDir()) + std::to_string(::getpid()) + "_" + name;
    // EXPECT and not ASSERT, because an ASSERT can be used only in a function that returns void.
    EXPECT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
    return folder;
}

// Returns void so that it can use ASSERT_TRUE. A failure there leaves only this function; the
// calling test goes on and then fails at its own checks.
void CopyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    // Inserting a stream buffer sets the failure bit when not one character was copied, so an
    // empty source file is caught by the check below as well as a missing one.
    out << in.rdbuf();
    ASSERT_TRUE(in && out) << from << " to " << to;
}

// A shell command, as Host runs kestovar-host.
Result Shell(const std::string &command) {
    // This counter is separate from the one in Host, so the two need different file names;
    // "cli_pins_stderr_" provides that.
    static int calls = 0;
    const std::string err = std::string(::testing::TempDir()) + "cli_pins_stderr_" + std::to_string(::getpid()) + "_" +
                            std::to_string(++calls) + ".txt";
    Result result;
    // The parentheses make the redirection cover the whole command. Without them, in "cd folder &&
    // program 2>file", the message of a failing cd would not reach the file.
    FILE *pipe = popen(("(" + command + ") 2>" + err).c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(err);
    std::remove(err.c_str());
    return result;
}

// kestovar-host with KESTOVAR_PLUGIN_PATH set to `path`, in `folder` when
// given, ended if it takes more than 10 s (status 124).
Result HostWithPluginPath(const std::string &path, const std::string &args, const std::string &folder = "") {
    // The assignment stands before "timeout", which hands its environment on to the host. The
    // change of folder comes first, so relative folders in the path, and a relative path to the
    // host program itself, are resolved from there.
    return Shell((folder.empty() ? "" : "cd '" + folder + "' && ") + "KESTOVAR_PLUGIN_PATH='" + path +
                 "' timeout 10 " KESTOVAR_HOST_EXE " " + args);
}

// The program's own folders, searched after the plug-in path.
// (../plugins beside the program's folder, and the toolbox as the install
// places it from the program's folder, each leading "../" one folder up.)
const std::string kOwnFolders = [] {
    // Worked out from the host program's own path, which must contain a slash. For a program at
    // /b/bin/kestovar-host, bin becomes /b/bin, and "../plugins" gives /b/plugins.
    std::string bin = KESTOVAR_HOST_EXE;
    bin.erase(bin.find_last_of('/'));
    auto up = [](std::string dir, std::string relative) {
        // Each leading "../" takes the last component off dir and is then dropped from the
        // relative part. The folder is resolved in the text alone, without asking the file system,
        // so it matches the message letter for letter.
        while (relative.compare(0, 3, "../") == 0) {
            dir.erase(dir.find_last_of('/'));
            relative.erase(0, 3);
        }
        return dir + "/" + relative;
    };
    // Joined with a comma and a blank, as the host's message lists its folders.
    return up(bin, "../plugins") + ", " + up(bin, KESTOVAR_TOOLBOX_FROM_BIN);
}();

TEST(CliPins, EveryFolderOfThePlugInPathIsSearchedWhole) {
    // A plug-in found only in the last folder, in one of one letter, and in
    // one named relative to the working folder.
    const std::string first = TempFolder("path_first");
    const std::string last = TempFolder("path_last");
    const std::string parent = TempFolder("relative");
    const std::string letter = parent + "/x";
    ASSERT_EQ(std::system(("mkdir '" + letter + "'").c_str()), 0);
    CopyFile(std::string(KESTOVAR_TEST_PLUGIN_DIR "/kestovar_test_probe") + kestovar::sim::kPluginSuffix,
             last + "/kestovar_test_probe" + kestovar::sim::kPluginSuffix);
    // The path has an empty folder and one that does not exist before the right one, so the search
    // must pass over both without stopping.
    const Result found = HostWithPluginPath(first + ":/nonexistent:" + last, "query kestovar_test_probe");
    // 124 is the status that timeout gives when it had to end the command. It is checked first, so
    // that an endless loop over the path is reported as such and not as a wrong status.
    ASSERT_NE(found.status, 124) << "the program hung";
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("kestovar_test_probe: 38 size words\n"), std::string::npos) << found.out;

    // Empty parts of the path are skipped wherever they stand: with colons in front, doubled and
    // at the end, only the two real folders are named. A path of colons alone names none, and then
    // only the program's own folders are listed.
    const struct {
        std::string path;
        std::string searched;  // the folders named, before the program's own
    } cases[] = {
        {first + ":/nonexistent:" + last, first + ", /nonexistent, " + last},
        {":" + first + "::" + last + ":", first + ", " + last},
        {last + ":a", last + ", a"},
        {"a:" + last, "a, " + last},
        {"a", "a"},
        {"ab:c", "ab, c"},
        {":", ""},
        {"::::", ""},
        {"/", "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const Result missing = HostWithPluginPath(c.path, "query nosuch_plugin");
        ASSERT_NE(missing.status, 124) << "the program hung";
        EXPECT_EQ(missing.status, 1) << missing.err;
        // The complete message is compared. When the path contributes no folder, its separator has
        // to be left out too, so the list starts directly with the program's own folders.
        EXPECT_EQ(missing.err, "kestovar-host: cannot find plug-in 'nosuch_plugin' (searched: " +
                                   (c.searched.empty() ? "" : c.searched + ", ") + kOwnFolders + ")\n");
    }
    // A folder of one letter, named relative to the working folder.
    CopyFile(std::string(KESTOVAR_TEST_PLUGIN_DIR "/kestovar_test_probe") + kestovar::sim::kPluginSuffix,
             letter + "/kestovar_test_probe" + kestovar::sim::kPluginSuffix);
    // The folder "x" is meaningful only from its parent, so the host is started there. The worker
    // process and the in-process form both have to find the plug-in from that working folder.
    for (const char *how : {"", "--in-process "}) {
        const Result relative =
            HostWithPluginPath("/nonexistent:x", std::string("query ") + how + "kestovar_test_probe", parent);
        EXPECT_EQ(relative.status, 0) << how << relative.err;
        EXPECT_NE(relative.out.find("kestovar_test_probe: 38 size words\n"), std::string::npos) << how << relative.out;
    }
    // The path is read by a model run too.
    const std::string model = TempFile("path.model", "model m\nblock b kestovar_test_probe\n");
    const Result run = HostWithPluginPath("/nonexistent:" + last, "run " + model);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("block 'm/b' (kestovar_test_probe)"), std::string::npos) << run.out;
}

// Pins both sides of the limit: 1000000 is run in full and 1000001 is refused, on the command line
// and in the model file.
TEST(CliPins, StepsTakesAMillionAndRefusesOneMore) {
    const std::string model = TempFile("steps.model", "model m\nblock b kestovar_test_careless_sound\n");
    const std::string args = "run --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " ";
    const Result most = Host(args + "--steps 1000000 " + model);
    EXPECT_EQ(most.status, 0) << most.err;
    EXPECT_EQ(most.out.rfind("model m: 1 block, 1000000 steps, methods through slots\n", 0), 0u) << most.out;
    // One above the limit, one below zero, and 2147483648, which is one more than a signed 32-bit
    // number holds and would turn negative if it were cut to that width before the check.
    for (const char *steps : {"1000001", "-1", "2147483648"}) {
        const Result over = Host(args + "--steps " + steps + " " + model);
        EXPECT_EQ(over.status, 2) << steps;
        EXPECT_EQ(over.err.rfind("kestovar-host: --steps: ", 0), 0u) << steps << ": " << over.err;
        EXPECT_NE(over.err.find("Usage: "), std::string::npos) << steps;
        EXPECT_EQ(over.out, "") << steps;
    }
    EXPECT_NE(Host(args + "--steps 1000001 " + model).err.find("Value 1000001 not in range 0 to 1000000"),
              std::string::npos);
    // The model file's own bound is the same.
    const Result file = Host(args + TempFile("steps_file.model", "model m\nsteps 1000001\nblock b kestovar_test_careless_sound\n"));
    // The same number is refused in both places but with different statuses: 2 for the option and
    // 1 for the model file.
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("steps_file.model:2: steps needs a number from 0 to 1000000"), std::string::npos) << file.err;
}

TEST(CliPins, APlugInOfAOneLetterNameIsReportedByThatName) {
    // The request block built under the name that skips the file-name check
    // answers under any file name.
    const std::string folder = TempFolder("one_letter");
    const std::string file = folder + "/a" + kestovar::sim::kPluginSuffix;
    CopyFile(std::string(KESTOVAR_TEST_PLUGIN_DIR "/simulink_only_sfcn") + kestovar::sim::kPluginSuffix, file);
    // Three ways to reach the same plug-in: by its file, by its file without a worker, and by its
    // bare name through a folder.
    for (const std::string &how : {file, "--in-process " + file, "--plugin-dir " + folder + " a"}) {
        SCOPED_TRACE(how);
        const Result text = Host("query " + how + " 1");
        EXPECT_EQ(text.status, 0) << text.err;
        // The name shown comes from the file, without its folder and suffix, and not from the name
        // the block was built under.
        EXPECT_EQ(text.out.rfind("a: 38 size words\n", 0), 0u) << text.out;
        const Result json = Host("query --json " + how + " 1");
        EXPECT_EQ(nlohmann::json::parse(json.out)["plugin"], "a") << json.out;
    }
    const std::string model = TempFile("one_letter.model", "model m\nblock b a\n  param 1\n  output-width 0 3\n");
    // The same name has to appear in a model's report, with a worker and without one.
    for (const char *how : {"", "--in-process "}) {
        const Result run = Host(std::string("run ") + how + "--plugin-dir " + folder + " " + model);
        EXPECT_EQ(run.status, 0) << how << run.err;
        EXPECT_NE(run.out.find("block 'm/b' (a)\n"), std::string::npos) << how << run.out;
    }
}

}  // namespace

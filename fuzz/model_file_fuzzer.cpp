// The model-file reader and a run of what it reads, as kestovar-host run
// does them: the input is the text of a model file. The oracle: the reader
// either gives a model or refuses the file with one message that begins
// "file:line: " (or "file:line:column: "), naming a line of the file; a model
// whose plug-ins are named (not given as paths) is loaded from the built
// deliverables and test fixtures and run, and then either runs or stops with
// such a message for a port width or a line's port the size query did not
// declare (or a constant's value of no built-in type); every
// block error reads "block 'model/block': ..."; both reports are written;
// the exit status is 0 or 1. Anything else, or a crash, a sanitizer report or
// an exception of another kind, is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/model_file.h"
#include "sim/plugin.h"
#include "sim/report.h"
#include "sim/run.h"

namespace {

namespace sim = kestovar::sim;
using kestovar::fuzz::Fail;
using kestovar::fuzz::Show;

const char kFile[] = "fuzz.model";

// Output steps a fuzzed run makes at most, so that "steps 1000000" over many
// blocks stays within the fuzzer's time per input.
constexpr int kMostSteps = 3;

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i < text.size() || start < text.size()) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// "fuzz.model:<line>: " or "fuzz.model:<line>:<column>: ", with the line
// one of the file's (line 1 for an empty file) and the column within it.
void CheckPlace(const sim::ModelFileError &error, const std::vector<std::string> &lines) {
    const std::string what = error.what();
    const std::string line = std::to_string(error.line());
    std::string expected = std::string(kFile) + ":" + line + ":";
    if (error.column() > 0) expected += std::to_string(error.column()) + ":";
    expected += " ";
    if (what.rfind(expected, 0) != 0) Fail("a reader error without its place: " + Show(what));
    if (what.size() == expected.size()) Fail("a reader error without a message: " + Show(what));
    const std::size_t lineCount = std::max<std::size_t>(lines.size(), 1);
    if (error.line() < 1 || static_cast<std::size_t>(error.line()) > lineCount) {
        Fail("a reader error names line " + line + " of a file of " + std::to_string(lineCount) + ": " + Show(what));
    }
    if (error.column() != 0) {
        const std::size_t length = lines.empty() ? 0 : lines[static_cast<std::size_t>(error.line()) - 1].size();
        if (error.column() < 1 || static_cast<std::size_t>(error.column()) > length + 1) {
            Fail("a reader error names column " + std::to_string(error.column()) + " of a line of " +
                 std::to_string(length) + " characters: " + Show(what));
        }
    }
}

// Plug-ins are looked up by name in the build's folders only: a name with a
// path in it would load any file of the machine. Under Wine, the fixture
// bound to names the runtime does not export loads, its missing imports
// bound to stubs that end the process when called, where Windows refuses the
// file (the plug-in tests leave it out there too): a model naming it is only
// read.
bool Runnable(const sim::ModelDescription &model) {
    return std::none_of(model.blocks.begin(), model.blocks.end(), [](const sim::BlockDescription &block) {
#ifdef _WIN32
        if (block.plugin == "kestovar_test_plain_names") return true;
#endif
        return block.plugin.find_first_of(sim::kPathSeparators) != std::string::npos;
    });
}

// Every plug-in of the two folders, loaded once for the whole fuzz run, as a
// host keeps its plug-ins loaded: each run's own loads then only count up.
void KeepPluginsLoaded(const std::vector<std::string> &dirs) {
    static std::vector<std::shared_ptr<sim::Plugin>> kept;
    if (!kept.empty()) return;
    for (const std::string &dir : dirs) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.path().extension() != sim::kPluginSuffix) continue;
            try {
                kept.push_back(sim::Plugin::Load(entry.path().string()));
            } catch (const sim::LoadError &) {
                // a fixture made not to load (the runs report it each time)
            }
        }
    }
}

void Run(sim::ModelDescription model, const std::vector<std::string> &lines) {
    model.steps = std::min(model.steps, kMostSteps);
    std::set<int> widthLines;
    std::set<int> blockLines;
    std::set<int> lineLines;
    for (const sim::LineDescription &line : model.lines) lineLines.insert(line.line);
    for (const sim::BlockDescription &block : model.blocks) {
        blockLines.insert(block.line);
        for (const auto &setting : block.inputWidths) widthLines.insert(setting.line);
        for (const auto &setting : block.outputWidths) widthLines.insert(setting.line);
    }
    const std::vector<std::string> dirs = {KESTOVAR_PLUGIN_DIR, KESTOVAR_TEST_PLUGIN_DIR};
    KeepPluginsLoaded(dirs);
    try {
        const sim::ModelRun run = sim::RunModel(model, dirs, true);
        for (const sim::BlockRun &block : run.blocks) {
            const std::string prefix = "block '" + block.block->path() + "': ";
            if (block.block->path() != model.name + "/" + block.block->name()) Fail("a block path " + Show(block.block->path()));
            for (const std::string &error : block.errors) {
                if (error.rfind(prefix, 0) != 0) Fail("a block error without its block: " + Show(error));
            }
        }
        const std::string text = sim::RunReportText(run, true, true);
        const std::string json = sim::RunReportJson(run, true, true);
        if (text.empty() || json.empty()) Fail("an empty report");
        const int status = run.ErrorCount() == 0 ? 0 : 1;
        if (kestovar::fuzz::Tracing()) std::fprintf(stderr, "ran: status %d\n%s", status, text.c_str());
    } catch (const sim::ModelFileError &error) {
        // A plug-in that cannot be found (or a constant's value of no
        // built-in type) names its block's line; a width for a port the
        // block lacks names the setting's line; a line to a port the block
        // lacks names the line's.
        CheckPlace(error, lines);
        if (error.column() != 0) Fail("a run error with a column: " + Show(error.what()));
        if (blockLines.count(error.line()) == 0 && widthLines.count(error.line()) == 0 &&
            lineLines.count(error.line()) == 0) {
            Fail("a run error names a line that is no block, no port width and no line: " + Show(error.what()));
        }
        if (kestovar::fuzz::Tracing()) std::fprintf(stderr, "refused: %s\n", error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> lines = Lines(text);
    sim::ModelDescription model;
    try {
        model = sim::ParseModel(text, kFile);
    } catch (const sim::ModelFileError &error) {
        CheckPlace(error, lines);
        if (kestovar::fuzz::Tracing()) std::fprintf(stderr, "refused: %s\n", error.what());
        return 0;
    }
    if (model.blocks.empty()) Fail("a model without blocks was taken");
    if (Runnable(model)) Run(std::move(model), lines);
    return 0;
}

// kestovar-host: the command-line host. Queries one plug-in as a call from the
// MATLAB prompt would, or runs a model file through the simulated host.
// Exit status: 0 success, 1 a block or plug-in reported an error (or the model
// file is malformed), 2 a usage error. The command line is parsed by CLI11.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/matlab_functions.h"
#include "sim/model_file.h"
#include "sim/plugin.h"
#include "sim/report.h"
#include "sim/run.h"

#ifndef KESTOVAR_VERSION
#define KESTOVAR_VERSION "unknown"
#endif
// The installed toolbox, from this program's folder: ../toolbox, or
// ../../toolbox for a program in bin/<target>/.
#ifndef KESTOVAR_TOOLBOX_FROM_BIN
#define KESTOVAR_TOOLBOX_FROM_BIN "../toolbox"
#endif

namespace {

using namespace kestovar::sim;

constexpr int kExitOk = 0;
constexpr int kExitBlockError = 1;
constexpr int kExitUsage = 2;

const char kPluginDirHelp[] =
    "look for plug-ins in DIR (may be repeated; default: $KESTOVAR_PLUGIN_PATH, then ../plugins and "
    KESTOVAR_TOOLBOX_FROM_BIN " from this program's folder)";

#ifdef _WIN32
const char kPathListSeparator = ';';  // ':' begins a drive's path on Windows

// This program's file, or nothing when the system does not say.
std::string ProgramFile() {
    char exe[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exe, sizeof exe);
    return length > 0 && length < sizeof exe ? std::string(exe, length) : std::string();
}
#else
const char kPathListSeparator = ':';

std::string ProgramFile() {
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string();
}
#endif

// The folder `relative` names from `dir`, each leading "../" taken off `dir`
// as a folder of its own, so that messages name the folder plainly.
std::string JoinUp(std::string dir, std::string relative) {
    while (relative.compare(0, 3, "../") == 0) {
        const auto slash = dir.find_last_of(kPathSeparators);
        if (slash == std::string::npos) break;
        dir.erase(slash);
        relative.erase(0, 3);
    }
    return dir + "/" + relative;
}

std::vector<std::string> DefaultPluginDirs() {
    std::vector<std::string> dirs;
    if (const char *path = std::getenv("KESTOVAR_PLUGIN_PATH")) {
        std::string rest = path;
        for (std::size_t colon; !rest.empty(); rest.erase(0, colon == std::string::npos ? rest.size() : colon + 1)) {
            colon = rest.find(kPathListSeparator);
            const std::string dir = rest.substr(0, colon);
            if (!dir.empty()) dirs.push_back(dir);
        }
    }
    std::string dir = ProgramFile();
    const auto slash = dir.find_last_of(kPathSeparators);
    if (slash != std::string::npos) {
        dir.erase(slash);
        dirs.push_back(JoinUp(dir, "../plugins"));                // a build tree
        dirs.push_back(JoinUp(dir, KESTOVAR_TOOLBOX_FROM_BIN));  // an installed toolbox
    }
    return dirs;
}

// A parameter literal that does not parse is a usage error.
std::string CheckParameter(std::string &text) {
    // The space that kept a bracketed word whole goes again here.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    try {
        ParseParameter(text);
    } catch (const ParameterSyntaxError &error) {
        return "bad parameter " + text + ": column " + std::to_string(error.column()) + ": " + error.what();
    }
    return "";
}

int Query(const std::string &pluginName, const std::vector<std::string> &literals, double flag, bool json,
          bool memory, std::vector<std::string> pluginDirs) {
    std::vector<ParameterValue> params;
    params.reserve(literals.size());
    for (const auto &literal : literals) params.push_back(ParseParameter(literal));
    if (pluginDirs.empty()) pluginDirs = DefaultPluginDirs();
    std::shared_ptr<Plugin> plugin;
    try {
        plugin = FindPlugin(pluginName, pluginDirs);
    } catch (const LoadError &e) {
        std::cerr << "kestovar-host: " << e.what() << "\n";
        return kExitBlockError;
    }
    const QueryResult result = QueryPlugin(*plugin, params, flag);
    std::cout << (json ? QueryReportJson(plugin->name(), result, memory)
                       : QueryReportText(plugin->name(), result, memory));
    return result.error || result.blockError ? kExitBlockError : kExitOk;
}

int Run(const std::string &file, std::optional<Route> route, std::optional<int> steps, bool json, bool memory,
        bool values, std::vector<std::string> pluginDirs) {
    if (pluginDirs.empty()) pluginDirs = DefaultPluginDirs();
    try {
        ModelDescription modelDescription = ReadModelFile(file);
        if (route) modelDescription.route = *route;
        if (steps) modelDescription.steps = *steps;
        const ModelRun run = RunModel(std::move(modelDescription), pluginDirs, values);
        std::cout << (json ? RunReportJson(run, memory, values) : RunReportText(run, memory, values));
        // Each error as the text report writes it, in the order of the calls.
        for (const auto &block : run.blocks) {
            for (const auto &outcome : block.outcomes) {
                if (outcome.error) {
                    std::cerr << "kestovar-host: " << BlockErrorText(block.block->path(), *outcome.error, "  ") << "\n";
                }
            }
        }
        return run.ErrorCount() > 0 ? kExitBlockError : kExitOk;
    } catch (const ModelFileError &e) {
        std::cerr << e.what() << "\n";
        return kExitBlockError;
    }
}

int RunProgram(int argc, char **argv) {
    RegisterMatlabFunctions();

    CLI::App app{"The command-line host of the Kestovar CCP security blocks: queries a plug-in as a call from the "
                 "MATLAB prompt would, or runs a model file through the simulated host.",
                 "kestovar-host"};
    // Paths begin with '/' under Wine too: they are never options.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "kestovar-host " KESTOVAR_VERSION);
    app.require_subcommand(1, 1);
    app.footer("Exit status: 0 success, 1 a block or plug-in reported an error or the model file is malformed, "
               "2 a usage error.");

    bool json = false;
    bool memory = false;
    std::vector<std::string> pluginDirs;
    const char memoryHelp[] = "also report what each call into a plug-in allocated, made persistent and released "
                              "(see docs/memory-report.md; share/doc/kestovar/docs/ in an install)";

    CLI::App *query = app.add_subcommand("query", "call a plug-in as the MATLAB prompt would and print its 38 size words");
    std::string pluginName;
    std::vector<std::string> literals;
    double flag = 0.0;
    query->add_flag("--json", json, "print JSON instead of text");
    query->add_flag("--memory", memory, memoryHelp);
    query->add_option("--plugin-dir", pluginDirs, kPluginDirHelp)->type_name("DIR")->allow_extra_args(false);
    query->add_option("--flag", flag, "the FLAG argument (default 0)")->type_name("VALUE");
    query->add_option("plugin", pluginName, "a plug-in name (looked up as NAME" KESTOVAR_PLUGIN_SUFFIX " in the plug-in folders) or a file path")
        ->required()
        ->type_name("PLUGIN");
    query
        ->add_option("params", literals,
                     "dialog parameters as the host's language writes them: 2, -1.5, NaN, 1+2i, [1 2; 3 4], "
                     "int8(-5), single(1.5), true, logical([1 0]), int16([]), 'abc' (see docs/model-files.md)")
        ->type_name("PARAM")
        ->check(CLI::Validator(CheckParameter, ""));
    // Parameters such as -1.5 are values, not options.
    query->positionals_at_end();

    CLI::App *run = app.add_subcommand("run", "run a model file through the simulated host");
    std::string modelFile;
    std::string routeName;
    std::optional<int> steps;
    run->add_flag("--json", json, "print JSON instead of text");
    run->add_flag("--memory", memory, std::string(memoryHelp) + ", and what the model holds when the run ends");
    run->add_option("--plugin-dir", pluginDirs, kPluginDirHelp)->type_name("DIR")->allow_extra_args(false);
    run->add_option("--route", routeName, "call the methods through the installed slots or the flag protocol "
                                          "(overrides the model file)")
        ->check(CLI::IsMember({"slots", "flags"}));
    run->add_option("--steps", steps, "output steps (overrides the model file)")->check(CLI::Range(0, 1000000));
    bool values = false;
    run->add_flag("--values", values,
                  "also print every output port's values after each step (an element the block never wrote keeps "
                  "the host's fill byte 0xAA)");
    run->add_option("model", modelFile, "the model file")->required()->type_name("MODEL");

    // No option of the program itself takes a value, so its first word that
    // is no option must name a command. CLI11 alone would only say that one is
    // required.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!word.empty() && word[0] == '-') continue;
        if (word == query->get_name() || word == run->get_name()) break;
        std::cerr << "kestovar-host: '" << word << "' is not a command; the commands are " << query->get_name()
                  << " and " << run->get_name() << "\n\n"
                  << app.help();
        return kExitUsage;
    }

    // CLI11 reads a word in brackets as a list of words ("[1 2]" as "1 2")
    // wherever an option takes several; a matrix parameter must reach the
    // parser whole. A space after the bracket keeps the word as it is, and the
    // parameter parser skips it.
    std::vector<std::string> words(argv + 1, argv + argc);
    bool afterQuery = false;
    for (std::string &word : words) {
        if (afterQuery && word.size() >= 2 && word.front() == '[' && word.back() == ']') word += ' ';
        if (word == query->get_name()) afterQuery = true;
    }
    std::reverse(words.begin(), words.end());

    try {
        app.parse(words);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        const CLI::App *failing = query->parsed() ? query : run->parsed() ? run : nullptr;
        std::cerr << "kestovar-host: " << e.what() << "\n\n" << (failing ? failing->help("kestovar-host") : app.help());
        return kExitUsage;
    }

    if (query->parsed()) return Query(pluginName, literals, flag, json, memory, pluginDirs);
    std::optional<Route> route;
    if (!routeName.empty()) route = routeName == "flags" ? Route::kFlags : Route::kSlots;
    return Run(modelFile, route, steps, json, memory, values, pluginDirs);
}

}  // namespace

// An exception that nothing above handles (the standard library's, such as no
// memory) ends the program with its message and status 1, not in
// std::terminate.
int main(int argc, char **argv) {
    try {
        return RunProgram(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "kestovar-host: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "kestovar-host: an unexpected error ended the program\n";
    }
    return kExitBlockError;
}

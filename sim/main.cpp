// kestovar-host: the command-line host. Queries one plug-in as a call from the
// MATLAB prompt would, or runs or compiles a model file through the simulated
// host.
// Exit status: 0 success, 1 a block or plug-in reported an error (or the model
// file is malformed), 2 a usage error. The command line is parsed by CLI11.
#include <CLI/CLI.hpp>
#include <algorithm>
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
#include "sim/process.h"
#include "sim/run.h"
#include "sim/supervisor.h"
#include "sim/wire.h"
#include "sim/worker.h"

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
#else
const char kPathListSeparator = ':';
#endif

// How the calls into the plug-ins are made: in a worker process that the
// program supervises (the default), in this process, or, in the worker
// itself, through the journal in `workerFolder`.
struct Isolation {
    bool inProcess = false;
    std::string workerFolder;             // set in the worker
    std::vector<std::string> args;        // the program's words, for the worker
    std::optional<double> callTimeout;    // seconds; 0 for no limit
};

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

// The plug-in's name as the loader gives it: a file path's name without its
// folder and extension; a name looked up in the folders is that name.
std::string PluginLabel(const std::string &name) {
    return name.find_first_of(kPathSeparators) == std::string::npos ? name : PluginNameOf(name);
}

// The worker's side of a query: the answer goes into the journal.
int QueryInWorker(const std::string &pluginName, const std::vector<ParameterValue> &params, double flag,
                  const std::vector<std::string> &pluginDirs, const std::string &folder, double callTimeout) {
    Worker worker(folder);
    worker.SetCallTimeout(callTimeout);
    std::shared_ptr<Plugin> plugin;
    try {
        plugin = FindPlugin(pluginName, pluginDirs);
    } catch (const LoadError &e) {
        worker.Finish(ModelFileErrorRecord(std::string("kestovar-host: ") + e.what()));
        return kExitOk;
    }
    worker.Finish(QueryRecord(QueryPlugin(*plugin, params, flag, &worker)));
    return kExitOk;
}

int Query(const std::string &pluginName, const std::vector<std::string> &literals, double flag, bool json,
          bool memory, std::vector<std::string> pluginDirs, const Isolation &isolation) {
    std::vector<ParameterValue> params;
    params.reserve(literals.size());
    for (const auto &literal : literals) params.push_back(ParseParameter(literal));
    if (pluginDirs.empty()) pluginDirs = DefaultPluginDirs();
    if (!isolation.workerFolder.empty()) {
        return QueryInWorker(pluginName, params, flag, pluginDirs, isolation.workerFolder,
                             isolation.callTimeout.value_or(kDefaultCallTimeout));
    }
    std::string label;
    QueryResult result;
    if (isolation.inProcess) {
        std::shared_ptr<Plugin> plugin;
        try {
            plugin = FindPlugin(pluginName, pluginDirs);
        } catch (const LoadError &e) {
            std::cerr << "kestovar-host: " << e.what() << "\n";
            return kExitBlockError;
        }
        label = plugin->name();
        result = QueryPlugin(*plugin, params, flag);
    } else {
        WorkerResult answer = Supervise(ProgramFile(), isolation.args, true);
        if (answer.modelFileError) {
            std::cerr << *answer.modelFileError << "\n";
            return kExitBlockError;
        }
        label = PluginLabel(pluginName);
        result = std::move(*answer.query);
    }
    std::cout << (json ? QueryReportJson(label, result, memory) : QueryReportText(label, result, memory));
    return result.error || result.blockError ? kExitBlockError : kExitOk;
}

// Prints a run's report, and each error on the standard error as the text
// report writes it, in the order of the calls; gives the exit status.
int PrintRun(const RunReport &report, bool json, bool memory, bool values) {
    std::cout << (json ? RunReportJson(report, memory, values) : RunReportText(report, memory, values));
    for (const auto &block : report.blocks) {
        for (const auto &outcome : block.outcomes) {
            if (outcome.error) std::cerr << "kestovar-host: " << BlockErrorText(block.path, *outcome.error, "  ") << "\n";
        }
    }
    // Ports no line reaches are warnings where the model file asks for it.
    auto warn = [&report](const std::vector<PortRef> &ports, bool input, ConnectivityDiagnostic diagnostic) {
        if (diagnostic != ConnectivityDiagnostic::kWarning) return;
        for (const PortRef &port : ports) {
            if (port.block >= report.blocks.size()) continue;
            std::cerr << "kestovar-host: warning: block '" << report.blocks[port.block].path << "': "
                      << (input ? "input" : "output") << " port " << port.port << " is not connected\n";
        }
    };
    warn(report.unconnected.inputs, true, report.unconnectedInputs);
    warn(report.unconnected.outputs, false, report.unconnectedOutputs);
    if (report.fault && report.fault->block >= report.blocks.size()) {
        std::cerr << "kestovar-host: the run ended outside any call into a plug-in: " << report.fault->what << "\n";
    }
    // What the worker printed as it died (a sanitizer's report, say) is
    // where such reports belong, as well as in the call's record.
    if (report.fault && !report.fault->printed.empty()) std::cerr << report.fault->printed;
    return report.ErrorCount() > 0 || report.fault ? kExitBlockError : kExitOk;
}

// What the command line sets over the model file, for run and compile.
struct RunSettings {
    std::optional<Route> route;
    std::optional<int> steps;
    bool guardPages = false;
    bool feedthroughCheck = true;
    bool compileOnly = false;
    bool values = false;
};

// The model file with the command line's settings over its own; throws
// ModelFileError.
ModelDescription ReadModel(const std::string &file, const RunSettings &settings) {
    ModelDescription modelDescription = ReadModelFile(file);
    if (settings.route) modelDescription.route = *settings.route;
    if (settings.steps) modelDescription.steps = *settings.steps;
    modelDescription.guardPages = settings.guardPages;
    modelDescription.feedthroughCheck = settings.feedthroughCheck;
    modelDescription.compileOnly = settings.compileOnly;
    return modelDescription;
}

// The worker's side of a run: the model file is read here, and what it
// finds, a fault of the model file included, goes into the journal.
int RunInWorker(const std::string &file, const RunSettings &settings, const std::vector<std::string> &pluginDirs,
                const Isolation &isolation) {
    Worker worker(isolation.workerFolder, settings.guardPages);
    try {
        ModelDescription modelDescription = ReadModel(file, settings);
        worker.SetCallTimeout(isolation.callTimeout.value_or(modelDescription.callTimeout.value_or(kDefaultCallTimeout)));
        RunModel(std::move(modelDescription), pluginDirs, settings.values, &worker, &worker);
    } catch (const ModelFileError &e) {
        worker.Finish(ModelFileErrorRecord(e.what()));
    }
    return kExitOk;
}

int Run(const std::string &file, const RunSettings &settings, bool json, bool memory, std::vector<std::string> pluginDirs,
        const Isolation &isolation) {
    const bool values = settings.values;
    if (pluginDirs.empty()) pluginDirs = DefaultPluginDirs();
    if (!isolation.workerFolder.empty()) return RunInWorker(file, settings, pluginDirs, isolation);
    if (isolation.inProcess) {
        try {
            return PrintRun(ReportOf(RunModel(ReadModel(file, settings), pluginDirs, values)), json, memory, values);
        } catch (const ModelFileError &e) {
            std::cerr << e.what() << "\n";
            return kExitBlockError;
        }
    }
    // The worker reads the model file: a fault of it comes back as its record.
    WorkerResult result = Supervise(ProgramFile(), isolation.args, false);
    if (result.modelFileError) {
        std::cerr << *result.modelFileError << "\n";
        return kExitBlockError;
    }
    RunReport &report = result.report;
    if (report.blocks.empty()) {
        // The worker ended before its run began (loading a plug-in, say):
        // the report names the model's blocks as the file gives them.
        try {
            const ModelDescription modelDescription = ReadModel(file, settings);
            report.model = modelDescription.name;
            report.steps = modelDescription.steps;
            report.route = modelDescription.route;
            for (const BlockDescription &block : modelDescription.blocks) {
                BlockReport entry;
                entry.name = block.name;
                entry.path = modelDescription.name + "/" + block.name;
                entry.plugin = block.builtin != BuiltinKind::kNone ? BuiltinName(block.builtin) : block.plugin;
                report.notRun.push_back(report.blocks.size());
                report.blocks.push_back(std::move(entry));
            }
        } catch (const ModelFileError &) {
            // The file changed under the run: the report names no block.
        }
        if (report.fault) report.fault->block = report.blocks.size();
    }
    return PrintRun(report, json, memory, values);
}

int RunProgram(int argc, char **argv, Isolation isolation) {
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
    double callTimeout = 0.0;
    bool inProcess = false;
    const char timeoutHelp[] = "the seconds a call into a plug-in may take before the host ends it (default 5; 0: no "
                               "limit)";
    const char inProcessHelp[] = "call the plug-ins in this process, not in a worker process: a block that crashes "
                                 "or hangs then takes the program with it (for a debugger)";
    CLI::Option *queryTimeout = query->add_option("--call-timeout", callTimeout, timeoutHelp)
                                    ->type_name("SECONDS")
                                    ->check(CLI::Range(0.0, 86400.0));
    query->add_flag("--in-process", inProcess, inProcessHelp);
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
    CLI::Option *runTimeout = run->add_option("--call-timeout", callTimeout, std::string(timeoutHelp) + " (overrides the model file)")
                                  ->type_name("SECONDS")
                                  ->check(CLI::Range(0.0, 86400.0));
    run->add_flag("--in-process", inProcess, inProcessHelp);
    bool guardPages = false;
    run->add_flag("--guard-pages", guardPages,
                  "put each buffer a block writes against an inaccessible page, so that a write far past it stops "
                  "the block at once (costs two pages of memory per buffer; see docs/isolation.md)");
    bool values = false;
    run->add_flag("--values", values,
                  "also print every output port's and every line's values after each step (an element the block "
                  "never wrote keeps the host's fill byte 0xAA)");
    bool noFeedthroughCheck = false;
    const char feedthroughHelp[] = "let a block read an input it declares without direct feedthrough in mdlOutputs "
                                   "(by default the host makes such an input unreadable there; see "
                                   "docs/model-compile.md)";
    run->add_flag("--no-feedthrough-check", noFeedthroughCheck, feedthroughHelp);
    run->add_option("model", modelFile, "the model file")->required()->type_name("MODEL");

    CLI::App *compile = app.add_subcommand(
        "compile", "compile a model file as the host's update diagram does: every phase up to mdlSetWorkWidths, then "
                   "mdlTerminate; no mdlStart and no step");
    compile->add_flag("--json", json, "print JSON instead of text");
    compile->add_flag("--memory", memory, std::string(memoryHelp) + ", and what the model holds at the end");
    compile->add_option("--plugin-dir", pluginDirs, kPluginDirHelp)->type_name("DIR")->allow_extra_args(false);
    compile->add_option("--route", routeName, "call the methods through the installed slots or the flag protocol "
                                              "(overrides the model file)")
        ->check(CLI::IsMember({"slots", "flags"}));
    CLI::Option *compileTimeout = compile->add_option("--call-timeout", callTimeout, std::string(timeoutHelp) + " (overrides the model file)")
                                      ->type_name("SECONDS")
                                      ->check(CLI::Range(0.0, 86400.0));
    compile->add_flag("--in-process", inProcess, inProcessHelp);
    compile->add_option("model", modelFile, "the model file")->required()->type_name("MODEL");

    // No option of the program itself takes a value, so its first word that
    // is no option must name a command. CLI11 alone would only say that one is
    // required.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!word.empty() && word[0] == '-') continue;
        if (word == query->get_name() || word == run->get_name() || word == compile->get_name()) break;
        std::cerr << "kestovar-host: '" << word << "' is not a command; the commands are " << query->get_name()
                  << ", " << run->get_name() << " and " << compile->get_name() << "\n\n"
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
        const CLI::App *failing = query->parsed() ? query : run->parsed() ? run : compile->parsed() ? compile : nullptr;
        std::cerr << "kestovar-host: " << e.what() << "\n\n" << (failing ? failing->help("kestovar-host") : app.help());
        return kExitUsage;
    }

    isolation.inProcess = inProcess;
    if (queryTimeout->count() > 0 || runTimeout->count() > 0 || compileTimeout->count() > 0) isolation.callTimeout = callTimeout;
    if (query->parsed()) return Query(pluginName, literals, flag, json, memory, pluginDirs, isolation);
    RunSettings settings;
    if (!routeName.empty()) settings.route = routeName == "flags" ? Route::kFlags : Route::kSlots;
    settings.steps = steps;
    settings.guardPages = guardPages;
    settings.feedthroughCheck = !noFeedthroughCheck;
    settings.compileOnly = compile->parsed();
    settings.values = values;
    return Run(modelFile, settings, json, memory, pluginDirs, isolation);
}

}  // namespace

// An exception that nothing above handles (the standard library's, such as no
// memory) ends the program with its message and status 1, not in
// std::terminate.
int main(int argc, char **argv) {
    try {
        // The supervisor starts this program again as its worker, with
        // "--worker FOLDER" before the words the user gave.
        Isolation isolation;
        std::vector<char *> words(argv, argv + argc);
        if (argc >= 3 && std::string(argv[1]) == "--worker") {
            isolation.workerFolder = argv[2];
            words.erase(words.begin() + 1, words.begin() + 3);
        }
        isolation.args.assign(words.begin() + 1, words.end());
        return RunProgram(static_cast<int>(words.size()), words.data(), std::move(isolation));
    } catch (const std::exception &e) {
        std::cerr << "kestovar-host: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "kestovar-host: an unexpected error ended the program\n";
    }
    return kExitBlockError;
}

// kestovar-host: the command-line host. Queries one plug-in as a call from the
// MATLAB prompt would, or runs a model file through the simulated host.
// Exit status: 0 success, 1 a block or plug-in reported an error (or the model
// file is malformed), 2 a usage error.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/model_file.h"
#include "sim/plugin.h"
#include "sim/report.h"
#include "sim/run.h"

#ifndef KESTOVAR_VERSION
#define KESTOVAR_VERSION "unknown"
#endif

namespace {

using namespace kestovar::sim;

constexpr int kExitOk = 0;
constexpr int kExitBlockError = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: kestovar-host [--help] [--version] <command> [options]\n"
    "\n"
    "commands:\n"
    "  query [options] PLUGIN [PARAM...]  call a plug-in as the MATLAB prompt would and print its 38 size words\n"
    "  run [options] MODEL                run a model file through the simulated host\n"
    "\n"
    "Run 'kestovar-host <command> --help' for the options of a command.\n";

const char kQueryUsage[] =
    "usage: kestovar-host query [--json] [--plugin-dir DIR] [--flag VALUE] PLUGIN [PARAM...]\n"
    "\n"
    "Calls PLUGIN(t, x, u, FLAG, PARAM...) as a call from the MATLAB prompt would, and prints\n"
    "the sizes vector it returns, or the error that ended the call.\n"
    "\n"
    "  PLUGIN           a plug-in name (looked up as NAME" KESTOVAR_PLUGIN_SUFFIX " in the plug-in directories) or a file path\n"
    "  PARAM            a dialog parameter: a number (2, -1.5, NaN), a matrix ([1 2; 3 4]) or a quoted text ('abc')\n"
    "  --json           print JSON instead of text\n"
    "  --plugin-dir DIR look for plug-ins in DIR (may be repeated; default: $KESTOVAR_PLUGIN_PATH,\n"
    "                   then the plugins folder beside this program's folder)\n"
    "  --flag VALUE     the FLAG argument (default 0)\n";

const char kRunUsage[] =
    "usage: kestovar-host run [--json] [--plugin-dir DIR] [--route slots|flags] [--steps N] MODEL\n"
    "\n"
    "Runs the model file MODEL: every block's size query, port widths, sample times, N output steps\n"
    "and terminate, and prints each block's sizes, ports, sample times, function-call outputs and errors.\n"
    "\n"
    "  --json             print JSON instead of text\n"
    "  --plugin-dir DIR   look for plug-ins in DIR (may be repeated; defaults as for query)\n"
    "  --route slots|flags  call the methods through the installed slots or the flag protocol\n"
    "                     (overrides the model file)\n"
    "  --steps N          output steps (overrides the model file)\n";

int Usage(const std::string &message, const char *usage) {
    std::cerr << "kestovar-host: " << message << "\n\n" << usage;
    return kExitUsage;
}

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
        dirs.push_back(dir.substr(0, dir.find_last_of(kPathSeparators)) + "/plugins");
    }
    return dirs;
}

struct CommonOptions {
    bool json = false;
    std::vector<std::string> pluginDirs;
    std::vector<std::string> positional;
};

// Parses the options a command shares and the ones in `extra` (which take a value).
bool ParseOptions(int argc, char **argv, int first, const std::vector<std::string> &extra, CommonOptions &options,
                  std::vector<std::pair<std::string, std::string>> &values, std::string &error, bool &help) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options.positional.empty() || arg == "-" || arg.empty() || arg[0] != '-' ||
            (arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.'))) {
            options.positional.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (arg == "--json") {
            options.json = true;
            continue;
        }
        bool known = arg == "--plugin-dir";
        for (const auto &name : extra) known = known || arg == name;
        if (!known) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = "option '" + arg + "' needs a value";
            return false;
        }
        if (arg == "--plugin-dir") options.pluginDirs.emplace_back(argv[++i]);
        else values.emplace_back(arg, argv[++i]);
    }
    return true;
}

int Query(int argc, char **argv) {
    CommonOptions options;
    std::vector<std::pair<std::string, std::string>> values;
    std::string error;
    bool help = false;
    if (!ParseOptions(argc, argv, 2, {"--flag"}, options, values, error, help)) return Usage(error, kQueryUsage);
    if (help) {
        std::cout << kQueryUsage;
        return kExitOk;
    }
    if (options.positional.empty()) return Usage("query needs a plug-in", kQueryUsage);
    double flag = 0.0;
    for (const auto &[name, value] : values) {
        try {
            const ParameterValue parsed = ParseParameter(value);
            if (parsed.isText || parsed.numbers.size() != 1) throw std::invalid_argument("one number");
            flag = parsed.numbers[0];
        } catch (const std::invalid_argument &) {
            return Usage("--flag needs a number", kQueryUsage);
        }
    }
    std::vector<ParameterValue> params;
    for (std::size_t i = 1; i < options.positional.size(); ++i) {
        try {
            params.push_back(ParseParameter(options.positional[i]));
        } catch (const std::invalid_argument &e) {
            return Usage(std::string("bad parameter: ") + e.what(), kQueryUsage);
        }
    }
    if (options.pluginDirs.empty()) options.pluginDirs = DefaultPluginDirs();
    std::shared_ptr<Plugin> plugin;
    try {
        plugin = FindPlugin(options.positional[0], options.pluginDirs);
    } catch (const LoadError &e) {
        std::cerr << "kestovar-host: " << e.what() << "\n";
        return kExitBlockError;
    }
    const QueryResult result = QueryPlugin(*plugin, params, flag);
    std::cout << (options.json ? QueryReportJson(plugin->name(), result) : QueryReportText(plugin->name(), result));
    return result.error ? kExitBlockError : kExitOk;
}

int Run(int argc, char **argv) {
    CommonOptions options;
    std::vector<std::pair<std::string, std::string>> values;
    std::string error;
    bool help = false;
    if (!ParseOptions(argc, argv, 2, {"--route", "--steps"}, options, values, error, help)) return Usage(error, kRunUsage);
    if (help) {
        std::cout << kRunUsage;
        return kExitOk;
    }
    if (options.positional.size() != 1) return Usage("run needs exactly one model file", kRunUsage);
    if (options.pluginDirs.empty()) options.pluginDirs = DefaultPluginDirs();
    std::optional<Route> route;
    std::optional<int> steps;
    for (const auto &[name, value] : values) {
        if (name == "--route") {
            if (value != "slots" && value != "flags") return Usage("--route must be slots or flags", kRunUsage);
            route = value == "flags" ? Route::kFlags : Route::kSlots;
        } else {
            char *end = nullptr;
            const long count = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || count < 0 || count > 1000000) {
                return Usage("--steps needs a number from 0 to 1000000", kRunUsage);
            }
            steps = static_cast<int>(count);
        }
    }
    try {
        ModelSpec spec = ReadModelFile(options.positional[0]);
        if (route) spec.route = *route;
        if (steps) spec.steps = *steps;
        const ModelRun run = RunModel(spec, options.pluginDirs);
        std::cout << (options.json ? RunReportJson(run) : RunReportText(run));
        for (const auto &block : run.blocks) {
            for (const auto &message : block.errors) std::cerr << "kestovar-host: " << message << (message.back() == '\n' ? "" : "\n");
        }
        return run.ErrorCount() > 0 ? kExitBlockError : kExitOk;
    } catch (const ModelFileError &e) {
        std::cerr << e.what() << "\n";
        return kExitBlockError;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage("a command is needed", kUsage);
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    if (command == "--version") {
        std::cout << "kestovar-host " << KESTOVAR_VERSION << "\n";
        return kExitOk;
    }
    if (command == "query") return Query(argc, argv);
    if (command == "run") return Run(argc, argv);
    return Usage("unknown command '" + command + "'", kUsage);
}

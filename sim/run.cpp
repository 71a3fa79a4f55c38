// Running models and prompt-style queries.
#include "sim/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "host/entry.h"
#include "platform/runtime.h"

namespace kestovar::sim {

namespace {

// What a query's call is named in its messages.
constexpr char kPromptCall[] = "the call from the prompt";

// The calls of a block other than its output steps (size query, one
// port-size call, sample times, terminate), and the most output steps a
// block's list of calls makes room for at the start.
constexpr std::size_t kCallsBesideSteps = 4;
constexpr int kReservedStepCalls = 16;

bool FileExists(const std::string &file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0;
}

std::string DirectoryOf(const std::string &file) {
    const auto slash = file.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Whether a path names its file from the root (or, on Windows, from a drive).
bool IsAbsolute(const std::string &path) {
#ifdef _WIN32
    if (path.size() > 1 && path[1] == ':') return true;
#endif
    return !path.empty() && std::string(kPathSeparators).find(path.front()) != std::string::npos;
}

// Records an outcome of a block of `model`, in the order of the calls; gives
// true when the method failed.
bool Record(ModelRun &model, BlockRun &run, MethodOutcome outcome, RunObserver *observer) {
    const bool failed = outcome.error.has_value();
    if (failed) run.errors.push_back("block '" + run.block->path() + "': " + *outcome.error);
    const auto index = static_cast<std::size_t>(&run - model.blocks.data());
    model.calls.push_back(CallRef{index, run.outcomes.size()});
    run.outcomes.push_back(std::move(outcome));
    if (observer != nullptr) observer->Recorded(model, index, true);
    return failed;
}

// Records the host's own check after `method`, when the block breaks a rule;
// gives true then. A check is no call into the plug-in, so it is not among
// the calls.
bool RecordCheck(ModelRun &model, BlockRun &run, const std::string &method, std::optional<std::string> problem,
                 RunObserver *observer) {
    if (!problem) return false;
    MethodOutcome outcome;
    outcome.method = method;
    outcome.kind = CallKind::kHostCheck;
    outcome.error = std::move(problem);
    run.errors.push_back("block '" + run.block->path() + "': " + *outcome.error);
    run.outcomes.push_back(std::move(outcome));
    if (observer != nullptr) observer->Recorded(model, static_cast<std::size_t>(&run - model.blocks.data()), false);
    return true;
}

void CheckPortSettings(const std::string &file, const std::string &blockName, const char *direction,
                       const std::vector<PortWidthSetting> &settings, int declared) {
    for (const PortWidthSetting &setting : settings) {
        if (setting.port < declared) continue;
        throw ModelFileError(file, setting.line,
                             "block '" + blockName + "' has no " + direction + " port " + std::to_string(setting.port) +
                                 " (it declares " + std::to_string(declared < 0 ? 0 : declared) + ")");
    }
}

void CheckPortWidthSettings(const ModelDescription &model, const BlockDescription &description, const Block &block) {
    CheckPortSettings(model.file, description.name, "input", description.inputWidths, block.inputCount());
    CheckPortSettings(model.file, description.name, "output", description.outputWidths, block.outputCount());
}

}  // namespace

std::size_t ModelRun::ErrorCount() const {
    std::size_t count = 0;
    for (const auto &block : blocks) count += block.errors.size();
    return count;
}

std::shared_ptr<Plugin> FindPlugin(const std::string &name, const std::vector<std::string> &dirs,
                                   const std::string &base) {
    if (name.find_first_of(kPathSeparators) != std::string::npos) {
        return Plugin::Load(IsAbsolute(name) || base.empty() ? name : base + name);
    }
    std::string searched;
    for (const auto &dir : dirs) {
        const std::string file = std::string(dir).append("/").append(name).append(kPluginSuffix);
        if (FileExists(file)) return Plugin::Load(file);
        if (!searched.empty()) searched += ", ";
        searched += dir;
    }
    throw LoadError("cannot find plug-in '" + name + "' (searched: " + (searched.empty() ? "no directories" : searched) +
                    ")");
}

ModelRun RunModel(ModelDescription description, const std::vector<std::string> &pluginDirs, bool keepValues,
                  RunObserver *observer, CallMonitor *monitor) {
    ModelRun run;
    run.modelDescription = std::move(description);
    const ModelDescription &modelDescription = run.modelDescription;
    const std::size_t blockCount = modelDescription.blocks.size();
    // Each plug-in is looked up and loaded once: the blocks of one plug-in
    // share it, as the system's loader would hand them the same library.
    // A built-in block needs none; a constant's value is read here.
    std::unordered_map<std::string, std::shared_ptr<Plugin>> loaded;
    std::vector<std::shared_ptr<Plugin>> plugins(blockCount);
    std::vector<ConstantValue> constants(blockCount);
    const std::string base = DirectoryOf(modelDescription.file);
    for (std::size_t i = 0; i < blockCount; ++i) {
        const BlockDescription &block = modelDescription.blocks[i];
        if (block.builtin != BuiltinKind::kNone) {
            if (block.builtin == BuiltinKind::kConstant && !block.params.empty()) {
                try {
                    constants[i] = ConstantOf(block.params.front());
                } catch (const std::invalid_argument &error) {
                    throw ModelFileError(modelDescription.file, block.line, error.what());
                }
            }
            continue;
        }
        std::shared_ptr<Plugin> &plugin = loaded[block.plugin];
        if (!plugin) {
            try {
                plugin = FindPlugin(block.plugin, pluginDirs, base);
            } catch (const LoadError &error) {
                throw ModelFileError(modelDescription.file, block.line, error.what());
            }
        }
        plugins[i] = plugin;
    }

    // Room for the calls a block gets when nothing fails: the size query, a
    // port-size call (the port-size phase makes room for more), the sample
    // times, the steps and terminate; past 16 steps the list grows as needed.
    const auto stepCalls = static_cast<std::size_t>(std::clamp(modelDescription.steps, 0, kReservedStepCalls));
    run.model = std::make_unique<Model>(modelDescription.name);
    run.model->SetCallMonitor(monitor);
    run.model->SetGuardPages(modelDescription.guardPages);
    run.blocks.reserve(blockCount);
    run.model->Reserve(blockCount);
    run.calls.reserve(blockCount * (kCallsBesideSteps + stepCalls));
    for (std::size_t i = 0; i < blockCount; ++i) {
        const BlockDescription &blockDescription = modelDescription.blocks[i];
        Block &block = blockDescription.builtin != BuiltinKind::kNone
                           ? run.model->AddBuiltin(blockDescription.name, blockDescription.builtin, std::move(constants[i]))
                           : run.model->AddBlock(blockDescription.name, std::move(plugins[i]));
        block.SetFeedthroughCheck(modelDescription.feedthroughCheck);
        if (!block.isBuiltin()) {
            for (const auto &param : blockDescription.params) block.AddParameter(param.ToArray());
        }
        for (const PortWidthSetting &setting : blockDescription.inputWidths) block.ResolveInputWidth(setting.port, setting.width);
        for (const PortWidthSetting &setting : blockDescription.outputWidths) block.ResolveOutputWidth(setting.port, setting.width);
        run.blocks.push_back(BlockRun{&block, {}, {}, {}});
        run.blocks.back().outcomes.reserve(kCallsBesideSteps + stepCalls);
    }

    if (observer != nullptr) observer->Began(run);

    // A block whose size query failed takes no further part; with on-error
    // stop, the first failure ends the run. After a block's phases that
    // change what the host holds of it, the observer hears of it.
    std::vector<bool> usable(run.blocks.size(), true);
    auto failedNow = [&](bool failed) {
        if (failed && modelDescription.stopOnError) run.stopped = true;
        return failed;
    };
    auto record = [&](BlockRun &b, MethodOutcome outcome) { return failedNow(Record(run, b, std::move(outcome), observer)); };
    // After on-error stop has ended the run, the host checks nothing more.
    auto check = [&](BlockRun &b, const std::string &method, std::optional<std::string> problem) {
        if (run.stopped) return problem.has_value();
        return failedNow(RecordCheck(run, b, method, std::move(problem), observer));
    };
    auto viewAll = [&] {
        if (observer == nullptr) return;
        for (std::size_t i = 0; i < run.blocks.size(); ++i) {
            if (usable[i]) observer->Viewed(run, i);
        }
    };
    // Each call of a phase over the blocks, in `order` (the model file's when
    // empty), for the blocks that still take part, until on-error stop.
    auto phase = [&](auto method, const std::vector<std::size_t> &order = {}) {
        const std::size_t count = order.empty() ? run.blocks.size() : order.size();
        for (std::size_t k = 0; k < count && !run.stopped; ++k) {
            const std::size_t i = order.empty() ? k : order[k];
            if (usable[i]) method(run.blocks[i]);
        }
    };
    const Route route = modelDescription.route;
    // After each phase the host checks what the block declared, as the real
    // host does while it compiles the model; a block that fails the checks of
    // its size query takes no further part either.
    phase([&](BlockRun &b) {
        const auto index = static_cast<std::size_t>(&b - run.blocks.data());
        if (b.block->isBuiltin()) {
            b.block->SetUpBuiltin();
        } else {
            bool failed = record(b, b.block->SizeQuery());
            if (!failed) failed = check(b, "mdlInitializeSizes", b.block->CheckSizes());
            usable[index] = !failed && b.block->sizeQueryDone();
        }
        if (observer != nullptr) observer->Viewed(run, index);
    });
    // The model's port widths and lines against the ports each block
    // declared: a port the block does not have is a fault of the model file.
    for (std::size_t i = 0; i < run.blocks.size(); ++i) {
        if (usable[i]) CheckPortWidthSettings(modelDescription, modelDescription.blocks[i], *run.blocks[i].block);
    }
    run.lines = Connect(modelDescription, *run.model, usable);

    CompileContext compile{*run.model,
                           route,
                           usable,
                           [&](std::size_t i, MethodOutcome outcome) { return record(run.blocks[i], std::move(outcome)); },
                           [&](std::size_t i, const std::string &method, std::optional<std::string> problem) {
                               return check(run.blocks[i], method, std::move(problem));
                           },
                           [&] { return !run.stopped; }};
    // The propagation phases in the host's order, each until on-error stop.
    using CompilePhase = void (*)(CompileContext &, const Connectivity &);
    for (const CompilePhase propagate :
         {PropagateFrameData, PropagateDimensions, PropagateSampleTimes, PropagateDataTypes, PropagateComplexity}) {
        if (run.stopped) break;
        propagate(compile, run.lines);
        viewAll();
    }
    std::vector<bool> carries(run.lines.lines.size(), false);
    if (!run.stopped) carries = CheckLines(compile, run.lines);
    run.unconnected = FindUnconnected(*run.model, run.lines, usable);
    // The connectivity diagnostics: an unconnected port is an error only
    // where the model file asks for it.
    auto connectivity = [&](const std::vector<PortRef> &ports, bool input, ConnectivityDiagnostic diagnostic) {
        if (diagnostic != ConnectivityDiagnostic::kError) return;
        for (const PortRef &port : ports) {
            if (run.stopped) return;
            check(run.blocks[port.block], "the connectivity check",
                  std::string(input ? "input" : "output") + " port " + std::to_string(port.port) +
                      " is not connected (unconnected-" + (input ? "inputs" : "outputs") + " error)");
        }
    };
    connectivity(run.unconnected.inputs, true, modelDescription.unconnectedInputs);
    connectivity(run.unconnected.outputs, false, modelDescription.unconnectedOutputs);
    // From mdlSetWorkWidths on, the ports keep what the compile decided.
    phase([&](BlockRun &b) { b.block->MarkCompiled(); });
    phase([&](BlockRun &b) {
        if (b.block->isBuiltin()) return;
        if (b.block->HasMethod(HostMethod::kWorkWidths)) {
            if (record(b, b.block->CallBlockMethod(HostMethod::kWorkWidths, route))) return;
        }
        check(b, "mdlSetWorkWidths", b.block->AllocateWorkVectors());
    });
    if (!run.stopped) {
        run.sortedOrder = SortBlocks(compile, run.lines);
        run.compiled = true;
    }
    if (observer != nullptr) observer->Compiled(run);
    phase([&](BlockRun &b) {
        b.block->MarkCompiled();
        b.block->AllocateOutputBuffers();
        b.block->ComputeBuiltinOutputs();
    });
    ConnectSignals(*run.model, run.lines, carries, usable);
    viewAll();

    if (!modelDescription.compileOnly) {
        phase([&](BlockRun &b) {
            if (!b.block->isBuiltin() && b.block->HasMethod(HostMethod::kStart)) {
                record(b, b.block->CallBlockMethod(HostMethod::kStart, route));
            }
        }, run.sortedOrder);
        for (int step = 0; step < modelDescription.steps && !run.stopped; ++step) {
            run.model->SetStep(step + 1);
            phase([&](BlockRun &b) {
                if (b.block->isBuiltin()) {
                    b.block->ComputeBuiltinOutputs();
                } else {
                    record(b, b.block->Outputs(0, route));
                }
                if (keepValues) {
                    b.values.push_back(StepValues{step + 1, b.block->outputBuffers()});
                    if (observer != nullptr) observer->KeptValues(run, static_cast<std::size_t>(&b - run.blocks.data()));
                }
            }, run.sortedOrder);
            phase([&](BlockRun &b) {
                if (!b.block->isBuiltin() && b.block->HasMethod(HostMethod::kUpdate)) {
                    record(b, b.block->CallBlockMethod(HostMethod::kUpdate, route));
                }
            }, run.sortedOrder);
        }
        run.model->SetStep(0);
    }
    phase([&](BlockRun &b) {
        b.terminated = true;
        if (observer != nullptr) observer->Terminated(run, static_cast<std::size_t>(&b - run.blocks.data()));
        if (!b.block->isBuiltin()) record(b, b.block->Terminate(route));
        if (observer != nullptr) observer->Viewed(run, static_cast<std::size_t>(&b - run.blocks.data()));
    });
    run.state = ReadModelState(*run.model);
    if (observer != nullptr) observer->Ended(run);
    return run;
}

QueryResult QueryPlugin(const Plugin &plugin, const std::vector<ParameterValue> &params, double flag,
                        CallMonitor *monitor) {
    QueryResult result;
    std::vector<mxArray *> args = {mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(0, 0, mxREAL),
                                   mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleScalar(flag)};
    for (const auto &param : params) args.push_back(param.ToArray());
    std::vector<const mxArray *> prhs(args.begin(), args.end());
    mxArray *sizes = nullptr;
    if (monitor != nullptr) monitor->CallBegins(0, kPromptCall, CallKind::kSizeQuery, flag, 0);
    {
        platform::CallBoundary call(plugin.file());
        call.SetLabel(kPromptCall);
        mxArray *plhs[1] = {nullptr};
        try {
            plugin.entry()(1, plhs, static_cast<int>(prhs.size()), prhs.data());
            sizes = plhs[0];
            // The prompt receives the vector: it outlives the call.
            call.Keep(sizes);
        } catch (const platform::MexError &error) {
            result.error = error.what();
        } catch (const std::exception &error) {
            result.error = std::string(kPromptCall) + " let a C++ exception out: " + error.what();
        } catch (...) {
            result.error = std::string(kPromptCall) + " let a C++ exception out (of a type that is no std::exception)";
        }
        call.End();
        result.memory = call.Memory();
    }
    // Only a sizes vector is read; any other answer is the query's error.
    if (!result.error) {
        if (sizes == nullptr) {
            result.error = "One or more output arguments not assigned during call";
        } else if (auto problem = SizesAnswerProblem(sizes)) {
            result.error = std::move(problem);
        } else {
            const double *entries = mxGetPr(sizes);
            result.sizes.assign(entries, entries + mxGetNumberOfElements(sizes));
        }
    }
    if (sizes != nullptr) mxDestroyArray(sizes);
    result.printed = platform::TakeTranscript();
    if (monitor != nullptr) {
        MethodOutcome outcome;
        monitor->CallEnded(outcome);
        result.printed += outcome.printed;
    }
    // The prompt shows a block's own error as a warning (the call still
    // returns the sizes), under the entry's own identifier; any other
    // warning of the call stays a warning.
    for (platform::WarningRecord &warning : platform::TakeWarningRecords()) {
        if (!result.error && warning.identifier == KESTOVAR_SIZE_QUERY_WARNING_ID) result.blockError = warning.text;
        result.warnings.push_back(std::move(warning.text));
    }
    for (mxArray *a : args) mxDestroyArray(a);
    return result;
}

}  // namespace kestovar::sim

// Running a model file as the real host would: load every plug-in first, then
// the size query of every block, port widths, sample times, the output steps
// and terminate, each phase over all blocks, reading each block's error after
// every method; at the end, what the model still holds. Also the prompt-style
// query of one plug-in.
#ifndef KESTOVAR_SIM_RUN_H
#define KESTOVAR_SIM_RUN_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "sim/compile.h"
#include "sim/model.h"
#include "sim/model_file.h"
#include "sim/model_state.h"
#include "sim/run_report.h"

namespace kestovar::sim {

struct BlockRun {
    Block *block = nullptr;
    std::vector<MethodOutcome> outcomes;
    // One "block 'path': message" per failing method.
    std::vector<std::string> errors;
    // After each output step, when the run keeps the values.
    std::vector<StepValues> values;
    bool terminated = false;  // the host called the block's terminate
};

struct ModelRun {
    ModelDescription modelDescription;
    std::unique_ptr<Model> model;
    std::vector<BlockRun> blocks;
    std::vector<CallRef> calls;  // every call into a plug-in, in the order the host made them
    ModelState state;            // read at the end of the run, after the terminate of the blocks that got one
    bool stopped = false;        // on-error stop cut the run short
    Connectivity lines;          // the model's lines, by port
    std::vector<std::size_t> sortedOrder;  // the order of the outputs, once the compile has sorted the blocks
    UnconnectedPorts unconnected;
    bool compiled = false;       // the compile reached its sorted order
    std::size_t ErrorCount() const;
};

// Told of what a run finds as it finds it, so that a report can be kept
// outside the run's process: each call's outcome, what the host holds of a
// block after each of its phases, the values of each step, and the end.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void Began(const ModelRun &run) = 0;
    // The latest outcome of `block`: a call into its plug-in or the host's check.
    virtual void Recorded(const ModelRun &run, std::size_t block, bool call) = 0;
    virtual void Viewed(const ModelRun &run, std::size_t block) = 0;
    virtual void KeptValues(const ModelRun &run, std::size_t block) = 0;
    virtual void Terminated(const ModelRun &run, std::size_t block) = 0;
    // The compile's lines, sorted order and unconnected ports are known.
    virtual void Compiled(const ModelRun &run) = 0;
    virtual void Ended(const ModelRun &run) = 0;
};

// Finds a plug-in: a name with a '/' (or on Windows a backslash) is a file (relative
// to `base`); any other name is looked up as <name>.mexa64 (<name>.mexglx on
// 32-bit Linux, <name>.mexw32 or <name>.mexw64 on Windows) in each of `dirs`.
// Throws LoadError.
std::shared_ptr<Plugin> FindPlugin(const std::string &name, const std::vector<std::string> &dirs,
                                   const std::string &base = "");

// Loads the plug-ins and runs the model. A plug-in that cannot be found or
// loaded throws ModelFileError naming the block's line; nothing has run then.
// A port width the model gives for a port that a block's size query did not
// declare throws ModelFileError naming the setting's line, after the size
// queries and before any port is sized.
// With `keepValues`, every block's output buffers are copied after each step.
// The run keeps the description: a caller done with it moves it in.
// `observer`, when given, is told of the run as it goes, and `monitor` of
// every call into a plug-in.
ModelRun RunModel(ModelDescription description, const std::vector<std::string> &pluginDirs,
                  bool keepValues = false, RunObserver *observer = nullptr, CallMonitor *monitor = nullptr);

// The answer of a call from the MATLAB prompt: the 38 size words, or the
// text of the error that ended the call (or of what came back instead of the
// sizes vector). A block whose size method reports an error still returns
// its sizes; the prompt shows the message as a warning, kept in `blockError`.
struct QueryResult {
    std::vector<double> sizes;
    std::optional<std::string> error;
    std::optional<std::string> blockError;  // the block's own error, shown as a warning
    std::vector<std::string> warnings;      // every warning of the call, in order
    std::string printed;
    platform::CallMemoryRecord memory;  // the runtime's record of the call's memory
};

// Calls the plug-in as the prompt would: plug-in(t, x, u, flag, params...).
// `monitor`, when given, is told of the call (as block 0), before and after.
QueryResult QueryPlugin(const Plugin &plugin, const std::vector<ParameterValue> &params, double flag = 0.0,
                        CallMonitor *monitor = nullptr);

}  // namespace kestovar::sim

#endif

// What a report of a run or a query is made from: plain data, copied out of
// the model's blocks, that the text and JSON reports read. A run in this
// process fills it from its blocks at the end; a run in a worker process
// sends the same pieces to the supervisor as they arise, so that the
// supervisor holds the report up to the point where the worker ended.
#ifndef KESTOVAR_SIM_RUN_REPORT_H
#define KESTOVAR_SIM_RUN_REPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/block_record.h"
#include "sim/compile.h"
#include "sim/model.h"
#include "sim/model_state.h"

namespace kestovar::sim {

struct ModelRun;

// One port as the host holds it, with the name and size of its data type
// as the model's type table gave them.
struct PortView {
    std::int32_t width = 0;
    std::int32_t dataTypeId = 0;
    std::int32_t directFeedThrough = 0;  // inputs only
    std::uint32_t attributes = 0;
    std::string typeName;       // "inherited" for -1, empty for a type the model does not know
    std::int32_t typeSize = 0;  // 0 for a type without a size
    std::int32_t complexSignal = 0;   // -1 inherited, 0 real, 1 complex
    std::int32_t frameData = 0;       // -1 inherited, 0 no frames, 1 frames
    double sampleTime = 0.0;          // a port-based sample time and its offset
    double offsetTime = 0.0;
    std::vector<std::int32_t> dims;   // two for a matrix signal; else empty
};

// What the host holds of a block after its latest phase.
struct BlockView {
    std::int32_t inputCount = 0;   // the size words' port counts
    std::int32_t outputCount = 0;
    std::vector<PortView> inputs;  // the host's port lists (they may differ from the counts)
    std::vector<PortView> outputs;
    std::vector<double> sampleTimes;
    std::vector<double> offsetTimes;
    std::vector<std::int32_t> functionCallElements;  // the elements of output port 0 marked 1
    std::size_t functionCallWidth = 0;               // output port 0's elements
};

// The bytes of every output port's buffer after one output step, port by
// port; a port without a buffer has none.
struct StepValues {
    int step = 0;  // from 1
    std::vector<std::vector<unsigned char>> outputs;
};

// One call into a plug-in: blocks[block].outcomes[outcome].
struct CallRef {
    std::size_t block;
    std::size_t outcome;
};

struct BlockReport {
    std::string name;
    std::string path;
    std::string plugin;
    bool builtin = false;  // one of the host's built-in blocks, named by `plugin`
    bool sizeQueryDone = false;
    std::array<double, kSizeWordCount> sizes{};
    BlockView view;
    std::vector<MethodOutcome> outcomes;
    std::vector<std::string> errors;  // one "block 'path': message" per failing method
    std::vector<StepValues> values;
    bool terminated = false;
};

// A call into a plug-in that ended the worker process: which block, which
// method, in which step (0 outside the output steps), and what happened.
struct RunFault {
    std::size_t block = 0;
    std::string method;
    int step = 0;
    std::string what;  // "ended the process by signal 11 (segmentation fault)", ...
    std::string printed;  // what the worker printed after its last record (a sanitizer's report, say)
};

struct RunReport {
    std::string model;
    int steps = 0;
    Route route = Route::kSlots;
    bool stopped = false;  // on-error stop cut the run short
    std::vector<BlockReport> blocks;
    std::vector<CallRef> calls;        // every call into a plug-in, in order
    bool stateRead = false;            // the run reached its end and read what the model holds
    ModelState state;
    std::optional<RunFault> fault;     // the run ended with its worker
    std::vector<std::size_t> notRun;   // blocks that did not get the method that was running then
    // What the compile found: the lines (output, input), the order of the
    // outputs, and the ports no line reaches with what the model makes of them.
    bool compileOnly = false;
    bool compiled = false;             // the compile reached its sorted order
    std::vector<std::pair<PortRef, PortRef>> lines;
    std::vector<std::size_t> sortedOrder;
    UnconnectedPorts unconnected;
    ConnectivityDiagnostic unconnectedInputs = ConnectivityDiagnostic::kNone;
    ConnectivityDiagnostic unconnectedOutputs = ConnectivityDiagnostic::kNone;

    std::size_t ErrorCount() const;
};

// What the host holds of `block` now.
BlockView ViewOf(Block &block);

// The report of a run made in this process, taking its outcomes and values,
// or copying them.
RunReport ReportOf(ModelRun &&run);
RunReport ReportOf(const ModelRun &run);
// The compile's findings of `run` into `report`.
void AddCompileReport(const ModelRun &run, RunReport &report);

}  // namespace kestovar::sim

#endif

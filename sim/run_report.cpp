// The plain data of a report, copied out of a model's blocks.
#include "sim/run_report.h"

#include <algorithm>
#include <utility>

#include "sim/run.h"

namespace kestovar::sim {

namespace {

PortView PortOf(const DataTypeTable &types, std::int32_t width, std::int32_t type, std::int32_t feedthrough,
                std::uint32_t attributes) {
    PortView port;
    port.width = width;
    port.dataTypeId = type;
    port.directFeedThrough = feedthrough;
    port.attributes = attributes;
    port.typeName = type == kTypeInherited ? "inherited" : types.Name(type);
    port.typeSize = std::max(types.Size(type), 0);
    return port;
}

}  // namespace

std::size_t RunReport::ErrorCount() const {
    std::size_t count = 0;
    for (const BlockReport &block : blocks) count += block.errors.size();
    return count;
}

namespace {

// What the compile set of each port beyond its width and type.
template <typename Port>
void AddCompiledAttributes(const Block &block, bool input, const std::vector<Port> &records, std::vector<PortView> &views) {
    for (std::size_t i = 0; i < views.size() && i < records.size(); ++i) {
        const Port &p = records[i];
        PortView &port = views[i];
        port.complexSignal = p.complexSignal;
        port.frameData = p.frameData;
        port.sampleTime = p.sampleTime;
        port.offsetTime = p.offsetTime;
        const std::vector<std::int32_t> dims = block.PortDims(input, static_cast<int>(i));
        if (dims.size() == 2) port.dims = dims;
    }
}

}  // namespace

BlockView ViewOf(Block &block) {
    BlockView view;
    const DataTypeTable &types = block.model().dataTypes();
    view.inputCount = block.inputCount();
    view.outputCount = block.outputCount();
    view.inputs.reserve(block.inputPorts().size());
    for (const InputPortRecord &p : block.inputPorts()) {
        view.inputs.push_back(PortOf(types, p.width, p.dataTypeId, p.directFeedThrough, p.attributes));
    }
    view.outputs.reserve(block.outputPorts().size());
    for (const OutputPortRecord &p : block.outputPorts()) {
        view.outputs.push_back(PortOf(types, p.width, p.dataTypeId, 0, p.attributes));
    }
    AddCompiledAttributes(block, true, block.inputPorts(), view.inputs);
    AddCompiledAttributes(block, false, block.outputPorts(), view.outputs);
    view.sampleTimes = block.sampleTimes();
    view.offsetTimes = block.offsetTimes();
    const std::vector<std::int32_t> marks = block.callSystemOutputs();
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] == 1) view.functionCallElements.push_back(static_cast<std::int32_t>(i));
    }
    view.functionCallWidth = block.callSystemOutputCount();
    return view;
}

namespace {

// Moves the outcomes and values out of `run` when `take` is set, copies them
// otherwise.
template <typename Run>
RunReport ReportOfRun(Run &run, bool take) {
    auto pass = [take](auto &value) { return take ? std::move(value) : value; };
    RunReport report;
    report.model = run.modelDescription.name;
    report.steps = run.modelDescription.steps;
    report.route = run.modelDescription.route;
    report.stopped = run.stopped;
    report.blocks.reserve(run.blocks.size());
    for (auto &blockRun : run.blocks) {
        Block &block = *blockRun.block;
        BlockReport entry;
        entry.name = block.name();
        entry.path = block.path();
        entry.plugin = block.pluginName();
        entry.builtin = block.isBuiltin();
        entry.sizeQueryDone = block.sizeQueryDone();
        entry.sizes = block.sizesVector();
        entry.view = ViewOf(block);
        entry.outcomes = pass(blockRun.outcomes);
        entry.errors = pass(blockRun.errors);
        entry.values = pass(blockRun.values);
        entry.terminated = blockRun.terminated;
        report.blocks.push_back(std::move(entry));
    }
    report.calls = pass(run.calls);
    AddCompileReport(run, report);
    report.stateRead = true;
    report.state = pass(run.state);
    return report;
}

}  // namespace

void AddCompileReport(const ModelRun &run, RunReport &report) {
    report.compileOnly = run.modelDescription.compileOnly;
    report.compiled = run.compiled;
    report.lines = run.lines.lines;
    report.sortedOrder = run.sortedOrder;
    report.unconnected = run.unconnected;
    report.unconnectedInputs = run.modelDescription.unconnectedInputs;
    report.unconnectedOutputs = run.modelDescription.unconnectedOutputs;
}

RunReport ReportOf(ModelRun &&run) { return ReportOfRun(run, true); }
RunReport ReportOf(const ModelRun &run) { return ReportOfRun(run, false); }

}  // namespace kestovar::sim

// The host's model compile: the lines between the blocks' ports, the
// propagation of frame data, dimensions, sample times, data types and
// complexity along them through the blocks' own methods (or the host's
// defaults where a block has none), the checks at the two ends of every
// line, the ports no line reaches, the sorted order with its algebraic
// loops, and the signals each input reads. docs/model-compile.md gives each
// rule and where the host states it.
#ifndef KESTOVAR_SIM_COMPILE_H
#define KESTOVAR_SIM_COMPILE_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/model.h"
#include "sim/model_file.h"

namespace kestovar::sim {

// A port of a model's block, by the block's index and the port's number.
struct PortRef {
    std::size_t block = 0;
    int port = 0;
};

// The lines of a model, by port: what drives each input, what each output drives.
struct Connectivity {
    std::vector<std::vector<std::optional<PortRef>>> sources;    // [block][input port]
    std::vector<std::vector<std::vector<PortRef>>> destinations;  // [block][output port]
    std::vector<std::pair<PortRef, PortRef>> lines;               // output, input; in the model file's order
    // Every block after the blocks that drive it (ties, and the blocks of a
    // loop, in the model file's order): the order of the host's defaults.
    std::vector<std::size_t> driversFirst;
};

// Where the compile's findings are told: a call into a block's plug-in, and
// the host's own check of what a method left (a problem, or nothing), each
// giving true when the block failed; and whether the run is still going
// (on-error stop ends it at the first failure).
struct CompileContext {
    Model &model;
    Route route;
    const std::vector<bool> &usable;  // blocks whose size query answered
    std::function<bool(std::size_t, MethodOutcome)> record;
    std::function<bool(std::size_t, const std::string &, std::optional<std::string>)> check;
    std::function<bool()> going;
};

// The lines of `description` between the blocks of `model` (in the same
// order). A line to a port a block does not declare, from an input or into
// an output, throws ModelFileError naming the line.
Connectivity Connect(const ModelDescription &description, const Model &model, const std::vector<bool> &usable);

// Each phase of the compile, in the host's order; each calls the blocks'
// methods through `context` and reports what they broke there.
void PropagateFrameData(CompileContext &context, const Connectivity &lines);
void PropagateDimensions(CompileContext &context, const Connectivity &lines);
// The port-based sample times, then mdlInitializeSampleTimes (and its
// check) for every block, then the inherited sample times.
void PropagateSampleTimes(CompileContext &context, const Connectivity &lines);
void PropagateDataTypes(CompileContext &context, const Connectivity &lines);
void PropagateComplexity(CompileContext &context, const Connectivity &lines);

// The ports no line reaches.
struct UnconnectedPorts {
    std::vector<PortRef> inputs;
    std::vector<PortRef> outputs;
};

// The host's checks at the two ends of every line, each a problem of the
// input's block naming both ends; gives the lines whose ends agree (a line
// whose ends differ carries no signal: its input reads a ground).
std::vector<bool> CheckLines(CompileContext &context, const Connectivity &lines);
UnconnectedPorts FindUnconnected(const Model &model, const Connectivity &lines, const std::vector<bool> &usable);

// The sorted order: every block before the blocks whose direct-feedthrough
// inputs it drives. Each algebraic loop is reported as the error of its
// first block, naming its blocks in order; its blocks follow the others.
std::vector<std::size_t> SortBlocks(CompileContext &context, const Connectivity &lines);

// Points every input at the buffer of the output that drives it, where its
// line carries a signal, or at a ground of its own type.
void ConnectSignals(Model &model, const Connectivity &lines, const std::vector<bool> &carries,
                    const std::vector<bool> &usable);

// A constant's value from its dialog literal: the literal's class gives the
// data type, its shape the dimensions (a vector is one dimension), its
// imaginary parts the complexity.
ConstantValue ConstantOf(const ParameterValue &value);

// "'m/b' input port 0", as every message names a port.
std::string PortName(const Model &model, bool input, const PortRef &port);

}  // namespace kestovar::sim

#endif

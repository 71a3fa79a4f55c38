// The simulated host's model compile, as blocks meet it: every compile
// method reached by its flag and through its slot, the values that flow
// along the lines step by step, and each rule the compile holds a model to,
// with its message, on both routes. The compile block
// (fixtures/compile_block.cpp) prints every call; the cases that end the
// process that runs them go through kestovar-host's isolated worker.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/block_record.h"
#include "sim/compile.h"
#include "sim/model.h"
#include "sim/model_file.h"
#include "sim/run.h"
#include "tests/plugin/plugin_files.h"

#ifdef KESTOVAR_HOST_EXE
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>
#endif

namespace kestovar::test {
namespace {

using Bytes = std::vector<unsigned char>;

const sim::Route kRoutes[] = {sim::Route::kSlots, sim::Route::kFlags};

const char *RouteName(sim::Route route) { return route == sim::Route::kSlots ? "slots" : "flags"; }

// A block of the compile fixture in `mode`; with `period`, of that one
// sample time, else of port-based sample times.
sim::BlockDescription CompileBlock(const std::string &name, const std::string &mode, const char *period = nullptr,
                                   const char *plugin = "kestovar_test_compile") {
    sim::BlockDescription block;
    block.name = name;
    block.plugin = plugin;
    block.params.push_back(sim::ParseParameter("'" + mode + "'"));
    if (period != nullptr) block.params.push_back(sim::ParseParameter(period));
    return block;
}

// The same block with width methods in place of the dimension-info ones.
sim::BlockDescription WidthsBlock(const std::string &name, const std::string &mode, const char *period = nullptr) {
    return CompileBlock(name, mode, period, "kestovar_test_compile_widths");
}

sim::BlockDescription Builtin(const std::string &name, sim::BuiltinKind kind, const char *value = nullptr) {
    sim::BlockDescription block;
    block.name = name;
    block.builtin = kind;
    if (value != nullptr) block.params.push_back(sim::ParseParameter(value));
    return block;
}

sim::BlockDescription Constant(const std::string &name, const char *value) {
    return Builtin(name, sim::BuiltinKind::kConstant, value);
}

sim::BlockDescription Ground(const std::string &name) { return Builtin(name, sim::BuiltinKind::kGround); }

sim::BlockDescription Terminator(const std::string &name) { return Builtin(name, sim::BuiltinKind::kTerminator); }

// The calibration reply block: two inputs of width 1, uint32, real.
sim::BlockDescription Reply(const std::string &name) {
    sim::BlockDescription block;
    block.name = name;
    block.plugin = "kestovar_sfun_ccp_sec_rep_cal";
    block.params.push_back(sim::ParseParameter("1"));
    return block;
}

sim::LineDescription Line(const std::string &from, int fromPort, const std::string &to, int toPort, int line = 0) {
    return sim::LineDescription{sim::PortEnd{from, fromPort}, sim::PortEnd{to, toPort}, line};
}

// Model "m" of file compile.model: its blocks on lines 2, 3, ..., then its
// lines (those without a line number of their own) on the lines after them.
sim::ModelDescription Model(std::vector<sim::BlockDescription> blocks, std::vector<sim::LineDescription> lines,
                            sim::Route route, int steps = 1) {
    sim::ModelDescription model;
    model.name = "m";
    model.file = "compile.model";
    model.route = route;
    model.steps = steps;
    int line = 1;
    for (sim::BlockDescription &block : blocks) block.line = ++line;
    for (sim::LineDescription &drawn : lines) {
        if (drawn.line == 0) drawn.line = ++line;
    }
    model.blocks = std::move(blocks);
    model.lines = std::move(lines);
    return model;
}

sim::ModelRun RunCompiled(sim::ModelDescription model, bool keepValues = false) {
    return sim::RunModel(std::move(model), {KESTOVAR_TEST_PLUGIN_DIR, KESTOVAR_PLUGIN_DIR}, keepValues);
}

// Every error of the run, in the order of the blocks, each as
// "<method>: block '<path>': <message>".
std::vector<std::string> Errors(const sim::ModelRun &run) {
    std::vector<std::string> errors;
    for (const sim::BlockRun &block : run.blocks) {
        for (const sim::MethodOutcome &outcome : block.outcomes) {
            if (outcome.error) errors.push_back(outcome.method + ": block '" + block.block->path() + "': " + *outcome.error);
        }
    }
    return errors;
}

// The calls into a block's plug-in, in order, each as its method and what
// it printed.
std::vector<std::string> Calls(const sim::BlockRun &block) {
    std::vector<std::string> calls;
    for (const sim::MethodOutcome &outcome : block.outcomes) {
        if (outcome.kind != sim::CallKind::kHostCheck) calls.push_back(outcome.method + ": " + outcome.printed);
    }
    return calls;
}

// The calls of the run's loop (mdlStart, mdlOutputs, mdlUpdate), in the
// order the host made them, each as "<block>:<method>".
std::vector<std::string> LoopCalls(const sim::ModelRun &run) {
    std::vector<std::string> calls;
    for (const sim::CallRef &call : run.calls) {
        const sim::BlockRun &block = run.blocks[call.block];
        const std::string &method = block.outcomes[call.outcome].method;
        if (method == "mdlStart" || method == "mdlOutputs" || method == "mdlUpdate") {
            calls.push_back(block.block->name() + ":" + method);
        }
    }
    return calls;
}

const sim::BlockRun &BlockNamed(const sim::ModelRun &run, const std::string &name) {
    for (const sim::BlockRun &block : run.blocks) {
        if (block.block->name() == name) return block;
    }
    ADD_FAILURE() << "no block " << name;
    return run.blocks.front();
}

template <typename T>
Bytes BytesOf(const std::vector<T> &values) {
    Bytes bytes(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A constant through a block of each port-size kind to a terminator.
sim::ModelDescription Chain(const char *value, sim::Route route, int steps) {
    return Model({Constant("k", value), CompileBlock("c", "sound"), WidthsBlock("w", "sound"), Terminator("t")},
                 {Line("k", 0, "c", 0), Line("c", 0, "w", 0), Line("w", 0, "t", 0)}, route, steps);
}

// Each method of the compile, in a model where the host sends its flag to
// a block that has it (on the flag route) or calls it through its slot (on
// the slot route), with the arguments the block prints. The constant
// int8([1 2 3]) gives 'a' its input's width, type (2) and complexity; 'a'
// has port-based sample times. Its output drives the calibration reply
// block 'r', whose first input (width 1, uint32 (7), real) reaches 'a''s
// output backward, and 'w', of sample time 0.5, which sizes its ports by
// width. 'd', on no line, has only its default methods to decide its ports:
// width 2, int16 and complex. mdlStart and mdlUpdate have no flag: the host calls them through
// their slots on both routes.
TEST(CompileMethods, EachIsReachedByItsFlagOnTheFlagRouteAndThroughItsSlotOtherwise) {
    struct Case {
        int flag;  // 0: none, a slot on both routes
        const char *method;
        const char *block;
        const char *printed;
    };
    const Case cases[] = {
        {111, "mdlSetWorkWidths", "a", "mdlSetWorkWidths\n"},
        {113, "mdlSetInputPortDataType", "a", "mdlSetInputPortDataType 0 2\n"},
        {114, "mdlSetOutputPortDataType", "a", "mdlSetOutputPortDataType 0 7\n"},
        {115, "mdlSetInputPortWidth", "w", "mdlSetInputPortWidth 0 1\n"},
        {116, "mdlSetOutputPortWidth", "w", "mdlSetOutputPortWidth 0 1\n"},
        {120, "mdlSetInputPortComplexSignal", "a", "mdlSetInputPortComplexSignal 0 0\n"},
        {121, "mdlSetOutputPortComplexSignal", "a", "mdlSetOutputPortComplexSignal 0 0\n"},
        {122, "mdlSetInputPortSampleTime", "a", "mdlSetInputPortSampleTime 0 inf 0\n"},
        {123, "mdlSetOutputPortSampleTime", "a", "mdlSetOutputPortSampleTime 0 0.5 0\n"},
        {126, "mdlSetInputPortDimensionInfo", "a", "mdlSetInputPortDimensionInfo 0 3\n"},
        {127, "mdlSetOutputPortDimensionInfo", "a", "mdlSetOutputPortDimensionInfo 0 1\n"},
        {128, "mdlSetInputPortFrameData", "a", "mdlSetInputPortFrameData 0 0\n"},
        {131, "mdlSetDefaultPortDimensionInfo", "d", "mdlSetDefaultPortDimensionInfo\n"},
        {132, "mdlSetDefaultPortDataTypes", "d", "mdlSetDefaultPortDataTypes\n"},
        {133, "mdlSetDefaultPortComplexSignals", "d", "mdlSetDefaultPortComplexSignals\n"},
        {0, "mdlStart", "a", "mdlStart\n"},
        {0, "mdlUpdate", "a", "mdlUpdate\n"},
    };
    std::vector<std::vector<std::string>> callsByRoute;
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(Model(
            {CompileBlock("d", "defaults"), Constant("k", "int8([1 2 3])"), CompileBlock("a", "sound"), Reply("r"),
             WidthsBlock("w", "sound", "0.5"), Terminator("t")},
            {Line("k", 0, "a", 0), Line("a", 0, "r", 0), Line("a", 0, "w", 0), Line("w", 0, "t", 0)}, route));
        EXPECT_EQ(Errors(run), std::vector<std::string>{});
        for (const Case &c : cases) {
            SCOPED_TRACE(c.method);
            std::vector<const sim::MethodOutcome *> found;
            for (const sim::MethodOutcome &outcome : BlockNamed(run, c.block).outcomes) {
                if (outcome.method == c.method) found.push_back(&outcome);
            }
            ASSERT_EQ(found.size(), 1u);
            const bool byFlag = route == sim::Route::kFlags && c.flag != 0;
            EXPECT_EQ(found[0]->kind, byFlag ? sim::CallKind::kFlag : sim::CallKind::kSlot);
            EXPECT_EQ(found[0]->flag, byFlag ? c.flag : 0.0);
            EXPECT_EQ(found[0]->printed, c.printed);
        }
        // A block with dimension-info methods (and width methods beside
        // them) is sized through the dimension-info methods only, and one
        // with width methods only through those.
        for (const char *block : {"a", "d", "w"}) {
            const bool widths = std::string(block) == "w";
            EXPECT_EQ(BlockNamed(run, block).block->record().sizes[kSizeFlags] & kFlagsDimensionInfoMethods,
                      widths ? 0 : kFlagsDimensionInfoMethods)
                << block;
            for (const std::string &call : Calls(BlockNamed(run, block))) {
                for (const char *direction : {"mdlSetInputPort", "mdlSetOutputPort"}) {
                    const std::string other = std::string(direction) + (widths ? "DimensionInfo:" : "Width:");
                    EXPECT_NE(call.rfind(other, 0), 0u) << block << ": " << call;
                }
            }
        }
        // What the compile left, at the end of the chain and of the
        // port-based block.
        const sim::Block &t = *BlockNamed(run, "t").block;
        EXPECT_EQ(t.inputPorts()[0].width, 1);
        EXPECT_EQ(t.inputPorts()[0].dataTypeId, kTypeUint32);
        EXPECT_EQ(t.inputPorts()[0].complexSignal, 0);
        const sim::Block &d = *BlockNamed(run, "d").block;
        EXPECT_EQ(d.outputPorts()[0].width, 2);
        EXPECT_EQ(d.outputPorts()[0].dataTypeId, kTypeInt16);
        EXPECT_EQ(d.outputPorts()[0].complexSignal, 1);
        // The terminator inherits the sample time of what drives it.
        EXPECT_EQ(t.resolvedSampleTime(), std::make_optional(std::make_pair(0.5, 0.0)));
        const sim::Block &a = *BlockNamed(run, "a").block;
        EXPECT_EQ(a.inputPorts()[0].sampleTime, HUGE_VAL);
        EXPECT_EQ(a.outputPorts()[0].sampleTime, 0.5);
        EXPECT_EQ(a.inputPorts()[0].frameData, 0);
        std::vector<std::string> calls;
        for (const sim::BlockRun &block : run.blocks) {
            for (const std::string &call : Calls(block)) calls.push_back(block.block->name() + " " + call);
        }
        callsByRoute.push_back(calls);
    }
    // The host makes the same calls, in the same order, on both routes.
    EXPECT_EQ(callsByRoute[0], callsByRoute[1]);
}

// A block without the compile's further methods gets none of their flags:
// the host sends a flag only where the record's slot holds a method, and
// applies its own defaults otherwise.
TEST(CompileMethods, ABlockWithoutThemGetsNoneOfTheirFlags) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        sim::BlockDescription probe;
        probe.name = "p";
        probe.plugin = "kestovar_test_host_probe_widths";
        const sim::ModelRun run = RunCompiled(
            Model({Constant("k", "[1 2 3]"), probe, Terminator("t")}, {Line("k", 0, "p", 0), Line("p", 0, "t", 0)}, route));
        EXPECT_EQ(Errors(run), std::vector<std::string>{});
        std::vector<std::string> methods;
        for (const sim::MethodOutcome &outcome : BlockNamed(run, "p").outcomes) methods.push_back(outcome.method);
        EXPECT_EQ(methods, (std::vector<std::string>{"mdlInitializeSizes", "mdlSetInputPortWidth", "mdlSetOutputPortWidth",
                                                     "mdlInitializeSampleTimes", "mdlOutputs", "mdlTerminate"}));
        EXPECT_EQ(BlockNamed(run, "t").block->inputPorts()[0].width, 3);
    }
}

// A constant's value reaches every block after it, in each step, whatever
// its class, shape or complexity; mdlStart comes before the first step,
// mdlUpdate after each step's outputs, and the integer work element the
// block counts its updates in keeps its value from step to step.
TEST(CompileValues, AConstantsValueFlowsThroughTheChainStepByStep) {
    struct Case {
        const char *value;
        Bytes bytes;  // the signal, column by column, real and imaginary parts side by side
        std::int32_t width;
        std::int32_t type;
        std::int32_t complex;
        const char *cDims;  // as the dimension-info method is handed them
    };
    const Case cases[] = {
        {"[1 2 3]", BytesOf(std::vector<double>{1, 2, 3}), 3, kTypeDouble, 0, "3"},
        {"int8([1 -2; 3 4])", BytesOf(std::vector<std::int8_t>{1, 3, -2, 4}), 4, kTypeInt8, 0, "2x2"},
        {"single(1.5-2i)", BytesOf(std::vector<float>{1.5f, -2.0f}), 1, kTypeSingle, 1, "1"},
        {"true", Bytes{1}, 1, kTypeBoolean, 0, "1"},
    };
    for (const Case &c : cases) {
        for (const sim::Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.value) + " via " + RouteName(route));
            const sim::ModelRun run = RunCompiled(Chain(c.value, route, 3), true);
            ASSERT_EQ(Errors(run), std::vector<std::string>{});
            for (const char *name : {"k", "c", "w"}) {
                const sim::BlockRun &block = BlockNamed(run, name);
                ASSERT_EQ(block.values.size(), 3u) << name;
                for (int step = 0; step < 3; ++step) {
                    EXPECT_EQ(block.values[step].step, step + 1);
                    ASSERT_EQ(block.values[step].outputs.size(), 1u) << name;
                    EXPECT_EQ(block.values[step].outputs[0], c.bytes) << name << ", step " << step + 1;
                }
            }
            for (const char *name : {"c", "w", "t"}) {
                const InputPortRecord &in = BlockNamed(run, name).block->inputPorts()[0];
                EXPECT_EQ(in.width, c.width) << name;
                EXPECT_EQ(in.dataTypeId, c.type) << name;
                EXPECT_EQ(in.complexSignal, c.complex) << name;
            }
            const std::vector<std::string> cCalls = Calls(BlockNamed(run, "c"));
            EXPECT_NE(std::find(cCalls.begin(), cCalls.end(),
                                std::string("mdlSetInputPortDimensionInfo: mdlSetInputPortDimensionInfo 0 ") + c.cDims +
                                    "\n"),
                      cCalls.end());
            const std::vector<std::string> loop = {"c:mdlStart",   "w:mdlStart",   "c:mdlOutputs", "w:mdlOutputs",
                                                   "c:mdlUpdate",  "w:mdlUpdate",  "c:mdlOutputs", "w:mdlOutputs",
                                                   "c:mdlUpdate",  "w:mdlUpdate",  "c:mdlOutputs", "w:mdlOutputs",
                                                   "c:mdlUpdate",  "w:mdlUpdate"};
            EXPECT_EQ(LoopCalls(run), loop);
            std::string outputs;
            for (const sim::MethodOutcome &outcome : BlockNamed(run, "c").outcomes) {
                if (outcome.method == "mdlOutputs") outputs += outcome.printed;
            }
            EXPECT_EQ(outputs, "mdlOutputs 0\nmdlOutputs 1\nmdlOutputs 2\n");
        }
    }
}

// A block whose input has no direct feedthrough reads it in mdlUpdate, not
// in mdlOutputs: a delay outputs zeros first, then what it kept.
TEST(CompileValues, ADelayReadsItsInputInUpdateAndOutputsItOneStepLater) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(
            Model({Constant("k", "[4 -5]"), CompileBlock("d", "delay"), Terminator("t")},
                  {Line("k", 0, "d", 0), Line("d", 0, "t", 0)}, route, 3),
            true);
        ASSERT_EQ(Errors(run), std::vector<std::string>{});
        const sim::BlockRun &d = BlockNamed(run, "d");
        ASSERT_EQ(d.values.size(), 3u);
        EXPECT_EQ(d.values[0].outputs[0], BytesOf(std::vector<double>{0, 0}));
        EXPECT_EQ(d.values[1].outputs[0], BytesOf(std::vector<double>{4, -5}));
        EXPECT_EQ(d.values[2].outputs[0], BytesOf(std::vector<double>{4, -5}));
        EXPECT_EQ(d.block->record().sizes[kSizeNumRWork], 2);
    }
}

// An input no line feeds reads a ground: zeros of its own type, width and
// complexity. The block copies it to its output, which the host filled with
// 0xAA before the first step.
TEST(CompileValues, AnUnconnectedInputReadsAGroundOfItsPortsType) {
    struct Case {
        const char *name;
        std::function<sim::ModelDescription(sim::Route)> model;
        std::size_t bytes;  // of the block's output, all 0
        std::size_t unconnectedInputs;
        std::size_t unconnectedOutputs;
    };
    const Case cases[] = {
        {"a scalar double by default",
         [](sim::Route r) { return Model({CompileBlock("c", "sound")}, {}, r); }, 8, 1, 1},
        {"the width the model proposes",
         [](sim::Route r) {
             sim::ModelDescription m = Model({CompileBlock("c", "sound")}, {}, r);
             m.blocks[0].inputWidths.push_back(sim::PortWidthSetting{0, 3, 9});
             return m;
         },
         24, 1, 1},
        // The defaults: width 2 of complex int16.
        {"what the block's default methods chose",
         [](sim::Route r) { return Model({CompileBlock("c", "defaults"), Terminator("t")}, {Line("c", 0, "t", 0)}, r); },
         8, 1, 0},
        {"what a ground block outputs",
         [](sim::Route r) {
             return Model({Ground("g"), CompileBlock("c", "sound"), Terminator("t")},
                          {Line("g", 0, "c", 0), Line("c", 0, "t", 0)}, r);
         },
         8, 0, 0},
    };
    for (const Case &c : cases) {
        for (const sim::Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.name) + " via " + RouteName(route));
            const sim::ModelRun run = RunCompiled(c.model(route), true);
            ASSERT_EQ(Errors(run), std::vector<std::string>{});
            const sim::BlockRun &block = BlockNamed(run, "c");
            ASSERT_EQ(block.values.size(), 1u);
            EXPECT_EQ(block.values[0].outputs[0], Bytes(c.bytes, 0));
            EXPECT_EQ(run.unconnected.inputs.size(), c.unconnectedInputs);
            EXPECT_EQ(run.unconnected.outputs.size(), c.unconnectedOutputs);
        }
    }
    // The default methods' choices reach the block at the other end.
    const sim::ModelRun run =
        RunCompiled(Model({CompileBlock("c", "defaults"), Terminator("t")}, {Line("c", 0, "t", 0)}, sim::Route::kFlags));
    const InputPortRecord &in = BlockNamed(run, "t").block->inputPorts()[0];
    EXPECT_EQ(in.width, 2);
    EXPECT_EQ(in.dataTypeId, kTypeInt16);
    EXPECT_EQ(in.complexSignal, 1);
}

// Each rule of the compile, broken by one model, on both routes: the error
// of the method or of the host's check that finds it (the method first),
// naming the block and its port.
TEST(CompileRules, EachBrokenRuleIsTheErrorOfTheMethodOrCheckThatFindsIt) {
    using Errs = std::vector<std::string>;
    struct Case {
        const char *name;
        std::function<sim::ModelDescription(sim::Route)> model;
        Errs errors;
    };
    auto through = [](const char *value, const char *mode) {
        return [value, mode](sim::Route r) {
            return Model({Constant("k", value), CompileBlock("c", mode), Terminator("t")},
                         {Line("k", 0, "c", 0), Line("c", 0, "t", 0)}, r);
        };
    };
    auto connectivity = [](sim::ConnectivityDiagnostic inputs, sim::ConnectivityDiagnostic outputs) {
        return [inputs, outputs](sim::Route r) {
            sim::ModelDescription m =
                Model({CompileBlock("c", "sound"), Ground("g"), Terminator("t")}, {Line("g", 0, "t", 0)}, r);
            m.unconnectedInputs = inputs;
            m.unconnectedOutputs = outputs;
            return m;
        };
    };
    using D = sim::ConnectivityDiagnostic;
    const Case cases[] = {
        {"a known port changed", through("int8(5)", "change-known"),
         Errs{"mdlSetInputPortDataType: block 'm/c': mdlSetInputPortDataType changed output port 0's data type from 0 "
              "to 2, which was already known"}},
        // The block's method takes no type it is offered: the host's default
        // reaches the output, which the method need not take; the input stays.
        {"a data type the block never takes", through("int8(5)", "ignore-types"),
         Errs{"the data-type methods: block 'm/c': input port 0 still has an inherited data type after the data-type "
              "methods"}},
        {"a width mismatch", through("[1 2 3]", "loop"),
         Errs{"the line checks: block 'm/c': input port 0 is fed by block 'm/k' output port 0 with a signal of "
              "dimensions 3, but its dimensions are 1"}},
        {"a dimensions mismatch", through("[1 2; 3 4]", "loop"),
         Errs{"the line checks: block 'm/c': input port 0 is fed by block 'm/k' output port 0 with a signal of "
              "dimensions 2x2, but its dimensions are 1"}},
        {"a type mismatch", through("int8(1)", "loop"),
         Errs{"the line checks: block 'm/c': input port 0 is fed by block 'm/k' output port 0 with a signal of data "
              "type 'int8', but its data type is 'double'"}},
        {"a complexity mismatch", through("1+2i", "loop"),
         Errs{"the line checks: block 'm/c': input port 0 is fed by block 'm/k' output port 0 with a complex signal, "
              "but the port is real"}},
        {"a function-call output into a block",
         [](sim::Route r) {
             return Model({CompileBlock("f", "function-call", "0.5"), CompileBlock("c", "sound"),
                           CompileBlock("g", "function-call", "0.5"), Terminator("t")},
                          {Line("f", 0, "c", 0), Line("g", 0, "t", 0)}, r);
         },
         Errs{"the line checks: block 'm/c': input port 0 is fed by block 'm/f' output port 0, a function-call "
              "output; the simulated host has no function-call subsystems, so a function-call output may end only in "
              "a terminator"}},
        // Named from the first block of the file, along the lines.
        {"an algebraic loop of three",
         [](sim::Route r) {
             return Model({CompileBlock("x", "loop"), CompileBlock("y", "loop"), CompileBlock("z", "loop")},
                          {Line("x", 0, "z", 0), Line("z", 0, "y", 0), Line("y", 0, "x", 0)}, r);
         },
         Errs{"the sorting: block 'm/x': an algebraic loop of direct-feedthrough ports: 'm/x' -> 'm/z' -> 'm/y' -> "
              "'m/x'; the simulated host has no loop solver"}},
        {"an algebraic loop of blocks of inherited ports",
         [](sim::Route r) {
             return Model({Constant("k", "1"), CompileBlock("x", "sound"), CompileBlock("y", "sound")},
                          {Line("y", 0, "x", 0), Line("x", 0, "y", 0)}, r);
         },
         Errs{"the sorting: block 'm/x': an algebraic loop of direct-feedthrough ports: 'm/x' -> 'm/y' -> 'm/x'; the "
              "simulated host has no loop solver"}},
        {"a block fed by itself",
         [](sim::Route r) { return Model({CompileBlock("x", "loop")}, {Line("x", 0, "x", 0)}, r); },
         Errs{"the sorting: block 'm/x': an algebraic loop of direct-feedthrough ports: 'm/x' -> 'm/x'; the simulated "
              "host has no loop solver"}},
        {"two loops",
         [](sim::Route r) {
             return Model({CompileBlock("p", "loop"), CompileBlock("q", "loop"), CompileBlock("r", "loop"),
                           CompileBlock("s", "loop")},
                          {Line("p", 0, "r", 0), Line("r", 0, "p", 0), Line("q", 0, "s", 0), Line("s", 0, "q", 0)}, r);
         },
         Errs{"the sorting: block 'm/p': an algebraic loop of direct-feedthrough ports: 'm/p' -> 'm/r' -> 'm/p'; the "
              "simulated host has no loop solver",
              "the sorting: block 'm/q': an algebraic loop of direct-feedthrough ports: 'm/q' -> 'm/s' -> 'm/q'; the "
              "simulated host has no loop solver"}},
        // An input without direct feedthrough breaks the loop.
        {"a loop through a delay",
         [](sim::Route r) {
             return Model({CompileBlock("x", "sound"), CompileBlock("d", "delay")},
                          {Line("x", 0, "d", 0), Line("d", 0, "x", 0)}, r);
         },
         Errs{}},
        {"a function-call output into a terminator",
         [](sim::Route r) {
             return Model({CompileBlock("f", "function-call", "0.5"), Terminator("t")}, {Line("f", 0, "t", 0)}, r);
         },
         Errs{}},
        {"a write into an input",
         [](sim::Route r) {
             return Model({Constant("k", "[1 2]"), CompileBlock("c", "write-input"), Terminator("t")},
                          {Line("k", 0, "c", 0), Line("c", 0, "t", 0)}, r);
         },
         Errs{"mdlOutputs: block 'm/c': mdlOutputs wrote into input port 0, whose signal the host hands it to read "
              "only"}},
        {"unconnected ports by default", connectivity(D::kNone, D::kNone), Errs{}},
        {"unconnected ports as warnings", connectivity(D::kWarning, D::kWarning), Errs{}},
        {"unconnected inputs as errors", connectivity(D::kError, D::kNone),
         Errs{"the connectivity check: block 'm/c': input port 0 is not connected (unconnected-inputs error)"}},
        {"unconnected outputs as errors", connectivity(D::kNone, D::kError),
         Errs{"the connectivity check: block 'm/c': output port 0 is not connected (unconnected-outputs error)"}},
    };
    for (const Case &c : cases) {
        for (const sim::Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.name) + " via " + RouteName(route));
            const sim::ModelRun run = RunCompiled(c.model(route));
            EXPECT_EQ(Errors(run), c.errors);
        }
    }
}

// An algebraic loop is named by a loop of lines through the model file's
// first block of it: each block named drives the next, the last the first.
// Here 'a' drives both 'b' (which leads back to 'a' only) and 'c' (which
// leads back to 'x').
TEST(CompileRules, AnAlgebraicLoopIsNamedAlongLinesThatCloseIt) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(Model(
            {CompileBlock("x", "loop"), CompileBlock("a", "sum"), CompileBlock("b", "loop"), CompileBlock("c", "loop")},
            {Line("x", 0, "a", 0), Line("a", 0, "b", 0), Line("a", 0, "c", 0), Line("b", 0, "a", 1), Line("c", 0, "x", 0)},
            route));
        EXPECT_EQ(Errors(run), std::vector<std::string>{"the sorting: block 'm/x': an algebraic loop of direct-feedthrough "
                                                        "ports: 'm/x' -> 'm/a' -> 'm/c' -> 'm/x'; the simulated host has "
                                                        "no loop solver"});
    }
}

// What the host puts back after a broken rule: the known port a method
// changed, and the input a block wrote into, which the other blocks that
// read the same output see unchanged.
TEST(CompileRules, TheHostPutsBackWhatABlockMayNotChange) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun changed = RunCompiled(
            Model({Constant("k", "int8(5)"), CompileBlock("c", "change-known"), Terminator("t")},
                  {Line("k", 0, "c", 0), Line("c", 0, "t", 0)}, route));
        EXPECT_EQ(BlockNamed(changed, "c").block->outputPorts()[0].dataTypeId, kTypeDouble);
        EXPECT_EQ(BlockNamed(changed, "t").block->inputPorts()[0].dataTypeId, kTypeDouble);

        const sim::ModelRun written = RunCompiled(
            Model({Constant("k", "[1 2]"), CompileBlock("c", "write-input"), CompileBlock("d", "sound"), Terminator("t"),
                   Terminator("u")},
                  {Line("k", 0, "c", 0), Line("k", 0, "d", 0), Line("c", 0, "t", 0), Line("d", 0, "u", 0)}, route, 2),
            true);
        ASSERT_EQ(Errors(written).size(), 2u);  // one per step
        const Bytes constant = BytesOf(std::vector<double>{1, 2});
        for (int step = 0; step < 2; ++step) {
            EXPECT_EQ(BlockNamed(written, "k").values[step].outputs[0], constant) << step;
            EXPECT_EQ(BlockNamed(written, "d").values[step].outputs[0], constant) << step;
            // The block copied what it had written.
            Bytes copied = constant;
            copied[0] ^= 0xFF;
            EXPECT_EQ(BlockNamed(written, "c").values[step].outputs[0], copied) << step;
        }
    }
}

// The lines the model draws against the ports the blocks declare: each
// fault is the model file's, at the line that draws it, before any compile
// method runs.
TEST(CompileRules, ALineTheBlocksPortsCannotTakeIsTheModelFilesError) {
    struct Case {
        std::vector<sim::LineDescription> lines;
        const char *error;
    };
    const Case cases[] = {
        {{Line("k", 0, "c", 1, 7)}, "compile.model:7: block 'c' has no input port 1 (it declares 1 input port)"},
        {{Line("k", 1, "c", 0, 7)}, "compile.model:7: block 'k' has no output port 1 (it declares 1 output port)"},
        {{Line("t", 0, "c", 0, 7)}, "compile.model:7: 't:0' is an input port; a line runs from an output port to an input port"},
        {{Line("k", 0, "k", 0, 7)}, "compile.model:7: 'k:0' is an output port; a line runs from an output port to an input port"},
        {{Line("k", 0, "x", 0, 7)}, "compile.model:7: line names block 'x', which the model does not define"},
        {{Line("k", 0, "c", 0, 6), Line("k", 0, "c", 0, 7)}, "compile.model:7: input port 0 of block 'c' already has a line"},
        {{Line("c", 0, "t", 0, 6), Line("k", 0, "t", 0, 7)}, "compile.model:7: input port 0 of block 't' already has a line"},
    };
    for (const Case &c : cases) {
        for (const sim::Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.error) + " via " + RouteName(route));
            try {
                RunCompiled(Model({Constant("k", "1"), CompileBlock("c", "sound"), Terminator("t")}, c.lines, route));
                ADD_FAILURE() << "no error";
            } catch (const sim::ModelFileError &error) {
                EXPECT_EQ(std::string(error.what()), c.error);
                EXPECT_EQ(error.line(), 7);
            }
        }
    }
}

// A block of an inherited sample time takes the time of the blocks that
// drive it: their common time, the fastest when the others are multiples of
// it, else their greatest common divisor; continuous when one is; a
// constant's only when all are. A block no line drives takes the time of the
// blocks it drives; a terminator the time of what drives it.
TEST(CompileSampleTimes, AnInheritedSampleTimeIsResolvedFromTheBlocksAroundIt) {
    struct Case {
        const char *first;   // the period of the block on input 0, or a constant
        const char *second;  // on input 1
        double period;
    };
    const Case cases[] = {
        {"0.5", "0.5", 0.5}, {"0.5", "1", 0.5}, {"0.5", "0.75", 0.25}, {"0", "0.5", 0.0}, {nullptr, "0.5", 0.5},
        {nullptr, nullptr, HUGE_VAL},
    };
    for (const Case &c : cases) {
        for (const sim::Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.first != nullptr ? c.first : "constant") + " and " +
                         (c.second != nullptr ? c.second : "constant") + " via " + RouteName(route));
            auto driver = [](const char *name, const char *period) {
                return period != nullptr ? CompileBlock(name, "loop", period) : Constant(name, "1");
            };
            const sim::ModelRun run = RunCompiled(
                Model({driver("p", c.first), driver("q", c.second), CompileBlock("s", "sum", "-1"), Terminator("t")},
                      {Line("p", 0, "s", 0), Line("q", 0, "s", 1), Line("s", 0, "t", 0)}, route));
            EXPECT_EQ(Errors(run), std::vector<std::string>{});
            const auto resolved = std::make_optional(std::make_pair(c.period, 0.0));
            EXPECT_EQ(BlockNamed(run, "s").block->resolvedSampleTime(), resolved);
            EXPECT_EQ(BlockNamed(run, "s").block->sampleTimes(), std::vector<double>{c.period});
            EXPECT_EQ(BlockNamed(run, "t").block->resolvedSampleTime(), resolved);
        }
    }
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(
            Model({CompileBlock("i", "sound", "-1"), CompileBlock("b", "sound", "0.25")}, {Line("i", 0, "b", 0)}, route));
        EXPECT_EQ(Errors(run), std::vector<std::string>{});
        EXPECT_EQ(BlockNamed(run, "i").block->resolvedSampleTime(), std::make_optional(std::make_pair(0.25, 0.0)));
    }
}

// The sorted order puts each block after the blocks that drive its
// direct-feedthrough inputs, whatever the order of the model file: a block
// listed before its driver reads the driver's output of the same step.
TEST(CompileOrder, ABlockListedBeforeItsDriverRunsAfterIt) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(
            Model({CompileBlock("c2", "sound"), Constant("k", "7"), CompileBlock("c1", "sound"), Terminator("t")},
                  {Line("c1", 0, "c2", 0), Line("k", 0, "c1", 0), Line("c2", 0, "t", 0)}, route, 2),
            true);
        ASSERT_EQ(Errors(run), std::vector<std::string>{});
        EXPECT_EQ(run.sortedOrder, (std::vector<std::size_t>{1, 2, 0, 3}));
        EXPECT_EQ(LoopCalls(run), (std::vector<std::string>{"c1:mdlStart", "c2:mdlStart", "c1:mdlOutputs",
                                                            "c2:mdlOutputs", "c1:mdlUpdate", "c2:mdlUpdate",
                                                            "c1:mdlOutputs", "c2:mdlOutputs", "c1:mdlUpdate",
                                                            "c2:mdlUpdate"}));
        const Bytes seven = BytesOf(std::vector<double>{7});
        for (int step = 0; step < 2; ++step) EXPECT_EQ(BlockNamed(run, "c2").values[step].outputs[0], seven) << step;
        // A loop broken by an input without direct feedthrough: the delay
        // runs first.
        const sim::ModelRun delayed = RunCompiled(Model(
            {CompileBlock("x", "sound"), CompileBlock("d", "delay")}, {Line("x", 0, "d", 0), Line("d", 0, "x", 0)}, route));
        EXPECT_EQ(delayed.sortedOrder, (std::vector<std::size_t>{1, 0}));
    }
}

// The compiled ports of a chain are the same whatever the order its blocks
// are listed in: the host's defaults for a block whose ports nothing
// decided wait until the blocks that drive it have theirs.
TEST(CompileOrder, TheCompiledPortsDoNotDependOnTheOrderOfTheModelFile) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const std::vector<sim::LineDescription> lines = {Line("k", 0, "c1", 0), Line("c1", 0, "c2", 0),
                                                         Line("c2", 0, "t", 0)};
        const sim::ModelRun inOrder = RunCompiled(Model(
            {Constant("k", "int8([1 2 3])"), CompileBlock("c1", "sound"), CompileBlock("c2", "sound"), Terminator("t")},
            lines, route));
        const sim::ModelRun reversed = RunCompiled(Model(
            {Terminator("t"), CompileBlock("c2", "sound"), CompileBlock("c1", "sound"), Constant("k", "int8([1 2 3])")},
            lines, route));
        for (const sim::ModelRun *run : {&inOrder, &reversed}) {
            EXPECT_EQ(Errors(*run), std::vector<std::string>{});
            for (const char *name : {"c1", "c2", "t"}) {
                const InputPortRecord &in = BlockNamed(*run, name).block->inputPorts()[0];
                EXPECT_EQ(in.width, 3) << name << (run == &inOrder ? " in order" : " reversed");
                EXPECT_EQ(in.dataTypeId, kTypeInt8) << name << (run == &inOrder ? " in order" : " reversed");
            }
        }
    }
}

// A candidate the block refused is its error, once: the host offers the port
// nothing more, and repeats the failure in no later check (the port left
// inherited, the line to it).
TEST(CompileRules, ARefusedCandidateIsTheBlocksErrorOnce) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(Model({Constant("k", "int16(5)"), CompileBlock("c", "refuse"), Terminator("t")},
                                                    {Line("k", 0, "c", 0), Line("c", 0, "t", 0)}, route));
        const std::vector<std::string> errors = Errors(run);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0],
                  "mdlSetInputPortDataType: block 'm/c': mdlSetInputPortDataType refuses data type 4 on input port 0");
        EXPECT_EQ(errors.size(), 1u);
        const std::vector<std::string> calls = Calls(BlockNamed(run, "c"));
        EXPECT_EQ(std::count(calls.begin(), calls.end(),
                             "mdlSetInputPortDataType: mdlSetInputPortDataType 0 4\n"),
                  1);
    }
}

// With on-error stop the compile ends at its first error, whether a method
// or one of the host's checks finds it.
TEST(CompileRules, OnErrorStopEndsTheCompileAtTheFirstError) {
    struct Case {
        const char *name;
        sim::ModelDescription (*model)(sim::Route);
        const char *error;
    };
    const Case cases[] = {
        {"a refused candidate",
         [](sim::Route r) {
             return Model({Constant("k", "int16(5)"), CompileBlock("c", "refuse"), Terminator("t")},
                          {Line("k", 0, "c", 0), Line("c", 0, "t", 0)}, r);
         },
         "mdlSetInputPortDataType: block 'm/c': mdlSetInputPortDataType refuses data type 4 on input port 0"},
        {"two mismatched lines",
         [](sim::Route r) {
             return Model({Constant("k", "[1 2]"), CompileBlock("c", "loop"), CompileBlock("d", "loop")},
                          {Line("k", 0, "c", 0), Line("k", 0, "d", 0)}, r);
         },
         "the line checks: block 'm/c': input port 0 is fed by block 'm/k' output port 0 with a signal of dimensions 2, "
         "but its dimensions are 1"},
        {"two loops",
         [](sim::Route r) {
             return Model({CompileBlock("p", "loop"), CompileBlock("q", "loop")},
                          {Line("p", 0, "p", 0), Line("q", 0, "q", 0)}, r);
         },
         "the sorting: block 'm/p': an algebraic loop of direct-feedthrough ports: 'm/p' -> 'm/p'; the simulated host "
         "has no loop solver"},
    };
    for (const Case &c : cases) {
        for (const sim::Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.name) + " via " + RouteName(route));
            sim::ModelDescription model = c.model(route);
            model.stopOnError = true;
            const sim::ModelRun run = RunCompiled(std::move(model));
            EXPECT_TRUE(run.stopped);
            EXPECT_EQ(Errors(run), std::vector<std::string>{c.error});
        }
    }
}

// mdlSetWorkWidths comes after the compile has decided every port and
// checked every line: a port it changes is its error, and the host keeps the
// port as compiled, so that the block it drives reads a signal of the width
// it was compiled for.
TEST(CompileRules, APortChangedInSetWorkWidthsIsItsError) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        const sim::ModelRun run = RunCompiled(
            Model({Constant("k", "[1 2 3]"), CompileBlock("s", "shrink-late"), CompileBlock("c", "sound"), Terminator("t")},
                  {Line("k", 0, "s", 0), Line("s", 0, "c", 0), Line("c", 0, "t", 0)}, route),
            true);
        EXPECT_EQ(Errors(run), std::vector<std::string>{"mdlSetWorkWidths: block 'm/s': mdlSetWorkWidths changed output "
                                                        "port 0's width from 3 to 1 after the model was compiled"});
        EXPECT_EQ(BlockNamed(run, "s").block->outputPorts()[0].width, 3);
        ASSERT_EQ(BlockNamed(run, "c").values.size(), 1u);
        EXPECT_EQ(BlockNamed(run, "c").values[0].outputs[0], BytesOf(std::vector<double>{1, 2, 3}));
    }
}

// Without the feedthrough check an input without direct feedthrough is
// readable in mdlOutputs: the block reads what drives it.
TEST(CompileFeedthrough, WithoutTheCheckAnInputWithoutFeedthroughIsReadable) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        sim::ModelDescription model = Model({Constant("k", "[3 4]"), CompileBlock("c", "read-nonfeedthrough"), Terminator("t")},
                                            {Line("k", 0, "c", 0), Line("c", 0, "t", 0)}, route);
        model.feedthroughCheck = false;
        const sim::ModelRun run = RunCompiled(std::move(model), true);
        EXPECT_EQ(Errors(run), std::vector<std::string>{});
        ASSERT_EQ(BlockNamed(run, "c").values.size(), 1u);
        EXPECT_EQ(BlockNamed(run, "c").values[0].outputs[0], BytesOf(std::vector<double>{3, 4}));
    }
}

// The host's update diagram: every compile method up to mdlSetWorkWidths,
// then mdlTerminate; no mdlStart, no step.
TEST(CompileOnly, TheCompileCallsEveryCompileMethodAndTerminateAndNothingOfTheLoop) {
    for (const sim::Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        sim::ModelDescription model = Chain("[1 2]", route, 3);
        model.compileOnly = true;
        const sim::ModelRun run = RunCompiled(std::move(model), true);
        EXPECT_EQ(Errors(run), std::vector<std::string>{});
        EXPECT_EQ(LoopCalls(run), std::vector<std::string>{});
        for (const char *name : {"c", "w"}) {
            const sim::BlockRun &block = BlockNamed(run, name);
            EXPECT_TRUE(block.values.empty()) << name;
            EXPECT_TRUE(block.terminated) << name;
            const std::vector<std::string> calls = Calls(block);
            ASSERT_GE(calls.size(), 2u) << name;
            EXPECT_EQ(calls[calls.size() - 2], "mdlSetWorkWidths: mdlSetWorkWidths\n") << name;
            EXPECT_EQ(calls.back(), "mdlTerminate: mdlTerminate\n") << name;
        }
        EXPECT_EQ(BlockNamed(run, "w").block->inputPorts()[0].width, 2);
    }
}

// The faulty blocks as model files: each breaks one rule. `command` is
// "run" or "compile"; a model whose fault ends the process calling it runs
// only in kestovar-host's worker. `errors` are the errors of block `block`
// (every one, or the first where `firstOnly`), each after "block
// 'faulty/<block>': ".
struct FaultyModel {
    const char *name;
    const char *text;
    const char *command;
    bool endsProcess;
    const char *block;
    std::vector<std::string> errors;
    bool firstOnly;
};

const std::vector<FaultyModel> &FaultyModels() {
    static const std::vector<FaultyModel> models = {
        {"refused candidate",
         "block k constant\n  param int16(5)\nblock c kestovar_test_compile\n  param 'refuse'\nblock t terminator\n"
         "line k:0 c:0\nline c:0 t:0\n",
         "run", false, "c", {"mdlSetInputPortDataType refuses data type 4 on input port 0"}, true},
        {"changed known port",
         "block k constant\n  param int8(5)\nblock c kestovar_test_compile\n  param 'change-known'\nblock t terminator\n"
         "line k:0 c:0\nline c:0 t:0\n",
         "run", false, "c",
         {"mdlSetInputPortDataType changed output port 0's data type from 0 to 2, which was already known"}, false},
        {"width mismatch",
         "block k constant\n  param [1 2 3]\nblock c kestovar_test_compile\n  param 'loop'\nline k:0 c:0\n", "run", false,
         "c",
         {"input port 0 is fed by block 'faulty/k' output port 0 with a signal of dimensions 3, but its dimensions are 1"},
         false},
        {"type mismatch",
         "block k constant\n  param uint32(7)\nblock c kestovar_test_compile\n  param 'loop'\nline k:0 c:0\n", "run", false,
         "c",
         {"input port 0 is fed by block 'faulty/k' output port 0 with a signal of data type 'uint32', but its data type "
          "is 'double'"},
         false},
        {"complexity mismatch",
         "block k constant\n  param 2-1i\nblock c kestovar_test_compile\n  param 'loop'\nline k:0 c:0\n", "run", false,
         "c", {"input port 0 is fed by block 'faulty/k' output port 0 with a complex signal, but the port is real"}, false},
        {"algebraic loop",
         "block x kestovar_test_compile\n  param 'loop'\nblock y kestovar_test_compile\n  param 'loop'\n"
         "line x:0 y:0\nline y:0 x:0\n",
         "run", false, "x",
         {"an algebraic loop of direct-feedthrough ports: 'faulty/x' -> 'faulty/y' -> 'faulty/x'; the simulated host "
          "has no loop solver"},
         false},
        {"function-call output into a block",
         "block f kestovar_test_compile\n  param 'function-call'\n  param 0.5\nblock c kestovar_test_compile\n"
         "  param 'sound'\nline f:0 c:0\n",
         "run", false, "c",
         {"input port 0 is fed by block 'faulty/f' output port 0, a function-call output; the simulated host has no "
          "function-call subsystems, so a function-call output may end only in a terminator"},
         false},
        {"write into an input",
         "block k constant\n  param [1 2]\nblock c kestovar_test_compile\n  param 'write-input'\nline k:0 c:0\n", "run",
         false, "c", {"mdlOutputs wrote into input port 0, whose signal the host hands it to read only"}, false},
        {"unconnected input as error",
         "unconnected-inputs error\nblock c kestovar_test_compile\n  param 'sound'\nblock t terminator\n"
         "line c:0 t:0\n",
         "run", false, "c", {"input port 0 is not connected (unconnected-inputs error)"}, false},
        {"read of an input without direct feedthrough",
         "block k constant\n  param [1 2]\nblock c kestovar_test_compile\n  param 'read-nonfeedthrough'\n"
         "line k:0 c:0\n",
         "run", true, "c",
         {"mdlOutputs read input port 0, which it declares without direct feedthrough: its signal may not be computed "
          "yet when mdlOutputs runs"},
         false},
        // A null read: the sanitizers see it first in their build, and end
        // the worker with status 1.
        {"terminate using what only start made",
         "block k constant\n  param 7\nblock c kestovar_test_compile\n  param 'start-state'\nblock t terminator\n"
         "line k:0 c:0\nline c:0 t:0\n",
         "compile", true, "c",
#ifdef KESTOVAR_SANITIZED_TESTS
         {"mdlTerminate ended the process with status 1"},
#else
         {"mdlTerminate ended the process by signal 11 (segmentation fault)"},
#endif
         false},
    };
    return models;
}

std::string FaultyModelText(const FaultyModel &model, const char *route) {
    return std::string("model faulty\nroute ") + route + "\n" + model.text;
}

// The faulty models read from their files run in this process as in the
// worker (those that do not end the process), with the same errors.
TEST(CompileModelFiles, EachFaultyModelIsTheErrorOfItsBlockOnBothRoutes) {
    for (const FaultyModel &model : FaultyModels()) {
        if (model.endsProcess) continue;
        for (const char *route : {"slots", "flags"}) {
            SCOPED_TRACE(std::string(model.name) + " via " + route);
            sim::ModelDescription description = sim::ParseModel(FaultyModelText(model, route), "faulty.model");
            description.compileOnly = std::string(model.command) == "compile";
            const sim::ModelRun run = RunCompiled(std::move(description));
            std::vector<std::string> errors = BlockNamed(run, model.block).errors;
            const std::string prefix = std::string("block 'faulty/") + model.block + "': ";
            std::vector<std::string> expected;
            for (const std::string &error : model.errors) expected.push_back(prefix + error);
            if (model.firstOnly && !errors.empty()) errors.resize(1);
            EXPECT_EQ(errors, expected);
        }
    }
}

// A line the model file draws between ports that cannot take it is the
// model file's error, at the line that draws it.
TEST(CompileModelFiles, ALineThePortsCannotTakeIsTheModelFilesErrorAtItsLine) {
    const std::string blocks =
        "model lines\nblock k constant\n  param 1\nblock c kestovar_test_compile\n  param 'sound'\nblock t terminator\n";
    struct Case {
        const char *lines;  // from line 7 of the file
        const char *error;
    };
    const Case cases[] = {
        {"line k:0 c:1\n", "lines.model:7: block 'c' has no input port 1 (it declares 1 input port)"},
        {"line c:1 t:0\n", "lines.model:7: block 'c' has no output port 1 (it declares 1 output port)"},
        {"line t:0 c:0\n", "lines.model:7: 't:0' is an input port; a line runs from an output port to an input port"},
        {"line k:0 k:0\n", "lines.model:7: 'k:0' is an output port; a line runs from an output port to an input port"},
        {"line k:0 x:0\n", "lines.model:7: line names block 'x', which the model does not define"},
        {"line k:0 c:0\nline k:0 c:0\n", "lines.model:8: input port 0 of block 'c' already has a line (first on line 7)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        try {
            RunCompiled(sim::ParseModel(blocks + c.lines, "lines.model"));
            ADD_FAILURE() << "no error";
        } catch (const sim::ModelFileError &error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

#ifdef KESTOVAR_HOST_EXE
// kestovar-host's worker, for the blocks that end the process they run in.
struct HostResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ModelFile(const std::string &name, const std::string &text) {
    const std::string file = std::string(::testing::TempDir()) + std::to_string(::getpid()) + "_" + name;
    std::ofstream(file) << text;
    return file;
}

HostResult Host(const std::string &args) {
    static int calls = 0;
    const std::string err = std::string(::testing::TempDir()) + "compile_stderr_" + std::to_string(::getpid()) + "_" +
                            std::to_string(++calls) + ".txt";
    const std::string command =
        std::string(KESTOVAR_HOST_EXE) + " " + args + " --plugin-dir " KESTOVAR_TEST_PLUGIN_DIR " 2>" + err;
    HostResult result;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    result.err.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(err.c_str());
    return result;
}

// Every faulty model through kestovar-host, text and JSON, on both routes:
// status 1, the block's errors, and for a fault that ends the worker, where
// the run ended.
TEST(CompileIsolation, EachFaultyModelIsReportedByKestovarHost) {
    for (const FaultyModel &model : FaultyModels()) {
        for (const char *route : {"slots", "flags"}) {
            SCOPED_TRACE(std::string(model.name) + " via " + route);
            const std::string file = ModelFile(std::string("faulty_") + route + ".model", FaultyModelText(model, route));
            const std::string prefix = std::string("block 'faulty/") + model.block + "': ";
            const HostResult text = Host(std::string(model.command) + " " + file);
            EXPECT_EQ(text.status, 1);
            EXPECT_NE(text.err.find("kestovar-host: " + prefix + model.errors[0] + "\n"), std::string::npos) << text.err;
            const HostResult json = Host(std::string(model.command) + " --json " + file);
            EXPECT_EQ(json.status, 1);
            const auto report = nlohmann::json::parse(json.out);
            std::vector<std::string> expected;
            for (const std::string &error : model.errors) expected.push_back(prefix + error);
            int found = 0;
            for (const auto &block : report["blocks"]) {
                if (block["path"] != std::string("faulty/") + model.block) continue;
                ++found;
                std::vector<std::string> errors = block["errors"].get<std::vector<std::string>>();
                if (model.firstOnly && !errors.empty()) errors.resize(1);
                EXPECT_EQ(errors, expected);
            }
            EXPECT_EQ(found, 1);
            EXPECT_EQ(report.contains("ended"), model.endsProcess);
            if (model.endsProcess) {
                EXPECT_EQ(report["ended"]["block"], std::string("faulty/") + model.block);
            }
        }
    }
}

// A read of an input declared without direct feedthrough, in mdlOutputs,
// ends the worker at the read, whether a line or a ground feeds it; without
// the feedthrough check the block reads it.
TEST(CompileIsolation, TheFeedthroughCheckNamesTheReadAndCanBeTurnedOff) {
    const std::string message = "block 'iso/c': mdlOutputs read input port 0, which it declares without direct "
                                "feedthrough: its signal may not be computed yet when mdlOutputs runs";
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const std::string model = ModelFile(std::string("nonfeedthrough_") + route + ".model",
                                            std::string("model iso\nsteps 2\nroute ") + route +
                                                "\nblock c kestovar_test_compile\n  param 'read-nonfeedthrough'\n");
        const HostResult text = Host("run " + model);
        EXPECT_EQ(text.status, 1);
        EXPECT_NE(text.out.find("  error in mdlOutputs: " + message + "\n"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("\nthe run ended in block 'iso/c', mdlOutputs, step 1: "), std::string::npos) << text.out;
        const HostResult json = Host("run --json " + model);
        EXPECT_EQ(json.status, 1);
        const auto report = nlohmann::json::parse(json.out);
        EXPECT_EQ(report["blocks"][0]["errors"], nlohmann::json::array({message}));
        EXPECT_EQ(report["ended"]["block"], "iso/c");
        EXPECT_EQ(report["ended"]["method"], "mdlOutputs");

        const HostResult unchecked = Host("run --no-feedthrough-check " + model);
        EXPECT_EQ(unchecked.status, 0) << unchecked.out << unchecked.err;
        EXPECT_NE(unchecked.out.find("\n0 errors\n"), std::string::npos) << unchecked.out;
    }
}

// The values each line carries after each step, as --values shows them:
// the constant's, through a block of each port-size kind.
TEST(CompileIsolation, ValuesShowEveryLinesSignalAfterEachStep) {
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const std::string model = ModelFile(
            std::string("values_") + route + ".model",
            std::string("model chain\nsteps 2\nroute ") + route +
                "\nblock k constant\n  param int16([4 -5])\nblock c kestovar_test_compile\n  param 'sound'\n"
                "block w kestovar_test_compile_widths\n  param 'sound'\nblock t terminator\n"
                "line k:0 c:0\nline c:0 w:0\nline w:0 t:0\n");
        const HostResult text = Host("run --values " + model);
        EXPECT_EQ(text.status, 0) << text.out << text.err;
        EXPECT_NE(text.out.find("sorted order: 'chain/k' 'chain/c' 'chain/w' 'chain/t'\n"
                                "line 'chain/k' output 0 -> 'chain/c' input 0\n  step 1: 4 -5\n  step 2: 4 -5\n"
                                "line 'chain/c' output 0 -> 'chain/w' input 0\n  step 1: 4 -5\n  step 2: 4 -5\n"
                                "line 'chain/w' output 0 -> 'chain/t' input 0\n  step 1: 4 -5\n  step 2: 4 -5\n"),
                  std::string::npos)
            << text.out;
        // The same in JSON, each line's values step by step; the port-based
        // block's ports show their sample times.
        const HostResult json = Host("run --values --json " + model);
        ASSERT_EQ(json.status, 0) << json.out << json.err;
        const nlohmann::json report = nlohmann::json::parse(json.out);
        const nlohmann::json steps = {{4, -5}, {4, -5}};
        for (std::size_t line = 0; line < 3; ++line) EXPECT_EQ(report["lines"][line]["values"], steps) << line;
        EXPECT_TRUE(report["blocks"][1]["outputs"][0].contains("sampleTime")) << json.out;
    }
}

// The block that frees in mdlTerminate what only its mdlStart makes runs
// clean, and crashes the compile, which never calls mdlStart.
TEST(CompileIsolation, OnlyTheCompileCatchesATerminateThatNeedsStart) {
    for (const char *route : {"slots", "flags"}) {
        SCOPED_TRACE(route);
        const std::string model =
            ModelFile(std::string("start_state_") + route + ".model",
                      std::string("model ss\nsteps 2\nroute ") + route +
                          "\nblock k constant\n  param 7\nblock c kestovar_test_compile\n  param 'start-state'\n"
                          "line k:0 c:0\n");
        const HostResult run = Host("run " + model);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("  printed by mdlTerminate:\nmdlTerminate 0\n"), std::string::npos) << run.out;
        const HostResult compiled = Host("compile " + model);
        EXPECT_EQ(compiled.status, 1);
        EXPECT_NE(compiled.out.find("\nthe run ended in block 'ss/c', mdlTerminate: "), std::string::npos) << compiled.out;
        EXPECT_EQ(compiled.out.find("printed by mdlStart"), std::string::npos) << compiled.out;
        EXPECT_EQ(compiled.out.find("printed by mdlOutputs"), std::string::npos) << compiled.out;
    }
}
#endif

}  // namespace
}  // namespace kestovar::test

// The growth of a model run: reading a model file of N blocks (the four
// deliverables in turn, each with its dialog parameter, the request blocks
// with a width for their function-call output), running it as kestovar-host
// run does (size queries, port widths, sample times, one output step,
// terminate), writing the text report and releasing it all. The summary
// gives the curve with the N at which a run passes one second, the run of
// 100,000 blocks against the run of 10,000 (linear growth would be 10; the
// goal is 12), and the heap memory each block holds while the run is alive.
// A second family runs the program itself, kestovar-host run, on the model's
// file, as a user does: with its calls in the worker process it supervises,
// and with --in-process; the supervised run of 100,000 blocks against the
// in-process one (goal 1.5) is the cost of the isolation.
// A third family measures the model compile on its own: models built in code
// (no model file is read) of the pass block (bench/fixtures/pass_block.cpp),
// whose ports take their width, data type and complexity from their lines.
// A chain runs a constant through N-2 pass blocks into a terminator; a fan
// feeds one constant into N pass blocks, each ending in a terminator of its
// own. Each is compiled as kestovar-host compile does (every phase up to
// mdlSetWorkWidths, then terminate) and run with one step, in this process,
// then reported and released; the chain of 100,000 blocks against the chain
// of 10,000 (goal 12) is the growth of each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/ratio_report.h"
#include "sim/model_file.h"
#include "sim/report.h"
#include "sim/run.h"

namespace {

namespace sim = kestovar::sim;

const long kSizes[] = {1000, 3000, 10000, 30000, 100000};
constexpr double kGrowthGoal = 12.0;      // the 100,000-block run against the 10,000-block one
constexpr double kNoticeableSeconds = 1.0;
const long kHostSizes[] = {1000, 10000, 100000};
constexpr double kIsolationGoal = 1.5;  // the supervised run against the in-process one

const long kChainSizes[] = {1000, 10000, 100000};
const long kFanSizes[] = {1000, 10000};
constexpr char kPassPlugin[] = "kestovar_bench_pass";
constexpr double kConstantValue = 2.5;  // what the constant feeds through every pass block

const char *const kDeliverables[] = {"kestovar_sfun_ccp_sec_req_cal", "kestovar_sfun_ccp_sec_rep_cal",
                                     "kestovar_sfun_ccp_sec_req_daq", "kestovar_sfun_ccp_sec_rep_daq"};

std::string ModelText(long blocks) {
    std::string text = "model growth\nsteps 1\n";
    for (long i = 0; i < blocks; ++i) {
        const char *plugin = kDeliverables[i % 4];
        text += "block b" + std::to_string(i) + " " + plugin + "\n  param " + std::to_string(i % 2 + 1) + "\n";
        if (i % 2 == 0) text += "  output-width 0 2\n";
    }
    return text;
}

// Bytes of the heap in use, the blocks the C library maps on their own
// included (0 where the C library does not say).
std::size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// Gives the heap's free memory back to the system, outside the timed part:
// each run then takes its memory from the system, as a kestovar-host process
// does, and a small model does not run in memory a run before it left mapped.
void ReturnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void ModelRunGrowth(benchmark::State &state, long blocks) {
    const std::string text = ModelText(blocks);
    double bytesPerBlock = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t before = HeapInUse();
        {
            // As kestovar-host run does: the run takes the description over.
            const sim::ModelRun run = sim::RunModel(sim::ParseModel(text, "growth.model"), {KESTOVAR_PLUGIN_DIR});
            const std::string report = sim::RunReportText(run);
            benchmark::DoNotOptimize(report.data());
            const std::size_t during = HeapInUse();
            bytesPerBlock = during > before ? static_cast<double>(during - before) / static_cast<double>(blocks) : 0.0;
            if (run.ErrorCount() != 0 || run.blocks.size() != static_cast<std::size_t>(blocks)) {
                state.SkipWithError("the model did not run clean");
                break;
            }
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        ReturnFreeMemory();
    }
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(blocks),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["bytes_per_block"] = bytesPerBlock;
}

sim::BlockDescription PassBlock(std::string name) {
    sim::BlockDescription block;
    block.name = std::move(name);
    block.plugin = kPassPlugin;
    return block;
}

sim::BlockDescription BuiltinBlock(std::string name, sim::BuiltinKind kind) {
    sim::BlockDescription block;
    block.name = std::move(name);
    block.builtin = kind;
    if (kind == sim::BuiltinKind::kConstant) {
        sim::ParameterValue value;
        value.rows = 1;
        value.columns = 1;
        value.real = {kConstantValue};
        block.params.push_back(std::move(value));
    }
    return block;
}

void AddLine(sim::ModelDescription &model, const std::string &from, const std::string &to) {
    model.lines.push_back(sim::LineDescription{sim::PortEnd{from, 0}, sim::PortEnd{to, 0}, 0});
}

// The shapes of model the compile is measured on, each with the pass block
// the one whose output shows that the constant's value came through.
enum class Shape { kChain, kFan };

struct BuiltModel {
    sim::ModelDescription description;
    std::size_t blocks = 0;
    std::size_t watched = 0;  // a pass block at the end of the constant's way
};

// A chain of `size` blocks: the constant c, the pass blocks p1 to
// p<size-2>, each driving the next, and the terminator t; or a fan: the
// constant c driving `size` pass blocks p<i>, each into its terminator t<i>.
BuiltModel ShapedModel(Shape shape, long size, bool compileOnly) {
    BuiltModel built;
    sim::ModelDescription &model = built.description;
    model.name = shape == Shape::kChain ? "chain" : "fan";
    model.file = model.name + ".model";
    model.steps = 1;
    model.compileOnly = compileOnly;
    const long passBlocks = shape == Shape::kChain ? size - 2 : size;
    model.blocks.reserve(static_cast<std::size_t>(shape == Shape::kChain ? size : 2 * size + 1));
    model.lines.reserve(static_cast<std::size_t>(shape == Shape::kChain ? size - 1 : 2 * size));
    model.blocks.push_back(BuiltinBlock("c", sim::BuiltinKind::kConstant));
    std::string previous = "c";
    for (long i = 1; i <= passBlocks; ++i) {
        const std::string pass = "p" + std::to_string(i);
        model.blocks.push_back(PassBlock(pass));
        AddLine(model, shape == Shape::kChain ? previous : "c", pass);
        if (shape == Shape::kFan) {
            const std::string end = "t" + std::to_string(i);
            model.blocks.push_back(BuiltinBlock(end, sim::BuiltinKind::kTerminator));
            AddLine(model, pass, end);
        }
        previous = pass;
    }
    if (shape == Shape::kChain) {
        model.blocks.push_back(BuiltinBlock("t", sim::BuiltinKind::kTerminator));
        AddLine(model, previous, "t");
    }
    built.blocks = model.blocks.size();
    built.watched = built.blocks - 2;  // the last pass block, in both shapes
    return built;
}

// Whether the watched block's output is the constant's double: after a run,
// its value; after a compile alone, its width and data type.
bool CameThrough(const sim::ModelRun &run, std::size_t watched, bool compileOnly) {
    const sim::Block &block = *run.blocks[watched].block;
    if (block.outputCount() != 1) return false;
    const OutputPortRecord &port = block.outputPorts()[0];
    if (port.width != 1 || port.dataTypeId != kTypeDouble || port.complexSignal != 0) return false;
    if (compileOnly) return true;
    const std::vector<std::vector<unsigned char>> buffers = block.outputBuffers();
    double value = 0.0;
    if (buffers.size() != 1 || buffers[0].size() != sizeof value) return false;
    std::memcpy(&value, buffers[0].data(), sizeof value);
    return value == kConstantValue;
}

void CompileGrowth(benchmark::State &state, Shape shape, long size, bool compileOnly) {
    const BuiltModel built = ShapedModel(shape, size, compileOnly);
    double bytesPerBlock = 0.0;
    for (auto _ : state) {
        sim::ModelDescription description = built.description;  // copied outside the timed part
        const auto start = std::chrono::steady_clock::now();
        const std::size_t before = HeapInUse();
        {
            const sim::ModelRun run = sim::RunModel(std::move(description), {KESTOVAR_BENCH_PLUGIN_DIR});
            const std::string report = sim::RunReportText(run);
            benchmark::DoNotOptimize(report.data());
            const std::size_t during = HeapInUse();
            // The description the run takes over was on the heap before: it is not counted.
            bytesPerBlock = during > before ? static_cast<double>(during - before) / static_cast<double>(built.blocks) : 0.0;
            if (run.ErrorCount() != 0 || run.blocks.size() != built.blocks || run.sortedOrder.size() != built.blocks ||
                !CameThrough(run, built.watched, compileOnly)) {
                state.SkipWithError("the model did not compile and run clean");
                break;
            }
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        ReturnFreeMemory();
    }
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(built.blocks),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["bytes_per_block"] = bytesPerBlock;
}

// Runs kestovar-host run on a model file, its report sent to /dev/null;
// gives its exit status, or -1 when it could not be started.
int RunHost(const std::string &modelFile, bool inProcess) {
    std::vector<std::string> words = {KESTOVAR_HOST_EXE, "run", "--plugin-dir", KESTOVAR_PLUGIN_DIR};
    if (inProcess) words.emplace_back("--in-process");
    words.push_back(modelFile);
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void HostRun(benchmark::State &state, long blocks, bool inProcess) {
    const std::string file = "/tmp/kestovar_bench_host_" + std::to_string(getpid()) + "_" + std::to_string(blocks) + ".model";
    std::ofstream(file) << ModelText(blocks);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = RunHost(file, inProcess);
        const auto stop = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("kestovar-host did not run the model clean");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    std::remove(file.c_str());
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(blocks),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void Register() {
    for (const bool inProcess : {false, true}) {
        const std::string curve = inProcess ? "host_run_in_process" : "host_run";
        for (long n : kHostSizes) {
            const std::string name = curve + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), HostRun, n, inProcess)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
    kestovar::bench::Compare("host_run/100000/manual_time", "host_run_in_process/100000/manual_time", 1.0, "run",
                             kIsolationGoal);
    kestovar::bench::Compare("host_run/100000/manual_time", "host_run/10000/manual_time", 1.0, "run", kGrowthGoal);
    const std::string curve = "model_run";
    for (long n : kSizes) {
        const std::string name = curve + "/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), ModelRunGrowth, n)->UseManualTime()->Unit(benchmark::kMillisecond);
        kestovar::bench::CurvePoint(curve + " (read, run, report and release a model of N blocks)", name + "/manual_time",
                                    n, kNoticeableSeconds);
    }
    kestovar::bench::Compare(curve + "/100000/manual_time", curve + "/10000/manual_time", 1.0, "run", kGrowthGoal);

    struct CompileCurve {
        const char *name;
        Shape shape;
        bool compileOnly;
        const char *what;
    };
    const CompileCurve compileCurves[] = {
        {"compile_chain", Shape::kChain, true, "compile a chain of N blocks: constant, N-2 pass blocks, terminator"},
        {"run_chain", Shape::kChain, false, "compile and run one step of the chain of N blocks"},
        {"compile_fan", Shape::kFan, true, "compile a fan: a constant into N pass blocks, each into a terminator"},
        {"run_fan", Shape::kFan, false, "compile and run one step of the fan of N pass blocks"},
    };
    for (const CompileCurve &c : compileCurves) {
        const bool chain = c.shape == Shape::kChain;
        for (const long n : chain ? std::vector<long>(std::begin(kChainSizes), std::end(kChainSizes))
                                  : std::vector<long>(std::begin(kFanSizes), std::end(kFanSizes))) {
            const std::string name = std::string(c.name) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), CompileGrowth, c.shape, n, c.compileOnly)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            kestovar::bench::CurvePoint(std::string(c.name) + " (" + c.what + ")", name + "/manual_time", n,
                                        kNoticeableSeconds);
        }
    }
    for (const char *chain : {"compile_chain", "run_chain"}) {
        kestovar::bench::Compare(std::string(chain) + "/100000/manual_time", std::string(chain) + "/10000/manual_time",
                                 1.0, "run", kGrowthGoal);
    }
    // The fan of 10,000 pass blocks has 20,001 blocks and 20,000 lines, about
    // twice the chain of 10,000: linear growth gives about 2.
    for (const char *family : {"compile", "run"}) {
        kestovar::bench::Compare(std::string(family) + "_fan/10000/manual_time",
                                 std::string(family) + "_chain/10000/manual_time", 1.0, "run", 0.0);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Register();
    return kestovar::bench::RunBenchmarksWithSummary(argc, argv, "The growth of a model run");
}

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
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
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
}

}  // namespace

int main(int argc, char **argv) {
    Register();
    return kestovar::bench::RunBenchmarksWithSummary(argc, argv, "The growth of a model run");
}

// The cost of one call into a plug-in through the simulated host, beside the
// same call into the minimal plug-in (a size query answered with a zero
// 38-entry vector, a method call that returns at once): the least a call
// through this host can cost. Measured are the size query of each deliverable
// with the host's record and its one dialog parameter, and mdlOutputs called
// through the flag protocol (flag 104), the method a running model calls at
// every step. A third family, without a goal, calls the entry alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/ratio_report.h"
#include "platform/runtime.h"
#include "sim/model.h"
#include "sim/plugin.h"

namespace {

using kestovar::sim::Block;
using kestovar::sim::MethodOutcome;
using kestovar::sim::Model;
using kestovar::sim::Plugin;
using kestovar::sim::Route;

const char *const kDeliverables[] = {"kestovar_sfun_ccp_sec_req_cal", "kestovar_sfun_ccp_sec_req_daq",
                                     "kestovar_sfun_ccp_sec_rep_cal", "kestovar_sfun_ccp_sec_rep_daq"};
const char kMinimal[] = "kestovar_bench_minimal";

// The goal for a call through the simulated host, as a ratio to the minimal plug-in.
constexpr double kCallGoal = 1.5;

std::string FileOf(const std::string &name) {
    return std::string(name == kMinimal ? KESTOVAR_BENCH_PLUGIN_DIR : KESTOVAR_PLUGIN_DIR) + "/" + name + kestovar::sim::kPluginSuffix;
}

// Each file is loaded once per process, as a host keeps a plug-in loaded.
std::shared_ptr<Plugin> Loaded(const std::string &name) {
    static std::map<std::string, std::shared_ptr<Plugin>> plugins;
    auto &plugin = plugins[name];
    if (!plugin) plugin = Plugin::Load(FileOf(name));
    return plugin;
}

// A model of one block of the plug-in, with its one dialog parameter.
struct OneBlockModel {
    explicit OneBlockModel(const std::string &name) : model("bench"), block(model.AddBlock("b", Loaded(name))) {
        block.AddParameter(mxCreateDoubleScalar(1.0));
    }
    Model model;
    Block &block;
};

bool Failed(benchmark::State &state, const MethodOutcome &outcome) {
    if (!outcome.error) return false;
    state.SkipWithError(("block 'bench/b': " + outcome.method + ": " + *outcome.error).c_str());
    return true;
}

void SizeQuery(benchmark::State &state, const std::string &name) {
    OneBlockModel m(name);
    if (Failed(state, m.block.SizeQuery())) return;
    for (auto _ : state) {
        MethodOutcome outcome = m.block.SizeQuery();
        benchmark::DoNotOptimize(outcome);
    }
}

// The size query with the host's record, without the rest of the simulated
// host: the arguments are made once, and each call is only the call boundary,
// mexFunction and the release of the sizes vector. Shows the plug-in's own
// share of a call, which the host's work around it hides.
void EntryOnlySizeQuery(benchmark::State &state, const std::string &name) {
    OneBlockModel m(name);
    if (Failed(state, m.block.SizeQuery())) return;
    const kestovar::sim::MexEntry entry = m.block.plugin().entry();
    mxArray *pointer = mxCreateDoubleMatrix(2, 1, mxREAL);
    mxGetPr(pointer)[0] = static_cast<double>(reinterpret_cast<std::intptr_t>(&m.block.record()));
    mxGetPr(pointer)[1] = static_cast<double>(kRecordVersion);
    mxArray *empty = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxArray *flag = mxCreateDoubleScalar(0.0);
    const mxArray *prhs[4] = {empty, pointer, empty, flag};
    for (auto _ : state) {
        kestovar::platform::CallBoundary call;
        mxArray *plhs[1] = {nullptr};
        entry(1, plhs, 4, prhs);
        benchmark::DoNotOptimize(plhs[0]);
    }
    m.block.record().root->errorStatus = nullptr;
    mxDestroyArray(pointer);
    mxDestroyArray(empty);
    mxDestroyArray(flag);
}

// The block is brought to where a model runs (sizes, port widths, sample
// times, output buffers) before mdlOutputs is called by flag.
void OutputsByFlag(benchmark::State &state, const std::string &name) {
    OneBlockModel m(name);
    if (Failed(state, m.block.SizeQuery())) return;
    std::vector<MethodOutcome> widths;
    m.block.ResolvePortWidths(Route::kFlags, widths);
    for (const MethodOutcome &outcome : widths) {
        if (Failed(state, outcome)) return;
    }
    if (Failed(state, m.block.InitializeSampleTimes(Route::kFlags))) return;
    m.block.AllocateOutputBuffers();
    if (Failed(state, m.block.Outputs(0, Route::kFlags))) return;
    for (auto _ : state) {
        MethodOutcome outcome = m.block.Outputs(0, Route::kFlags);
        benchmark::DoNotOptimize(outcome);
    }
}

void Register() {
    using kestovar::bench::Compare;
    struct Kind {
        const char *family;
        void (*run)(benchmark::State &, const std::string &);
        double goal;
    };
    const Kind kinds[] = {{"size_query", SizeQuery, kCallGoal},
                          {"outputs_by_flag", OutputsByFlag, kCallGoal},
                          {"size_query_entry_only", EntryOnlySizeQuery, 0.0}};
    for (const Kind &kind : kinds) {
        const std::string limit = std::string(kind.family) + "/" + kMinimal;
        benchmark::RegisterBenchmark(limit.c_str(), kind.run, std::string(kMinimal));
        for (const char *name : kDeliverables) {
            const std::string subject = std::string(kind.family) + "/" + name;
            benchmark::RegisterBenchmark(subject.c_str(), kind.run, std::string(name));
            Compare(subject, limit, 1.0, "call", kind.goal);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    Register();
    return kestovar::bench::RunBenchmarksWithSummary(argc, argv, "Calls through the simulated host");
}

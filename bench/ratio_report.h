// Side-by-side figures for the benchmarks: each measured benchmark is paired
// with the benchmark that is its limit (the least a call or a walk can cost),
// and after the run a summary prints both times, their ratio and the goal the
// ratio is held to. Growth curves are summarised the same way: the size, the
// total time, the time per element and the size at which the total passes a
// threshold. Goals are reported, never enforced: the benchmarks exit 0 either
// way.
#ifndef KESTOVAR_BENCH_RATIO_REPORT_H
#define KESTOVAR_BENCH_RATIO_REPORT_H

#include <string>

namespace kestovar::bench {

// Pairs the benchmark named `subject` with the one named `limit` (full
// benchmark names, as Google Benchmark prints them). Both times are divided
// by `per` (e.g. the entries a walk visits) and shown in nanoseconds per
// `unit`. A goal of 0 means the ratio is shown without a goal.
void Compare(const std::string &subject, const std::string &limit, double per, const std::string &unit, double goal);

// Marks the benchmark `name` as the point `size` of the growth curve `curve`;
// the summary gives the curve's total times, the time per element and the
// size from which the total exceeds `thresholdSeconds`.
void CurvePoint(const std::string &curve, const std::string &name, long size, double thresholdSeconds);

// Runs the registered benchmarks with the display reporter chosen by
// --benchmark_format and prints the summary after them: on standard output
// beside the console table, on standard error when the output is JSON or CSV.
// Gives the process's exit status.
int RunBenchmarksWithSummary(int argc, char **argv, const std::string &title);

}  // namespace kestovar::bench

#endif

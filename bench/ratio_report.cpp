// The summary after a benchmark run: every benchmark beside its limit, with
// the ratio and the goal, and the growth curves with the size from which
// their total time passes a threshold.
#include "bench/ratio_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace kestovar::bench {
namespace {

// Both names are looked up only when the summary prints, so a pair can be recorded before either
// benchmark has run. They have to match the reported run names exactly, suffixes such as
// "/manual_time" included.
struct Comparison {
    std::string subject;
    std::string limit;
    double per;
    std::string unit;
    double goal;
};

// One measured size of a growth curve. Points sharing the same `curve` text are gathered into one
// table, and `threshold` is in seconds.
struct Point {
    std::string curve;
    std::string name;
    long size;
    double threshold;
};

// A function-local static is built on first use and lasts for the process, so entries recorded
// before the run are still there when the summary is printed.
std::vector<Comparison> &Comparisons() {
    static std::vector<Comparison> comparisons;
    return comparisons;
}

std::vector<Point> &Points() {
    static std::vector<Point> points;
    return points;
}

// The adjusted real time is per iteration in the run's own unit, and the multiplier is that unit's
// count per second: 250 ms / 1e3 gives 0.25 s. Benchmarks registered with different units thus
// become comparable.
double SecondsPerIteration(const benchmark::BenchmarkReporter::Run &run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Takes a copy because it sorts. The list must not be empty, which Seconds() checks first. An even
// count averages the middle two: {3, 1, 2, 10} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Output beyond 127 characters is cut off, so benchmark and curve names, which can be of any
// length, are joined on outside this function.
std::string Format(const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Hands every report on to the display reporter of --benchmark_format and
// keeps, per benchmark, the real time per iteration of each repetition and
// the median aggregate when repetitions were asked for.
class SummaryReporter : public benchmark::BenchmarkReporter {
public:
    explicit SummaryReporter(std::unique_ptr<benchmark::BenchmarkReporter> display) : display_(std::move(display)) {}

    bool ReportContext(const Context &context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run> &runs) override {
        display_->ReportRuns(runs);
        for (const Run &run : runs) {
            // A run that ended in an error leaves no time behind, so Seconds() has nothing for it
            // and its row or curve point drops out of the summary.
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            // The run name carries no aggregate suffix, so the median is filed under the same key
            // as the repetitions it summarises. When only aggregates are reported, it is the sole
            // figure available.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = SecondsPerIteration(run);
            } else {
                repetitions_[name].push_back(SecondsPerIteration(run));
            }
        }
    }

    void Finalize() override { display_->Finalize(); }

    bool ToConsole() const { return dynamic_cast<benchmark::ConsoleReporter *>(display_.get()) != nullptr; }

    // Seconds per iteration: the median aggregate, else the median of the
    // repetitions; nothing for a benchmark that did not run.
    std::optional<double> Seconds(const std::string &name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        if (auto it = repetitions_.find(name); it != repetitions_.end() && !it->second.empty()) return Median(it->second);
        return std::nullopt;
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> repetitions_;
};

void PrintComparisons(const SummaryReporter &reporter, std::ostream &out) {
    // Nine is the length of the heading "benchmark", which keeps `width - 9` below from wrapping
    // around when all names are shorter.
    std::size_t width = 9;
    for (const Comparison &c : Comparisons()) width = std::max(width, c.subject.size());
    bool header = false;
    for (const Comparison &c : Comparisons()) {
        const auto subject = reporter.Seconds(c.subject);
        const auto limit = reporter.Seconds(c.limit);
        if (!subject || !limit) continue;
        // The header waits for the first complete pair, so with nothing to show the output stays
        // empty; RunBenchmarksWithSummary relies on that.
        if (!header) {
            out << "\nEach benchmark against its limit (real time; ratio = benchmark / limit)\n";
            out << "benchmark" << std::string(width - 9, ' ')
                << Format("  %10s  %10s  %-10s %6s  %s\n", "time", "limit", "unit", "ratio", "goal");
            header = true;
        }
        // Seconds to nanoseconds, then shared over `per`: 4.096 us over 4,096 entries is 1.00 ns
        // per entry. The ratio needs no such division, since `per` would cancel.
        const double time = *subject * 1e9 / c.per;
        const double bound = *limit * 1e9 / c.per;
        const double ratio = *subject / *limit;
        std::string line = c.subject + std::string(width - c.subject.size(), ' ');
        line += Format("  %10.2f  %10.2f  %-10s %6.3f", time, bound, ("ns/" + c.unit).c_str(), ratio);
        // The goal is tested on the unrounded ratio, so with a goal of 1.25 a ratio of 1.2504
        // prints as 1.250 and still counts as missed.
        line += c.goal > 0.0 ? Format("  <= %.2f %s", c.goal, ratio <= c.goal ? "met" : "MISSED") : "  (none)";
        out << line << "   vs " << c.limit << "\n";
    }
}

void PrintCurves(const SummaryReporter &reporter, std::ostream &out) {
    std::map<std::string, std::vector<std::pair<long, double>>> curves;
    std::map<std::string, double> thresholds;
    for (const Point &p : Points()) {
        // Only a point with a time creates its curve's entry, so a curve that was filtered out
        // prints nothing at all.
        if (auto seconds = reporter.Seconds(p.name)) curves[p.curve].emplace_back(p.size, *seconds);
        thresholds[p.curve] = p.threshold;
    }
    for (auto &[curve, points] : curves) {
        // Pairs sort by size first. The search for the first point above the threshold and the
        // step back to its neighbour both depend on this order.
        std::sort(points.begin(), points.end());
        const double threshold = thresholds[curve];
        out << "\nGrowth: " << curve << "\n";
        out << "        N    total (ms)   per element (us)\n";
        for (const auto &[size, seconds] : points) {
            out << Format("%9.0f", static_cast<double>(size)) << Format("  %12.3f", seconds * 1e3)
                << Format("  %17.3f", seconds * 1e6 / static_cast<double>(size)) << "\n";
        }
        // Between the last point below the threshold and the first above it,
        // log(total) is taken as linear in log(N).
        auto above = std::find_if(points.begin(), points.end(), [&](const auto &p) { return p.second > threshold; });
        const std::string limit = Format("%.0f ms", threshold * 1e3);
        if (above == points.end()) {
            out << "the total stays below " << limit << " up to the largest N measured\n";
        } else if (above == points.begin()) {
            out << "the total is above " << limit << " already at the smallest N measured\n";
        } else {
            const auto &[n1, t1] = *(above - 1);
            const auto &[n2, t2] = *above;
            // The slope is the exponent of growth between the two points. With 0.5 s at N =
            // 10,000, 1.5 s at 30,000 and a threshold of 1 s, it is log 3 / log 3 = 1, and the
            // crossing lies at 10,000 * 2 = 20,000.
            const double slope = (std::log(t2) - std::log(t1)) / (std::log(double(n2)) - std::log(double(n1)));
            const double n = std::exp(std::log(double(n1)) + (std::log(threshold) - std::log(t1)) / slope);
            out << "the total passes " << limit << Format(" at about N = %.0f", n)
                << Format(" (between N = %.0f", double(n1)) << Format(" and %.0f;", double(n2))
                << Format(" total ~ N^%.2f there)\n", slope);
        }
    }
}

}  // namespace

// Only records the pair, so it has to be called before RunBenchmarksWithSummary prints. Rows
// appear in the order of these calls.
void Compare(const std::string &subject, const std::string &limit, double per, const std::string &unit, double goal) {
    Comparisons().push_back(Comparison{subject, limit, per, unit, goal});
}

void CurvePoint(const std::string &curve, const std::string &name, long size, double thresholdSeconds) {
    Points().push_back(Point{curve, name, size, thresholdSeconds});
}

int RunBenchmarksWithSummary(int argc, char **argv, const std::string &title) {
    // Initialize takes the library's own flags out of argv, so whatever remains is unrecognised
    // and ends the program with status 1. It also has to precede the creation of the display
    // reporter, which depends on the parsed --benchmark_format.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter{std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter())};
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::ostringstream summary;
    PrintComparisons(reporter, summary);
    PrintCurves(reporter, summary);
    // Nothing ran (a filter matched nothing, or the benchmarks were only listed).
    if (!summary.str().empty()) {
        // JSON or CSV on standard output must stay parseable, so the summary joins it only beside
        // the console table.
        std::ostream &out = reporter.ToConsole() ? std::cout : std::cerr;
        out << "\n== " << title << " ==\n" << summary.str();
        out.flush();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace kestovar::bench

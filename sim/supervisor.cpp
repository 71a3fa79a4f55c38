// Starting the worker, timing its calls, and reading back what it found.
#include "sim/supervisor.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "sim/journal.h"
#include "sim/process.h"
#include "sim/worker.h"

namespace kestovar::sim {

namespace {

// The most of the output a crashed call left that the report keeps.
constexpr std::streamoff kTailKept = std::streamoff{64} * 1024;

// %g drops trailing zeros, so 5.0 reads "5" and 0.25 reads "0.25".
std::string Seconds(double seconds) {
    char text[32];
    if (std::snprintf(text, sizeof text, "%g", seconds) < 0) return "?";
    return text;
}

// What the bytes the worker wrote after its last record hold.
std::string OutputTail(const std::string &file, std::uint64_t from) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const auto start = static_cast<std::streamoff>(from);
    // A file that cannot be opened, or that holds nothing beyond `from`, gives an empty text
    // rather than an error, so the fault is still reported without it.
    if (!in || size <= start) return "";
    // The first 64 KiB after `from` are kept and the rest is only counted: of 70000 new bytes,
    // 65536 are kept and the note below says 4464 more.
    const std::streamoff count = std::min(size - start, kTailKept);
    std::string text(static_cast<std::size_t>(count), '\0');
    in.seekg(start);
    in.read(text.data(), count);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (size - start > count) text += "\n(" + std::to_string(size - start - count) + " more bytes not kept)\n";
    return text;
}

// How the worker ended, in words, with `method` the call in progress (or
// empty when it ended in the host's own code).
std::string EndText(const ProcessEnd &end, const JournalHeader &header, bool timedOut, double callTimeout,
                    const std::string &method) {
    const std::string who = method.empty() ? std::string("the worker process") : method;
    const std::string ended = method.empty() ? std::string("the worker process ended") : method + " ended the process";
    // The first cause that matches wins. The timeout is asked first because the supervisor's own
    // kill ended the worker then, and `end` would describe only that kill.
    if (timedOut) return who + " did not return within " + Seconds(callTimeout) + " s";
    if (header.guarded[0] != '\0' && !method.empty()) {
        // The text runs to the first zero byte or to the end of the array, so an array filled to
        // its last byte is not read past its end.
        return method + " " +
               std::string(header.guarded, std::find(header.guarded, header.guarded + sizeof header.guarded, '\0'));
    }
    if (end.signaled) {
        const std::string name = SignalName(end.signal);
        return ended + " by signal " + std::to_string(end.signal) + (name.empty() ? "" : " (" + name + ")");
    }
    const auto status = static_cast<unsigned long>(end.status);
    const std::string in = method.empty() ? std::string() : " in " + method;
    // The cast through int brings back the sign of an exit code held as unsigned: 4294967295 reads
    // as exit(-1).
    if (header.exitCalled.load() != 0) return "called exit(" + std::to_string(static_cast<long>(static_cast<int>(status))) + ")" + in;
    if (header.aborted.load() != 0) return "called abort()" + in;
    const std::uint32_t exception = header.exception.load();
    // A code recorded in the header goes before the exit status. The status itself counts as an
    // exception only when ExceptionName has a name for it; any other status falls through to the
    // plain wording at the end.
    if (exception != 0 || !ExceptionName(status).empty()) {
        const unsigned long code = exception != 0 ? exception : status;
        char hex[16] = "?";
        if (std::snprintf(hex, sizeof hex, "0x%08lx", code) < 0) hex[1] = '\0';
        const std::string name = ExceptionName(code);
        return ended + " by exception " + hex + (name.empty() ? "" : " (" + name + ")");
    }
    return ended + " with status " + std::to_string(status);
}

}  // namespace

WorkerResult Supervise(const std::string &program, const std::vector<std::string> &args, bool query) {
    TemporaryFolder folder;
    // The journal is opened before the worker starts, so its header can be read from the first
    // wait on. Locals are destroyed in reverse order, so the worker and the journal go before the
    // folder that holds their files.
    Journal journal(JournalFileIn(folder.path()), Journal::Side::kSupervisor);
    std::vector<std::string> workerArgs = {"--worker", folder.path()};
    workerArgs.insert(workerArgs.end(), args.begin(), args.end());
    const std::string outputFile = OutputFileIn(folder.path());
    ChildProcess worker(program, workerArgs, outputFile);

    // Each call is timed from when the supervisor first sees it begin; the
    // waits grow from 1 ms to 20 ms, so that a short run ends at once. In
    // between, the supervisor takes in what the worker has written so far.
    JournalHeader &header = journal.header();
    WorkerResult result;
    auto apply = [&result](const char *record, std::size_t size) { ApplyRecord(record, size, result); };
    bool timedOut = false;
    std::uint64_t seenCall = 0;
    bool timing = false;
    double callTimeout = 0.0;
    auto since = std::chrono::steady_clock::now();
    // The step also runs after `continue`, so the waits are 1, 2, 4, 8, 16, 20, 20 ms and so on.
    for (int wait = 1; !worker.Wait(wait); wait = std::min(wait * 2, 20)) {
        journal.ReadNew(apply);
        if (header.inCall.load(std::memory_order_acquire) == 0) {
            timing = false;
            continue;
        }
        const std::uint64_t call = header.calls.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        // Until the worker has published its limit, callTimeout stays 0, and 0 switches the check
        // below off: no call is killed before the limit is known. The header holds microseconds,
        // so 5000000 becomes 5 s.
        if (header.timeKnown.load(std::memory_order_acquire) != 0) {
            callTimeout = static_cast<double>(header.callTimeoutMicros.load()) / 1e6;
        }
        // A new call number restarts the clock even when the gap between two calls fell inside one
        // wait and inCall was never seen as 0. Without it, a row of short calls would add up to
        // one long call and be killed.
        if (!timing || call != seenCall) {
            timing = true;
            seenCall = call;
            since = now;
        } else if (callTimeout > 0 && std::chrono::duration<double>(now - since).count() > callTimeout) {
            worker.Kill();
            // The kill is followed by a wait, so that the end of the process and its last records
            // can be read below.
            worker.Wait(60 * 1000);
            timedOut = true;
            break;
        }
    }

    // The loop leaves as soon as Wait reports the end, before its own read, so what was written
    // during the last wait is taken in here.
    journal.ReadNew(apply);
    if (result.ended && header.finished.load() != 0 && !timedOut) return result;

    // The worker ended before its last record: the call in progress ended it.
    const bool inCall = header.inCall.load() != 0;
    const std::string method = inCall ? std::string(header.method, std::find(header.method, header.method + sizeof header.method, '\0')) : "";
    const std::string what = EndText(worker.end(), header, timedOut, callTimeout, method);
    const std::string printed = OutputTail(outputFile, header.outputTaken.load());
    if (query) {
        QueryResult answer;
        answer.error = what;
        answer.printed = printed;
        result.query = std::move(answer);
        return result;
    }
    RunReport &report = result.report;
    RunFault fault;
    // The index just past the last block stands for "no block". A block number that the report
    // does not hold, as when no begin record was applied, is turned into the same value further
    // down.
    fault.block = inCall ? static_cast<std::size_t>(header.block) : report.blocks.size();
    fault.method = method;
    fault.step = header.step;
    fault.what = what;
    fault.printed = printed;
    if (inCall && fault.block < report.blocks.size()) {
        BlockReport &block = report.blocks[fault.block];
        MethodOutcome outcome;
        outcome.method = method;
        outcome.kind = static_cast<CallKind>(header.kind);
        outcome.flag = header.flag;
        outcome.error = what;
        outcome.endedCall = true;
        outcome.printed = printed;
        block.errors.push_back("block '" + block.path + "': " + what);
        // The size before the push is the index that the new outcome will have, so this line must
        // stay ahead of the push_back.
        report.calls.push_back(CallRef{fault.block, block.outcomes.size()});
        block.outcomes.push_back(std::move(outcome));
        // With four blocks and a fault in block 1, blocks 2 and 3 are listed.
        for (std::size_t i = fault.block + 1; i < report.blocks.size(); ++i) report.notRun.push_back(i);
    } else {
        fault.block = report.blocks.size();
    }
    report.fault = std::move(fault);
    return result;
}

}  // namespace kestovar::sim

// The worker side of a supervised run: the process that loads the plug-ins
// and makes every call into them. It writes what the run finds into the
// journal its supervisor reads, marks each call in progress in the journal's
// header, and takes into each call's record what the call printed straight to
// the standard output or error (which the supervisor sent to a file).
#ifndef KESTOVAR_SIM_WORKER_H
#define KESTOVAR_SIM_WORKER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/journal.h"
#include "sim/run.h"

namespace kestovar::sim {

// The files a worker and its supervisor share, in the supervisor's folder.
std::string JournalFileIn(const std::string &folder);
std::string OutputFileIn(const std::string &folder);

class Worker : public RunObserver, public CallMonitor {
public:
    // Opens the journal in `folder`, makes the standard output unbuffered
    // (so that what a block prints reaches the file before a crash), and
    // marks in the journal an exit, an abort or (on Windows) an exception
    // that ends the process during a call. One worker per process.
    // Throws JournalError.
    // With `guardPages`, a crash on a guard page names the buffer it guards.
    explicit Worker(const std::string &folder, bool guardPages = false);
    ~Worker() override;
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void Began(const ModelRun &run) override;
    void Recorded(const ModelRun &run, std::size_t block, bool call) override;
    void Viewed(const ModelRun &run, std::size_t block) override;
    void KeptValues(const ModelRun &run, std::size_t block) override;
    void Terminated(const ModelRun &run, std::size_t block) override;
    void Compiled(const ModelRun &run) override;
    void Ended(const ModelRun &run) override;

    void CallBegins(std::size_t block, const std::string &method, CallKind kind, double flag, int step) override;
    void CallEnded(MethodOutcome &outcome) override;

    // Tells the supervisor the time a call may take (0: no limit), before
    // the first call.
    void SetCallTimeout(double seconds);

    // Writes a record of its own (a query's answer, a model-file fault) and
    // marks the journal finished.
    void Finish(const std::string &record);

private:
    // What the standard output and error received since the last call.
    std::string TakeOutput();

    Journal journal_;
    std::string outputFile_;
    std::FILE *output_ = nullptr;  // the same file, opened for reading
};

}  // namespace kestovar::sim

#endif

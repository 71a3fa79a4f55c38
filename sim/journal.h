// The memory a worker process shares with the supervisor that started it: one
// file both map. Its header says, while the worker runs, which call into a
// plug-in is in progress (the supervisor reads it to time the call and to
// name it when the worker dies); the log after it holds the records of what
// the run found, written into the mapping with no system call per record, so
// that they outlive the worker however it ends.
#ifndef KESTOVAR_SIM_JOURNAL_H
#define KESTOVAR_SIM_JOURNAL_H

#include <atomic>
#include <cstring>
#include <fstream>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestovar::sim {

// The header at the start of the file; its layout is the same in the
// supervisor and the worker, which are the same program.
struct JournalHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::atomic<std::uint64_t> committed;  // bytes of the log that hold whole records
    std::atomic<std::uint64_t> calls;      // calls into a plug-in begun so far
    std::atomic<std::uint32_t> inCall;     // 1 while a call runs
    std::atomic<std::uint32_t> finished;   // 1 once the worker wrote its last record
    std::atomic<std::uint32_t> exitCalled; // 1 when exit() ran during a call (the status is the process's)
    std::atomic<std::uint32_t> aborted;    // 1 when abort() ran during a call
    std::atomic<std::uint32_t> exception;  // an exception code that ended the worker (Windows)
    std::atomic<std::uint64_t> outputTaken;  // bytes of the captured output the log holds
    // The time limit of a call, in microseconds (0: none), once the worker
    // has read its model and settings (timeKnown set).
    std::atomic<std::uint64_t> callTimeoutMicros;
    std::atomic<std::uint32_t> timeKnown;
    // The call in progress, written before inCall is set.
    std::uint64_t block;
    std::int32_t step;   // the output step, from 1; 0 outside the steps
    std::int32_t kind;   // the CallKind
    double flag;
    char method[64];
    // What the worker's last call did on a guard page or a sealed region
    // ("wrote past output port 0 (...)"), written by the worker's crash
    // handler; empty otherwise.
    char guarded[160];
};

class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One side's mapping of the journal file. The supervisor creates the file;
// the worker opens it and appends. Throws JournalError when the file cannot
// be made or mapped.
class Journal {
public:
    enum class Side { kSupervisor, kWorker };
    Journal(const std::string &file, Side side);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    JournalHeader &header();
    // Worker: appends one record and makes it visible as whole.
    void Append(const std::string &record);
    // Supervisor, while the worker runs and after: hands `apply` each record
    // committed since the last call, in order, and gives their count.
    template <typename Apply>
    std::size_t ReadNew(Apply apply) {
        std::size_t count = 0;
        const std::string &bytes = ReadCommitted();
        std::size_t at = 0;
        while (bytes.size() - at >= sizeof(std::uint32_t)) {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.data() + at, sizeof length);
            if (bytes.size() - at - sizeof length < length) break;
            apply(bytes.data() + at + sizeof length, static_cast<std::size_t>(length));
            at += sizeof length + length;
            ++count;
        }
        consumed_ += at;
        return count;
    }

private:
    // The committed bytes from the first record not yet handed out.
    const std::string &ReadCommitted();

    struct Mapping;
    std::unique_ptr<Mapping> mapping_;
    std::string file_;
    std::unique_ptr<std::ifstream> log_;  // the supervisor's reading of the log
    std::uint64_t consumed_ = 0;          // bytes of whole records handed out
    std::string pending_;
};

}  // namespace kestovar::sim

#endif

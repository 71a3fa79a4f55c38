// The worker's journal, its marks of the call in progress and its capture of
// what blocks print.
#include "sim/worker.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "sim/guarded_buffer.h"
#include "sim/wire.h"

#include "sim/windows_api.h"
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestovar::sim {

namespace {

// The most a single call's captured output keeps; the rest is counted.
constexpr std::uint64_t kOutputKept = std::uint64_t{1024} * 1024;

// The header the process's exit and crash hooks write to.
JournalHeader *hookHeader = nullptr;

// Says what the call did at `address` (a guard page or a sealed region), for
// the supervisor.
void MarkGuardedAddress(const void *address) {
    const char *label = GuardedBuffer::GuardedAt(address);
    if (hookHeader == nullptr || label == nullptr) return;
    std::size_t length = 0;
    while (label[length] != '\0' && length + 1 < sizeof hookHeader->guarded) ++length;
    std::memcpy(hookHeader->guarded, label, length);
    hookHeader->guarded[length] = '\0';
}

void MarkExit() {
    if (hookHeader != nullptr && hookHeader->inCall.load() != 0 && hookHeader->finished.load() == 0) {
        hookHeader->exitCalled.store(1);
    }
}

#ifdef _WIN32
void MarkAbort(int) {
    if (hookHeader != nullptr) hookHeader->aborted.store(1);
    _exit(3);
}

// An exception nothing handled: noted, and the process ends at once with
// the code, before the system would show its crash dialog or debugger.
LONG WINAPI MarkException(EXCEPTION_POINTERS *pointers) {
    const EXCEPTION_RECORD *record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    const DWORD code = record != nullptr ? record->ExceptionCode : 0;
    if (code == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        MarkGuardedAddress(reinterpret_cast<const void *>(record->ExceptionInformation[1]));
    }
    if (hookHeader != nullptr) hookHeader->exception.store(static_cast<std::uint32_t>(code));
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::uint64_t OutputSize() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(GetStdHandle(STD_OUTPUT_HANDLE), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

int SeekTo(std::FILE *file, std::uint64_t at) { return _fseeki64(file, static_cast<__int64>(at), SEEK_SET); }
#else
std::uint64_t OutputSize() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

int SeekTo(std::FILE *file, std::uint64_t at) { return ::fseeko(file, static_cast<off_t>(at), SEEK_SET); }

// The handlers before the worker's own (a sanitizer's, say).
struct sigaction previousSegv {};
struct sigaction previousBus {};

// A fault on a guard page or a sealed region: what the call did is noted,
// and the handler before this one is put back, so that the fault, met again
// as the instruction runs again, ends the process as it would have.
void MarkGuardPageFault(int signal, siginfo_t *info, void * /*context*/) {
    MarkGuardedAddress(info->si_addr);
    (void)::sigaction(signal, signal == SIGSEGV ? &previousSegv : &previousBus, nullptr);
}
#endif

}  // namespace

std::string JournalFileIn(const std::string &folder) { return folder + "/journal"; }
std::string OutputFileIn(const std::string &folder) { return folder + "/output"; }

Worker::Worker(const std::string &folder, bool guardPages)
    : journal_(JournalFileIn(folder), Journal::Side::kWorker), outputFile_(OutputFileIn(folder)) {
    // Without these hooks the report still names the call, only less exactly.
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    output_ = std::fopen(outputFile_.c_str(), "rb");
    hookHeader = &journal_.header();
    (void)std::atexit(MarkExit);
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(MarkException);
    (void)std::signal(SIGABRT, MarkAbort);
    (void)guardPages;
#else
    // Guard pages (with --guard-pages) and the sealed inputs of the
    // feedthrough check both end a call that touches them here.
    (void)guardPages;
    struct sigaction action {};
    action.sa_sigaction = MarkGuardPageFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGSEGV, &action, &previousSegv);
    (void)::sigaction(SIGBUS, &action, &previousBus);
#endif
}

Worker::~Worker() {
    hookHeader = nullptr;
    if (output_ != nullptr) (void)std::fclose(output_);
}

void Worker::Began(const ModelRun &run) { journal_.Append(BeginRecord(run)); }

void Worker::Recorded(const ModelRun &run, std::size_t block, bool call) {
    journal_.Append(OutcomeRecord(run, block, call));
}

void Worker::Viewed(const ModelRun &run, std::size_t block) { journal_.Append(ViewRecord(run, block)); }

void Worker::KeptValues(const ModelRun &run, std::size_t block) { journal_.Append(ValuesRecord(run, block)); }

void Worker::Terminated(const ModelRun & /*run*/, std::size_t block) { journal_.Append(TerminatedRecord(block)); }

void Worker::Compiled(const ModelRun &run) { journal_.Append(CompiledRecord(run)); }

void Worker::Ended(const ModelRun &run) { Finish(EndRecord(run)); }

void Worker::Finish(const std::string &record) {
    journal_.Append(record);
    journal_.header().finished.store(1, std::memory_order_release);
}

void Worker::SetCallTimeout(double seconds) {
    JournalHeader &header = journal_.header();
    header.callTimeoutMicros.store(static_cast<std::uint64_t>(std::llround(seconds * 1e6)));
    header.timeKnown.store(1, std::memory_order_release);
}

void Worker::CallBegins(std::size_t block, const std::string &method, CallKind kind, double flag, int step) {
    JournalHeader &header = journal_.header();
    header.block = block;
    header.step = step;
    header.kind = static_cast<std::int32_t>(kind);
    header.flag = flag;
    const std::size_t length = std::min(method.size(), sizeof header.method - 1);
    std::memcpy(header.method, method.data(), length);
    header.method[length] = '\0';
    header.calls.fetch_add(1, std::memory_order_relaxed);
    header.inCall.store(1, std::memory_order_release);
}

void Worker::CallEnded(MethodOutcome &outcome) {
    journal_.header().inCall.store(0, std::memory_order_release);
    outcome.printed += TakeOutput();
}

std::string Worker::TakeOutput() {
    JournalHeader &header = journal_.header();
    const std::uint64_t taken = header.outputTaken.load(std::memory_order_relaxed);
    const std::uint64_t size = OutputSize();
    if (size <= taken || output_ == nullptr) return "";
    const std::uint64_t count = size - taken;
    const std::uint64_t kept = std::min(count, kOutputKept);
    std::string text(static_cast<std::size_t>(kept), '\0');
    std::clearerr(output_);
    if (SeekTo(output_, taken) != 0) return "";
    text.resize(std::fread(text.data(), 1, text.size(), output_));
    header.outputTaken.store(size, std::memory_order_relaxed);
    if (count > kept) text += "\n(" + std::to_string(count - kept) + " more bytes not kept)\n";
    return text;
}

}  // namespace kestovar::sim

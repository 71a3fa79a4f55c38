// Starting, timing and ending a child process, alike on POSIX systems and on
// Windows: the supervisor's worker, started with its standard output and
// error sent to a file, and a temporary folder of its own for the files the
// two share.
#ifndef KESTOVAR_SIM_PROCESS_H
#define KESTOVAR_SIM_PROCESS_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestovar::sim {

class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a child process ended.
struct ProcessEnd {
    bool signaled = false;       // POSIX: ended by a signal
    int signal = 0;
    unsigned long status = 0;    // the exit status (on Windows, an exception code for a crash)
};

// "segmentation fault" for SIGSEGV, and so on; "" for a signal without a name here.
std::string SignalName(int signal);
// "access violation" for 0xC0000005, and so on; "" for a code that is no known exception.
std::string ExceptionName(unsigned long code);

// A child process; its destructor kills it if it still runs.
class ChildProcess {
public:
    // Starts `program` with `args` (not counting the program itself), its
    // standard output and error written to `outputFile` (made empty).
    // Throws ProcessError.
    ChildProcess(const std::string &program, const std::vector<std::string> &args, const std::string &outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Waits up to `milliseconds`; true once the process has ended.
    bool Wait(int milliseconds);
    void Kill();
    const ProcessEnd &end() const { return end_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    ProcessEnd end_;
    bool ended_ = false;
};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes. Throws ProcessError.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// This program's file, or "" when the system does not say.
std::string ProgramFile();

}  // namespace kestovar::sim

#endif

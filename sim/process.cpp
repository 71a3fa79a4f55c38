// Child processes and temporary folders on POSIX systems and on Windows.
#include "sim/process.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "sim/windows_api.h"
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kestovar::sim {

std::string SignalName(int signal) {
#ifdef _WIN32
    (void)signal;
    return "";
#else
    switch (signal) {
    case SIGSEGV: return "segmentation fault";
    case SIGABRT: return "aborted";
    case SIGFPE: return "floating-point exception";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGKILL: return "killed";
    case SIGTERM: return "terminated";
    case SIGTRAP: return "trace trap";
    case SIGSYS: return "bad system call";
    case SIGPIPE: return "broken pipe";
    case SIGINT: return "interrupted";
    case SIGHUP: return "hangup";
    case SIGQUIT: return "quit";
    default: return "";
    }
#endif
}

std::string ExceptionName(unsigned long code) {
    switch (code) {
    case 0xC0000005UL: return "access violation";
    case 0xC0000094UL: return "integer division by zero";
    case 0xC0000095UL: return "integer overflow";
    case 0xC000008EUL: return "floating-point division by zero";
    case 0xC00000FDUL: return "stack overflow";
    case 0xC000001DUL: return "illegal instruction";
    case 0xC0000096UL: return "privileged instruction";
    case 0xC0000409UL: return "stack buffer overrun";
    case 0xC0000374UL: return "heap corruption";
    case 0xC0000006UL: return "in-page error";
    case 0xC000008CUL: return "array bounds exceeded";
    case 0x80000003UL: return "breakpoint";
    case 0xE06D7363UL: return "C++ exception";
    default: return "";
    }
}

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quote(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

struct ChildProcess::Handle {
    HANDLE process = nullptr;
};

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args, const std::string &outputFile)
    : handle_(std::make_unique<Handle>()) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileA(outputFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) throw ProcessError("cannot make the worker's output file " + outputFile);
    std::string commandLine = Quote(program);
    for (const std::string &arg : args) commandLine += " " + Quote(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &info);
    const DWORD reason = GetLastError();
    CloseHandle(output);
    if (!started) throw ProcessError("cannot start the worker process " + program + " (error " + std::to_string(reason) + ")");
    CloseHandle(info.hThread);
    handle_->process = info.hProcess;
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        Kill();
        Wait(INT_MAX);
    }
    if (handle_->process != nullptr) CloseHandle(handle_->process);
}

bool ChildProcess::Wait(int milliseconds) {
    if (ended_) return true;
    if (WaitForSingleObject(handle_->process, static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds)) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD status = 0;
    GetExitCodeProcess(handle_->process, &status);
    end_.status = status;
    ended_ = true;
    return true;
}

void ChildProcess::Kill() {
    if (!ended_) TerminateProcess(handle_->process, 1);
}

std::string ProgramFile() {
    char exe[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exe, sizeof exe);
    return length > 0 && length < sizeof exe ? std::string(exe, length) : std::string();
}

#else

struct ChildProcess::Handle {
    pid_t pid = -1;
};

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args, const std::string &outputFile)
    : handle_(std::make_unique<Handle>()) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) throw ProcessError("cannot start the worker process");
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawn(&handle_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw ProcessError("cannot start the worker process " + program + ": " + std::error_code(error, std::generic_category()).message());
    }
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        Kill();
        Wait(INT_MAX);
    }
}

bool ChildProcess::Wait(int milliseconds) {
    if (ended_) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(handle_->pid, &status, WNOHANG);
        if (done == handle_->pid) {
            end_.signaled = WIFSIGNALED(status);
            end_.signal = end_.signaled ? WTERMSIG(status) : 0;
            end_.status = WIFEXITED(status) ? static_cast<unsigned long>(WEXITSTATUS(status)) : 0;
            ended_ = true;
            return true;
        }
        if (done < 0) {  // no such child: nothing more to wait for
            end_.signaled = true;
            end_.signal = SIGKILL;
            ended_ = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void ChildProcess::Kill() {
    if (!ended_) ::kill(handle_->pid, SIGKILL);
}

std::string ProgramFile() {
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string();
}

#endif

TemporaryFolder::TemporaryFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) throw ProcessError("cannot find the temporary folder: " + error.message());
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = base / ("kestovar-host-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder, error)) {
            path_ = folder.string();
            return;
        }
        if (error) break;
    }
    throw ProcessError("cannot make a folder in " + base.string() + (error ? ": " + error.message() : std::string()));
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kestovar::sim

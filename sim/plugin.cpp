// Loading plug-in files: dlopen and dlsym, or on Windows LoadLibrary and
// GetProcAddress.
#include "sim/plugin.h"

#include <cstring>

#include "sim/windows_api.h"
#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace kestovar::sim {

namespace {

// A runtime looks for mexFunction, then for the decorated _mexFunction.
const char *const kEntryNames[] = {"mexFunction", "_mexFunction"};

// The pointer's bits are copied rather than cast, because a direct cast between object and
// function pointers is only conditionally supported in C++. The assertion stops the build on a
// platform where the copy would cut the address short.
MexEntry ToEntry(void *symbol) {
    MexEntry function;
    static_assert(sizeof function == sizeof symbol, "function and object pointers differ in size");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

#ifdef _WIN32

// The system's text for an error code, without its line break; an insert
// "%1" stands for the file.
std::string SystemMessage(DWORD code, const std::string &file) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, so it has to go back through LocalFree once it has been copied.
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    // The search resumes behind the inserted name, so a file whose own name contains "%1" is not
    // expanded again and the loop ends.
    for (auto at = message.find("%1"); at != std::string::npos; at = message.find("%1", at + file.size())) {
        message.replace(at, 2, file);
    }
    if (message.empty()) message = "unknown reason";
    return message + " (error " + std::to_string(code) + ")";
}

void *OpenFile(const std::string &file, std::string &reason) {
    // LoadLibrary wants backslashes in a path.
    std::string path = file;
    for (char &c : path) {
        if (c == '/') c = '\\';
    }
    HMODULE module = LoadLibraryA(path.c_str());
    // The error code is read right after the failed load, before another system call can replace
    // it.
    if (module == nullptr) reason = SystemMessage(GetLastError(), file);
    return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *handle, const char *name) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), name);
    void *address = nullptr;
    static_assert(sizeof symbol == sizeof address, "function and object pointers differ in size");
    std::memcpy(&address, &symbol, sizeof address);
    return address;
}

void CloseFile(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

#else

void *OpenFile(const std::string &file, std::string &reason) {
    // Clears an error left by an earlier call, so the text read below belongs to this dlopen.
    dlerror();
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *text = dlerror();
        reason = text ? text : "unknown reason";
    }
    return handle;
}

void *FindSymbol(void *handle, const char *name) { return dlsym(handle, name); }

void CloseFile(void *handle) { dlclose(handle); }

#endif

}  // namespace

std::string PluginNameOf(const std::string &file) {
    const auto slash = file.find_last_of(kPathSeparators);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    // A dot in first place is kept, so ".mexa64" does not become an empty name; "dir/a.b.mexa64"
    // gives "a.b".
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return base;
}

std::shared_ptr<Plugin> Plugin::Load(const std::string &file) {
    std::string reason;
    void *handle = OpenFile(file, reason);
    if (handle == nullptr) throw LoadError("cannot load plug-in '" + file + "': " + reason);
    void *symbol = nullptr;
    for (const char *entryName : kEntryNames) {
        if (symbol == nullptr) symbol = FindSymbol(handle, entryName);
    }
    if (symbol == nullptr) {
        // No Plugin owns the handle yet, so it is closed here before the exception leaves.
        CloseFile(handle);
        throw LoadError("cannot load plug-in '" + file + "': it has no mexFunction entry");
    }
    return std::shared_ptr<Plugin>(new Plugin(file, handle, ToEntry(symbol)));
}

// The name is taken from file_, not from the parameter, which has been moved from by then. This
// relies on file_ being declared before name_.
Plugin::Plugin(std::string file, void *handle, MexEntry function)
    : file_(std::move(file)), name_(PluginNameOf(file_)), handle_(handle), entry_(function) {}

// After this the pointer from entry() is dangling, so a caller has to keep the shared_ptr for as
// long as it calls the plug-in.
Plugin::~Plugin() { CloseFile(handle_); }

}  // namespace kestovar::sim

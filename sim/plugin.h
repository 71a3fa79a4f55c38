// Loading a plug-in file: dlopen with RTLD_NOW | RTLD_LOCAL, so that each
// plug-in keeps its own copy of the block-support library (on Windows
// LoadLibrary, where every DLL keeps its own symbols anyway), and the lookup of
// its one entry, mexFunction. A plug-in is known by its file name without
// extension.
#ifndef KESTOVAR_SIM_PLUGIN_H
#define KESTOVAR_SIM_PLUGIN_H

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/mex_interface.h"

namespace kestovar::sim {

using MexEntry = void (*)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// The file name ending of a plug-in built for this platform, the one the
// host loads there, and the characters that end a directory in a path.
#if defined(_WIN64)
#define KESTOVAR_PLUGIN_SUFFIX ".mexw64"
#elif defined(_WIN32)
#define KESTOVAR_PLUGIN_SUFFIX ".mexw32"
#elif defined(__LP64__)
#define KESTOVAR_PLUGIN_SUFFIX ".mexa64"
#else
#define KESTOVAR_PLUGIN_SUFFIX ".mexglx"
#endif
inline constexpr char kPluginSuffix[] = KESTOVAR_PLUGIN_SUFFIX;
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "/\\";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// A plug-in file that cannot be loaded or has no entry; what() names the file
// and gives the system's reason.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Plugin {
public:
    // Loads the file; throws LoadError and leaves nothing loaded on failure.
    static std::shared_ptr<Plugin> Load(const std::string &file);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const std::string &name() const { return name_; }
    const std::string &file() const { return file_; }
    MexEntry entry() const { return entry_; }

private:
    Plugin(std::string file, void *handle, MexEntry function);

    std::string file_;
    std::string name_;
    void *handle_;
    MexEntry entry_;
};

// The file name without directories and without its last extension.
std::string PluginNameOf(const std::string &file);

}  // namespace kestovar::sim

#endif

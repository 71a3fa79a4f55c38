// Loading plug-in files.
#include "sim/plugin.h"

#include <dlfcn.h>

namespace kestovar::sim {

std::string PluginNameOf(const std::string &file) {
    const auto slash = file.find_last_of('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return base;
}

std::shared_ptr<Plugin> Plugin::Load(const std::string &file) {
    dlerror();
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        throw LoadError("cannot load plug-in '" + file + "': " + (reason ? reason : "unknown reason"));
    }
    // A runtime looks for mexFunction, then for the decorated _mexFunction.
    void *symbol = dlsym(handle, "mexFunction");
    if (symbol == nullptr) symbol = dlsym(handle, "_mexFunction");
    if (symbol == nullptr) {
        dlclose(handle);
        throw LoadError("cannot load plug-in '" + file + "': it has no mexFunction entry");
    }
    MexEntry function;
    static_assert(sizeof function == sizeof symbol, "function and object pointers differ in size");
    __builtin_memcpy(&function, &symbol, sizeof function);
    return std::shared_ptr<Plugin>(new Plugin(file, handle, function));
}

Plugin::Plugin(std::string file, void *handle, MexEntry function)
    : file_(std::move(file)), name_(PluginNameOf(file_)), handle_(handle), entry_(function) {}

Plugin::~Plugin() { dlclose(handle_); }

}  // namespace kestovar::sim

// Where the plug-in tests find the built plug-in files, and a loader that
// keeps each file loaded once per test process.
#ifndef KESTOVAR_TESTS_PLUGIN_FILES_H
#define KESTOVAR_TESTS_PLUGIN_FILES_H

#include <map>
#include <memory>
#include <string>

#include "sim/plugin.h"

namespace kestovar::test {

#ifndef KESTOVAR_DELIVERABLE_NAMES
#error "the build defines KESTOVAR_DELIVERABLE_NAMES: the names of its deliverables as string literals"
#endif

// Every deliverable the build makes, from its list of deliverable plug-ins: a
// block added to blocks/ joins by itself, and is checked by what it declares.
inline const char *const kDeliverables[] = {KESTOVAR_DELIVERABLE_NAMES};

// The four security blocks, whose declarations the tests know: the request
// block under its two names, then the reply block under its two.
inline const char *const kSecurityBlocks[] = {"kestovar_sfun_ccp_sec_req_cal", "kestovar_sfun_ccp_sec_req_daq",
                                              "kestovar_sfun_ccp_sec_rep_cal", "kestovar_sfun_ccp_sec_rep_daq"};

inline bool IsSecurityBlock(const std::string &name) {
    for (const char *known : kSecurityBlocks) {
        if (name == known) return true;
    }
    return false;
}

// Names each case of a test run for every deliverable by the deliverable, as
// the name generator of INSTANTIATE_TEST_SUITE_P.
struct DeliverableName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const {
        return info.param;
    }
};

// Of a security block: whether it is the request block.
inline bool IsRequestBlock(const std::string &name) { return name.find("_req_") != std::string::npos; }

inline std::shared_ptr<sim::Plugin> LoadPlugin(const std::string &dir, const std::string &name) {
    static std::map<std::string, std::shared_ptr<sim::Plugin>> loaded;
    const std::string file = dir + "/" + name + sim::kPluginSuffix;
    auto &plugin = loaded[file];
    if (!plugin) plugin = sim::Plugin::Load(file);
    return plugin;
}

inline std::shared_ptr<sim::Plugin> Deliverable(const std::string &name) {
    return LoadPlugin(KESTOVAR_PLUGIN_DIR, name);
}

inline std::shared_ptr<sim::Plugin> TestPlugin(const std::string &name) {
    return LoadPlugin(KESTOVAR_TEST_PLUGIN_DIR, name);
}

}  // namespace kestovar::test

#endif

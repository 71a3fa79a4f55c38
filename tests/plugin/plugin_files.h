// Where the plug-in tests find the built plug-in files, and a loader that
// keeps each file loaded once per test process.
#ifndef KESTOVAR_TESTS_PLUGIN_FILES_H
#define KESTOVAR_TESTS_PLUGIN_FILES_H

#include <map>
#include <memory>
#include <string>

#include "sim/plugin.h"

namespace kestovar::test {

inline const char *const kDeliverables[] = {"kestovar_sfun_ccp_sec_req_cal", "kestovar_sfun_ccp_sec_req_daq",
                                            "kestovar_sfun_ccp_sec_rep_cal", "kestovar_sfun_ccp_sec_rep_daq"};

// Names each case of a test run for every deliverable by the deliverable, as
// the name generator of INSTANTIATE_TEST_SUITE_P.
struct DeliverableName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const {
        return info.param;
    }
};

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

// What kestovar-host prints: a model run and a prompt query, as plain text for
// people and as JSON for scripts (one object per line), with or without the
// memory report.
#ifndef KESTOVAR_SIM_REPORT_H
#define KESTOVAR_SIM_REPORT_H

#include <string>

#include "sim/run.h"

namespace kestovar::sim {

// With `memory`, the reports add the runtime's record of every call's memory
// and, for a run, the persistent memory and the registry the model holds at
// its end (docs/memory-report.md); without it they are as they always were.
std::string RunReportText(const ModelRun &run, bool memory = false);
std::string RunReportJson(const ModelRun &run, bool memory = false);
std::string QueryReportText(const std::string &plugin, const QueryResult &result, bool memory = false);
std::string QueryReportJson(const std::string &plugin, const QueryResult &result, bool memory = false);

}  // namespace kestovar::sim

#endif

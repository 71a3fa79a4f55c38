// What kestovar-host prints: a model run and a prompt query, as plain text for
// people and as JSON for scripts (one object per line).
#ifndef KESTOVAR_SIM_REPORT_H
#define KESTOVAR_SIM_REPORT_H

#include <string>

#include "sim/run.h"

namespace kestovar::sim {

std::string RunReportText(const ModelRun &run);
std::string RunReportJson(const ModelRun &run);
std::string QueryReportText(const std::string &plugin, const QueryResult &result);
std::string QueryReportJson(const std::string &plugin, const QueryResult &result);

}  // namespace kestovar::sim

#endif

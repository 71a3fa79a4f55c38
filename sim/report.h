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
// With `values`, a run's report adds each block's output values after every
// step (the run must have kept them). The query's text writes the option
// word in hexadecimal, as the run's does.
std::string RunReportText(const RunReport &run, bool memory = false, bool values = false);
std::string RunReportJson(const RunReport &run, bool memory = false, bool values = false);
// The same of a run made in this process.
std::string RunReportText(const ModelRun &run, bool memory = false, bool values = false);
std::string RunReportJson(const ModelRun &run, bool memory = false, bool values = false);
std::string QueryReportText(const std::string &plugin, const QueryResult &result, bool memory = false);
std::string QueryReportJson(const std::string &plugin, const QueryResult &result, bool memory = false);

// "block 'path': message" on one line; a message of several lines (the
// library's messages begin with a line break) has each of its lines, after
// `indent`, on a line of its own after "block 'path':". Line breaks at the
// end are left out, and the text ends without one.
std::string BlockErrorText(const std::string &path, const std::string &message, const std::string &indent);

}  // namespace kestovar::sim

#endif

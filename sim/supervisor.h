// The supervisor side of a run or query: starts this program again as a
// worker, times each of its calls into a plug-in, and rebuilds from the
// worker's journal the report of everything the worker found, up to the call
// that ended it, if one did.
#ifndef KESTOVAR_SIM_SUPERVISOR_H
#define KESTOVAR_SIM_SUPERVISOR_H

#include <string>
#include <vector>

#include "sim/wire.h"

namespace kestovar::sim {

// The seconds a call into a plug-in may take unless told otherwise.
inline constexpr double kDefaultCallTimeout = 5.0;

// Runs `program` with "--worker FOLDER" and then `args`, each call allowed
// the time the worker puts in the journal's header once it has read its
// settings (Worker::SetCallTimeout). What the worker found is in the
// result; when it ended before its last record, the call that ended it is
// reported: for a run, as that block's error (report.fault says which, and
// which blocks did not run then); for a query, as the query's error.
// Throws ProcessError or JournalError when the worker cannot be started.
WorkerResult Supervise(const std::string &program, const std::vector<std::string> &args, bool query);

}  // namespace kestovar::sim

#endif

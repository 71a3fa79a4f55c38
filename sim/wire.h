// The records a worker writes into its journal and the supervisor reads
// back: what a run found, piece by piece as it arises, and the answer of a
// query. One format, written and read here only; both ends are the same
// program, so numbers keep their native byte order.
#ifndef KESTOVAR_SIM_WIRE_H
#define KESTOVAR_SIM_WIRE_H

#include <cstddef>
#include <string>

#include "sim/run.h"
#include "sim/run_report.h"

namespace kestovar::sim {

// The records of a run, each from the state of `run` at the time.
std::string BeginRecord(const ModelRun &run);
std::string OutcomeRecord(const ModelRun &run, std::size_t block, bool call);
std::string ViewRecord(const ModelRun &run, std::size_t block);
std::string ValuesRecord(const ModelRun &run, std::size_t block);
std::string TerminatedRecord(std::size_t block);
std::string CompiledRecord(const ModelRun &run);
std::string EndRecord(const ModelRun &run);
// A fault of the model file found while the run loads its plug-ins or
// checks its settings: nothing of the run is reported then.
std::string ModelFileErrorRecord(const std::string &message);
std::string QueryRecord(const QueryResult &result);

// What the supervisor rebuilds from the records.
struct WorkerResult {
    RunReport report;
    bool ended = false;                     // the end record arrived
    std::optional<std::string> modelFileError;
    std::optional<QueryResult> query;
};

// Applies one record; a record that does not read whole is left out
// (returns false).
bool ApplyRecord(const char *record, std::size_t size, WorkerResult &result);

}  // namespace kestovar::sim

#endif

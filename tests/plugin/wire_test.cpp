// The records a worker writes and its supervisor reads: a run's records,
// applied in order, give the report of the run itself; a record cut short
// at any length, or with a damaged count, is refused or read within its
// bytes, never past them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/model_file.h"
#include "sim/report.h"
#include "sim/run.h"
#include "sim/wire.h"

namespace kestovar::test {
namespace {

// Keeps every record a run gives, as a worker would write them.
class RecordKeeper : public sim::RunObserver {
public:
    std::vector<std::string> records;
    void Began(const sim::ModelRun &run) override { records.push_back(sim::BeginRecord(run)); }
    void Recorded(const sim::ModelRun &run, std::size_t block, bool call) override {
        records.push_back(sim::OutcomeRecord(run, block, call));
    }
    void Viewed(const sim::ModelRun &run, std::size_t block) override { records.push_back(sim::ViewRecord(run, block)); }
    void KeptValues(const sim::ModelRun &run, std::size_t block) override {
        records.push_back(sim::ValuesRecord(run, block));
    }
    void Terminated(const sim::ModelRun & /*run*/, std::size_t block) override {
        records.push_back(sim::TerminatedRecord(block));
    }
    void Compiled(const sim::ModelRun &run) override { records.push_back(sim::CompiledRecord(run)); }
    void Ended(const sim::ModelRun &run) override { records.push_back(sim::EndRecord(run)); }
};

struct Recorded {
    std::string report;  // the run's own report, with memory and values
    std::vector<std::string> records;
};

Recorded RecordRun(const std::string &model, const std::vector<std::string> &dirs) {
    RecordKeeper keeper;
    const sim::ModelRun run = sim::RunModel(sim::ReadModelFile(model), dirs, true, &keeper);
    return {sim::RunReportText(run, true, true), keeper.records};
}

const char *const kModels[] = {KESTOVAR_SOURCE_DIR "/examples/ccp_security.model",
                               KESTOVAR_SOURCE_DIR "/examples/registry_definitions.model",
                               KESTOVAR_SOURCE_DIR "/tests/plugin/fixtures/zoo.model"};

TEST(WorkerRecords, AppliedInOrderTheyGiveTheRunsOwnReport) {
    for (const char *model : kModels) {
        const Recorded recorded = RecordRun(model, {KESTOVAR_PLUGIN_DIR, KESTOVAR_TEST_PLUGIN_DIR});
        sim::WorkerResult result;
        for (const std::string &record : recorded.records) {
            EXPECT_TRUE(sim::ApplyRecord(record.data(), record.size(), result)) << model;
        }
        EXPECT_TRUE(result.ended) << model;
        EXPECT_EQ(sim::RunReportText(result.report, true, true), recorded.report) << model;
    }
}

TEST(WorkerRecords, ARecordCutShortOrWithADamagedCountIsReadWithinItsBytes) {
    const Recorded recorded = RecordRun(kModels[1], {KESTOVAR_PLUGIN_DIR, KESTOVAR_TEST_PLUGIN_DIR});
    for (const std::string &record : recorded.records) {
        // Each cut: applied to a result that has the run's blocks, so that
        // every kind of record is read as far as it goes.
        for (std::size_t length = 0; length < record.size(); ++length) {
            sim::WorkerResult result;
            ASSERT_TRUE(sim::ApplyRecord(recorded.records.front().data(), recorded.records.front().size(), result));
            EXPECT_FALSE(sim::ApplyRecord(record.data(), length, result))
                << "a record of kind " << static_cast<int>(record[0]) << " cut at " << length << " of " << record.size();
        }
        // Every 8-byte word set to all ones, as a huge count would be: read
        // within the record (the sanitizer build sees any read past it).
        for (std::size_t at = 1; at + 8 <= record.size(); ++at) {
            std::string damaged = record;
            damaged.replace(at, 8, 8, '\xff');
            sim::WorkerResult result;
            sim::ApplyRecord(recorded.records.front().data(), recorded.records.front().size(), result);
            sim::ApplyRecord(damaged.data(), damaged.size(), result);
        }
    }
}

// A record that names a block the run does not have (the first past its
// last one, say) is left out, and changes nothing.
TEST(WorkerRecords, ARecordOfABlockPastTheRunsBlocksIsLeftOut) {
    const Recorded recorded = RecordRun(kModels[1], {KESTOVAR_PLUGIN_DIR, KESTOVAR_TEST_PLUGIN_DIR});
    sim::WorkerResult result;
    ASSERT_TRUE(sim::ApplyRecord(recorded.records.front().data(), recorded.records.front().size(), result));
    const std::size_t count = result.report.blocks.size();
    ASSERT_GT(count, 0u);
    const std::string last = sim::TerminatedRecord(count - 1);
    EXPECT_TRUE(sim::ApplyRecord(last.data(), last.size(), result));
    for (const std::size_t block : {count, count + 1}) {
        const std::string past = sim::TerminatedRecord(block);
        EXPECT_FALSE(sim::ApplyRecord(past.data(), past.size(), result)) << block;
    }
    EXPECT_EQ(result.report.blocks.size(), count);
}

}  // namespace
}  // namespace kestovar::test

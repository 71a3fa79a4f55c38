// The memory report of the simulated host: the runtime's record of each call
// into a plug-in (the deliverables' size queries, whose memory is known
// exactly, and a probe that keeps one block and leaves another), the
// persistent memory each plug-in still holds when a run ends, and the
// model-wide registry read at the end, sound and damaged. Every figure is
// computed from the sizes of the records involved, so that it holds at 32 and
// 64 bits alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/block_record.h"
#include "host/entry.h"
#include "platform/runtime.h"
#include "sim/model_file.h"
#include "sim/model_state.h"
#include "sim/report.h"
#include "sim/run.h"
#include "support/data_ref.h"
#include "support/registry.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

using platform::CallMemoryRecord;
using platform::MemoryFigures;

// Runs models and prompt queries, then compares the memory record of each examined call, the
// persistent memory left at the end and the registry with figures added up from record sizes.
// Figures are turned into text first, so a mismatch shows blocks, bytes and arrays together.
// Persistent memory can outlast a model, so a snapshot taken before a run is subtracted from what
// is held after it. Later tests damage a registry, through a block or by hand, and check where the
// reader stops. The last test checks that the reports mention memory only on request.
MemoryFigures Figures(std::size_t blocks, std::size_t bytes, std::size_t arrays) {
    MemoryFigures figures;
    figures.blocks = blocks;
    figures.bytes = bytes;
    figures.arrays = arrays;
    return figures;
}

// Value-initialized, so its counts are zero.
const MemoryFigures kNone{};

// Serves as both the compared value and the failure text: 24 bytes in one block read "1 blocks (24
// bytes), 0 arrays". Two figures match exactly when their three counts do.
std::string Describe(const MemoryFigures &f) {
    return std::to_string(f.blocks) + " blocks (" + std::to_string(f.bytes) + " bytes), " + std::to_string(f.arrays) +
           " arrays";
}

// The figures a call is expected to give; each is compared with its name.
struct Expected {
    // The tests fill these fields by position, so their order is part of every expectation. Fields
    // left out are zero, and {} therefore stands for a call that touched no memory.
    MemoryFigures allocated;
    // A share of what was allocated, not an addition to it. In the probe test 64 bytes are
    // allocated, of which 24 turn persistent and 40 are released.
    MemoryFigures madePersistent;
    MemoryFigures freed;
    // Persistent memory given back during the call, even if another plug-in allocated it in an
    // earlier call.
    MemoryFigures persistentFreed;
    // What the end of the call took back because the plug-in neither freed it, kept it nor
    // returned it.
    MemoryFigures released;
    // Arrays handed to the caller. They close the balance: a size query that makes one array and
    // returns it has one allocated, none released and one result.
    std::size_t results = 0;
};

// The checks are non-fatal, so one wrong figure does not hide the others of the same call.
void ExpectRecord(const CallMemoryRecord &actual, const Expected &expected, const std::string &what) {
    EXPECT_EQ(Describe(actual.allocated), Describe(expected.allocated)) << what << ": allocated";
    EXPECT_EQ(Describe(actual.madePersistent), Describe(expected.madePersistent)) << what << ": made persistent";
    EXPECT_EQ(Describe(actual.freed), Describe(expected.freed)) << what << ": freed";
    EXPECT_EQ(Describe(actual.persistentFreed), Describe(expected.persistentFreed)) << what << ": persistent freed";
    EXPECT_EQ(Describe(actual.released), Describe(expected.released)) << what << ": released";
    EXPECT_EQ(actual.results, expected.results) << what << ": results";
}

// The route is set after parsing, so the argument wins over a route line in the text.
sim::ModelRun RunText(const std::string &text, sim::Route route = sim::Route::kSlots) {
    sim::ModelDescription description = sim::ParseModel(text, "memory_test.model");
    description.route = route;
    return sim::RunModel(description, {KESTOVAR_PLUGIN_DIR, KESTOVAR_TEST_PLUGIN_DIR});
}

// The outcome of the first call of `method` into the block named `block`.
const sim::MethodOutcome &CallOf(const sim::ModelRun &run, const std::string &block, const std::string &method) {
    // An entry holds two indexes, one for the block and one into that block's own outcomes. The
    // first match wins, so a method called at every step gives its first step. The result refers
    // into the run, which must outlive it.
    for (const sim::CallRef &call : run.calls) {
        const sim::BlockRun &blockRun = run.blocks[call.block];
        if (blockRun.block->name() == block && blockRun.outcomes[call.outcome].method == method) {
            return blockRun.outcomes[call.outcome];
        }
    }
    // A reference cannot stand for "not found". GoogleTest reports the exception as a failure of
    // the calling test.
    throw std::runtime_error("no call of " + method + " into " + block);
}

// Persistent memory of each owner now, to compare runs of one test process
// (whose earlier models may still hold memory) by their difference.
struct Holdings {
    // Filled when the object is constructed, so a Holdings must be declared before the run it
    // measures. Declared after it, the snapshot would already contain the growth.
    std::map<std::string, MemoryFigures> before = platform::PersistentHoldings();

    MemoryFigures Added(const sim::ModelRun &run, const std::string &plugin) const {
        // Takes the first plug-in of that name, which is enough as long as the model loads no two
        // files of one name.
        for (const sim::PluginHolding &holding : run.state.holdings) {
            if (holding.plugin != plugin) continue;
            // The snapshot is keyed by file and not by plug-in name, so the holding's file is what
            // links the two.
            const auto it = before.find(holding.file);
            // A file missing from the snapshot held nothing before, so its whole holding counts as
            // added.
            const MemoryFigures old = it == before.end() ? MemoryFigures{} : it->second;
            // The figures are unsigned. A plug-in that holds less than before gives a wrapped,
            // huge number, which fails the comparison instead of passing unnoticed.
            return Figures(holding.persistent.blocks - old.blocks, holding.persistent.bytes - old.bytes,
                           holding.persistent.arrays - old.arrays);
        }
        // The fatal checks return without a value and cannot be used in a function that returns
        // one, so the failure is recorded and empty figures are returned.
        ADD_FAILURE() << plugin << " is not among the model's plug-ins";
        return {};
    }
};

TEST(MemoryReport, SizeQueriesOfEachDeliverableTakeOnlyWhatTheirRecordsNeed) {
    for (const char *name : kSecurityBlocks) {
        // From the prompt: one block, the command-line record with its
        // HostInfo and the room for its ports, then the parameter list and its
        // attribute words, released when the call returns; the vector is the
        // prompt's.
        const std::size_t recordBytes = sizeof(PromptRecordBlock);
        // The one parameter adds a pointer and a 32-bit word to the same block: 12 bytes with
        // 8-byte pointers, 8 with 4-byte ones. The block count stays at 1.
        const std::size_t withParameter = recordBytes + sizeof(const mxArray *) + sizeof(std::uint32_t);

        const sim::QueryResult prompt = sim::QueryPlugin(*Deliverable(name), {sim::ParseParameter("1")});
        ASSERT_FALSE(prompt.error) << name;
        // The bytes allocated and released are equal, while the array is allocated and not
        // released, because it leaves as the result.
        ExpectRecord(prompt.memory,
                     {Figures(1, withParameter, 1), kNone, kNone, kNone, Figures(1, withParameter, 0), 1},
                     std::string(name) + " from the prompt");

        // Without its parameter the size method stops before the ports.
        const sim::QueryResult bare = sim::QueryPlugin(*Deliverable(name), {});
        ExpectRecord(bare.memory, {Figures(1, recordBytes, 1), kNone, kNone, kNone, Figures(1, recordBytes, 0), 1},
                     std::string(name) + " from the prompt without its parameter");

        // With the host's record only the vector is made, and handed back.
        sim::Model model{"m"};
        sim::Block &block = model.AddBlock("b", Deliverable(name));
        // The scalar is made before the size query begins, so it does not show in that call's
        // record.
        block.AddParameter(mxCreateDoubleScalar(1.0));
        const sim::MethodOutcome host = block.SizeQuery();
        ASSERT_FALSE(host.error) << name;
        EXPECT_EQ(host.kind, sim::CallKind::kSizeQuery);
        ExpectRecord(host.memory, {Figures(0, 0, 1), kNone, kNone, kNone, kNone, 1}, std::string(name) + " from the host");
    }
}

TEST(MemoryReport, NothingOfTheSecurityBlocksStaysPersistentOnEitherRoute) {
    for (const sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
        sim::ModelDescription description = sim::ReadModelFile(KESTOVAR_SOURCE_DIR "/examples/ccp_security.model");
        description.route = route;
        // Only the shipped plug-ins' folder is given, as the model needs no test plug-in.
        const sim::ModelRun run = sim::RunModel(description, {KESTOVAR_PLUGIN_DIR});
        const char *routeName = route == sim::Route::kFlags ? "flags" : "slots";
        // 4 size queries, 2 output widths, 4 sample times, 2 steps of 4 outputs, 4 terminates.
        ASSERT_EQ(run.calls.size(), 22u) << routeName;
        std::vector<double> flags;
        for (const sim::CallRef &call : run.calls) {
            const sim::MethodOutcome &outcome = run.blocks[call.block].outcomes[call.outcome];
            const std::string what = run.blocks[call.block].block->path() + " " + outcome.method + " via " + routeName;
            // The size query is of its own kind on both routes, so it is checked and skipped
            // before the route decides the kind of the remaining calls.
            if (outcome.kind == sim::CallKind::kSizeQuery) {
                ExpectRecord(outcome.memory, {Figures(0, 0, 1), kNone, kNone, kNone, kNone, 1}, what);
                continue;
            }
            EXPECT_EQ(outcome.kind, route == sim::Route::kFlags ? sim::CallKind::kFlag : sim::CallKind::kSlot) << what;
            // Outside the size query the blocks may not touch the allocator, not even for memory
            // that the call's end would take back.
            ExpectRecord(outcome.memory, {}, what);
            // Follows one block, so that the flags form a single sequence instead of being mixed
            // with those of the other three.
            if (outcome.kind == sim::CallKind::kFlag && run.blocks[call.block].block->name() == "seed_request_cal") {
                flags.push_back(outcome.flag);
            }
        }
        if (route == sim::Route::kFlags) {
            // In order: one output width, one sample-time call, the outputs of two steps and one
            // terminate. The size query is missing because it was skipped above.
            EXPECT_EQ(flags, (std::vector<double>{127, 101, 104, 104, 107}));
        }
        // The four plug-ins are listed even though they hold nothing, so the loop below cannot
        // pass by being empty.
        ASSERT_EQ(run.state.holdings.size(), 4u);
        for (const sim::PluginHolding &holding : run.state.holdings) {
            EXPECT_EQ(Describe(holding.persistent), Describe(kNone)) << holding.plugin;
        }
        EXPECT_FALSE(run.state.registry.present) << routeName;
    }
}

TEST(MemoryReport, AProbeCallKeepsOneBlockAndLeavesTheOtherToTheCallsEnd) {
    // Declared before the run, so that memory kept by earlier tests using the same plug-in is
    // subtracted.
    const Holdings holdings;
    const sim::ModelRun run = RunText("model probe\n"
                                  "block keeper kestovar_test_definitions_a\n"
                                  "  param 'keep:24 scratch:40'\n");
    ASSERT_EQ(run.ErrorCount(), 0u);
    // 24 kept and 40 scratch bytes make 64 in two blocks. The kept one turns persistent and the
    // other is released when the call ends, without the plug-in freeing it.
    ExpectRecord(CallOf(run, "keeper", "mdlInitializeSampleTimes").memory,
                 {Figures(2, 64, 0), Figures(1, 24, 0), kNone, kNone, Figures(1, 40, 0), 0}, "keep and scratch");
    // Terminate does not give the kept block back, which is why the next check still finds its 24
    // bytes.
    ExpectRecord(CallOf(run, "keeper", "mdlTerminate").memory, {}, "terminate");
    EXPECT_EQ(Describe(holdings.Added(run, "kestovar_test_definitions_a")), Describe(Figures(1, 24, 0)));
    // Persistent memory by itself is no registry; that takes a definition.
    EXPECT_FALSE(run.state.registry.present);
}

TEST(MemoryReport, AnErrorTextIsInTheCallsRecordWithTheBufferItsEndReleased) {
    const sim::ModelRun run = RunText("model errors\n"
                                  "block bad_item kestovar_test_definitions_a\n"
                                  "  param 'bogus:item'\n"
                                  "block bad_name kestovar_test_definitions_b\n"
                                  "  param 'vardec:9lives'\n");
    for (const char *block : {"bad_item", "bad_name"}) {
        const sim::MethodOutcome &outcome = CallOf(run, block, "mdlInitializeSampleTimes");
        // Fatal, because without an error text the buffer expected below would not have been made.
        ASSERT_TRUE(outcome.error) << block;
        // The whole buffer counts, whatever the length of the message. It is both allocated and
        // released in the call, while the text itself can still be read from the outcome
        // afterwards.
        const MemoryFigures buffer = Figures(1, sizeof(ErrorMessageBuffer), 0);
        ExpectRecord(outcome.memory, {buffer, kNone, kNone, kNone, buffer, 0}, block);
    }
    EXPECT_EQ(CallOf(run, "bad_item", "mdlInitializeSampleTimes").error, "\nUnknown definition item: bogus:item");

    // The second argument switches on the memory sections.
    const std::string text = sim::RunReportText(run, true);
    // The line break at the start of the message appears escaped in the report, so that the call
    // keeps to a single line.
    EXPECT_NE(text.find("  errors/bad_item, mdlInitializeSampleTimes: allocated 1 block (" +
                        std::to_string(sizeof(ErrorMessageBuffer)) + " bytes); persistent none; released 1 block (" +
                        std::to_string(sizeof(ErrorMessageBuffer)) +
                        " bytes); error \"\\nUnknown definition item: bogus:item\"\n"),
              std::string::npos)
        << text;
}

TEST(MemoryReport, TheRegistryAfterDefinitionsWereAddedAndSomeRemoved) {
    const Holdings holdings;
    const sim::ModelRun run =
        sim::RunModel(sim::ReadModelFile(KESTOVAR_SOURCE_DIR "/examples/registry_definitions.model"),
                      {KESTOVAR_TEST_PLUGIN_DIR});
    ASSERT_EQ(run.ErrorCount(), 0u);
    const std::size_t root = sizeof(DataReferenceRoot);
    const std::size_t entry = sizeof(DataReference);
    const std::size_t dataRef = sizeof(DataRefRecord);

    // The engine makes the registry, two VarDec names and a data reference
    // whose value is duplicated from a scalar that the call releases.
    ExpectRecord(CallOf(run, "engine", "mdlInitializeSampleTimes").memory,
                 {Figures(5, root + 3 * entry + dataRef, 2), Figures(5, root + 3 * entry + dataRef, 1), kNone, kNone,
                  Figures(0, 0, 1), 0},
                 "engine's definitions");
    // The registry already exists, so no root is counted: two entries and one data reference
    // record make three blocks, with the same pair of arrays as before.
    ExpectRecord(CallOf(run, "gearbox", "mdlInitializeSampleTimes").memory,
                 {Figures(3, 2 * entry + dataRef, 2), Figures(3, 2 * entry + dataRef, 1), kNone, kNone,
                  Figures(0, 0, 1), 0},
                 "gearbox's definitions");
    // The gearbox releases the engine's coolant_temp: persistent memory of
    // the other plug-in, given back in this one's call.
    ExpectRecord(CallOf(run, "gearbox", "mdlTerminate").memory, {kNone, kNone, kNone, Figures(1, entry, 0), kNone, 0},
                 "gearbox's removal");

    // Memory is charged to the plug-in that allocated it. The engine made five blocks and loses
    // one to the gearbox's removal, which leaves four.
    EXPECT_EQ(Describe(holdings.Added(run, "kestovar_test_definitions_a")),
              Describe(Figures(4, root + 2 * entry + dataRef, 1)));
    // The gearbox keeps its three blocks, and freeing the engine's entry does not lower its own
    // figures.
    EXPECT_EQ(Describe(holdings.Added(run, "kestovar_test_definitions_b")),
              Describe(Figures(3, 2 * entry + dataRef, 1)));

    const sim::RegistryView &registry = run.state.registry;
    EXPECT_TRUE(registry.present);
    EXPECT_TRUE(registry.magicHolds);
    EXPECT_EQ(registry.magicNumber, static_cast<std::uint32_t>(kRegistryMagicNumber));
    // Three definitions of the engine plus two of the gearbox, less the one removed.
    EXPECT_EQ(registry.count, 4u);
    EXPECT_EQ(registry.damage, "");
    std::vector<std::string> entries;
    for (const auto &e : registry.entries) entries.push_back(e.kind + " " + e.name);
    // The newest entry comes first: the gearbox's two stand ahead of the engine's two, because a
    // new definition is linked in at the head.
    EXPECT_EQ(entries, (std::vector<std::string>{"data_ref shift_table", "vardec gear_ratio", "data_ref idle_target",
                                                 "vardec engine_speed"}));
}

TEST(MemoryReport, RemovingTheLastDefinitionsGivesBackTheirRecordsAndTheRoot) {
    const Holdings holdings;
    const sim::ModelRun run = RunText("model removal\n"
                                  "block both kestovar_test_definitions_b\n"
                                  "  param 'data_ref:gain vardec:speed -data_ref:gain -vardec:speed'\n");
    ASSERT_EQ(run.ErrorCount(), 0u);
    // The root, two entries and the data reference record: the four blocks expected below. The one
    // array is the persistent value of the data reference.
    const std::size_t everything = sizeof(DataReferenceRoot) + 2 * sizeof(DataReference) + sizeof(DataRefRecord);
    // The items with a minus take effect at terminate. When the last entry goes the root goes too,
    // so a later model finds no empty registry left behind.
    ExpectRecord(CallOf(run, "both", "mdlTerminate").memory, {kNone, kNone, kNone, Figures(4, everything, 1), kNone, 0},
                 "removal of both");
    // Additions and removals cancel out within the run, so the plug-in ends where it began.
    EXPECT_EQ(Describe(holdings.Added(run, "kestovar_test_definitions_b")), Describe(kNone));
    EXPECT_FALSE(run.state.registry.present);
}

// Two plug-ins of one file name from different folders are two libraries,
// each with its own persistent memory: each has its own line, told apart by
// its file.
TEST(MemoryReport, PluginsOfOneNameFromTwoFoldersHoldTheirMemoryApart) {
    const std::string name = std::string("kestovar_test_definitions_b") + sim::kPluginSuffix;
    // The time in the folder's name keeps runs of the test program started in different seconds
    // apart.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("memory_twins_" + std::to_string(std::time(nullptr)));
    std::filesystem::create_directories(folder);
    const std::string here = std::string(KESTOVAR_TEST_PLUGIN_DIR) + "/" + name;
    const std::string there = (folder / name).string();
    // Overwriting lets the copy succeed even if the folder is left from a run in the same second.
    std::filesystem::copy_file(here, there, std::filesystem::copy_options::overwrite_existing);

    {
        // The snapshot and both runs live inside these inner braces. They must be destroyed before
        // the folder is removed, as a library still loaded can block the deletion of its file.
        const Holdings holdings;
        // The blocks name their plug-in by path, as the name alone could not tell the two files
        // apart.
        const sim::ModelRun run = RunText("model twins\n"
                                          "block first " + here + "\n"
                                          "  param 'vardec:first'\n"
                                          "block second " + there + "\n"
                                          "  param 'vardec:second'\n");
        ASSERT_EQ(run.ErrorCount(), 0u);
        // Fatal, since both elements are referred to next. Two entries also show that the files
        // were not merged under their common name.
        ASSERT_EQ(run.state.holdings.size(), 2u);
        const sim::PluginHolding &a = run.state.holdings[0];
        const sim::PluginHolding &b = run.state.holdings[1];
        EXPECT_EQ(a.plugin, "kestovar_test_definitions_b");
        EXPECT_EQ(b.plugin, "kestovar_test_definitions_b");
        EXPECT_EQ(a.file, here);
        EXPECT_EQ(b.file, there);
        // The first block made the registry and its VarDec name; the second, its
        // own name only.
        const auto before = [&](const std::string &file) {
            // Looks up by file, because Added stops at the first plug-in of a name and would
            // return the first twin for both.
            const auto it = holdings.before.find(file);
            return it == holdings.before.end() ? MemoryFigures{} : it->second;
        };
        // The two blocks are the registry root and one entry.
        EXPECT_EQ(a.persistent.blocks - before(here).blocks, 2u);
        EXPECT_EQ(a.persistent.bytes - before(here).bytes, sizeof(DataReferenceRoot) + sizeof(DataReference));
        // Nothing is subtracted here, as the copy lies at a new path and has not been loaded
        // before.
        EXPECT_EQ(Describe(b.persistent), Describe(Figures(1, sizeof(DataReference), 0)));
    
        const std::string text = sim::RunReportText(run, true);
        // Both lines must carry their file in brackets, the original's as well as the copy's.
        for (const sim::PluginHolding *holding : {&a, &b}) {
            EXPECT_NE(text.find("  persistent memory of kestovar_test_definitions_b (" + holding->file + "): "),
                      std::string::npos)
                << text;
    }
    // Where names do not clash, the line gives the name alone.
    const sim::ModelRun single = RunText("model single\n"
                                         "block only kestovar_test_definitions_a\n"
                                         "  param 'vardec:only'\n");
    ASSERT_EQ(single.state.holdings.size(), 1u);
    // The label is what the report prints. It gets the file added only when two plug-ins of the
    // model share a name.
    EXPECT_EQ(single.state.holdings[0].label, "kestovar_test_definitions_a");
    }
    // The runs are gone and their plug-ins unloaded. Windows may still hold
    // the copy a moment; a temporary file left behind does no harm.
    std::error_code ignored;
    // This overload reports through the error code instead of throwing, so a copy that is still
    // locked does not fail the test.
    std::filesystem::remove_all(folder, ignored);
}

TEST(MemoryReport, ARegistryDamagedByABlockIsReportedAsSuch) {
    // Three definitions are linked, and the damage item then leaves the count at 2 without
    // unlinking one.
    const sim::ModelRun count = RunText("model damaged_count\n"
                                    "block maker kestovar_test_definitions_a\n"
                                    "  param 'vardec:first vardec:second vardec:third damage:count'\n");
    const sim::RegistryView &shortCount = count.state.registry;
    EXPECT_TRUE(shortCount.magicHolds);
    EXPECT_EQ(shortCount.count, 2u);
    // The reader stops at the count even though a third entry is linked. It reports the surplus
    // instead of reading it.
    ASSERT_EQ(shortCount.entries.size(), 2u) << "read past Count";
    // The newest comes first, so the two entries read are "third" and "second", and "first" lies
    // past the count.
    EXPECT_EQ(shortCount.entries[1].name, "second");
    EXPECT_EQ(shortCount.damage, "more entries are linked than Count");

    const sim::ModelRun magic = RunText("model damaged_magic\n"
                                    "block maker kestovar_test_definitions_a\n"
                                    "  param 'vardec:first damage:magic'\n");
    const sim::RegistryView &wrongMagic = magic.state.registry;
    EXPECT_TRUE(wrongMagic.present);
    // Read and valid are separate facts: the number could be fetched from live memory, but it is
    // the wrong one.
    EXPECT_TRUE(wrongMagic.magicRead);
    EXPECT_FALSE(wrongMagic.magicHolds);
    EXPECT_EQ(wrongMagic.magicNumber, 0x0BADF00Du);
    // A wrong magic number ends the reading at once, so neither the count nor the list behind it
    // is used.
    EXPECT_FALSE(wrongMagic.countRead);
    EXPECT_TRUE(wrongMagic.entries.empty());
    EXPECT_EQ(wrongMagic.damage, "the magic number is 0x0badf00d, not 0x1234beef");

    const std::string text = sim::RunReportText(magic, true);
    EXPECT_NE(text.find("  registry: magic number 0x0badf00d does not hold\n"
                        "  registry damaged: the magic number is 0x0badf00d, not 0x1234beef\n"),
              std::string::npos)
        << text;
}

// A registry built by hand in persistent memory of the runtime, one fault at
// a time; the reader must name the fault and read nothing it cannot trust.
class HandBuiltRegistry : public ::testing::Test {
protected:
    template <typename T>
    T *Persistent(std::size_t bytes = sizeof(T)) {
        // Opens a call for the allocation and ends it on return. The block must be made persistent
        // within it, or the end of the call would release the block and leave a dangling pointer.
        platform::CallBoundary call;
        // The memory is zeroed, so fields that the helpers do not set are null or 0.
        void *block = mxCalloc(1, bytes);
        mexMakeMemoryPersistent(block);
        // Kept for the destructor, as persistent memory is not taken back by the end of a call.
        taken.push_back(block);
        return static_cast<T *>(block);
    }
    // Puts an entry in front of the given one, so a list is built from its tail: the last entry is
    // made first, with a null next.
    DataReference *Entry(const char *name, DataReference *next) {
        auto *entry = Persistent<DataReference>();
        std::snprintf(entry->Type, sizeof entry->Type, "vardec");
        std::snprintf(entry->Name, sizeof entry->Name, "%s", name);
        entry->next = next;
        return entry;
    }
    // The count is passed separately from the list, so that a case can make the two disagree.
    DataReferenceRoot *Root(DataReference *head, std::uint32_t count) {
        auto *root = Persistent<DataReferenceRoot>();
        root->MagicNumber = kRegistryMagicNumber;
        root->head = head;
        root->Count = count;
        return root;
    }
    // A block that was freed: no longer memory the runtime has live.
    DataReference *Freed() {
        auto *entry = Persistent<DataReference>();
        // Takes off the block just added, before it is freed here; otherwise the destructor would
        // free it a second time. The returned pointer is meant for links and must not be
        // dereferenced.
        taken.pop_back();
        mxFree(entry);
        return entry;
    }
    // Runs after the test body even when a fatal check ended it early, so the blocks do not stay
    // behind for later tests.
    ~HandBuiltRegistry() override {
        for (void *block : taken) mxFree(block);
    }
    std::vector<void *> taken;
};

TEST_F(HandBuiltRegistry, EachDamageIsNamedAndNothingPastItIsRead) {
    // A record on the stack: its address is readable, but it does not come from the runtime's
    // allocator.
    BlockRecord hostMemory{};
    // Four bytes with the right magic number. The reader has to check the block's size, since the
    // number alone would lead it on to fields beyond the end.
    std::uint32_t *shortRoot = Persistent<std::uint32_t>();
    *shortRoot = kRegistryMagicNumber;
    DataReference *second = Entry("second", nullptr);
    DataReference *first = Entry("first", second);
    // An entry after the Count-th that is not even live: a walk past Count
    // would report it instead of the excess links.
    DataReference *beyond = Entry("kept", Freed());

    // Names read before the damage are kept. With a count of 3 over two links both names come back
    // along with the damage; with a count of 0 none is read, although two are linked.
    struct Case {
        const char *what;
        void *userData;
        std::vector<std::string> names;
        std::string damage;
    } cases[] = {
        {"sound", Root(first, 2), {"first", "second"}, ""},
        {"not runtime memory", &hostMemory, {}, "the root record's userData is not live memory from the MATLAB allocator"},
        {"a root too small", shortRoot, {}, "the root is 4 bytes, less than a registry root"},
        {"Count above the links", Root(first, 3), {"first", "second"}, "the list ends after 2 entries, fewer than Count"},
        {"a freed entry", Root(Freed(), 1), {}, "entry 0 is not live memory from the MATLAB allocator"},
        {"links beyond Count", Root(beyond, 1), {"kept"}, "more entries are linked than Count"},
        {"Count 0 with links", Root(first, 0), {}, "more entries are linked than Count"},
    };
    for (const Case &c : cases) {
        BlockRecord root{};
        // The registry hangs from this one pointer of the root record, so a case needs no model
        // and no plug-in.
        root.userData = c.userData;
        const sim::RegistryView view = sim::ReadRegistry(root);
        std::vector<std::string> names;
        for (const auto &e : view.entries) names.push_back(e.name);
        // A damaged registry still counts as present; absence is kept for a null pointer.
        EXPECT_TRUE(view.present) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(view.damage, c.damage) << c.what;
    }
    // A zeroed record has a null userData, which means that there is no registry and not that one
    // is damaged.
    BlockRecord empty{};
    EXPECT_FALSE(sim::ReadRegistry(empty).present);
}

TEST(MemoryReport, TheReportsAddNothingWithoutTheOption) {
    const sim::ModelRun run = sim::RunModel(sim::ReadModelFile(KESTOVAR_SOURCE_DIR "/examples/registry_definitions.model"),
                                            {KESTOVAR_TEST_PLUGIN_DIR});
    const std::string plain = sim::RunReportText(run);
    const std::string withMemory = sim::RunReportText(run, true);
    // Searches the whole report, so the word must not occur in the name of a model, block or
    // plug-in of this example either.
    EXPECT_EQ(plain.find("memory"), std::string::npos) << plain;
    // The memory sections go in before the closing count of errors.
    const std::size_t sections = withMemory.find("\nmemory of each call:\n");
    ASSERT_NE(sections, std::string::npos) << withMemory;
    // Searches from the end, to find the closing line and not an earlier match.
    const std::size_t closing = plain.rfind("\n0 errors\n");
    ASSERT_NE(closing, std::string::npos);
    // The reports must agree up to the point where the sections begin, which shows that the option
    // inserts text and changes nothing before it.
    EXPECT_EQ(withMemory.substr(0, sections), plain.substr(0, closing));
    // The closing line with both of its line breaks has 10 characters, so it must still be the
    // very end of the report.
    EXPECT_EQ(withMemory.substr(withMemory.size() - 10), "\n0 errors\n");

    // The report is parsed, so this tests for a top-level key and not for the word anywhere in the
    // text.
    EXPECT_FALSE(nlohmann::json::parse(sim::RunReportJson(run)).contains("memory"));
    EXPECT_TRUE(nlohmann::json::parse(sim::RunReportJson(run, true)).contains("memory"));
    // The query carries a memory record of its own, so its absence from both reports is the
    // reports' choice and not a lack of data.
    const sim::QueryResult query = sim::QueryPlugin(*Deliverable(kSecurityBlocks[0]), {sim::ParseParameter("1")});
    EXPECT_FALSE(nlohmann::json::parse(sim::QueryReportJson(kSecurityBlocks[0], query)).contains("memory"));
    EXPECT_EQ(sim::QueryReportText(kSecurityBlocks[0], query).find("memory"), std::string::npos);
}

}  // namespace
}  // namespace kestovar::test

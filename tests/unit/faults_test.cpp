// The fault manager, fault definitions and fault actions: creation through the
// registry and its failure reports, the newest-first walk, removal, and
// allocation failure at each allocation of the creators.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_status.h"
#include "support/faults.h"
#include "support/registry.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::platform::AllocationFailureMet;
using kestovar::platform::ClearAllocationFailure;
using kestovar::platform::FailAllocation;
using kestovar::platform::FailureMode;
using kestovar::platform::IsLiveBlock;
using kestovar::platform::IsPersistentBlock;
using kestovar::platform::LiveBlockCount;
using kestovar::test::CallReport;
using kestovar::test::UnitModel;

const char kDumpStart[] = "===> Start Debugging DataReferences\n";
const char kDumpEnd[] = "<=== End Debugging DataReferences\n";

struct Entry {
    std::string type;
    std::string name;
    void *data;
};

// The registry's entries, newest first.
std::vector<Entry> Entries(UnitModel &model, BlockRecord &block) {
    std::vector<Entry> entries;
    model.Call([&] {
        for (const DataReference *entry = FirstDataReference(&block); entry != nullptr; entry = entry->next)
            entries.push_back({entry->Type, entry->Name, entry->Data});
    });
    return entries;
}

void *Find(UnitModel &model, BlockRecord &block, const char *type, const char *name) {
    void *data = nullptr;
    model.Call([&] { data = FindDataReference(&block, type, name); });
    return data;
}

bool DumpPrinted(const CallReport &report) {
    return report.printed.rfind(kDumpStart, 0) == 0 && report.printed.find(kDumpEnd) != std::string::npos;
}

bool Persistent(const void *block) { return IsLiveBlock(block) && IsPersistentBlock(block); }

class Faults : public ::testing::Test {
protected:
    FaultDefinition *Add(BlockRecord &block, const char *name, CallReport *report = nullptr) {
        FaultDefinition *definition = nullptr;
        CallReport r = model.Call([&] { definition = AddFaultDefinition(&block, name, 1, 2, 3, 4, nullptr, nullptr); });
        if (report != nullptr) *report = r;
        return definition;
    }

    UnitModel model;
    BlockRecord &a = model.AddBlock("A");
    BlockRecord &b = model.AddBlock("B");
};

TEST_F(Faults, DefinitionsShareOneManagerClaimedByTheFirstBlock) {
    const char *const texts[kFaultTextCount] = {"zero", "one", "", "three"};
    const uint8_t bytes[kFaultTextCount] = {10, 0, 255, 7};
    FaultDefinition *first = nullptr;
    FaultDefinition *second = nullptr;
    CallReport report = model.Call([&] { first = AddFaultDefinition(&a, "overheat", -3, 7, 9, -11, nullptr, nullptr); });
    EXPECT_FALSE(report.error.has_value());
    EXPECT_EQ(report.printed, "");
    report = model.Call([&] { second = AddFaultDefinition(&b, "stall", 258, 0, 300, 5, texts, bytes); });
    EXPECT_FALSE(report.error.has_value());
    EXPECT_EQ(report.printed, "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    FaultManager *manager = static_cast<FaultManager *>(Find(model, b, "fault_manager", "fault_manager"));
    ASSERT_NE(manager, nullptr);
    // The manager is registered before the first definition, and only the
    // first block claims the VarDec name.
    const std::vector<Entry> entries = Entries(model, a);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type + "/" + entries[0].name, "fault_def/stall");
    EXPECT_EQ(entries[0].data, second);
    EXPECT_EQ(entries[1].type + "/" + entries[1].name, "fault_def/overheat");
    EXPECT_EQ(entries[1].data, first);
    EXPECT_EQ(entries[2].type + "/" + entries[2].name, "vardec/FaultManager");
    EXPECT_EQ(entries[2].data, &a);
    EXPECT_EQ(entries[3].type + "/" + entries[3].name, "fault_manager/fault_manager");

    EXPECT_EQ(manager->count, 2);
    EXPECT_EQ(manager->first, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->manager, manager);
    EXPECT_EQ(second->manager, manager);
    EXPECT_EQ(manager->lastSuspectedSet, nullptr);
    EXPECT_EQ(manager->lastSuspectedCleared, nullptr);
    EXPECT_EQ(manager->lastActiveSet, nullptr);
    EXPECT_EQ(manager->lastActiveCleared, nullptr);
    EXPECT_EQ(manager->lastOccurredSet, nullptr);

    // The newest-first walk.
    std::vector<const FaultDefinition *> walk;
    model.Call([&] {
        for (const FaultDefinition *d = NextFaultDefinition(&a, nullptr); d != nullptr; d = NextFaultDefinition(&a, d))
            walk.push_back(d);
    });
    EXPECT_EQ(walk, (std::vector<const FaultDefinition *>{second, first}));

    // Every record outlives the calls that made it.
    for (const void *block : {static_cast<const void *>(manager), static_cast<const void *>(first),
                              static_cast<const void *>(first->name), static_cast<const void *>(first->blockPath),
                              static_cast<const void *>(second), static_cast<const void *>(second->name),
                              static_cast<const void *>(second->blockPath)})
        EXPECT_TRUE(Persistent(block));

    EXPECT_STREQ(first->name, "overheat");
    EXPECT_STREQ(first->blockPath, "model/A");
    EXPECT_EQ(first->mode, -3);
    EXPECT_EQ(first->presentThreshold, 7u);
    EXPECT_EQ(first->windowThreshold, 9u);
    EXPECT_EQ(first->auxValue, -11);
    EXPECT_STREQ(second->name, "stall");
    EXPECT_STREQ(second->blockPath, "model/B");
    EXPECT_EQ(second->mode, 258);
    EXPECT_EQ(second->presentThreshold, 0u);
    EXPECT_EQ(second->windowThreshold, 300u);
    EXPECT_EQ(second->auxValue, 5);
    for (const FaultDefinition *d : {first, second}) {
        EXPECT_EQ(d->suspected, 0);
        EXPECT_EQ(d->active, 0);
        EXPECT_EQ(d->occurred, 0);
        EXPECT_EQ(d->presentCount, 0u);
        EXPECT_EQ(d->windowCount, 0u);
    }
    for (int i = 0; i < kFaultTextCount; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_STREQ(first->texts[i], "");
        EXPECT_EQ(first->textBytes[i], 0);
        EXPECT_STREQ(second->texts[i], texts[i]);
        EXPECT_EQ(second->textBytes[i], bytes[i]);
    }

    // A later request finds the manager and claims nothing more.
    FaultManager *again = nullptr;
    report = model.Call([&] { again = GetFaultManager(&b); });
    EXPECT_EQ(again, manager);
    EXPECT_FALSE(report.error.has_value());
    EXPECT_EQ(Entries(model, a).size(), 4u);
    model.Call([&] { again = FindFaultManager(&b); });
    EXPECT_EQ(again, manager);
}

TEST_F(Faults, TextsAreCutToTheirSlot) {
    const std::string lengths[kFaultTextCount] = {std::string(kFaultTextSize - 1, 'a'), std::string(kFaultTextSize, 'b'),
                                                  std::string(kFaultTextSize + 1, 'c'), std::string(2000, 'd')};
    const char *const texts[kFaultTextCount] = {lengths[0].c_str(), lengths[1].c_str(), lengths[2].c_str(),
                                                lengths[3].c_str()};
    FaultDefinition *definition = nullptr;
    const CallReport report =
        model.Call([&] { definition = AddFaultDefinition(&a, "long", 1, 1, 1, 0, texts, nullptr); });
    EXPECT_FALSE(report.error.has_value());
    ASSERT_NE(definition, nullptr);
    for (int i = 0; i < kFaultTextCount; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(std::string(definition->texts[i]), lengths[i].substr(0, kFaultTextSize - 1));
        EXPECT_EQ(definition->textBytes[i], 0);
    }
}

TEST_F(Faults, TakenNameIsRefusedAndNothingChanges) {
    FaultDefinition *first = Add(a, "f");
    ASSERT_NE(first, nullptr);
    const size_t live = LiveBlockCount();
    CallReport report;
    EXPECT_EQ(Add(b, "f", &report), nullptr);
    EXPECT_EQ(report.error,
              "Attempt to create a fault using an existing name: f\nAnother block uses this name: \"model/A\"\n"
              "Please ensure that all fault definitions use unique names.\n");
    EXPECT_EQ(report.printed, "");
    EXPECT_EQ(LiveBlockCount(), live);
    EXPECT_EQ(first->manager->count, 1);
    EXPECT_EQ(first->manager->first, first);
    EXPECT_EQ(Find(model, a, "fault_def", "f"), first);
}

// A definition the registry refuses (a name that differs from a registered
// one only by letter case, which the lookup does not find; a name too long for
// the registry) is released at once, with a manager made for it: the add gives
// null, and the model is as it was.
TEST_F(Faults, RegistryRefusesTheDefinition) {
    const std::string longName(kRegistryNameSize, 'n');
    const std::string tooLong = "\nReference name is too long: " + longName + "\nThe maximum length is 319 characters";
    struct Case {
        const char *label;
        bool managerFirst;  // the manager stands before the add
        std::string name;
        std::string error;
        bool dump;
    };
    const Case cases[] = {
        {"another letter case, under the manager", true, "Speed", "Failed to create global fault definition", true},
        {"another letter case, with no manager: the one made is given back", false, "Speed",
         "Failed to create global fault definition", true},
        {"too long for the registry: its message names it", true, longName, tooLong, false},
        {"too long for the registry, with no manager", false, longName, tooLong, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        UnitModel fresh;
        BlockRecord &first = fresh.AddBlock("A");
        BlockRecord &second = fresh.AddBlock("B");
        FaultDefinition *speed = nullptr;
        fresh.Call([&] { speed = AddFaultDefinition(&first, "speed", 1, 2, 3, 4, nullptr, nullptr); });
        // Without the manager: the definition stays registered, the manager goes.
        if (!c.managerFirst) fresh.Call([&] { RemoveFaultManager(&second); });
        const std::vector<Entry> before = Entries(fresh, first);
        const size_t live = LiveBlockCount();

        FaultDefinition *refused = speed;
        const CallReport report = fresh.Call([&] {
            refused = AddFaultDefinition(&second, c.name.c_str(), 1, 2, 3, 4, nullptr, nullptr);
        });
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(report.error, c.error);
        EXPECT_EQ(DumpPrinted(report), c.dump) << report.printed;
        EXPECT_EQ(LiveBlockCount(), live);
        const std::vector<Entry> after = Entries(fresh, first);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].type + " " + after[i].name, before[i].type + " " + before[i].name);
            EXPECT_EQ(after[i].data, before[i].data);
        }
        EXPECT_EQ(Find(fresh, first, "fault_def", "speed"), speed);
        if (c.managerFirst) {
            EXPECT_EQ(speed->manager->first, speed);
            EXPECT_EQ(speed->manager->count, 1);
        }
    }
}

// The refused definition is not lost to the walk that removes the model's
// definitions together: after the walk and a removal by each name it gave,
// no block of the faults stays live.
TEST_F(Faults, WalkAndRemoveLeaveNothingAfterARefusedDefinition) {
    const size_t live = LiveBlockCount();
    Add(a, "speed");
    CallReport report;
    EXPECT_EQ(Add(b, "Speed", &report), nullptr);
    Add(b, "torque");
    std::vector<std::string> names;
    model.Call([&] {
        for (const FaultDefinition *d = NextFaultDefinition(&a, nullptr); d != nullptr; d = NextFaultDefinition(&a, d))
            names.push_back(d->name);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"torque", "speed"}));
    for (const std::string &name : names) model.Call([&] { RemoveFaultDefinition(&a, name.c_str()); });
    EXPECT_EQ(model.root().userData, nullptr);
    EXPECT_EQ(LiveBlockCount(), live);
}

// A removal by a name of another letter case finds no definition (the lookup
// reports the clash) and leaves its entry and record; the manager goes all
// the same.
TEST_F(Faults, RemovalByAnotherLetterCaseLeavesTheDefinition) {
    FaultDefinition *speed = Add(a, "speed");
    int result = -1;
    const CallReport report = model.Call([&] { result = RemoveFaultDefinition(&b, "SPEED"); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(report.error, "\nReference to names: 'SPEED' and 'speed',\nwhich differ only by upper/lower case.\n"
                            "Names must match exactly, or be totally unique.");
    EXPECT_EQ(Find(model, a, "fault_def", "speed"), speed);
    EXPECT_TRUE(Persistent(speed));
    EXPECT_TRUE(Persistent(speed->name));
    EXPECT_TRUE(Persistent(speed->blockPath));
    EXPECT_EQ(Find(model, a, "fault_manager", "fault_manager"), nullptr);
    EXPECT_EQ(Find(model, a, "vardec", "FaultManager"), nullptr);
    // Its own name releases it.
    const size_t live = LiveBlockCount();
    model.Call([&] { result = RemoveFaultDefinition(&b, "speed"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model.root().userData, nullptr);
    EXPECT_EQ(LiveBlockCount(), live - 5);  // record, two copies, the entry and the root
}

// The registry already holds the key with null Data: the add replaces it
// (result 1), which is reported after the dump, and the entry holds the record.
TEST_F(Faults, RegistryEntryWithNullDataIsTakenOver) {
    struct Case {
        const char *kind;
        const char *name;
        std::function<void *(BlockRecord *)> create;
        const char *message;
    };
    const Case cases[] = {
        {"fault_manager", "fault_manager", [](BlockRecord *block) -> void * { return GetFaultManager(block); },
         "Found an existing reference while creating FaultManager reference."},
        {"fault_def", "pump",
         [](BlockRecord *block) -> void * { return AddFaultDefinition(block, "pump", 1, 1, 1, 0, nullptr, nullptr); },
         "Found an existing reference while creating fault definition reference."},
        {"fault_action", "stop",
         [](BlockRecord *block) -> void * {
             AddFaultAction(block, "stop");
             return block->userData;
         },
         "Found an existing reference while creating fault action reference."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        UnitModel fresh;
        BlockRecord &block = fresh.AddBlock("A");
        int added = 0;
        fresh.Call([&] { added = AddDataReference(&block, c.kind, c.name, nullptr); });
        ASSERT_EQ(added, 2);
        void *record = nullptr;
        const CallReport report = fresh.Call([&] { record = c.create(&block); });
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(report.error, c.message);
        EXPECT_TRUE(DumpPrinted(report)) << report.printed;
        EXPECT_TRUE(Persistent(record));
        EXPECT_EQ(Find(fresh, block, c.kind, c.name), record);
        EXPECT_EQ(Find(fresh, block, "vardec", "FaultManager") != nullptr, std::string(c.kind) != "fault_action");
    }
}

// A "vardec FaultManager" entry without Data, as another plug-in may leave
// one: the manager made for a definition cannot claim the name and leaves the
// entry without a holder, and a definition the registry then refuses leaves
// the registry exactly as it was.
TEST_F(Faults, AStrayFaultManagerVarDecEntryIsLeftWithoutAHolder) {
    int held = 0;
    model.Call([&] {
        AddDataReference(&a, "fault_def", "speed", &held);
        AddDataReference(&a, "vardec", "FaultManager", nullptr);
    });
    const std::vector<Entry> before = Entries(model, a);
    const size_t live = LiveBlockCount();
    CallReport report;
    EXPECT_EQ(Add(b, "Speed", &report), nullptr);
    EXPECT_EQ(report.error, "Failed to create global fault definition");
    EXPECT_EQ(LiveBlockCount(), live);
    const std::vector<Entry> after = Entries(model, a);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].type + " " + after[i].name, before[i].type + " " + before[i].name);
        EXPECT_EQ(after[i].data, before[i].data) << after[i].type << " " << after[i].name;
    }

    // A definition the registry takes gets its manager; the name still has no holder.
    FaultDefinition *pump = Add(b, "pump", &report);
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(report.error, "\nFound an existing reference while creating VarDec reference: FaultManager");
    EXPECT_NE(pump->manager, nullptr);
    EXPECT_EQ(Find(model, a, "vardec", "FaultManager"), nullptr);
}

// The manager's key in another letter case makes the registry refuse the
// manager: it is released, nothing is claimed and the result is null; every
// later request meets the same refusal. A definition made meanwhile stands
// registered without a manager.
TEST_F(Faults, RegistryRefusesTheManager) {
    int held = 0;
    model.Call([&] { AddDataReference(&a, "fault_manager", "Fault_Manager", &held); });
    const size_t live = LiveBlockCount();
    for (BlockRecord *block : {&a, &b}) {
        FaultManager *manager = nullptr;
        const CallReport report = model.Call([&] { manager = GetFaultManager(block); });
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(report.error, "Failed to create global FaultManager definition");
        EXPECT_TRUE(DumpPrinted(report)) << report.printed;
        EXPECT_EQ(LiveBlockCount(), live);
        EXPECT_EQ(Find(model, a, "vardec", "FaultManager"), nullptr);
    }
    CallReport report;
    FaultDefinition *alone = Add(b, "alone", &report);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->manager, nullptr);
    EXPECT_EQ(report.error, "Failed to create global FaultManager definition");
    EXPECT_EQ(Find(model, a, "fault_def", "alone"), alone);
}

TEST_F(Faults, FindFaultDefinition) {
    FaultDefinition *definition = Add(a, "leak");
    FaultDefinition *found = nullptr;
    CallReport report = model.Call([&] { found = FindFaultDefinition(&b, "leak"); });
    EXPECT_EQ(found, definition);
    EXPECT_FALSE(report.error.has_value());
    report = model.Call([&] { found = FindFaultDefinition(&b, "drip"); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(report.error,
              "\nCannot find fault definition for: drip\n"
              "Please ensure that a fault defintion block exists somewhere in the model.");
    // No name finds nothing, and the message shows it without handing a null
    // text to the formatter.
    report = model.Call([&] { found = FindFaultDefinition(&b, nullptr); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(report.error,
              "\nCannot find fault definition for: (null)\n"
              "Please ensure that a fault defintion block exists somewhere in the model.");
}

TEST_F(Faults, NoFaultsNoWalk) {
    const FaultDefinition other{};
    const FaultDefinition *next = &other;
    const CallReport report = model.Call([&] { next = NextFaultDefinition(&a, nullptr); });
    EXPECT_EQ(next, nullptr);
    EXPECT_FALSE(report.error.has_value());
    EXPECT_EQ(report.printed, "");
    EXPECT_EQ(a.root->userData, nullptr);
}

// Removing every definition by its own name while walking: each removal
// releases the record and its entry while reading the name safely; the first
// also releases the manager and its VarDec name.
TEST_F(Faults, RemoveEveryDefinitionByItsOwnName) {
    const size_t live = LiveBlockCount();
    Add(a, "one");
    Add(a, "two");
    Add(b, "three");
    std::vector<std::string> removed;
    std::vector<int> results;
    FaultDefinition *definition = nullptr;
    model.Call([&] { definition = NextFaultDefinition(&b, nullptr); });
    while (definition != nullptr) {
        FaultDefinition *next = nullptr;
        model.Call([&] { next = NextFaultDefinition(&b, definition); });
        removed.push_back(definition->name);
        int result = -1;
        const CallReport report = model.Call([&] { result = RemoveFaultDefinition(&b, definition->name); });
        EXPECT_FALSE(report.error.has_value());
        EXPECT_EQ(report.printed, "");
        EXPECT_FALSE(IsLiveBlock(definition));
        results.push_back(result);
        definition = next;
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(model.root().userData, nullptr);
    EXPECT_EQ(LiveBlockCount(), live);

    // The next definition makes a new manager and claims the name again.
    FaultDefinition *fresh = Add(b, "four");
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh->manager, nullptr);
    EXPECT_EQ(fresh->manager->count, 1);
    EXPECT_EQ(Find(model, a, "vardec", "FaultManager"), &b);
}

// A null name makes no definition: one would carry "" in its copy, and
// removing it by that name while walking would release the definition
// registered as "" that the walk has yet to reach.
TEST_F(Faults, NullNameMakesNoDefinition) {
    FaultDefinition *empty = Add(a, "");
    ASSERT_NE(empty, nullptr);
    const size_t live = LiveBlockCount();
    const std::vector<Entry> before = Entries(model, a);
    CallReport report;
    EXPECT_EQ(Add(b, nullptr, &report), nullptr);
    EXPECT_FALSE(report.error.has_value());
    EXPECT_EQ(report.printed, "");
    EXPECT_EQ(LiveBlockCount(), live);
    EXPECT_EQ(Entries(model, a).size(), before.size());
    EXPECT_EQ(empty->manager->first, empty);
    EXPECT_EQ(empty->manager->count, 1);
}

TEST_F(Faults, RemovingAnAbsentNameStillReleasesTheManager) {
    FaultDefinition *definition = Add(a, "kept");
    int result = -1;
    model.Call([&] { result = RemoveFaultDefinition(&b, "absent"); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Find(model, a, "fault_manager", "fault_manager"), nullptr);
    EXPECT_EQ(Find(model, a, "vardec", "FaultManager"), nullptr);
    EXPECT_EQ(Find(model, a, "fault_def", "kept"), definition);
    FaultDefinition *next = definition;
    model.Call([&] { next = NextFaultDefinition(&a, nullptr); });
    EXPECT_EQ(next, nullptr);
    model.Call([&] { result = RemoveFaultDefinition(&b, "absent"); });
    EXPECT_EQ(result, 0);
    model.Call([&] { result = RemoveFaultDefinition(&b, "kept"); });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsLiveBlock(definition));
    EXPECT_EQ(model.root().userData, nullptr);
}

// What a refused add took is released at once, not left to the end of the
// call: the call's record shows nothing of the library's left to it but
// message buffers.
TEST(FaultsRefused, ReleaseWhatTheyTookAtOnce) {
    struct Case {
        const char *what;
        std::function<void(BlockRecord &)> setUp;
        std::function<void(BlockRecord &)> refused;
    } cases[] = {
        {"the path copy of a refused fault action",
         [](BlockRecord &block) { AddFaultAction(&block, "stop"); },
         [](BlockRecord &block) { AddFaultAction(&block, "Stop"); }},
        {"a refused definition and the manager made for it",
         [](BlockRecord &block) {
             AddFaultDefinition(&block, "speed", 1, 1, 1, 0, nullptr, nullptr);
             RemoveFaultManager(&block);
         },
         [](BlockRecord &block) { AddFaultDefinition(&block, "Speed", 1, 1, 1, 0, nullptr, nullptr); }},
        {"a manager the registry refuses",
         [](BlockRecord &block) { AddDataReference(&block, "fault_manager", "Fault_Manager", &block); },
         [](BlockRecord &block) { GetFaultManager(&block); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UnitModel model;
        BlockRecord &first = model.AddBlock("A");
        BlockRecord &second = model.AddBlock("B");
        model.Call([&] { c.setUp(first); });
        const size_t live = LiveBlockCount();
        const CallReport report = model.Call([&] { c.refused(second); });
        ASSERT_TRUE(report.error.has_value()) << "refused";
        EXPECT_TRUE(report.LeftOnlyMessageBuffers())
            << report.leftToTheCall.blocks << " blocks, " << report.leftToTheCall.bytes << " bytes left to the call";
        EXPECT_EQ(LiveBlockCount(), live);
        EXPECT_EQ(second.userData, nullptr);
    }
}

// The records take the bytes of their own type: one each.
TEST_F(Faults, EachRecordTakesItsOwnBytes) {
    FaultDefinition *definition = Add(a, "speed");
    ASSERT_NE(definition, nullptr);
    ASSERT_NE(definition->manager, nullptr);
    EXPECT_EQ(kestovar::platform::LiveBlockBytes(definition->manager), sizeof(FaultManager));
    EXPECT_EQ(kestovar::platform::LiveBlockBytes(definition), sizeof(FaultDefinition));
    EXPECT_EQ(kestovar::platform::LiveBlockBytes(definition->name), std::strlen("speed") + 1);
    EXPECT_EQ(kestovar::platform::LiveBlockBytes(definition->blockPath), std::strlen(a.path) + 1);
    model.Call([&] { AddFaultAction(&b, "stop"); });
    EXPECT_EQ(kestovar::platform::LiveBlockBytes(b.userData), std::strlen(b.path) + 1);
}

TEST_F(Faults, ActionsKeepThePathInTheBlocksOwnUserData) {
    CallReport report = model.Call([&] { AddFaultAction(&a, "shutdown"); });
    EXPECT_FALSE(report.error.has_value());
    EXPECT_EQ(report.printed, "");
    ASSERT_NE(a.userData, nullptr);
    EXPECT_STREQ(static_cast<const char *>(a.userData), "model/A");
    EXPECT_TRUE(Persistent(a.userData));
    EXPECT_EQ(Find(model, a, "fault_action", "shutdown"), a.userData);

    // A taken name: the holder's path is quoted, the block's userData kept.
    int mine = 0;
    b.userData = &mine;
    report = model.Call([&] { AddFaultAction(&b, "shutdown"); });
    EXPECT_EQ(report.error,
              "Attempt to create a fault action using an existing name: shutdown\n"
              "Another block uses this name: \"model/A\"\n"
              "Please ensure that all fault actions use unique names.");
    EXPECT_EQ(b.userData, &mine);

    // The registry refuses a name in another letter case, or one too long for
    // it: the copy is released, the block's userData kept.
    const std::string longName(kRegistryNameSize, 'n');
    const struct {
        std::string name;
        std::string error;
        bool dump;
    } refusals[] = {
        {"Shutdown", "Failed to create global fault action", true},
        {longName, "\nReference name is too long: " + longName + "\nThe maximum length is 319 characters", false},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name.substr(0, 16));
        const size_t live = LiveBlockCount();
        report = model.Call([&] { AddFaultAction(&b, refusal.name.c_str()); });
        EXPECT_EQ(report.error, refusal.error);
        EXPECT_EQ(DumpPrinted(report), refusal.dump) << report.printed;
        EXPECT_EQ(b.userData, &mine);
        EXPECT_EQ(LiveBlockCount(), live);
    }

    // A removal in another letter case finds no action: nothing is removed,
    // the result is 0 and the clash message is true.
    int result = -1;
    report = model.Call([&] { result = RemoveFaultAction(&b, "SHUTDOWN"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(report.error, "\nReference to names: 'SHUTDOWN' and 'shutdown',\nwhich differ only by upper/lower "
                            "case.\nNames must match exactly, or be totally unique.");
    EXPECT_EQ(Find(model, a, "fault_action", "shutdown"), a.userData);
    EXPECT_TRUE(Persistent(a.userData));

    // Any block may remove the action; the copy goes with it.
    const void *copy = a.userData;
    model.Call([&] { result = RemoveFaultAction(&b, "shutdown"); });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(IsLiveBlock(copy));
    EXPECT_EQ(Find(model, a, "fault_action", "shutdown"), nullptr);
    model.Call([&] { result = RemoveFaultAction(&b, "shutdown"); });
    EXPECT_EQ(result, 0);
}

// Every fault record the registry leads to is live and persistent, and a
// definition's links lead to live records.
void ExpectConsistent(UnitModel &model, BlockRecord &block) {
    for (const Entry &entry : Entries(model, block)) {
        SCOPED_TRACE(entry.type + "/" + entry.name);
        if (entry.data == nullptr) continue;
        if (entry.type == "fault_manager") {
            const FaultManager *manager = static_cast<const FaultManager *>(entry.data);
            EXPECT_TRUE(Persistent(manager));
            int count = 0;
            for (const FaultDefinition *d = manager->first; d != nullptr && count <= manager->count; d = d->next) {
                EXPECT_TRUE(Persistent(d));
                EXPECT_EQ(d->manager, manager);
                ++count;
            }
            EXPECT_EQ(count, manager->count);
        } else if (entry.type == "fault_def") {
            const FaultDefinition *d = static_cast<const FaultDefinition *>(entry.data);
            EXPECT_TRUE(Persistent(d));
            EXPECT_TRUE(Persistent(d->name));
            EXPECT_TRUE(Persistent(d->blockPath));
            EXPECT_EQ(entry.name, d->name);
            if (d->manager != nullptr) {
                EXPECT_TRUE(Persistent(d->manager));
            }
        } else if (entry.type == "fault_action") {
            EXPECT_TRUE(Persistent(entry.data));
        }
    }
}

// The creators under allocation failure, each after a setup on block A
// without failures, creating on block B.
struct Scenario {
    const char *name;
    void (*setup)(BlockRecord &a);
    void *(*create)(BlockRecord &b);  // the record made, or null
    const char *kind;                 // registry key of the record
    const char *key;
    const char *refused;  // the message when the registry does not take it
};

// The block's userData holds a marker before each run: an action that was
// made replaced it.
int marker = 0;

void NoSetup(BlockRecord &) {}
void AddFirst(BlockRecord &block) { AddFaultDefinition(&block, "first", 1, 1, 1, 0, nullptr, nullptr); }
void *AddDefinition(BlockRecord &block) {
    const char *const texts[kFaultTextCount] = {"a", "b", "c", "d"};
    return AddFaultDefinition(&block, "fault", 1, 1, 1, 0, texts, nullptr);
}
void *AddAction(BlockRecord &block) {
    AddFaultAction(&block, "action");
    return block.userData != &marker ? block.userData : nullptr;
}
void *GetManager(BlockRecord &block) { return GetFaultManager(&block); }

const Scenario kScenarios[] = {
    {"first definition of a model", NoSetup, AddDefinition, "fault_def", "fault",
     "Failed to create global fault definition"},
    {"further definition", AddFirst, AddDefinition, "fault_def", "fault", "Failed to create global fault definition"},
    {"manager", NoSetup, GetManager, "fault_manager", "fault_manager",
     "Failed to create global FaultManager definition"},
    {"first action of a model", NoSetup, AddAction, "fault_action", "action", "Failed to create global fault action"},
    {"further action", AddFirst, AddAction, "fault_action", "action", "Failed to create global fault action"},
};

// 1 when the model holds a root without entries (the registry keeps the root
// it made when it had no memory for the entry), else 0.
size_t EmptyRoots(UnitModel &model) {
    const auto *root = static_cast<const DataReferenceRoot *>(model.root().userData);
    return root != nullptr && root->Count == 0 ? 1 : 0;
}

// Each allocation of the creators fails in turn, once, until an operation
// meets no failure: every run leaves consistent records, every result is
// registered, and a null result changes nothing, also when the registry
// refused the record, which is reported.
TEST(FaultsAllocation, EachAllocationFailsInTurn) {
    for (const Scenario &scenario : kScenarios) {
        bool met = true;
        bool sawNull = false;
        bool sawRefusal = false;
        for (uint64_t k = 1; met; ++k) {
            SCOPED_TRACE(std::string(scenario.name) + ", allocation " + std::to_string(k));
            ASSERT_LT(k, 50u);
            UnitModel model;
            BlockRecord &a = model.AddBlock("A");
            BlockRecord &b = model.AddBlock("B");
            model.Call([&] { scenario.setup(a); });
            const std::vector<Entry> before = Entries(model, a);
            const size_t live = LiveBlockCount();

            void *result = nullptr;
            b.userData = &marker;
            FailAllocation(k, FailureMode::kOnce);
            const CallReport report = model.Call([&] { result = scenario.create(b); });
            met = AllocationFailureMet();
            ClearAllocationFailure();

            EXPECT_FALSE(report.ended.has_value());
            ExpectConsistent(model, a);
            if (result == nullptr) {
                // Nothing is left but a root the registry made for an entry it
                // could not have, as the registry does.
                EXPECT_TRUE(met);
                EXPECT_EQ(LiveBlockCount(), live + EmptyRoots(model));
                EXPECT_EQ(Entries(model, a).size(), before.size());
                EXPECT_EQ(b.userData, &marker);
                if (report.error.has_value()) {
                    // The registry refused the record: it is released.
                    sawRefusal = true;
                    EXPECT_EQ(report.error, scenario.refused);
                    EXPECT_NE(report.printed.find(kDumpStart), std::string::npos) << report.printed;
                } else {
                    sawNull = true;
                    EXPECT_EQ(report.printed, "");
                }
                continue;
            }
            EXPECT_TRUE(Persistent(result));
            const bool registered = Find(model, a, scenario.kind, scenario.key) == result;
            EXPECT_TRUE(registered);
            if (std::string(scenario.kind) == "fault_def") {
                const FaultDefinition *d = static_cast<const FaultDefinition *>(result);
                EXPECT_STREQ(d->name, "fault");
                EXPECT_STREQ(d->blockPath, "model/B");
                EXPECT_STREQ(d->texts[3], "d");
                // Without a manager (none could be had) the definition still updates.
                if (d->manager == nullptr) {
                    FaultDefinition *writable = static_cast<FaultDefinition *>(result);
                    writable->suspected = 1;
                    model.Call([&] { UpdateFaultStatus(writable); });
                    EXPECT_EQ(writable->active, 1);
                }
            }
            if (std::string(scenario.kind) == "fault_action") {
                EXPECT_STREQ(static_cast<const char *>(result), "model/B");
            }
            if (!met) {
                // The run that met no failure did everything.
                EXPECT_TRUE(registered);
                EXPECT_FALSE(report.error.has_value());
                EXPECT_EQ(report.printed, "");
                if (std::string(scenario.kind) != "fault_action") {
                    EXPECT_NE(Find(model, a, "fault_manager", "fault_manager"), nullptr);
                    EXPECT_NE(Find(model, a, "vardec", "FaultManager"), nullptr);
                }
            }
        }
        // Both kinds of failure were reached: the creator's own allocations
        // and the registry's.
        EXPECT_TRUE(sawNull) << scenario.name;
        EXPECT_TRUE(sawRefusal) << scenario.name;
    }
}

// An allocation that ends the call, as a real runtime does, at each
// allocation in turn: whatever the call got done, the records it leaves are
// consistent.
TEST(FaultsAllocation, EndedCallsLeaveConsistentRecords) {
    for (const Scenario &scenario : kScenarios) {
        bool met = true;
        for (uint64_t k = 1; met; ++k) {
            SCOPED_TRACE(std::string(scenario.name) + ", allocation " + std::to_string(k));
            ASSERT_LT(k, 50u);
            UnitModel model;
            BlockRecord &a = model.AddBlock("A");
            BlockRecord &b = model.AddBlock("B");
            model.Call([&] { scenario.setup(a); });
            b.userData = &marker;
            FailAllocation(k, FailureMode::kEndCall);
            const CallReport ended = model.Call([&] { scenario.create(b); });
            met = AllocationFailureMet();
            ClearAllocationFailure();
            EXPECT_EQ(ended.ended.has_value(), met);
            ExpectConsistent(model, a);
            if (b.userData != &marker) {
                EXPECT_TRUE(Persistent(b.userData));
            }
        }
    }
}

}  // namespace

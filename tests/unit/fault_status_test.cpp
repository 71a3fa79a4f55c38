// The fault status machine, driven sample by sample from tables: each step
// gives the suspected flag, mode and thresholds for one or more samples, and
// the flags, counters and manager slots expected after them.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_status.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::test::UnitModel;

// Manager slots, as a mask of those a step wrote.
enum : unsigned {
    kNone = 0,
    kSuspectedCleared = 1,
    kActiveSet = 2,
    kActiveCleared = 4,
    kOccurredSet = 8,
    kSuspectedSet = 16  // never written
};

// Stands for the mode under test in a case run once per listed mode.
constexpr int32_t M = std::numeric_limits<int32_t>::min();

struct Step {
    int samples;  // the step repeats its sample this often; the expectations hold after the last
    int32_t mode;
    uint32_t tp;  // presentThreshold
    uint32_t tw;  // windowThreshold
    uint8_t s;    // suspected, set before every sample
    // Expected after the step:
    uint8_t a;    // active
    uint8_t o;    // occurred
    uint8_t p;    // presentCount
    uint8_t w;    // windowCount
    unsigned slots;  // written during the step's samples
};

struct Case {
    const char *name;
    std::vector<int32_t> modes;  // what M stands for; the case runs once per mode
    std::vector<Step> steps;
};

const Case kCases[] = {
    {"condition in samples 1, 3 and 5 confirms at sample 5",
     {1, 2, 3, 4, 255, 257, 258},
     {{1, M, 3, 5, 1, 0, 0, 1, 1, kNone},
      {1, M, 3, 5, 0, 0, 0, 1, 2, kNone},
      {1, M, 3, 5, 1, 0, 0, 2, 3, kNone},
      {1, M, 3, 5, 0, 0, 0, 2, 4, kNone},
      {1, M, 3, 5, 1, 1, 0, 0, 0, kActiveSet}}},
    {"early abandon: condition in sample 1 only closes the window at sample 4",
     {1, 2, 4},
     {{1, M, 3, 5, 1, 0, 0, 1, 1, kNone},
      {2, M, 3, 5, 0, 0, 0, 1, 3, kNone},
      {1, M, 3, 5, 0, 0, 0, 0, 0, kNone},
      // Without the condition no window opens.
      {3, M, 3, 5, 0, 0, 0, 0, 0, kNone}}},
    {"TP = TW: a clean sample inside the run closes the window; an unbroken run confirms",
     {1},
     {{2, M, 3, 3, 1, 0, 0, 2, 2, kNone},
      {1, M, 3, 3, 0, 0, 0, 0, 0, kNone},
      {2, M, 3, 3, 1, 0, 0, 2, 2, kNone},
      {1, M, 3, 3, 1, 1, 0, 0, 0, kActiveSet}}},
    {"TP > TW: the first sample with the condition closes the window, never active",
     {1},
     {{1, M, 4, 3, 1, 0, 0, 0, 0, kNone}, {20, M, 4, 3, 1, 0, 0, 0, 0, kNone}}},
    {"TP = 0: active at the first update without the condition, until disabled",
     {1, 3},
     {{1, M, 0, 5, 0, 1, 0, 0, 0, kActiveSet},
      {10, M, 0, 5, 0, 1, 0, 0, 0, kNone},
      {3, M, 0, 5, 1, 1, 0, 0, 0, kNone},
      {1, 0, 0, 5, 1, 0, 0, 0, 0, kSuspectedCleared | kActiveCleared}}},
    {"active, TW = 4: four clean updates clear it and set occurred; the condition restarts the count",
     {1},
     {{1, M, 1, 4, 1, 1, 0, 0, 0, kActiveSet},
      {3, M, 1, 4, 0, 1, 0, 0, 3, kNone},
      {1, M, 1, 4, 1, 1, 0, 0, 0, kNone},
      {3, M, 1, 4, 0, 1, 0, 0, 3, kNone},
      {1, M, 1, 4, 0, 0, 1, 0, 0, kActiveCleared | kOccurredSet},
      {2, M, 1, 4, 0, 0, 1, 0, 0, kNone},
      // Confirmed and cleared again: occurred was already set, so no slot for it.
      {1, M, 1, 4, 1, 1, 1, 0, 0, kActiveSet},
      {4, M, 1, 4, 0, 0, 1, 0, 0, kActiveCleared}}},
    {"active, TW = 0: clears at the next update, with or without the condition",
     {1},
     {{1, M, 1, 0, 1, 1, 0, 0, 0, kActiveSet},
      {1, M, 1, 0, 1, 0, 1, 0, 0, kActiveCleared | kOccurredSet},
      {1, M, 1, 0, 1, 1, 1, 0, 0, kActiveSet},
      {1, M, 1, 0, 0, 0, 1, 0, 0, kActiveCleared}}},
    {"inactive, TW = 0, TP 2: every sample closes the window",
     {1, 2},
     {{5, M, 2, 0, 1, 0, 0, 0, 0, kNone}, {2, M, 2, 0, 0, 0, 0, 0, 0, kNone}}},
    {"disabling with all three flags set clears them; occurred gets no slot",
     {1, 256 + 1},
     {{1, M, 1, 1, 1, 1, 0, 0, 0, kActiveSet},
      {1, M, 1, 1, 0, 0, 1, 0, 0, kActiveCleared | kOccurredSet},
      {1, M, 1, 1, 1, 1, 1, 0, 0, kActiveSet},
      {1, 0, 1, 1, 1, 0, 0, 0, 0, kSuspectedCleared | kActiveCleared},
      {1, 0, 1, 1, 1, 0, 0, 0, 0, kSuspectedCleared},
      {1, M, 1, 1, 0, 0, 0, 0, 0, kNone}}},
    {"disabling while counting resets the counters and writes nothing for unchanged flags",
     {1},
     {{2, M, 3, 5, 1, 0, 0, 2, 2, kNone},
      {1, 0, 3, 5, 0, 0, 0, 0, 0, kNone},
      {1, M, 3, 5, 1, 0, 0, 1, 1, kNone}}},
    {"the low 8 bits of mode: 256 and -256 disable even with TP = 0",
     {256, -256, 0x7FFFFF00},
     {{3, M, 0, 5, 1, 0, 0, 0, 0, kSuspectedCleared},
      {1, 257, 0, 5, 0, 1, 0, 0, 0, kActiveSet},
      {1, M, 0, 5, 1, 0, 0, 0, 0, kSuspectedCleared | kActiveCleared}}},
    {"latching modes keep an active fault until disabled, never setting occurred",
     {2, 4, 258, -254},
     {{1, M, 1, 2, 1, 1, 0, 0, 0, kActiveSet},
      {6, M, 1, 2, 0, 1, 0, 0, 0, kNone},
      {2, M, 1, 2, 1, 1, 0, 0, 0, kNone},
      {3, M, 1, 0, 0, 1, 0, 0, 0, kNone},
      {1, 0, 1, 2, 0, 0, 0, 0, 0, kActiveCleared},
      // Re-enabled: counting starts afresh.
      {1, M, 2, 5, 1, 0, 0, 1, 1, kNone}}},
    {"a counting mode after a latching one clears normally",
     {1},
     {{1, 2, 1, 2, 1, 1, 0, 0, 0, kActiveSet},
      {3, 2, 1, 2, 0, 1, 0, 0, 0, kNone},
      {2, M, 1, 2, 0, 0, 1, 0, 0, kActiveCleared | kOccurredSet}}},
    {"present counter wraps from 255 to 0: TP above 255 is never reached",
     {1},
     {{255, M, 300, 1000, 1, 0, 0, 255, 255, kNone},
      // P wraps to 0, so W does not count this sample; then W wraps.
      {1, M, 300, 1000, 1, 0, 0, 0, 255, kNone},
      {1, M, 300, 1000, 1, 0, 0, 1, 0, kNone},
      {300, M, 300, 1000, 1, 0, 0, 45, 43, kNone}}},
    {"window counter wraps from 255 to 0: TW above 255 never closes the window",
     {1},
     {{1, M, 2, 300, 1, 0, 0, 1, 1, kNone},
      {254, M, 2, 300, 0, 0, 0, 1, 255, kNone},
      {1, M, 2, 300, 0, 0, 0, 1, 0, kNone},
      {1, M, 2, 300, 1, 1, 0, 0, 0, kActiveSet},
      {255, M, 2, 300, 0, 1, 0, 0, 255, kNone},
      {600, M, 2, 300, 0, 1, 0, 0, 87, kNone}}},
    {"unsigned early abandon: P beyond a lowered TP wraps and closes the window",
     {1},
     {{3, M, 5, 10, 1, 0, 0, 3, 3, kNone}, {1, M, 1, 10, 0, 0, 0, 0, 0, kNone}}},
    {"unsigned early abandon: W beyond a lowered TW does not fire, P reaches TP",
     {1},
     {{1, M, 2, 5, 1, 0, 0, 1, 1, kNone},
      {2, M, 2, 5, 0, 0, 0, 1, 3, kNone},
      {1, M, 2, 1, 1, 1, 0, 0, 0, kActiveSet}}},
};

// What the slots hold before each sample: another definition.
FaultDefinition other{};
FaultDefinition *const kSentinel = &other;

void ResetSlots(FaultManager &manager) {
    manager.lastSuspectedSet = kSentinel;
    manager.lastSuspectedCleared = kSentinel;
    manager.lastActiveSet = kSentinel;
    manager.lastActiveCleared = kSentinel;
    manager.lastOccurredSet = kSentinel;
}

unsigned WrittenSlots(const FaultManager &manager, const FaultDefinition *definition) {
    unsigned slots = kNone;
    if (manager.lastSuspectedSet == definition) slots |= kSuspectedSet;
    if (manager.lastSuspectedCleared == definition) slots |= kSuspectedCleared;
    if (manager.lastActiveSet == definition) slots |= kActiveSet;
    if (manager.lastActiveCleared == definition) slots |= kActiveCleared;
    if (manager.lastOccurredSet == definition) slots |= kOccurredSet;
    return slots;
}

TEST(FaultStatus, SampleSequences) {
    UnitModel model;
    for (const Case &c : kCases) {
        for (int32_t caseMode : c.modes) {
            FaultManager manager{};
            FaultDefinition definition{};
            definition.manager = &manager;
            manager.first = &definition;
            manager.count = 1;
            for (size_t index = 0; index < c.steps.size(); ++index) {
                const Step &step = c.steps[index];
                SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(caseMode) + ", step " +
                             std::to_string(index + 1));
                const int32_t mode = step.mode == M ? caseMode : step.mode;
                unsigned slots = kNone;
                for (int sample = 0; sample < step.samples; ++sample) {
                    definition.mode = mode;
                    definition.presentThreshold = step.tp;
                    definition.windowThreshold = step.tw;
                    definition.suspected = step.s;
                    ResetSlots(manager);
                    const auto report = model.Call([&] { UpdateFaultStatus(&definition); });
                    ASSERT_FALSE(report.error.has_value()) << *report.error;
                    ASSERT_EQ(report.printed, "");
                    slots |= WrittenSlots(manager, &definition);
                }
                const bool disabled = (static_cast<uint32_t>(mode) & 0xFFu) == 0;
                EXPECT_EQ(definition.suspected, disabled ? 0 : step.s);
                EXPECT_EQ(definition.active, step.a);
                EXPECT_EQ(definition.occurred, step.o);
                EXPECT_EQ(definition.presentCount, step.p);  // upper 24 bits stay zero
                EXPECT_EQ(definition.windowCount, step.w);
                EXPECT_EQ(slots, step.slots);
                // The list and the definition's other fields are not the machine's.
                EXPECT_EQ(manager.first, &definition);
                EXPECT_EQ(manager.count, 1);
                EXPECT_EQ(definition.mode, mode);
                EXPECT_EQ(definition.presentThreshold, step.tp);
                EXPECT_EQ(definition.windowThreshold, step.tw);
            }
        }
    }
}

// Several slots written by one update each hold the definition, and slots of
// unchanged flags keep what an earlier update of another definition put there.
TEST(FaultStatus, SlotsKeepTheLastChangedDefinition) {
    UnitModel model;
    FaultManager manager{};
    FaultDefinition first{};
    FaultDefinition second{};
    for (FaultDefinition *definition : {&first, &second}) {
        definition->manager = &manager;
        definition->mode = 1;
        definition->presentThreshold = 1;
        definition->windowThreshold = 1;
        definition->suspected = 1;
    }
    model.Call([&] { UpdateFaultStatus(&first); });
    model.Call([&] { UpdateFaultStatus(&second); });
    EXPECT_EQ(manager.lastActiveSet, &second);
    first.suspected = 0;
    model.Call([&] { UpdateFaultStatus(&first); });
    EXPECT_EQ(manager.lastActiveSet, &second);
    EXPECT_EQ(manager.lastActiveCleared, &first);
    EXPECT_EQ(manager.lastOccurredSet, &first);
    second.mode = 0;
    model.Call([&] { UpdateFaultStatus(&second); });
    EXPECT_EQ(manager.lastSuspectedCleared, &second);
    EXPECT_EQ(manager.lastActiveCleared, &second);
    EXPECT_EQ(manager.lastOccurredSet, &first);
    EXPECT_EQ(manager.lastSuspectedSet, nullptr);
}

// Counting changes only the low byte of each counter field.
TEST(FaultStatus, CountersTouchOnlyTheLowByte) {
    UnitModel model;
    FaultManager manager{};
    FaultDefinition definition{};
    definition.manager = &manager;
    definition.mode = 1;
    definition.presentThreshold = 10;
    definition.windowThreshold = 20;
    definition.presentCount = 0xABCDEF00u | 2u;
    definition.windowCount = 0x12345600u | 3u;
    definition.suspected = 1;
    model.Call([&] { UpdateFaultStatus(&definition); });
    EXPECT_EQ(definition.presentCount, 0xABCDEF03u);
    EXPECT_EQ(definition.windowCount, 0x12345604u);
    EXPECT_EQ(definition.active, 0);
}

// A definition without a manager (made while none could be had) still
// changes its flags; there is nowhere to post them.
TEST(FaultStatus, DefinitionWithoutManager) {
    UnitModel model;
    FaultDefinition definition{};
    definition.mode = 1;
    definition.presentThreshold = 1;
    definition.windowThreshold = 1;
    definition.suspected = 1;
    model.Call([&] { UpdateFaultStatus(&definition); });
    EXPECT_EQ(definition.active, 1);
    definition.suspected = 0;
    model.Call([&] { UpdateFaultStatus(&definition); });
    EXPECT_EQ(definition.active, 0);
    EXPECT_EQ(definition.occurred, 1);
    definition.mode = 0;
    definition.suspected = 1;
    model.Call([&] { UpdateFaultStatus(&definition); });
    EXPECT_EQ(definition.suspected, 0);
    EXPECT_EQ(definition.occurred, 0);
}

}  // namespace

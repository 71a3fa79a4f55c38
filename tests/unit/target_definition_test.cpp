// The target definition: one per model, removal and re-adding, the kind, the
// placement rule and its messages, and allocation failure at every allocation
// of the creator.
#include "support/target_definition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/runtime.h"
#include "support/registry.h"
#include "unit_model.h"

namespace {

using kestovar::platform::FailureMode;
using kestovar::test::CallReport;
using kestovar::test::UnitModel;
namespace platform = kestovar::platform;

// Runs the target definition functions on model blocks: adding, finding, reading the kind,
// checking placement and removing. Calls go through the unit model's Call, which hands back a
// report of the error, the printed text and what stayed with the call, while results come out
// through captured variables. A definition outlasts the call that made it and belongs to the whole
// model, so tests add through one block and look through another. The table test and the
// allocation test build a fresh model for each round, since a second definition in the same model
// is refused.
const char kNotFound[] =
    "\nCannot find Kestovar target definition.\nA target definition block must be placed into each Kestovar model";
const char kOnlyOne[] = "\nOnly one Target Definition block may exist in the model.";
const char kModuleLevel[] = "\nThis block may only be used in a module-level Kestovar target.";
const char kMultiInstance[] =
    "\nThis block may not be used more than once in a module.\nThe current target is selected as a multi-instance "
    "component and may be used more than once";
const char kCurrentTarget[] = "\nThis block may not be used in the current Kestovar target.";

// Both blocks sit in one model, so what is added through a_ must be visible through b_ and the
// other way round.
class TargetModel : public ::testing::Test {
protected:
    TargetDefinition *Add(BlockRecord &block, int32_t kind, CallReport *report = nullptr) {
        // Stays null if the call ends before the assignment, so callers read null as "no
        // definition made".
        TargetDefinition *result = nullptr;
        CallReport done = model_.Call([&] { result = AddTargetDefinition(&block, kind); });
        if (report != nullptr) *report = done;
        return result;
    }

    // Must stay declared before a_ and b_: members are initialized in declaration order, and both
    // references come from this model.
    UnitModel model_;
    BlockRecord &a_ = model_.AddBlock("a");
    BlockRecord &b_ = model_.AddBlock("b");
};

TEST_F(TargetModel, WithoutDefinitionEveryPlacementPassesAndNothingIsFound) {
    // With no definition there is no kind to compare, so even the lowest limit, which refuses kind
    // 0 in the table further down, has to pass here.
    const int32_t maxKinds[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, 3, 4,
                                std::numeric_limits<int32_t>::max()};
    for (int32_t maxKind : maxKinds) {
        // -1 is neither answer, so a call that ends without assigning cannot pass for a 0 or a 1.
        int fits = -1;
        CallReport report = model_.Call([&] { fits = CheckTargetPlacement(&a_, maxKind); });
        EXPECT_EQ(fits, 1) << maxKind;
        EXPECT_EQ(report.error, std::nullopt) << maxKind;
    }

    int32_t kind = -1;
    CallReport report = model_.Call([&] { kind = GetTargetKind(&a_); });
    // 0 is also a kind a definition may carry, so this answer alone does not tell a missing
    // definition from one of kind 0.
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(report.error, std::nullopt);

    TargetDefinition *found = nullptr;
    // The last argument decides whether absence is an error: 0 gives a silent null, 1 gives null
    // and kNotFound.
    report = model_.Call([&] { found = FindTargetDefinition(&a_, 0); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(report.error, std::nullopt);
    report = model_.Call([&] { found = FindTargetDefinition(&a_, 1); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(report.error, kNotFound);

    int removed = -1;
    report = model_.Call([&] { removed = RemoveTargetDefinition(&a_); });
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(report.error, std::nullopt);
}

TEST_F(TargetModel, OnlyOneDefinitionAndTheFirstStays) {
    TargetDefinition *first = Add(a_, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->owner, &a_);
    EXPECT_EQ(first->kind, 2);
    EXPECT_TRUE(platform::IsPersistentBlock(first));

    CallReport report;
    // The refusal names the path of the block that owns the existing record, not of the block that
    // asked.
    EXPECT_EQ(Add(b_, 5, &report), nullptr);
    EXPECT_EQ(report.error, std::string(kOnlyOne) + "\nAnother block was found at: \"model/a\"");
    // The same block adding again is refused the same way.
    EXPECT_EQ(Add(a_, 5, &report), nullptr);
    EXPECT_EQ(report.error, std::string(kOnlyOne) + "\nAnother block was found at: \"model/a\"");

    TargetDefinition *found = nullptr;
    int32_t kind = 0;
    // Asking through b_ shows that the two refused calls with kind 5 changed neither the record
    // nor its kind 2.
    report = model_.Call([&] {
        found = FindTargetDefinition(&b_, 1);
        kind = GetTargetKind(&b_);
    });
    EXPECT_EQ(found, first);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(first->owner, &a_);
    EXPECT_EQ(report.error, std::nullopt);

    // A record without an owner gets the short form.
    first->owner = nullptr;
    // Without an owner there is no path to name, so the message ends after its first sentence.
    EXPECT_EQ(Add(b_, 5, &report), nullptr);
    EXPECT_EQ(report.error, kOnlyOne);
    first->owner = &a_;
}

// Every plug-in of the model reads the record through the registry, kind
// included: the record takes the bytes of its type, no fewer and no more. On
// an empty model the call keeps the root, the entry and the record, and
// nothing else.
TEST_F(TargetModel, TheRecordTakesTheBytesOfItsType) {
    TargetDefinition *definition = nullptr;
    const CallReport report = model_.Call([&] { definition = AddTargetDefinition(&a_, 2); });
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(platform::LiveBlockBytes(definition), sizeof(TargetDefinition));
    EXPECT_TRUE(report.leftToTheCall.IsZero());

    // The same figures by the call's own record.
    int removed = 0;
    model_.Call([&] { removed = RemoveTargetDefinition(&a_); });
    ASSERT_EQ(removed, 1);
    platform::CallMemoryRecord memory;
    {
        platform::CallBoundary call;
        definition = AddTargetDefinition(&b_, 3);
        memory = call.Memory();
    }
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(memory.madePersistent.blocks, 3u);
    EXPECT_EQ(memory.madePersistent.bytes,
              sizeof(DataReferenceRoot) + sizeof(DataReference) + sizeof(TargetDefinition));
    EXPECT_EQ(memory.allocated, memory.madePersistent);
}

TEST_F(TargetModel, RemovalFreesTheRecordAndAllowsANewDefinition) {
    TargetDefinition *first = Add(a_, -7);
    ASSERT_NE(first, nullptr);
    int32_t kind = 0;
    model_.Call([&] { kind = GetTargetKind(&b_); });
    EXPECT_EQ(kind, -7);

    int removed = 0;
    // Removal works from b_ although a_ owns the record: any block of the model will do.
    CallReport report = model_.Call([&] { removed = RemoveTargetDefinition(&b_); });
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(report.error, std::nullopt);
    // The record is gone by now; only its address is used here, and first must not be dereferenced
    // any more.
    EXPECT_FALSE(platform::IsLiveBlock(first));
    EXPECT_EQ(model_.root().userData, nullptr);  // it was the only entry
    model_.Call([&] { removed = RemoveTargetDefinition(&a_); });
    EXPECT_EQ(removed, 0);

    TargetDefinition *second = Add(b_, 3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->owner, &b_);
    TargetDefinition *found = nullptr;
    model_.Call([&] {
        found = FindTargetDefinition(&a_, 1);
        kind = GetTargetKind(&a_);
    });
    EXPECT_EQ(found, second);
    EXPECT_EQ(kind, 3);
}

TEST_F(TargetModel, PlacementRuleAndItsMessagesInOrder) {
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t targetKind;
        int32_t maxKind;
        const char *error;  // null: accepted
    };
    // A case passes when targetKind <= maxKind. Otherwise a limit of 1 gives the module-level
    // text, then kind 3 gives the multi-instance text, and the rest get the current-target text.
    // So {3, 1} is module-level, {3, 2} multi-instance, and {4, 3} current-target, because the
    // kind and not the limit selects the second text. Read as unsigned, the -1 in {-1, 1} would be
    // 4294967295 and be refused.
    const Case cases[] = {
        {2, 2, nullptr},
        {2, 3, nullptr},
        {1, 1, nullptr},
        {0, 0, nullptr},
        {2, 1, kModuleLevel},
        {3, 1, kModuleLevel},  // module-level before multi-instance
        {kMax, 1, kModuleLevel},
        {3, 2, kMultiInstance},
        {3, 0, kMultiInstance},
        {3, -1, kMultiInstance},
        {4, 2, kCurrentTarget},
        {4, 3, kCurrentTarget},
        {1, 0, kCurrentTarget},
        {kMax, kMax - 1, kCurrentTarget},
        // Kinds compare as signed numbers.
        {-1, 1, nullptr},
        {-3, -3, nullptr},
        {-3, -2, nullptr},
        {kMin, kMin, nullptr},
        {-3, -4, kCurrentTarget},
        {0, -1, kCurrentTarget},
        {kMin + 1, kMin, kCurrentTarget},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("target kind " + std::to_string(c.targetKind) + ", maxKind " + std::to_string(c.maxKind));
        UnitModel model;
        BlockRecord &target = model.AddBlock("target");
        BlockRecord &user = model.AddBlock("user");
        // A failing ASSERT_NE leaves only the lambda, so the checks below would still run for this
        // case.
        model.Call([&] { ASSERT_NE(AddTargetDefinition(&target, c.targetKind), nullptr); });
        int fits = -1;
        CallReport report = model.Call([&] { fits = CheckTargetPlacement(&user, c.maxKind); });
        EXPECT_EQ(fits, c.error == nullptr ? 1 : 0);
        // The string is built only on the branch where c.error is not null; constructing one from
        // a null pointer is not allowed.
        EXPECT_EQ(report.error, c.error == nullptr ? std::nullopt : std::optional<std::string>(c.error));
    }
}

// A definition the registry refuses (its key held in another letter case)
// is released at once: the call's record shows nothing of the library's left
// to it but message buffers.
TEST_F(TargetModel, ARefusedDefinitionIsReleasedAtOnce) {
    int held = 0;
    model_.Call([&] { AddDataReference(&a_, "target_def", "Target_def", &held); });
    // Counted after the conflicting entry is in place, so the comparison below covers the refused
    // call alone.
    const std::size_t live = platform::LiveBlockCount();
    CallReport report;
    EXPECT_EQ(Add(b_, 1, &report), nullptr);
    ASSERT_TRUE(report.error.has_value());
    EXPECT_TRUE(report.LeftOnlyMessageBuffers())
        << report.leftToTheCall.blocks << " blocks, " << report.leftToTheCall.bytes << " bytes left to the call";
    EXPECT_EQ(platform::LiveBlockCount(), live);
}

// An entry without Data, as another plug-in may leave one, holds no
// definition: removing it answers 0 and the entry stays.
TEST_F(TargetModel, RemovingAnEntryWithoutADefinitionAnswersZero) {
    model_.Call([&] { AddDataReference(&a_, "target_def", "target_def", nullptr); });
    int removed = -1;
    const CallReport report = model_.Call([&] { removed = RemoveTargetDefinition(&a_); });
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(report.error);
    const auto *root = static_cast<const DataReferenceRoot *>(model_.root().userData);
    // Stops the test before the root is dereferenced, should the removal have emptied the
    // registry.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Count, 1u);
    EXPECT_STREQ(root->head->Name, "target_def");
}

TEST(TargetDefinitionAllocationFailure, EveryAllocationOfTheCreator) {
    // On a model without a registry the creator takes the record, the registry
    // root and the entry, in this order.
    const std::size_t kAllocations = 3;
    // Round k makes the k-th allocation fail. Rounds 1 to 3 each hit one; in round 4 none is left
    // to fail, the creator succeeds and the loop breaks.
    for (std::size_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        ASSERT_LE(k, kAllocations + 1) << "more allocations than expected";
        UnitModel model;
        BlockRecord &block = model.AddBlock("target");
        // Taken after the block is added, so the model's own blocks drop out of the difference.
        const std::size_t before = platform::LiveBlockCount();
        TargetDefinition *result = nullptr;
        bool met = false;
        CallReport report = model.Call([&] {
            // Armed inside the call, right before the creator, so that k counts from the creator's
            // first allocation.
            platform::FailAllocation(k, FailureMode::kOnce);
            result = AddTargetDefinition(&block, 2);
            met = platform::AllocationFailureMet();
            platform::ClearAllocationFailure();
        });
        EXPECT_EQ(report.error, std::nullopt);

        TargetDefinition *found = nullptr;
        model.Call([&] { found = FindTargetDefinition(&block, 0); });
        // After a failure both are null: no half-made definition may be found in the registry.
        EXPECT_EQ(found, result);
        // Live blocks: the registry root and its entries, and the record only when registered.
        const auto *root = static_cast<const DataReferenceRoot *>(model.root().userData);
        // On success this is 1 root + 1 entry = 2, and with the record 3 blocks. If the root's
        // allocation fails, the sum is 0, so the record taken before it must have been freed. If
        // the entry's fails, a root left with Count 0 is counted as 1 and accepted.
        const std::size_t registry = root == nullptr ? 0 : 1 + root->Count;
        EXPECT_EQ(platform::LiveBlockCount() - before, registry + (result != nullptr ? 1 : 0));
        if (!met) {
            EXPECT_EQ(k, kAllocations + 1) << "fewer allocations than expected";
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->kind, 2);
            break;
        }
        EXPECT_EQ(result, nullptr);
        if (k == 1) {
            EXPECT_EQ(report.printed, "");  // no record: nothing reported or printed
        }
    }
}

}  // namespace

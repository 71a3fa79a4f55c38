// The identifier rule and VarDec names, each operation run as its own host call.
#include "support/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/registry.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::platform::FailAllocation;
using kestovar::platform::FailureMode;
using kestovar::test::CallReport;
using kestovar::test::DamagedRegistry;
using kestovar::test::UnitModel;

// Builds the whole expected text, so the tests compare the complete message. With an empty name it
// yields just the fixed wording, whose size the cut test uses as its frame.
std::string IdentifierMessage(const std::string &name) {
    return "\nName must be a valid C identifier: '" + name +
           "'\nIt must start with a letter or underscore, and can only contain letters, numbers, and underscores.";
}

// Both blocks live in one model and so share the registry hanging from the root record's userData;
// that is what lets a claim by one collide with a claim by the other. Each operation goes through
// model.Call, which hands back what was reported as error and what was printed.
class NamesTest : public ::testing::Test {
protected:
    // The failure is set through free functions and not on the model, so one left armed, for
    // instance by a test that stopped early, could reach the next test.
    void TearDown() override { kestovar::platform::ClearAllocationFailure(); }

    // Answers 0 when the name was taken and 1 when it was refused. The initial -1 is neither, so a
    // call that ends before AddVarDec returns can't pass for a result.
    int Claim(BlockRecord &block, const char *name, CallReport *report = nullptr) {
        int result = -1;
        CallReport r = model.Call([&] { result = AddVarDec(&block, name); });
        if (report != nullptr) *report = r;
        return result;
    }
    // The sense is the opposite of Claim: 1 means an entry was removed, 0 that there was nothing
    // to remove.
    int Release(BlockRecord &block, const char *name, CallReport *report = nullptr) {
        int result = -1;
        CallReport r = model.Call([&] { result = RemoveVarDec(&block, name); });
        if (report != nullptr) *report = r;
        return result;
    }
    // The lookup goes through block a even when b may be the holder, since the registry belongs to
    // the model and not to a block.
    const void *Holder(const char *name) {
        void *holder = nullptr;
        model.Call([&] { holder = FindDataReference(&a, "vardec", name); });
        return holder;
    }

    UnitModel model;
    // The references are initialised from model, so model must stay declared before them.
    BlockRecord &a = model.AddBlock("a");
    BlockRecord &b = model.AddBlock("b");
};

TEST_F(NamesTest, IdentifierRule) {
    struct Case {
        const char *name;
        int result;
        const char *quoted;  // what the message shows between its quotes
    } cases[] = {
        {"_tmp", 0, nullptr},   {"x", 0, nullptr},       {"a_1", 0, nullptr},     {"Z9_z", 0, nullptr},
        {"__", 0, nullptr},     {"9lives", 1, "9lives"}, {"a-b", 1, "a-b"},       {"a b", 1, "a b"},
        {"", 1, ""},            {"x.y", 1, "x.y"},       {"caf\xc3\xa9", 1, "caf\xc3\xa9"},
        {"tab\t", 1, "tab\t"},  {nullptr, 1, "(null)"},
        // The characters next to each range of the rule.
        {"@a", 1, "@a"},        {"[a", 1, "[a"},         {"`a", 1, "`a"},         {"{a", 1, "{a"},
        {"a/", 1, "a/"},        {"a:", 1, "a:"},         {"Az", 0, nullptr},      {"a09", 0, nullptr},
    };
    for (const Case &c : cases) {
        // A std::string can't be built from a null pointer, so the null case gets its own label.
        const std::string what = c.name == nullptr ? "null" : "'" + std::string(c.name) + "'";
        int result = -1;
        CallReport report = model.Call([&] { result = CheckIdentifier(&a, c.name, 1); });
        EXPECT_EQ(result, c.result) << what;
        // A null quoted text means that no error may be reported. An empty one still expects the
        // message, with nothing between its quotes.
        EXPECT_EQ(report.error, c.quoted == nullptr ? std::nullopt : std::optional(IdentifierMessage(c.quoted)))
            << what;
        EXPECT_EQ(report.printed, "") << what;

        // The last argument only switches the reporting: with 0 the answer must be the same, but
        // no error is set.
        report = model.Call([&] { result = CheckIdentifier(&a, c.name, 0); });
        EXPECT_EQ(result, c.result) << what << " without report";
        EXPECT_FALSE(report.error) << what << " without report";
    }
}

TEST_F(NamesTest, IdentifierMessageIsCutToTheArea) {
    const std::size_t frame = IdentifierMessage("").size();
    for (std::size_t length : {2046u, 2047u, 2048u, 2049u}) {
        // The leading '-' makes the name invalid, and the filler brings the message to exactly the
        // wanted length: frame + 1 + (length - frame - 1).
        const std::string name = "-" + std::string(length - frame - 1, 'n');
        CallReport report = model.Call([&] { CheckIdentifier(&a, name.c_str(), 1); });
        ASSERT_TRUE(report.error);
        // At most 2047 characters survive. Messages of 2046 and 2047 come through whole; 2048
        // loses the final full stop and 2049 loses "s.", so the cut falls on the closing sentence
        // and not on the name.
        EXPECT_EQ(*report.error, IdentifierMessage(name).substr(0, 2047)) << "message of " << length << " characters";
    }
}

TEST_F(NamesTest, AVarDecNameIsHeldByOneBlock) {
    CallReport report;
    EXPECT_EQ(Claim(a, "speed", &report), 0);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(Holder("speed"), &a);

    const std::string taken = "\nVarDec name not unique: speed\nAnother block uses this name: \"model/a\"";
    EXPECT_EQ(Claim(b, "speed", &report), 1);
    EXPECT_EQ(report.error, taken);
    // A claim can't be repeated: even the block that holds the name is refused, with a message
    // that names itself.
    EXPECT_EQ(Claim(a, "speed", &report), 1) << "the holder itself";
    EXPECT_EQ(report.error, taken);
    EXPECT_EQ(Holder("speed"), &a);
}

// The identifier rule comes before the length limit: a 256-character name starting with '1' breaks
// both and gets the identifier message.
TEST_F(NamesTest, VarDecNamesAreCheckedInOrder) {
    const std::string longest(255, 'v');
    struct Case {
        const char *what;
        std::string name;
        int result;
        std::optional<std::string> error;
    } cases[] = {
        {"255 letters", longest, 0, std::nullopt},
        {"256 letters", longest + "v", 1,
         "\nVarDec length is too long: " + longest + "v\nThe maximum length is 255 characters"},
        {"malformed and too long", "1" + longest, 1, IdentifierMessage("1" + longest)},
        {"malformed", "no way", 1, IdentifierMessage("no way")},
    };
    for (const Case &c : cases) {
        CallReport report;
        EXPECT_EQ(Claim(a, c.name.c_str(), &report), c.result) << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        // Nothing is released between the cases, so the 255-letter name is still held when the
        // 256-letter one is looked up. Finding no holder there shows that the longer name is not
        // shortened to match.
        EXPECT_EQ(Holder(c.name.c_str()), c.result == 0 ? &a : nullptr) << c.what;
    }
    EXPECT_EQ(Claim(a, nullptr), 1);
}

TEST_F(NamesTest, LetterCaseClashesOnClaimAndIsIgnoredOnRelease) {
    Claim(a, "Speed");
    CallReport report;
    EXPECT_EQ(Claim(b, "SPEED", &report), 1);
    EXPECT_EQ(report.error,
              "\nReference to names: 'SPEED' and 'Speed',\nwhich differ only by upper/lower case.\n"
              "Names must match exactly, or be totally unique.");

    // Any block may release any name, in any case.
    EXPECT_EQ(Release(b, "SPEED", &report), 1);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(Holder("Speed"), nullptr);
    // Removing the last entry also takes the registry root off the model.
    EXPECT_EQ(model.root().userData, nullptr);
    EXPECT_EQ(Claim(b, "SPEED"), 0);
}

TEST_F(NamesTest, ReleasingWhatNobodyHoldsIsQuiet) {
    Claim(a, "held");
    // The cast gives the list one element type; a bare nullptr would stop its deduction.
    for (const char *name : {"free", "9bad", "", static_cast<const char *>(nullptr)}) {
        CallReport report;
        EXPECT_EQ(Release(b, name, &report), 0) << (name != nullptr ? name : "null");
        EXPECT_FALSE(report.error);
        EXPECT_EQ(report.printed, "");
    }
    EXPECT_EQ(Holder("held"), &a);
}

// A name that is no identifier is no VarDec name: its release answers 0 at
// once and never reaches the registry. Entries of kind "vardec" that another
// plug-in stored under such names stay, and a damaged list (two entries
// linked, Count 1) is neither walked nor dumped; a valid name does walk it.
TEST_F(NamesTest, ReleasingANameThatIsNoIdentifierLeavesTheRegistryUntouched) {
    const char *const names[] = {"9lives", "a-b", "a b", "x.y"};
    // Stored directly through AddDataReference, because AddVarDec would refuse these names.
    for (const char *name : names) model.Call([&] { AddDataReference(&a, "vardec", name, &a); });
    const auto count = [&] {
        const auto *root = static_cast<const DataReferenceRoot *>(model.root().userData);
        return root != nullptr ? root->Count : 0u;
    };
    ASSERT_EQ(count(), 4u);
    // "A-B" and "X.Y" differ from the stored names only in case, which a release ignores, so they
    // would match if the registry were searched.
    for (const char *name : {"9lives", "A-B", "a b", "X.Y"}) {
        CallReport report;
        EXPECT_EQ(Release(b, name, &report), 0) << name;
        EXPECT_FALSE(report.error) << name;
        EXPECT_EQ(report.printed, "") << name;
    }
    EXPECT_EQ(count(), 4u);
    for (const char *name : names) EXPECT_EQ(Holder(name), &a) << name;

    UnitModel damagedModel;
    BlockRecord &block = damagedModel.AddBlock("a");
    DamagedRegistry damaged("vardec");
    damagedModel.root().userData = &damaged.root;
    for (const char *name : {"9lives", "a-b", "", "a b"}) {
        int released = -1;
        const CallReport report = damagedModel.Call([&] { released = RemoveVarDec(&block, name); });
        EXPECT_EQ(released, 0) << name;
        EXPECT_EQ(report.printed, "") << name;
        EXPECT_FALSE(report.error) << name;
    }
    EXPECT_EQ(damaged.root.Count, 1u);
    EXPECT_EQ(damaged.root.Deleting, 0);
    const CallReport walked = damagedModel.Call([&] { RemoveVarDec(&block, "valid"); });
    // Comparing rfind at position 0 with 0 tests for a prefix, as more output may follow. This
    // contrast shows that the silence above comes from the name check and not from an unnoticed
    // damage.
    EXPECT_EQ(walked.printed.rfind("DataReference list corrupted\n", 0), 0u) << walked.printed;
    // damaged is declared after damagedModel and so destroyed first; without this the root record
    // would be left pointing at a dead object.
    damagedModel.root().userData = nullptr;
}

// Another plug-in may leave a "vardec" entry without Data. The claim of that
// name fails and says why, and leaves the entry as it found it, so the name
// stays free of this block and the same claim fails the same way again.
TEST_F(NamesTest, AClaimOfAnEntryWithoutAHolderFailsAndLeavesItSo) {
    model.Call([&] { AddDataReference(&a, "vardec", "Speed", nullptr); });
    for (int attempt = 0; attempt < 2; ++attempt) {
        CallReport report;
        EXPECT_EQ(Claim(a, "Speed", &report), 1) << attempt;
        EXPECT_EQ(report.error, "\nFound an existing reference while creating VarDec reference: Speed") << attempt;
        EXPECT_EQ(report.printed, "");
        const auto *root = static_cast<const DataReferenceRoot *>(model.root().userData);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Count, 1u);
        EXPECT_STREQ(root->head->Name, "Speed");
        EXPECT_EQ(root->head->Data, nullptr) << "the entry still has no holder";
    }
    // The answer is 1 though the entry has no Data, and though the name differs in case and
    // another block asks.
    EXPECT_EQ(Release(b, "SPEED"), 1) << "the entry is released as any VarDec entry";
    EXPECT_EQ(Claim(a, "Speed"), 0);
    EXPECT_EQ(Holder("Speed"), &a);
}

TEST_F(NamesTest, AClaimTheRegistryCannotStoreFails) {
    CallReport report;
    // The first allocation of the claim is the one for the registry root. With kOnce later ones
    // succeed, so the second claim below works without clearing the failure.
    FailAllocation(1, FailureMode::kOnce);
    EXPECT_EQ(Claim(a, "speed", &report), 1);
    EXPECT_EQ(report.printed, "Failed to create root reference\n");
    EXPECT_EQ(model.root().userData, nullptr);
    EXPECT_EQ(Claim(a, "speed"), 0);
}

}  // namespace

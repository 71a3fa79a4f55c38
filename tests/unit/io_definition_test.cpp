// I/O definitions: creation step by step and what each failing step leaves
// claimed, lookup, the reference checks in their order, removal, and
// allocation failure at every allocation of the creator.
#include "support/io_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "support/names.h"
#include "support/registry.h"
#include "unit_model.h"

namespace {

using kestovar::platform::FailureMode;
using kestovar::test::CallReport;
using kestovar::test::DamagedRegistry;
using kestovar::test::UnitModel;
namespace platform = kestovar::platform;

// Expected where the creator's own registration step fails without a more exact report, such as a
// resource r1 against a stored R1 or a failed allocation of the resource entry. Too-long names and
// VarDec clashes keep their own messages instead.
const char kFailed[] = "\nFailed to create global data reference";

// The path is that of the block holding the name, while shareable is the flag of the failing call,
// not of the existing definition. A call with shareable 1 against x, itself made with shareable 0,
// still expects the hint about a reference block.
std::string ExistingName(const std::string &name, const std::string &path, bool shareable) {
    return "\nAttempt to create an I/O definition using an existing name: " + name +
           "\nAnother block uses this name: \"" + path + "\"\nPlease ensure that all I/O definitions use unique names" +
           (shareable ? ", or use an I/O reference block" : ".");
}

// As with an existing name, the flag of the failing call picks the ending. Both endings here close
// with a full stop, whereas the shareable ending of ExistingName has none, so the two texts cannot
// share one suffix.
std::string ClaimedResource(const std::string &resource, const std::string &path, bool shareable) {
    return "\nAnother block has already created the " + resource + " resource: \"" + path +
           "\"\nPlease ensure that all I/O definitions use unique resources" +
           (shareable ? ", or use an I/O reference block to share a resource." : ".");
}

// The name is quoted as given. A std::string cannot be built from a null pointer, so a caller
// expecting the report for a null name passes the text "(null)" itself.
std::string NotIdentifier(const std::string &name) {
    return "\nName must be a valid C identifier: '" + name +
           "'\nIt must start with a letter or underscore, and can only contain letters, numbers, and underscores.";
}

// The order of the arguments matters: first the spelling used by the call, then the one in the
// registry. Asking for X while x is stored gives CaseClash("X", "x").
std::string CaseClash(const std::string &given, const std::string &stored) {
    return "\nReference to names: '" + given + "' and '" + stored +
           "',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.";
}

std::string VarDecHeld(const std::string &name, const std::string &path) {
    return "\nVarDec name not unique: " + name + "\nAnother block uses this name: \"" + path + "\"";
}

// The limit of 319 applies to registry names and resources alike. VarDec names have a lower limit
// of 255 and a message of their own, which the creation table writes out in place.
std::string TooLong(const std::string &name) {
    return "\nReference name is too long: " + name + "\nThe maximum length is 319 characters";
}

// Lookup and reference checks also expect this text for a name that differs from a stored one by
// letter case, where creation and removal expect a case clash.
std::string NotFound(const std::string &name) {
    return "\nCannot find I/O definition by name: '" + name +
           "'\nAn I/O definition must be created before it can be referenced";
}

// The registry as sorted lines "kind name holder-path"; an I/O definition's
// holder is its owner.
std::vector<std::string> RegistryLines(UnitModel &model) {
    std::vector<std::string> lines;
    model.Call([&] {
        const auto *root = static_cast<const DataReferenceRoot *>(model.root().userData);
        const DataReference *entry = FirstDataReference(&model.root());
        // The walk stops at Count or at the end of the links, whichever comes first, so a list
        // shorter than its Count gives fewer lines rather than a null dereference. A model without
        // a registry gives an empty result.
        for (uint32_t i = 0; root != nullptr && entry != nullptr && i < root->Count; ++i, entry = entry->next) {
            // Data means different things by type: an I/O definition entry points to its record,
            // the other kinds point straight to the holding block. Data must not be null here,
            // which is why tests that leave an entry without a holder inspect the root directly.
            const BlockRecord *holder = std::strcmp(entry->Type, "io_def") == 0
                                            ? static_cast<const IODefinition *>(entry->Data)->owner
                                            : static_cast<const BlockRecord *>(entry->Data);
            lines.push_back(std::string(entry->Type) + " " + entry->Name + " " + holder->path);
        }
    });
    // Sorting makes the comparison independent of the order in which entries are linked, so
    // expectations state what is claimed and by whom, not when it was added.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Persistent blocks that the registry and its definitions account for: the
// root, one per entry, one per I/O definition record.
std::size_t AccountedBlocks(UnitModel &model) {
    const auto *root = static_cast<const DataReferenceRoot *>(model.root().userData);
    if (root == nullptr) return 0;
    // For the three entries of kPriorLines this gives 1 root + 3 entries = 4, and the walk adds 1
    // for the definition's record, so 5 blocks in all. Resource and vardec entries point to blocks
    // of the model, which are not counted.
    std::size_t blocks = 1 + root->Count;
    const DataReference *entry = root->head;
    for (uint32_t i = 0; entry != nullptr && i < root->Count; ++i, entry = entry->next) {
        if (std::strcmp(entry->Type, "io_def") == 0) ++blocks;
    }
    return blocks;
}

// The argument is taken by value, so the caller's list keeps its order and a braced list can be
// passed directly.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Duplicates are kept, so a claim registered twice shows up as a mismatch. The result is sorted
// because it is compared element by element with RegistryLines.
std::vector<std::string> Plus(std::vector<std::string> lines, const std::vector<std::string> &more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return Sorted(lines);
}

// One call of AddIODefinition (or, with resource null, of AddVarDec) by the
// block of the model named by who.
struct Step {
    const char *who;
    // The step borrows its texts. Strings passed through c_str(), such as the 320-character names,
    // must outlive each use of the step.
    const char *name;
    // Null and "NONE" are different: null makes Run call AddVarDec and ignore the remaining
    // fields, while "NONE" goes to AddIODefinition and asks for a definition without a resource
    // claim.
    const char *resource;
    const char *behavior;
    int shareable;
    int usesVarDec;
};

// Gives each case a model with two blocks whose paths are model/a and model/b, so that one can
// hold a claim and the other run into it. The references are kept for the object's lifetime, so
// adding b must not move a.
class TwoBlocks {
public:
    TwoBlocks() : a_(model_.AddBlock("a")), b_(model_.AddBlock("b")) {}

    // Anything other than "a" selects b, so a mistyped block name in a table does not fail but
    // acts as b.
    BlockRecord &Block(const char *who) { return std::strcmp(who, "a") == 0 ? a_ : b_; }

    // Returns null both for a failed creation and for an AddVarDec step, which has no definition
    // to give back. A caller that must tell these apart has to look at the report.
    IODefinition *Run(const Step &step, CallReport *report = nullptr) {
        IODefinition *result = nullptr;
        CallReport done = model_.Call([&] {
            BlockRecord &block = Block(step.who);
            if (step.resource == nullptr) {
                AddVarDec(&block, step.name);
            } else {
                result = AddIODefinition(&block, step.name, step.resource, step.behavior, step.shareable,
                                         step.usesVarDec);
            }
        });
        // Setup steps usually pass no report, so an error they raise is dropped. This lets a setup
        // contain a step that is meant to fail.
        if (report != nullptr) *report = done;
        return result;
    }

    UnitModel &model() { return model_; }

private:
    // Must stay declared before the two references: members are initialised in declaration order,
    // and the references come from calls on this model.
    UnitModel model_;
    BlockRecord &a_;
    BlockRecord &b_;
};

// Block a's definition x on resource R1 with its VarDec name, as most cases find it.
const Step kPrior = {"a", "x", "R1", "in", 0, 1};
// Written in sorted order because several cases compare it with RegistryLines directly, without
// passing through Plus.
const std::vector<std::string> kPriorLines = {"io_def x model/a", "resource R1 model/a", "vardec x model/a"};

// The table fixes the order of the creator's steps through calls that could fail at more than one:
// the nothing-to-create answer precedes the identifier check, an existing name is reported before
// a resource is claimed, and the resource is claimed before the VarDec name. Every later failure
// must leave the registry as the setup left it.
TEST(IODefinitionCreation, StepsAndWhatEachFailureGivesBack) {
    // One character over the registry limit of 319. With usesVarDec 1 the same long name meets the
    // VarDec limit of 255 first, so the expected message changes with that flag. The steps below
    // point into both strings, so they are declared ahead of the table.
    const std::string longResource(320, 'r');
    const std::string longName(320, 'n');
    struct Case {
        const char *label;
        std::vector<Step> setup;
        Step call;
        // Not the inverse of error: the call with no VarDec name and resource NONE creates nothing
        // and reports nothing either.
        bool created;
        std::optional<std::string> error;
        // The complete registry after the call, setup included, in sorted order. A claim left
        // behind by a failed step therefore fails the comparison just as a missing one does.
        std::vector<std::string> registry;
    };
    // Pairs of cases often differ in one field. For b asking for X on R2 while x exists,
    // usesVarDec 1 makes the VarDec claim report the case clash, whereas usesVarDec 0 lets the
    // call get as far as registering the definition, which fails with kFailed. In both, R2 has to
    // be gone afterwards.
    const Case cases[] = {
        {"no VarDec name and resource NONE: nothing, not even the name check",
         {kPrior},
         {"b", "9bad", "NONE", "in", 0, 0},
         false,
         std::nullopt,
         kPriorLines},
        {"name not an identifier", {kPrior}, {"b", "a-b", "R2", "in", 0, 1}, false, NotIdentifier("a-b"), kPriorLines},
        {"resource and VarDec name",
         {kPrior},
         {"b", "y", "R2", "in", 0, 1},
         true,
         std::nullopt,
         Plus(kPriorLines, {"io_def y model/b", "resource R2 model/b", "vardec y model/b"})},
        {"resource only",
         {kPrior},
         {"b", "y", "R2", "in", 1, 0},
         true,
         std::nullopt,
         Plus(kPriorLines, {"io_def y model/b", "resource R2 model/b"})},
        {"VarDec name and NONE: no resource claimed, also when NONE is in use",
         {kPrior, {"a", "z", "NONE", "in", 0, 1}},
         {"b", "y", "NONE", "in", 0, 1},
         true,
         std::nullopt,
         Plus(kPriorLines, {"io_def z model/a", "vardec z model/a", "io_def y model/b", "vardec y model/b"})},
        {"none is a resource name like any other",
         {kPrior},
         {"b", "y", "none", "in", 0, 0},
         true,
         std::nullopt,
         Plus(kPriorLines, {"io_def y model/b", "resource none model/b"})},
        {"none claimed already",
         {kPrior, {"a", "z", "none", "in", 0, 0}},
         {"b", "y", "none", "in", 1, 1},
         false,
         ClaimedResource("none", "model/a", true),
         Plus(kPriorLines, {"io_def z model/a", "resource none model/a"})},
        {"existing name, shareable: fails before any claim",
         {kPrior},
         {"b", "x", "R2", "in", 1, 1},
         false,
         ExistingName("x", "model/a", true),
         kPriorLines},
        {"existing name, not shareable",
         {kPrior},
         {"b", "x", "R2", "in", 0, 0},
         false,
         ExistingName("x", "model/a", false),
         kPriorLines},
        {"claimed resource, shareable: VarDec name not claimed",
         {kPrior},
         {"b", "y", "R1", "in", 1, 1},
         false,
         ClaimedResource("R1", "model/a", true),
         kPriorLines},
        {"claimed resource, not shareable",
         {kPrior},
         {"b", "y", "R1", "in", 0, 1},
         false,
         ClaimedResource("R1", "model/a", false),
         kPriorLines},
        {"VarDec name held by another block: the resource claim is given back",
         {kPrior, {"a", "y", nullptr, nullptr, 0, 0}},
         {"b", "y", "R2", "in", 0, 1},
         false,
         VarDecHeld("y", "model/a"),
         Plus(kPriorLines, {"vardec y model/a"})},
        {"retry after a VarDec failure: the resource is free again",
         {kPrior, {"a", "y", nullptr, nullptr, 0, 0}, {"b", "y", "R2", "in", 0, 1}},
         {"b", "w", "R2", "in", 0, 1},
         true,
         std::nullopt,
         Plus(kPriorLines, {"vardec y model/a", "io_def w model/b", "resource R2 model/b", "vardec w model/b"})},
        {"name differs by case, with VarDec name: the clash stands, the resource is given back",
         {kPrior},
         {"b", "X", "R2", "in", 0, 1},
         false,
         CaseClash("X", "x"),
         kPriorLines},
        {"name differs by case, without VarDec name: registration fails, the resource is given back",
         {kPrior},
         {"b", "X", "R2", "in", 0, 0},
         false,
         kFailed,
         kPriorLines},
        {"resource differs by case: registration fails", {kPrior}, {"b", "y", "r1", "in", 0, 1}, false, kFailed,
         kPriorLines},
        {"resource too long for the registry: its message names it",
         {kPrior},
         {"b", "y", longResource.c_str(), "in", 0, 1},
         false,
         TooLong(longResource),
         kPriorLines},
        {"name too long for the registry: its message names it, the resource is given back",
         {kPrior},
         {"b", longName.c_str(), "R2", "in", 0, 0},
         false,
         TooLong(longName),
         kPriorLines},
        {"name too long for a VarDec name: the resource is given back",
         {kPrior},
         {"b", longName.c_str(), "R2", "in", 0, 1},
         false,
         "\nVarDec length is too long: " + longName + "\nThe maximum length is 255 characters",
         kPriorLines},
        {"everything given back on a model that had no registry",
         {},
         {"b", "X", "R2", "in", 0, 1},
         true,
         std::nullopt,
         {"io_def X model/b", "resource R2 model/b", "vardec X model/b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TwoBlocks model;
        // Results are not checked here because a setup step may fail on purpose: in the retry case
        // b's call for y on R2 fails on the VarDec name before the call under test asks for R2
        // again.
        for (const Step &step : c.setup) model.Run(step);
        CallReport report;
        IODefinition *result = model.Run(c.call, &report);
        EXPECT_EQ(result != nullptr, c.created);
        EXPECT_EQ(report.error, c.error);
        EXPECT_EQ(RegistryLines(model.model()), c.registry);
    }
}

// A resource entry that was there without Data is taken by the claim and left
// without Data again when a later step fails.
TEST(IODefinitionCreation, ResourceEntryFoundWithoutDataIsLeftSoAgain) {
    TwoBlocks model;
    // Block a holds the VarDec name y, so b's later call gets past the resource step and fails at
    // the next one, which forces the resource claim to be undone.
    model.Run({"a", "y", nullptr, nullptr, 0, 0});
    model.model().Call([&] { AddDataReference(&model.Block("a"), "resource", "R2", nullptr); });
    CallReport report;
    EXPECT_EQ(model.Run({"b", "y", "R2", "in", 0, 1}, &report), nullptr);
    EXPECT_EQ(report.error, VarDecHeld("y", "model/a"));
    // Starts as a non-null pointer so that the null expected below can only come from the lookup.
    // The entry pointer starts as null for the opposite reason.
    void *data = &model;
    DataReference *entry = nullptr;
    model.model().Call([&] {
        data = FindDataReference(&model.Block("b"), "resource", "R2");
        entry = FirstDataReference(&model.Block("b"));
    });
    EXPECT_EQ(data, nullptr);
    ASSERT_NE(entry, nullptr);
    // The entry itself has to survive; giving back the claim by removing it would lose something
    // the failed call did not add.
    EXPECT_STREQ(entry->Name, "R2");
    // Two entries remain, vardec y and resource R2. The count is read from the root because
    // RegistryLines would dereference the missing holder of R2.
    EXPECT_EQ(static_cast<const DataReferenceRoot *>(model.model().root().userData)->Count, 2u);
}

// A "vardec" entry without Data, as another plug-in may leave one: the
// definition that would claim the name fails, says why, and gives back its
// resource; the entry is left without a holder, and the same call fails the
// same way again instead of clashing with the block itself.
TEST(IODefinitionCreation, VarDecEntryFoundWithoutDataFailsAndIsLeftSo) {
    TwoBlocks model;
    model.model().Call([&] { AddDataReference(&model.Block("a"), "vardec", "y", nullptr); });
    // The second round shows that the first left nothing of b in the entry: had the name stayed
    // claimed by b, the repeated call would meet a different state and report something else.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CallReport report;
        EXPECT_EQ(model.Run({"b", "y", "R2", "in", 0, 1}, &report), nullptr) << attempt;
        EXPECT_EQ(report.error, "\nFound an existing reference while creating VarDec reference: y") << attempt;
        const auto *root = static_cast<const DataReferenceRoot *>(model.model().root().userData);
        // The root must still exist, since the entry without Data keeps the registry alive. It is
        // an assertion because the next lines read through the pointer.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Count, 1u) << "the resource R2 is given back";
        EXPECT_STREQ(root->head->Type, "vardec");
        EXPECT_EQ(root->head->Data, nullptr);
    }
    // A definition without the VarDec name is not held up by the entry.
    EXPECT_NE(model.Run({"b", "y", "R2", "in", 0, 0}), nullptr);
}

// A definition of a resource alone, without a VarDec name, is still named:
// a name that is no identifier is refused and nothing is claimed.
TEST(IODefinitionCreation, AResourceOnlyDefinitionNeedsAnIdentifier) {
    // The cast is needed: a bare nullptr in the list has its own type, and the element type could
    // not be deduced together with the string literals.
    for (const char *name : {"9lives", "a-b", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(name != nullptr ? name : "null");
        TwoBlocks model;
        CallReport report;
        EXPECT_EQ(model.Run({"a", name, "CAN1", "in", 0, 0}, &report), nullptr);
        EXPECT_EQ(report.error, NotIdentifier(name != nullptr ? name : "(null)"));
        // A null userData means that not even the registry root was created, so the name is
        // refused ahead of the first registry allocation.
        EXPECT_EQ(model.model().root().userData, nullptr) << "nothing is claimed";
    }
}

// Neither is a removal by such a name: it answers 0 without a walk of the
// registry, so a damaged list (two entries linked, Count 1) is not reported
// and dumped for it. A valid name walks and meets the damage.
TEST(IODefinitionRemoval, ANameThatIsNoIdentifierIsRefusedWithoutAWalk) {
    TwoBlocks model;
    DamagedRegistry damaged("resource");
    // The model now points to a registry that lives on this test's stack instead of one built by
    // the registry calls, so it has to be detached again before the test ends.
    model.model().root().userData = &damaged.root;
    for (const char *name : {"9lives", "a-b", "", "a b"}) {
        // Starts at -1, which is neither answer of the removal, so the expected 0 must have been
        // returned by the call.
        int removed = -1;
        const CallReport report = model.model().Call([&] { removed = RemoveIODefinition(&model.Block("a"), name); });
        EXPECT_EQ(removed, 0) << name;
        EXPECT_EQ(report.printed, "") << name;
        EXPECT_FALSE(report.error) << name;
    }
    const CallReport walked = model.model().Call([&] { RemoveIODefinition(&model.Block("a"), "valid"); });
    // Compares the beginning of the printed text only: rfind with start position 0 can match at
    // position 0 or not at all. The rest is the dump, which is not fixed here.
    EXPECT_EQ(walked.printed.rfind("DataReference list corrupted\n", 0), 0u) << walked.printed;
    // The damaged registry is declared after the model and so destroyed first; without this line
    // the model would be destroyed while still pointing to it.
    model.model().root().userData = nullptr;
}

TEST(IODefinitionCreation, RecordHoldsWhatWasGivenInZeroFilledAreas) {
    TwoBlocks model;
    IODefinition *definition = model.Run({"b", "y", "R2", "digital_in", 1, 1});
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->owner, &model.Block("b"));
    EXPECT_EQ(definition->shareable, 1);
    EXPECT_EQ(definition->usesVarDec, 1);
    EXPECT_STREQ(definition->behavior, "digital_in");
    EXPECT_STREQ(definition->resource, "R2");
    EXPECT_TRUE(platform::IsPersistentBlock(definition));
    const char *areas[] = {definition->behavior, definition->resource};
    for (const char *area : areas) {
        const std::size_t used = std::strlen(area);
        // Checks from the terminator to the end of the area, not just up to the terminator. For
        // digital_in that is index 10 up to kIODefinitionTextSize - 1.
        EXPECT_TRUE(std::all_of(area + used, area + kIODefinitionTextSize, [](char ch) { return ch == '\0'; }))
            << area;
    }

    IODefinition *found = nullptr;
    // Block a looks up what block b defined and must get the very same record, so lookup does not
    // depend on the asking block and returns no copy.
    CallReport report = model.model().Call([&] { found = FindIODefinition(&model.Block("a"), "y"); });
    EXPECT_EQ(found, definition);
    EXPECT_EQ(report.error, std::nullopt);
}

TEST(IODefinitionCreation, BehaviourIsCutToItsAreaAndTheCutTextNoLongerMatches) {
    // The area holds kIODefinitionTextSize - 1 characters plus the terminator. The first length
    // just fits, the second loses one character and the third two.
    const std::size_t lengths[] = {kIODefinitionTextSize - 1, kIODefinitionTextSize, kIODefinitionTextSize + 1};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        TwoBlocks model;
        const std::string behavior(length, 'b');
        IODefinition *definition = model.Run({"a", "y", "R1", behavior.c_str(), 0, 0});
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(std::string(definition->behavior), behavior.substr(0, kIODefinitionTextSize - 1));

        int fits = -1;
        CallReport report = model.model().Call([&] {
            // Refers with the uncut text and with flags that suit the definition, so the behaviour
            // is the one thing that can mismatch. One character over the limit already turns the
            // answer from 1 to 0.
            fits = CheckIODefinitionReference(&model.Block("b"), "y", behavior.c_str(), 0, 0);
        });
        const bool whole = length < kIODefinitionTextSize;
        EXPECT_EQ(fits, whole ? 1 : 0);
        EXPECT_EQ(report.error.has_value(), !whole);
    }
}

TEST(IODefinitionLookup, InvalidMissingAndCaseDifferentNames) {
    struct Case {
        const char *name;
        std::string error;
    };
    const Case cases[] = {
        {"1x", NotIdentifier("1x")},
        {"w", NotFound("w")},
        {"X", NotFound("X")},  // replaces the registry's case-clash report
        {nullptr, ""},         // null name: the identifier message, whatever it quotes
    };
    // One model serves all cases, since a lookup is not expected to change the registry; the
    // failing lookups also run one after another on the same state.
    TwoBlocks model;
    model.Run(kPrior);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        IODefinition unset{};
        // Points to a dummy record at first, so the null expected below shows that the lookup
        // returned it and not that the variable was left untouched.
        IODefinition *found = &unset;
        CallReport report = model.model().Call([&] { found = FindIODefinition(&model.Block("b"), c.name); });
        EXPECT_EQ(found, nullptr);
        ASSERT_TRUE(report.error.has_value());
        if (c.name != nullptr) {
            EXPECT_EQ(*report.error, c.error);
        } else {
            // For a null name only the fixed beginning is compared, leaving the quoted part open.
            EXPECT_EQ(report.error->rfind("\nName must be a valid C identifier: ", 0), 0u);
        }
    }
}

TEST(IODefinitionReference, ChecksRunInOrderAndTheFirstMismatchReports) {
    const std::string longBehavior(3000, 'q');
    struct Case {
        const char *label;
        const char *name;
        const char *behavior;
        int byVarDec;
        int shared;
        std::optional<std::string> error;  // none: the reference fits
    };
    // These three texts end with a newline after the path, while the behaviour messages in the
    // table do not. Comparisons are exact, so the difference matters.
    const std::string notShareable = "\nThe I/O definition for 'v' is not a shareable resource:\n\"model/a\"\n";
    const std::string setUpForVarDec =
        "\nThe I/O definition 'v' is setup to use a VarDec name, but is referenced by a resource name:\n\"model/a\"\n";
    const std::string setUpForResource =
        "\nThe I/O definition 'r' is setup to use a resource name, but is referenced by a VarDec name:\n\"model/a\"\n";
    // Calls that break several rules at once show the order. The call on v with "other", byVarDec
    // 0 and shared 1 is wrong in sharing, in the kind of name and in behaviour, and must report
    // sharing alone; with shared 0 the same call reports the kind of name.
    const Case cases[] = {
        {"not an identifier", "1v", "din", 1, 0, NotIdentifier("1v")},
        {"no such definition", "w", "din", 1, 0, NotFound("w")},
        {"name in another case", "V", "din", 1, 0, NotFound("V")},
        {"shared but not shareable comes first", "v", "other", 0, 1, notShareable},
        {"VarDec definition by resource, behaviour matching", "v", "din", 0, 0, setUpForVarDec},
        {"VarDec definition by resource before behaviour", "v", "other", 0, 0, setUpForVarDec},
        {"resource definition by VarDec name before behaviour", "r", "other", 1, 1, setUpForResource},
        {"behaviour differs", "v", "dout", 1, 0,
         "\nThe I/O definition 'v' is setup as a din behavior, but is referenced as a dout behavior:\n\"model/a\""},
        {"behaviour differs in letter case", "r", "PWM", 0, 1,
         "\nThe I/O definition 'r' is setup as a pwm behavior, but is referenced as a PWM behavior:\n\"model/a\""},
        {"behaviour with more characters", "r", "pwm2", 0, 0,
         "\nThe I/O definition 'r' is setup as a pwm behavior, but is referenced as a pwm2 behavior:\n\"model/a\""},
        {"VarDec definition fits", "v", "din", 1, 0, std::nullopt},
        {"shareable resource definition fits, shared", "r", "pwm", 0, 1, std::nullopt},
        {"shareable resource definition fits, not shared", "r", "pwm", 0, 0, std::nullopt},
    };
    TwoBlocks model;
    // The two definitions are opposites: v uses a VarDec name and is not shareable, r uses a
    // resource name and is shareable. Both are asserted because a missing one would turn the later
    // cases into not-found reports.
    ASSERT_NE(model.Run({"a", "v", "R1", "din", 0, 1}), nullptr);
    ASSERT_NE(model.Run({"a", "r", "R2", "pwm", 1, 0}), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        int fits = -1;
        CallReport report = model.model().Call([&] {
            fits = CheckIODefinitionReference(&model.Block("b"), c.name, c.behavior, c.byVarDec, c.shared);
        });
        EXPECT_EQ(fits, c.error ? 0 : 1);
        EXPECT_EQ(report.error, c.error);
    }

    // A message quoting a very long behaviour is cut to the message area.
    CallReport report = model.model().Call(
        [&] { EXPECT_EQ(CheckIODefinitionReference(&model.Block("b"), "r", longBehavior.c_str(), 0, 0), 0); });
    ASSERT_TRUE(report.error.has_value());
    // The message fills its area except for the terminator. Its beginning is checked as well, so
    // the cut has to fall at the end, inside the quoted behaviour.
    EXPECT_EQ(report.error->size(), static_cast<std::size_t>(kErrorMessageSize - 1));
    EXPECT_EQ(report.error->rfind("\nThe I/O definition 'r' is setup as a pwm behavior, but is referenced as a qqq", 0),
              0u);
}

TEST(IODefinitionRemoval, ReleasesTheVarDecNameAndTheResourceOnly) {
    const std::vector<std::string> vLines = {"io_def v model/a", "resource R1 model/a", "vardec v model/a"};
    const std::vector<std::string> rLines = {"io_def r model/a", "resource R2 model/a"};
    // The definition n was made with resource NONE, so it has two entries and no resource line.
    // Its removal must leave R1 and R2 alone.
    const std::vector<std::string> nLines = {"io_def n model/a", "vardec n model/a"};
    const std::vector<std::string> all = Plus(Plus(vLines, rLines), nLines);
    struct Case {
        const char *label;
        const char *name;
        int removed;
        std::optional<std::string> error;
        std::vector<std::string> registry;
    };
    const Case cases[] = {
        {"VarDec name and resource", "v", 1, std::nullopt, Plus(rLines, nLines)},
        {"resource only", "r", 1, std::nullopt, Plus(vLines, nLines)},
        {"VarDec name and NONE: resource claims left alone", "n", 1, std::nullopt, Plus(vLines, rLines)},
        {"not an identifier", "1v", 0, std::nullopt, all},
        {"null name", nullptr, 0, std::nullopt, all},
        {"never defined", "w", 0, std::nullopt, all},
        {"defined in another case: the registry's report stands", "V", 0, CaseClash("V", "v"), all},
    };
    // A new model is built for each case because a successful removal changes the registry that
    // the next case starts from.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TwoBlocks model;
        model.Run({"a", "v", "R1", "din", 0, 1});
        model.Run({"a", "r", "R2", "pwm", 1, 0});
        model.Run({"a", "n", "NONE", "ain", 0, 1});
        ASSERT_EQ(RegistryLines(model.model()), all);
        // Taken after the setup, so the difference counts what the removal frees. Removing v takes
        // the 7 entries down to 4: 3 entries and 1 record make 4 blocks. Removing n frees 2
        // entries and 1 record, so 3. A refused removal frees none.
        const std::size_t before = platform::LiveBlockCount();
        int removed = -1;
        // Any block may remove a definition.
        CallReport report = model.model().Call([&] { removed = RemoveIODefinition(&model.Block("b"), c.name); });
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(report.error, c.error);
        EXPECT_EQ(RegistryLines(model.model()), c.registry);
        // A removal frees the record and each entry it removes; nothing else.
        EXPECT_EQ(before - platform::LiveBlockCount(), all.size() - c.registry.size() + (removed == 1 ? 1 : 0));
    }
}

// Claims the definition made, released and taken since by another block (in
// the same or another letter case), are not the definition's: its removal
// leaves them.
TEST(IODefinitionRemoval, ClaimsTakenSinceByAnotherBlockStay) {
    const struct {
        const char *label;
        const char *varDec;
        const char *resource;
    } cases[] = {
        {"taken in the same letter case", "v", "R1"},
        {"taken in another letter case", "V", "r1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TwoBlocks model;
        model.Run({"a", "v", "R1", "din", 0, 1});
        BlockRecord &b = model.Block("b");
        // The old claims are released before the new ones are made. For V and r1 this order is
        // essential, because they would otherwise clash with the stored v and R1, which differ by
        // letter case alone.
        model.model().Call([&] {
            RemoveVarDec(&b, "v");
            RemoveDataReference(&b, "resource", "R1");
            AddVarDec(&b, c.varDec);
            // Passing the block as Data makes b the holder, which is what tells this claim apart
            // from the one that a's definition made.
            AddDataReference(&b, "resource", c.resource, &b);
        });
        const std::vector<std::string> taken = {std::string("resource ") + c.resource + " model/b",
                                                std::string("vardec ") + c.varDec + " model/b"};
        // Confirms the starting point: a's definition is still registered although b now holds
        // both names. Without this the final comparison could pass on a setup that had not worked.
        ASSERT_EQ(RegistryLines(model.model()), Plus(taken, {"io_def v model/a"}));
        int removed = -1;
        model.model().Call([&] { removed = RemoveIODefinition(&b, "v"); });
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(RegistryLines(model.model()), Sorted(taken));
    }
}

TEST(IODefinitionRemoval, EverythingReleasedCanBeUsedAgain) {
    TwoBlocks model;
    ASSERT_NE(model.Run({"a", "v", "R1", "din", 0, 1}), nullptr);
    int removed = 0;
    model.model().Call([&] { removed = RemoveIODefinition(&model.Block("a"), "v"); });
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(model.model().root().userData, nullptr);  // the last entry took the registry with it

    // Uses the same name and resource from the other block with different settings, so a claim
    // left behind would make the creation fail and a stale record would show the old owner or
    // behaviour.
    IODefinition *again = model.Run({"b", "v", "R1", "dout", 1, 1});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->owner, &model.Block("b"));
    EXPECT_STREQ(again->behavior, "dout");
    EXPECT_EQ(RegistryLines(model.model()), Sorted({"io_def v model/b", "resource R1 model/b", "vardec v model/b"}));
}

// Runs the creator again and again, failing allocation 1, then 2 and so on, until a run finishes
// without meeting the failure. The number of listed outcomes thus also fixes how many allocations
// a successful creation makes.
TEST(IODefinitionAllocationFailure, EveryAllocationOfTheCreator) {
    struct Outcome {
        // Without a value the creator fails with a null result and reports no error, as expected
        // when the record or the VarDec entry cannot be allocated.
        std::optional<std::string> error;
        // False means that the printed text is not checked, not that something must be printed.
        bool printsNothing;                // no diagnostic printed either
        std::vector<std::string> claimed;  // by the caller, beyond the setup
    };
    struct Scenario {
        const char *label;
        std::vector<Step> setup;
        Step call;
        std::vector<Outcome> failures;  // when the k-th allocation fails, k = 1, 2, ...
        std::vector<std::string> created;
    };
    // With a registry in use, a resource and a VarDec name there are 4 allocations: resource
    // entry, VarDec entry, record, definition entry. Without a registry the root comes first, and
    // a claim that is not wanted drops its entry from the sequence.
    const Scenario scenarios[] = {
        {"registry in use, resource and VarDec name",
         {{"a", "other", nullptr, nullptr, 0, 0}},
         {"b", "y", "R2", "in", 0, 1},
         {
             {kFailed, false, {}},       // the resource entry
             {std::nullopt, false, {}},  // the VarDec entry: the resource claim is given back
             {std::nullopt, true, {}},   // the record: both claims are given back
             {kFailed, false, {}},       // the definition entry: both claims are given back
         },
         {"io_def y model/b", "resource R2 model/b", "vardec y model/b"}},
        {"no registry, resource only",
         {},
         {"b", "y", "R2", "in", 1, 0},
         {
             {kFailed, false, {}},       // the registry root
             {kFailed, false, {}},       // the resource entry
             {std::nullopt, true, {}},   // the record
             {kFailed, false, {}},       // the definition entry
         },
         {"io_def y model/b", "resource R2 model/b"}},
        {"no registry, VarDec name and NONE",
         {},
         {"b", "y", "NONE", "in", 0, 1},
         {
             {std::nullopt, false, {}},  // the registry root
             {std::nullopt, false, {}},  // the VarDec entry
             {std::nullopt, true, {}},   // the record: the VarDec name is given back
             {kFailed, false, {}},       // the definition entry
         },
         {"io_def y model/b", "vardec y model/b"}},
    };
    for (const Scenario &s : scenarios) {
        // Has no end condition of its own: the loop leaves through the break once the failure is
        // not met. For the first scenario, k = 1 to 4 fail and k = 5 succeeds.
        for (std::size_t k = 1;; ++k) {
            SCOPED_TRACE(std::string(s.label) + ", allocation " + std::to_string(k));
            // Stops the loop if the creator allocates more often than listed, since each further k
            // would otherwise be met as well and find no outcome to compare with.
            ASSERT_LE(k, s.failures.size() + 1) << "more allocations than expected";
            TwoBlocks model;
            // Taken before the setup, so the blocks that the setup allocates are counted on both
            // sides of the leak check below.
            const std::size_t before = platform::LiveBlockCount();
            for (const Step &step : s.setup) model.Run(step);
            const std::vector<std::string> setupLines = RegistryLines(model.model());
            IODefinition *result = nullptr;
            bool met = false;
            CallReport report = model.model().Call([&] {
                // Armed after the setup and directly before the creator, so that k refers to the
                // creator's own allocations.
                platform::FailAllocation(k, FailureMode::kOnce);
                result = AddIODefinition(&model.Block(s.call.who), s.call.name, s.call.resource, s.call.behavior,
                                         s.call.shareable, s.call.usesVarDec);
                // Read before the failure is cleared, and both happen inside the call, so that
                // nothing running afterwards can be hit by a failure still pending.
                met = platform::AllocationFailureMet();
                platform::ClearAllocationFailure();
            });
            // Nothing leaks: every live block belongs to the registry or a registered record.
            EXPECT_EQ(platform::LiveBlockCount() - before, AccountedBlocks(model.model()));
            if (!met) {
                EXPECT_EQ(k, s.failures.size() + 1) << "fewer allocations than expected";
                EXPECT_NE(result, nullptr);
                EXPECT_EQ(report.error, std::nullopt);
                EXPECT_EQ(RegistryLines(model.model()), Plus(setupLines, s.created));
                break;
            }
            // Guards the index below. The earlier check admits one k beyond the list for the
            // successful run, but a failure met at that k has no entry at k - 1.
            ASSERT_LE(k, s.failures.size());
            const Outcome &expected = s.failures[k - 1];
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(report.error, expected.error);
            if (expected.printsNothing) {
                EXPECT_EQ(report.printed, "");
            }
            // The setup's entries must survive each failure unchanged; what the failed call had
            // already claimed must be gone, as the claimed lists in the table are empty.
            EXPECT_EQ(RegistryLines(model.model()), Plus(setupLines, expected.claimed));
        }
    }
}

}  // namespace

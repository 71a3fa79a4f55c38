// The reference registry and the message buffers, each operation run as its
// own host call, so that anything not made persistent is gone by the next one.
#include "support/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/unit_model.h"

namespace {

using kestovar::platform::FailAllocation;
using kestovar::platform::FailureMode;
using kestovar::test::CallReport;
using kestovar::test::UnitModel;

// These fragments are compared character for character with the printed text, so a changed space
// or line end fails the tests. kCorrupted and kNoEntryMemory are followed by a whole dump within
// the same call, which is why the tests join them to a dump text.
const std::string kDumpStart = "===> Start Debugging DataReferences\n";
const std::string kDumpEnd = "<=== End Debugging DataReferences\n";
const std::string kCorrupted = "DataReference list corrupted\n";
const std::string kNoEntryMemory = "Failed to create new data reference\n";

// Gives the address in lower-case hexadecimal, without a 0x prefix or leading zeros. The printed
// addresses must have exactly this form for the comparisons to hold.
std::string Hex(const void *pointer) {
    std::ostringstream out;
    out << std::hex << reinterpret_cast<std::uintptr_t>(pointer);
    return out.str();
}

// The order of the arguments matters: the name passed to the call comes first, then the one in the
// list. Adding "Foo" when "foo" is stored gives 'Foo' and 'foo', not the reverse.
std::string ClashMessage(const std::string &given, const std::string &stored) {
    return "\nReference to names: '" + given + "' and '" + stored +
           "',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.";
}

// One expected row of a dump. The data pointer is only turned into an address and is not followed,
// so it may point to anything.
struct Line {
    std::string type;
    std::string name;
    const void *data;
};

// The dump of a live root, written out independently of the code under test.
std::string LiveDump(const void *root, unsigned count, int deleting, const std::vector<Line> &lines) {
    // Count and deleting are handed in instead of being read from the root or taken from the
    // number of lines. A wrong counter in the root therefore shows up as a difference in the text.
    std::string text = kDumpStart + "Root UserData: " + Hex(root) + "    Count: " + std::to_string(count) +
                       "      Deleting: " + std::to_string(deleting) + "\n";
    // Rows are numbered from 0 in the order of the list, so callers must give the lines newest
    // first.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += "(" + std::to_string(i) + ")    Type: " + lines[i].type + "    Name: " + lines[i].name +
                "    Data: " + Hex(lines[i].data) + "\n";
    }
    return text + kDumpEnd;
}

// Both blocks belong to one model and so share one registry: what is added through a can be found
// or removed through b. The framework builds a new fixture for each test, so every test starts
// without a root.
class RegistryTest : public ::testing::Test {
protected:
    // The failure is armed through a free function and not on the model, so a test that stops at a
    // failed assertion could hand it on to the next one if it were not cleared here.
    void TearDown() override { kestovar::platform::ClearAllocationFailure(); }

    // Null while there is no registry. The magic number is not checked here, and the pointer goes
    // stale once the last entry is removed, so tests fetch it again after such a step.
    DataReferenceRoot *Root() { return static_cast<DataReferenceRoot *>(model.root().userData); }

    int Add(BlockRecord &block, const char *type, const char *name, void *data, CallReport *report = nullptr) {
        // No test expects -1, so it stands out when the call ends before the assignment is
        // reached.
        int result = -1;
        CallReport r = model.Call([&] { result = AddDataReference(&block, type, name, data); });
        if (report != nullptr) *report = r;
        return result;
    }
    void *Find(BlockRecord &block, const char *type, const char *name, CallReport *report = nullptr) {
        // The variable's own address serves as a start value that no entry can hold. An expected
        // null must then have come from the lookup and not from a call that ended early.
        void *result = &result;
        CallReport r = model.Call([&] { result = FindDataReference(&block, type, name); });
        if (report != nullptr) *report = r;
        return result;
    }
    int Remove(BlockRecord &block, const char *type, const char *name, CallReport *report = nullptr) {
        int result = -1;
        CallReport r = model.Call([&] { result = RemoveDataReference(&block, type, name); });
        if (report != nullptr) *report = r;
        return result;
    }
    std::string Dump() {
        return model.Call([&] { DumpDataReferences(&a); }).printed;
    }
    // Find, remove and first see no registry, and say nothing about it.
    void ExpectNoRegistrySilently() {
        CallReport find, remove, first;
        EXPECT_EQ(Find(a, "vardec", "x", &find), nullptr);
        EXPECT_EQ(Remove(a, "vardec", "x", &remove), 0);
        // A non-null start value, not followed, so that the null checked below can only come from
        // FirstDataReference.
        DataReference *head = reinterpret_cast<DataReference *>(&x);
        first = model.Call([&] { head = FirstDataReference(&a); });
        EXPECT_EQ(head, nullptr);
        for (const CallReport *quiet : {&find, &remove, &first}) {
            EXPECT_EQ(quiet->printed, "");
            EXPECT_FALSE(quiet->error);
        }
    }
    // (type, name) of the entries reachable from the head, newest first, at most Count.
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        DataReference *entry = nullptr;
        model.Call([&] { entry = FirstDataReference(&a); });
        // The walk stops at Count even if the links go on, so a damaged or circular list cannot
        // make it run forever. The root is tested before Count is read. The entries are read after
        // the host call has ended, which works only because they are persistent.
        for (unsigned i = 0; entry != nullptr && Root() != nullptr && i < Root()->Count; ++i, entry = entry->next)
            keys.push_back(std::string(entry->Type) + ":" + entry->Name);
        return keys;
    }

    // The model must stay declared before a and b, because members are initialised in order of
    // declaration and both references come from it.
    UnitModel model;
    BlockRecord &a = model.AddBlock("a");
    BlockRecord &b = model.AddBlock("b");
    // Only the addresses of these three are used, as distinct data pointers; their values play no
    // part.
    int x = 0, y = 0, z = 0;
};

TEST_F(RegistryTest, FirstAddMakesAPersistentRootAndEntry) {
    CallReport report;
    // An add answers 2 for a new entry, 1 when an existing entry got new data and 0 when it was
    // refused.
    EXPECT_EQ(Add(a, "vardec", "speed", &x, &report), 2);
    EXPECT_EQ(report.printed, "");
    EXPECT_FALSE(report.error);

    DataReferenceRoot *root = Root();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(kestovar::platform::IsPersistentBlock(root));
    // The number is spelled out instead of using kRegistryMagicNumber, so a change to the constant
    // fails here.
    EXPECT_EQ(root->MagicNumber, 0x1234BEEFu);
    EXPECT_EQ(root->Count, 1u);
    EXPECT_EQ(root->Deleting, 0);
    ASSERT_NE(root->head, nullptr);
    EXPECT_TRUE(kestovar::platform::IsPersistentBlock(root->head));
    EXPECT_EQ(root->head->next, nullptr);
    EXPECT_STREQ(root->head->Type, "vardec");
    EXPECT_STREQ(root->head->Name, "speed");

    EXPECT_EQ(Find(b, "vardec", "speed"), &x);
    EXPECT_EQ(Dump(), LiveDump(root, 1, 0, {{"vardec", "speed", &x}}));
}

TEST_F(RegistryTest, AddingAnExistingKeyReplacesDataInPlace) {
    Add(a, "io_def", "x", &x);
    Add(a, "io_def", "y", &y);
    EXPECT_EQ(Add(b, "io_def", "x", &z), 1);
    // The replaced entry keeps its place: x was added first and stays behind y, and Count stays 2.
    // An add that put a second x in front would still pass the lookup below, but not these two
    // checks.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"io_def:y", "io_def:x"}));
    EXPECT_EQ(Find(a, "io_def", "x"), &z);
    EXPECT_EQ(Root()->Count, 2u);
}

TEST_F(RegistryTest, OneNameUnderTwoTypesNamesTwoEntries) {
    EXPECT_EQ(Add(a, "vardec", "x", &x), 2);
    EXPECT_EQ(Add(a, "data_ref", "x", &y), 2);
    EXPECT_EQ(Find(a, "data_ref", "x"), &y);
    EXPECT_EQ(Find(a, "vardec", "x"), &x);
    // A shortened type and a lengthened name both miss, so the whole text has to match and not
    // just a leading part. Neither differs by case alone, so they are plain misses and not
    // clashes.
    EXPECT_EQ(Find(a, "vard", "x"), nullptr);
    EXPECT_EQ(Find(a, "data_ref", "x_"), nullptr);
}

TEST_F(RegistryTest, NamesOfOneTypeThatDifferOnlyByCaseClash) {
    Add(a, "io_def", "foo", &x);
    CallReport report;
    EXPECT_EQ(Add(b, "io_def", "Foo", &y, &report), 0);
    EXPECT_EQ(report.error, ClashMessage("Foo", "foo"));
    EXPECT_EQ(report.printed, "");
    // A lookup reports the clash as an error as well; it does not just answer null. Callers that
    // look up a name in the wrong case thus set an error on the block.
    EXPECT_EQ(Find(b, "io_def", "FOO", &report), nullptr);
    EXPECT_EQ(report.error, ClashMessage("FOO", "foo"));
    EXPECT_EQ(report.printed, "");
    EXPECT_EQ(Keys(), std::vector<std::string>{"io_def:foo"});

    // Another type holds the name in any case.
    EXPECT_EQ(Add(b, "resource", "Foo", &y, &report), 2);
    EXPECT_FALSE(report.error);
}

// Letter case is told apart across the whole alphabet, its ends included,
// and only for letters: characters 0x20 apart that are no letters ('@' and
// '`', '[' and '{') are different names.
TEST(RegistryLetterCase, EveryLetterClashesAndIsRemovedCaseBlindOthersDoNot) {
    struct Case {
        const char *stored;
        const char *other;
        bool sameButCase;
    } cases[] = {
        {"Zeta", "zeta", true}, {"zeta", "ZETA", true}, {"Alpha", "alpha", true}, {"alpha", "ALPHA", true},
        {"aZ", "Az", true},     {"Mm", "mM", true},     {"x@", "x`", false},      {"x[", "x{", false},
        {"x@", "X`", false},    {"x[", "X{", false},
    };
    // A new model per pair keeps the pairs apart. For "Zeta" and "zeta" the second add is refused,
    // and removing "zeta" takes the stored "Zeta". For "x@" and "x`" both adds succeed, and
    // removing the second leaves the first with its data.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " and " + c.other);
        UnitModel model;
        BlockRecord &block = model.AddBlock("a");
        int held = 0;
        int other = 0;
        int result = -1;
        model.Call([&] { result = AddDataReference(&block, "t", c.stored, &held); });
        ASSERT_EQ(result, 2);
        CallReport report = model.Call([&] { result = AddDataReference(&block, "t", c.other, &other); });
        EXPECT_EQ(result, c.sameButCase ? 0 : 2);
        EXPECT_EQ(report.error.has_value(), c.sameButCase);
        void *found = &found;
        model.Call([&] { found = FindDataReference(&block, "t", c.other); });
        EXPECT_EQ(found, c.sameButCase ? nullptr : &other);
        // Removal by the other name takes the stored entry only when they
        // differ by letter case alone; otherwise it takes the other's own.
        model.Call([&] { result = RemoveDataReference(&block, "t", c.other); });
        EXPECT_EQ(result, 1);
        model.Call([&] { found = FindDataReference(&block, "t", c.stored); });
        EXPECT_EQ(found, c.sameButCase ? nullptr : &held);
        // In the clash cases nothing is left to remove by now; in the others this takes the last
        // entry. Either way the model ends without a registry.
        model.Call([&] { RemoveDataReference(&block, "t", c.stored); });
    }
}

TEST_F(RegistryTest, RemovalMatchesTheNameWithoutRegardToCase) {
    Add(a, "data_ref", "foo", &x);
    Add(a, "vardec", "foo", &y);
    Add(a, "data_ref", "bar", &z);
    CallReport report;
    // The name is matched in any letter case, but the type must match exactly. "FOO" takes
    // data_ref:foo and leaves vardec:foo alone, while "Data_ref" further down finds nothing.
    EXPECT_EQ(Remove(b, "data_ref", "FOO", &report), 1);
    EXPECT_EQ(report.printed, "");
    EXPECT_FALSE(report.error);
    EXPECT_EQ(Remove(b, "data_ref", "foo"), 0);
    EXPECT_EQ(Remove(b, "Data_ref", "bar"), 0);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"data_ref:bar", "vardec:foo"}));

    // Three adds and one removal: Count 2, Deleting 1, newest first.
    EXPECT_EQ(Dump(), LiveDump(Root(), 2, 1, {{"data_ref", "bar", &z}, {"vardec", "foo", &y}}));
}

TEST_F(RegistryTest, RemovingTheLastEntryReleasesTheRootAndTheNextAddMakesAFreshOne) {
    Add(a, "vardec", "one", &x);
    Add(a, "vardec", "two", &y);
    EXPECT_EQ(Remove(a, "vardec", "one"), 1);
    // Both pointers are saved while the blocks are still live. After the next removal they may
    // only be used as addresses to ask the host about, not followed.
    DataReferenceRoot *old = Root();
    DataReference *last = old->head;
    EXPECT_EQ(old->Deleting, 1);
    EXPECT_EQ(Remove(a, "vardec", "two"), 1);
    EXPECT_EQ(model.root().userData, nullptr);
    EXPECT_FALSE(kestovar::platform::IsLiveBlock(old));
    EXPECT_FALSE(kestovar::platform::IsLiveBlock(last));
    EXPECT_EQ(Dump(), kDumpStart + "No DataReferenceRoot exists\n" + kDumpEnd);

    EXPECT_EQ(Add(b, "vardec", "two", &z), 2);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->MagicNumber, 0x1234BEEFu);
    // The count of removals starts again at 0 with the new root; the old root had reached 1 before
    // it was released.
    EXPECT_EQ(Root()->Deleting, 0);
    EXPECT_EQ(Root()->Count, 1u);
}

TEST_F(RegistryTest, AnAbsentRegistryIsEmptyAndQuiet) {
    ExpectNoRegistrySilently();
    // Looking up, removing and asking for the first entry do not create a root; in these tests
    // only an add does.
    EXPECT_EQ(model.root().userData, nullptr);
}

std::string TooLongMessage(const std::string &what, const std::string &text, int maximum) {
    return "\nReference " + what + " is too long: " + text + "\nThe maximum length is " + std::to_string(maximum) +
           " characters";
}

TEST_F(RegistryTest, KeysTheTextAreasCannotHoldAreRefusedWithAMessageAndNothingIsStored) {
    // These are the longest type and name that an add accepts. The cases go one and two characters
    // beyond each limit, then exactly to it.
    const std::string type15(15, 't'), name319(319, 'n');
    struct Case {
        const char *what;
        std::string type;
        std::string name;
        int result;
        std::optional<std::string> error;
    } cases[] = {
        {"type of 16 characters", type15 + "t", "x", 0, TooLongMessage("kind", type15 + "t", 15)},
        {"type of 17 characters", type15 + "tt", "x", 0, TooLongMessage("kind", type15 + "tt", 15)},
        {"name of 320 characters", "vardec", name319 + "n", 0, TooLongMessage("name", name319 + "n", 319)},
        {"name of 321 characters", "vardec", name319 + "nn", 0, TooLongMessage("name", name319 + "nn", 319)},
        {"both too long: the kind is named", type15 + "t", name319 + "n", 0, TooLongMessage("kind", type15 + "t", 15)},
        {"type of 15 characters", type15, "x", 2, std::nullopt},
        {"name of 319 characters", "vardec", name319, 2, std::nullopt},
    };
    // All cases share one model, and a refused key must leave it without a root. That is why each
    // accepted case removes its own entry at the end: as the only entry, it takes the root with
    // it.
    for (const Case &c : cases) {
        CallReport report;
        EXPECT_EQ(Add(a, c.type.c_str(), c.name.c_str(), &x, &report), c.result) << c.what;
        EXPECT_EQ(report.printed, "") << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(model.root().userData, nullptr) << c.what << ": no root is made for a refused key";
        } else {
            EXPECT_EQ(Find(b, c.type.c_str(), c.name.c_str()), &x) << c.what;
            EXPECT_EQ(Remove(b, c.type.c_str(), c.name.c_str()), 1) << c.what;
        }
    }
}

TEST_F(RegistryTest, ANullTypeOrNameMatchesNothing) {
    // A real entry is present, so each null is met with something to compare against. Every
    // operation gets the null once as type and once as name; the answer is that of an ordinary
    // miss, without an error.
    Add(a, "vardec", "x", &x);
    CallReport add, find, remove;
    EXPECT_EQ(Add(a, nullptr, "y", &y, &add), 0);
    EXPECT_EQ(Find(a, "vardec", nullptr, &find), nullptr);
    EXPECT_EQ(Remove(a, nullptr, "x", &remove), 0);
    for (const CallReport *report : {&add, &find, &remove}) {
        EXPECT_EQ(report->printed, "");
        EXPECT_FALSE(report->error);
    }
    EXPECT_EQ(Add(a, "vardec", nullptr, &y), 0);
    EXPECT_EQ(Find(a, nullptr, "x"), nullptr);
    EXPECT_EQ(Remove(a, "vardec", nullptr), 0);
    EXPECT_EQ(Keys(), std::vector<std::string>{"vardec:x"});
}

TEST_F(RegistryTest, ClaimingRecordsTheHolderOrReportsIt) {
    int result = -1;
    CallReport report = model.Call([&] { result = ClaimDataReference(&a, "target_def", "target", "Only one target."); });
    // A claim answers 0 when the name was free and 1 when somebody already holds it. The claiming
    // block itself is stored as the entry's data, which is how a later claim can name the holder's
    // path.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(Find(b, "target_def", "target"), &a);

    // A second claim by the holder is turned down like anybody else's, so claiming twice is not
    // harmless. Without a message the answer is still 1, but no error is set, and the caller has
    // to report it.
    struct Case {
        const char *what;
        BlockRecord *claimer;
        const char *message;
        std::optional<std::string> error;
    } cases[] = {
        {"other block, message", &b, "Only one target.", "\nOnly one target.\nAnother block was found at: \"model/a\""},
        {"other block, no message", &b, nullptr, std::nullopt},
        {"holder itself", &a, "Again.", "\nAgain.\nAnother block was found at: \"model/a\""},
    };
    for (const Case &c : cases) {
        report = model.Call([&] { result = ClaimDataReference(c.claimer, "target_def", "target", c.message); });
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        EXPECT_EQ(report.printed, "") << c.what;
    }
    EXPECT_EQ(Keys(), std::vector<std::string>{"target_def:target"});

    // A refused add still gives 0, and leaves its own report.
    report = model.Call([&] { result = ClaimDataReference(&b, "target_def", "TARGET", "Only one target."); });
    // The answer 0 alone does not prove that the block now holds the name: b gets it here without
    // an entry of its own. Only the error tells the two outcomes apart.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(report.error, ClashMessage("TARGET", "target"));
}

TEST_F(RegistryTest, FormattedMessagesAreCutToTheArea) {
    // The entry is made by a plain add with block a as its data, because a claim takes the
    // holder's path from there.
    Add(a, "fault_def", "f", &a);
    // This is the report without its message, 39 characters long. Subtracting it gives the message
    // length for a wanted total: for 2048 characters, 2009 times 'm'.
    const std::string frame = "\n\nAnother block was found at: \"model/a\"";
    for (std::size_t length : {2046u, 2047u, 2048u, 2049u, 5000u}) {
        const std::string message(length - frame.size(), 'm');
        const std::string full = "\n" + message + "\nAnother block was found at: \"model/a\"";
        ASSERT_EQ(full.size(), length);
        CallReport report = model.Call([&] { ClaimDataReference(&b, "fault_def", "f", message.c_str()); });
        ASSERT_TRUE(report.error);
        // At most 2047 characters are kept, with the last byte left for the terminating zero.
        // Totals of 2046 and 2047 come through whole, while 2048 loses just its closing quote.
        EXPECT_EQ(*report.error, full.substr(0, 2047)) << "message of " << length << " characters";
    }
}

// The long-name message is cut to its area like every other: one short of
// the area, as long, and one longer; a claim leaves it as its add's report.
TEST_F(RegistryTest, LongNameMessageIsCutToTheArea) {
    // The length of the message around an empty name. A name of total minus frame characters then
    // makes the full message exactly total characters long.
    const std::size_t frame = TooLongMessage("name", "", 319).size();
    const std::size_t area = kErrorMessageSize;
    for (std::size_t total : {area - 1, area, area + 1}) {
        const std::string name(total - frame, 'n');
        const std::string full = TooLongMessage("name", name, 319);
        int result = -1;
        CallReport report = model.Call([&] { result = ClaimDataReference(&a, "vardec", name.c_str(), "Held."); });
        EXPECT_EQ(result, 0);
        // A total of area - 1 is kept whole, area loses one character and area + 1 loses two.
        // Since the add was refused, the "Held." text of the claim must not appear.
        EXPECT_EQ(report.error, full.substr(0, area - 1)) << "message of " << total << " characters";
    }
    EXPECT_EQ(model.root().userData, nullptr);
}

// The removal of a found record: the entry goes only when its name is exactly
// the one given and it holds that record.
TEST_F(RegistryTest, RemovingAnEntryByItsRecordNeedsTheExactNameAndTheRecord) {
    // The left column lists what remains, newest first. Unlike RemoveDataReference, this removal
    // treats a name in another case as a plain miss, and data that differs from the stored pointer
    // also keeps the entry.
    struct Case {
        const char *what;
        const char *type;
        const char *name;
        const void *data;
        int result;
        std::vector<std::string> left;
    } cases[] = {
        {"exact name and record", "fault_def", "speed", &x, 1, {"fault_def:torque", "vardec:speed"}},
        {"name of another letter case", "fault_def", "SPEED", &x, 0,
         {"fault_def:torque", "vardec:speed", "fault_def:speed"}},
        {"another record", "fault_def", "speed", &y, 0, {"fault_def:torque", "vardec:speed", "fault_def:speed"}},
        {"another kind", "fault_action", "speed", &x, 0, {"fault_def:torque", "vardec:speed", "fault_def:speed"}},
        {"absent name", "fault_def", "rpm", &x, 0, {"fault_def:torque", "vardec:speed", "fault_def:speed"}},
    };
    for (const Case &c : cases) {
        UnitModel fresh;
        BlockRecord &block = fresh.AddBlock("a");
        fresh.Call([&] {
            // Both entries named "speed" hold the same record, so name and data together do not
            // settle which one goes; the type has to decide.
            AddDataReference(&block, "fault_def", "speed", &x);
            AddDataReference(&block, "vardec", "speed", &x);
            AddDataReference(&block, "fault_def", "torque", &z);
        });
        int result = -1;
        const CallReport report =
            fresh.Call([&] { result = RemoveDataReferenceEntry(&block, c.type, c.name, c.data); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_FALSE(report.error) << c.what;
        EXPECT_EQ(report.printed, "") << c.what;
        std::vector<std::string> left;
        fresh.Call([&] {
            for (const DataReference *entry = FirstDataReference(&block); entry != nullptr; entry = entry->next)
                left.push_back(std::string(entry->Type) + ":" + entry->Name);
        });
        EXPECT_EQ(left, c.left) << c.what;
        const auto *root = static_cast<const DataReferenceRoot *>(fresh.root().userData);
        // Each model sees just one removal, so Deleting must equal its answer: 1 if the entry
        // went, 0 if not.
        EXPECT_EQ(root->Deleting, c.result) << c.what;
    }
    // The last entry takes the root with it; no registry, nothing removed.
    Add(a, "vardec", "only", &x);
    int result = -1;
    model.Call([&] { result = RemoveDataReferenceEntry(&a, "vardec", "only", &x); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(model.root().userData, nullptr);
    model.Call([&] { result = RemoveDataReferenceEntry(&a, "vardec", "only", &x); });
    EXPECT_EQ(result, 0);
}

TEST(ErrorMessageBuffer, EachCallTakesAFreshBlockReleasedWithTheCall) {
    UnitModel model;
    char *first = nullptr;
    char *second = nullptr;
    model.Call([&] {
        first = AllocErrorMessage();
        second = AllocErrorMessage();
        EXPECT_NE(first, second);
        for (char *text : {first, second}) {
            // The text starts kErrorMessageOffset bytes into its block. The host knows a block by
            // its start, so the offset has to be taken off before asking about it.
            char *block = text - kErrorMessageOffset;
            EXPECT_TRUE(kestovar::platform::IsLiveBlock(block));
            EXPECT_FALSE(kestovar::platform::IsPersistentBlock(block));
            EXPECT_EQ(text[0], '\0');
        }
    });
    // By now both blocks are gone, so the pointers serve only as addresses. A message that must
    // outlive the call would need memory of its own.
    EXPECT_FALSE(kestovar::platform::IsLiveBlock(first - kErrorMessageOffset));
    EXPECT_FALSE(kestovar::platform::IsLiveBlock(second - kErrorMessageOffset));
}

TEST(ErrorMessageBuffer, WithoutMemoryAWholeAreaIsStillHandedOut) {
    UnitModel model;
    model.Call([&] {
        FailAllocation(1, FailureMode::kOnce);
        char *text = AllocErrorMessage();
        ASSERT_NE(text, nullptr);
        // Shows that the armed failure was really met, so the text came from the path without
        // fresh memory and not from an ordinary allocation.
        EXPECT_TRUE(kestovar::platform::AllocationFailureMet());
        // The whole area is writable (the address sanitizer checks the bounds).
        const std::string full(kErrorMessageSize - 1, 'w');
        // The text is one character short of the area, and the copy includes its terminating zero,
        // so every byte of the area is written, the last one too.
        std::memcpy(text, full.c_str(), kErrorMessageSize);
        EXPECT_EQ(std::string(text), full);
    });
    kestovar::platform::ClearAllocationFailure();
}

// Allocation failures: the root and the entry of an add, each met once, and
// in the mode in which the runtime ends the call instead.
TEST_F(RegistryTest, AnAddWithoutMemoryChangesNothingButTheDocumentedEmptyRoot) {
    // On a model without a registry: allocation 1 is the root, 2 the entry.
    CallReport report;
    FailAllocation(1, FailureMode::kOnce);
    EXPECT_EQ(Add(a, "vardec", "x", &x, &report), 0);
    EXPECT_EQ(report.printed, "Failed to create root reference\n");
    EXPECT_FALSE(report.error);
    EXPECT_EQ(model.root().userData, nullptr);

    // The root is allocated and succeeds, then the entry fails. The root stays behind with Count
    // 0, and the dump printed after the message shows it without rows.
    FailAllocation(2, FailureMode::kOnce);
    EXPECT_EQ(Add(a, "vardec", "x", &x, &report), 0);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(report.printed, kNoEntryMemory + LiveDump(Root(), 0, 0, {}));
    EXPECT_EQ(Root()->Count, 0u);
    EXPECT_EQ(Root()->head, nullptr);

    // The empty root finds nothing to remove, and serves the next add.
    DataReferenceRoot *root = Root();
    EXPECT_EQ(Remove(b, "vardec", "x", &report), 0);
    EXPECT_EQ(report.printed, "");
    // A removal that finds nothing leaves even an empty root in place. The root is released when a
    // removal takes its last entry, not whenever Count is 0.
    EXPECT_EQ(Root(), root);
    EXPECT_EQ(Add(a, "vardec", "x", &x), 2);
    EXPECT_EQ(Root(), root);

    // With a live registry the first allocation is the entry.
    FailAllocation(1, FailureMode::kOnce);
    EXPECT_EQ(Add(b, "vardec", "y", &y, &report), 0);
    EXPECT_EQ(report.printed, kNoEntryMemory + LiveDump(root, 1, 0, {{"vardec", "x", &x}}));
    EXPECT_EQ(Keys(), std::vector<std::string>{"vardec:x"});
}

TEST_F(RegistryTest, AnAddEndedByTheRuntimeLeavesTheRegistryConsistent) {
    CallReport report;
    // In this mode the call stops inside the allocation, so Add's result is not assigned; the
    // report's ended field is checked instead.
    FailAllocation(1, FailureMode::kEndCall);
    Add(a, "vardec", "x", &x, &report);
    EXPECT_TRUE(report.ended);
    EXPECT_EQ(model.root().userData, nullptr);

    FailAllocation(2, FailureMode::kEndCall);
    Add(a, "vardec", "x", &x, &report);
    EXPECT_TRUE(report.ended);
    // The root must be complete before the entry is allocated, since the call can end right there.
    // Without its magic number the next add would refuse it, and without persistence the host
    // would release it while userData still pointed to it.
    ASSERT_NE(Root(), nullptr);
    EXPECT_TRUE(kestovar::platform::IsPersistentBlock(Root()));
    EXPECT_EQ(Root()->MagicNumber, 0x1234BEEFu);
    EXPECT_EQ(Root()->Count, 0u);
    EXPECT_EQ(Root()->head, nullptr);
    EXPECT_EQ(Add(a, "vardec", "x", &x), 2);
}

// A registry damaged by someone else: the operations print, dump and refuse.
TEST_F(RegistryTest, ARootWithoutTheMagicNumberIsNeverUsed) {
    // The first word stands where the magic number is looked for; the other seven are zero.
    uint32_t foreign[8] = {0xDEADBEEFu};
    model.root().userData = foreign;

    CallReport report;
    // Only an add and the dump say what is wrong. The add prints both numbers without 0x, the dump
    // with it, and neither touches the foreign memory or replaces the pointer.
    EXPECT_EQ(Add(a, "vardec", "x", &x, &report), 0);
    EXPECT_EQ(report.printed,
              "Model root UserData field points to something that doesn't have the correct magic number\n"
              "UserData address: (" +
                  Hex(foreign) + ")  Found MagicNumber: (deadbeef)  Correct MagicNumber: (1234beef)\n");
    EXPECT_FALSE(report.error);
    EXPECT_EQ(model.root().userData, static_cast<void *>(foreign));

    ExpectNoRegistrySilently();

    EXPECT_EQ(Dump(), kDumpStart + "Magic Number is incorrect.  Found: 0xdeadbeef   Expected: 0x1234beef\n" + kDumpEnd);
    EXPECT_EQ(foreign[0], 0xDEADBEEFu);
    // The array belongs to this test body while the model lives on in the fixture, so the pointer
    // is taken out before the array goes.
    model.root().userData = nullptr;
}

TEST_F(RegistryTest, AListLongerThanItsCountIsReportedAsCorrupted) {
    // Three linked entries under a root that counts two, built by hand.
    DataReference entries[3] = {};
    // The links run newest, middle, hidden, then null. With Count 2, "hidden" is linked but lies
    // beyond what the root admits to.
    const char *names[3] = {"newest", "middle", "hidden"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(entries[i].Type, "vardec");
        std::strcpy(entries[i].Name, names[i]);
        // Each entry points to itself as its data, so the expected dump and lookups can tell the
        // entries apart by address.
        entries[i].Data = &entries[i];
        entries[i].next = i < 2 ? &entries[i + 1] : nullptr;
    }
    DataReferenceRoot root = {};
    root.MagicNumber = kRegistryMagicNumber;
    root.head = &entries[0];
    root.Count = 2;
    model.root().userData = &root;
    const std::string dump =
        LiveDump(&root, 2, 0, {{"vardec", "newest", &entries[0]}, {"vardec", "middle", &entries[1]}});
    EXPECT_EQ(Dump(), dump);

    CallReport report;
    // The walk covers two entries and finds that the list still goes on, which counts as
    // corruption. The third entry is not returned although its name matches. The dump stops at
    // Count too, so it has two rows.
    EXPECT_EQ(Find(a, "vardec", "hidden", &report), nullptr);
    EXPECT_EQ(report.printed, kCorrupted + dump);
    EXPECT_FALSE(report.error);
    // A new name matches neither counted entry, so the add also runs past Count and refuses,
    // instead of putting an entry in front of a damaged list.
    EXPECT_EQ(Add(a, "vardec", "fresh", &x, &report), 0);
    EXPECT_EQ(report.printed, kCorrupted + dump);
    EXPECT_EQ(Remove(a, "vardec", "HIDDEN", &report), 0);
    EXPECT_EQ(report.printed, kCorrupted + dump);
    // The removal of a found entry answers 0 too, and removes nothing.
    int removed = -1;
    report = model.Call([&] { removed = RemoveDataReferenceEntry(&a, "vardec", "hidden", &entries[2]); });
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(report.printed, kCorrupted + dump);
    EXPECT_FALSE(report.error);

    // Entries within Count are still found, quietly.
    EXPECT_EQ(Find(a, "vardec", "middle", &report), &entries[1]);
    EXPECT_EQ(report.printed, "");

    // None of the refused operations may have changed a link or a counter, so the list is checked
    // field by field.
    EXPECT_EQ(root.head, &entries[0]);
    EXPECT_EQ(root.Count, 2u);
    EXPECT_EQ(root.Deleting, 0);
    EXPECT_EQ(entries[1].next, &entries[2]);
    // Root and entries are local to this test, and the model outlives them.
    model.root().userData = nullptr;
}

}  // namespace

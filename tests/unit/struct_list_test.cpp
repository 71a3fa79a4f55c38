// The structure instance list: creation, appending at each level, the
// storage-class warning, existing instances, cut names, registration and
// allocation failures, search, the print format, and the release of the whole
// list with its instances' data references.
#include "support/struct_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/registry.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::test::CallReport;
using kestovar::test::UnitModel;
namespace platform = kestovar::platform;

// Two tests look for this text in what an add prints when the list cannot be registered: one
// accepts it anywhere in the print, the other only at its very start.
const char kDumpStart[] = "===> Start Debugging DataReferences\n";

// Each test gets its own model with one block, "structs". The helpers reach the library through
// model_.Call, one call per helper use, so whatever a test reads back has had to outlast the call
// that made it.
class StructListTest : public ::testing::Test {
protected:
    // The pointer is looked up in the registry each time and not kept, so a test sees null as soon
    // as the entry is gone, after a release for instance. The pair "structs" and "structList" is
    // the list's key.
    StructList *List() {
        StructList *list = nullptr;
        model_.Call([&] { list = static_cast<StructList *>(FindDataReference(&block_, "structs", "structList")); });
        return list;
    }

    // The reference is made without a value. A failure is recorded with EXPECT_NE, because the
    // ASSERT macros return without a value and cannot be used in a function that returns one;
    // callers may then receive null.
    DataRefRecord *NewDataRef(const char *name, int32_t storageClass) {
        DataRefRecord *data = nullptr;
        const CallReport report = model_.Call([&] { data = CreateDataRef(&block_, name, nullptr, storageClass, 0, 0); });
        EXPECT_NE(data, nullptr) << report.error.value_or("");
        return data;
    }

    // The outcome is not checked here, so tests of refused adds can use it too. A report that is
    // passed in is overwritten whole, which lets one variable serve several adds in a row without
    // an earlier warning showing through.
    StructInstance *Add(const char *declaration, const char *container, const char *instance, DataRefRecord *data,
                        CallReport *report = nullptr) {
        StructInstance *added = nullptr;
        const CallReport r =
            model_.Call([&] { added = AddStructInstance(&block_, declaration, container, instance, data); });
        if (report != nullptr) *report = r;
        return added;
    }

    // The list as "declaration[container(instance index, ...) ...] ...", after
    // checking every level's links, counts and persistence.
    std::string Describe() {
        const StructList *list = List();
        if (list == nullptr) return "<none>";
        EXPECT_TRUE(platform::IsPersistentBlock(list));
        std::string text;
        const StructDeclaration *previousDeclaration = nullptr;
        // At each of the three levels a trailing pointer follows the walk. It checks every prev
        // link on the way, and after the loop it is the element that the owner's last pointer must
        // name.
        for (const StructDeclaration *d = list->first; d != nullptr; d = d->next) {
            EXPECT_EQ(d->prev, previousDeclaration) << d->name;
            EXPECT_EQ(d->isFirst, previousDeclaration == nullptr ? 1 : 0) << d->name;
            EXPECT_TRUE(platform::IsPersistentBlock(d));
            // An empty text is enough to recognise the first declaration, since each one adds at
            // least its brackets, even when its name is empty.
            text += std::string(text.empty() ? "" : " ") + d->name + "[";
            const StructContainer *previousContainer = nullptr;
            for (const StructContainer *k = d->first; k != nullptr; k = k->next) {
                EXPECT_EQ(k->prev, previousContainer) << k->name;
                EXPECT_TRUE(platform::IsPersistentBlock(k));
                text += std::string(previousContainer == nullptr ? "" : " ") + k->name + "(";
                const StructInstance *previousInstance = nullptr;
                int count = 0;
                for (const StructInstance *i = k->first; i != nullptr; i = i->next) {
                    EXPECT_EQ(i->prev, previousInstance) << i->name;
                    // The index is eight bits wide while the running count is not, so the count is
                    // cut the same way before comparing: the instance after 256 others is expected
                    // to have index 0.
                    EXPECT_EQ(i->index, static_cast<uint8_t>(count)) << i->name;
                    EXPECT_EQ(i->spare, 0u);
                    // This reads the data reference through the instance. Describe may therefore
                    // be called only while the data references of all listed instances are alive,
                    // and not after one was deleted on its own.
                    EXPECT_EQ(i->data->storageClass, k->storageClass) << i->name;
                    EXPECT_TRUE(platform::IsPersistentBlock(i));
                    text += std::string(previousInstance == nullptr ? "" : " ") + i->name;
                    previousInstance = i;
                    ++count;
                }
                // For a container without instances the trailing pointer is still null here, so
                // last would have to be null as well.
                EXPECT_EQ(k->last, previousInstance) << k->name;
                EXPECT_EQ(k->count, static_cast<uint8_t>(count)) << k->name;
                text += ")";
                previousContainer = k;
            }
            EXPECT_EQ(d->last, previousContainer) << d->name;
            text += "]";
            previousDeclaration = d;
        }
        // With no declarations this requires last to be null, and the next check requires the flag
        // to be 0; a list that is registered but not yet filled must pass both.
        EXPECT_EQ(list->last, previousDeclaration);
        EXPECT_EQ(list->hasDeclarations, list->first != nullptr ? 1 : 0);
        return text;
    }

    // The order of these two members matters: members are initialised in the order of their
    // declaration, and the block is obtained from the model, so the model has to come first.
    UnitModel model_;
    BlockRecord &block_ = model_.AddBlock("structs");
};

// This test reads the fields one by one instead of relying on Describe, which confirms the links
// but not that the records found are the very ones the add returned and was given.
TEST_F(StructListTest, FirstAddRegistersTheListWithOneOfEachLevel) {
    DataRefRecord *x = NewDataRef("x", kStorageNonVolatile);
    CallReport report;
    StructInstance *instance = Add("Decl", "Cont", "x", x, &report);
    // The pointer checks that come before a dereference are ASSERTs, so a missing record ends the
    // test there instead of crashing the whole run.
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.printed, "");

    const StructList *list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->hasDeclarations, 1);
    const StructDeclaration *declaration = list->first;
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(list->last, declaration);
    EXPECT_EQ(declaration->isFirst, 1);
    EXPECT_STREQ(declaration->name, "Decl");
    EXPECT_EQ(declaration->prev, nullptr);
    EXPECT_EQ(declaration->next, nullptr);
    const StructContainer *container = declaration->first;
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(declaration->last, container);
    EXPECT_STREQ(container->name, "Cont");
    EXPECT_EQ(container->count, 1);
    EXPECT_EQ(container->storageClass, kStorageNonVolatile);
    EXPECT_EQ(container->prev, nullptr);
    EXPECT_EQ(container->next, nullptr);
    // With a single instance, both ends of the container's chain are the record the add returned,
    // and both of its own links are null.
    EXPECT_EQ(container->first, instance);
    EXPECT_EQ(container->last, instance);
    EXPECT_STREQ(instance->name, "x");
    EXPECT_EQ(instance->index, 0);
    EXPECT_EQ(instance->spare, 0u);
    EXPECT_EQ(instance->data, x);
    EXPECT_EQ(instance->prev, nullptr);
    EXPECT_EQ(instance->next, nullptr);
    EXPECT_EQ(Describe(), "Decl[Cont(x)]");
}

TEST_F(StructListTest, AppendsAtEachLevelInOrderOfCreation) {
    // The rows build on each other: each one adds to the list left by the rows before it, so they
    // cannot be reordered. The fifth goes back to A's container K after B was made, and a4 must
    // still land behind a2. The sixth shows that names are compared by case, since "a" starts a
    // third declaration. In the last, instance B1 stands beside b1, and its data reference is
    // called "other" because "B1" would differ from "b1" only by case.
    const struct {
        const char *declaration, *container, *instance;
        const char *dataName;  // the registry refuses data references differing only by case
        const char *list;      // the whole list afterwards
    } steps[] = {
        {"A", "K", "a1", "a1", "A[K(a1)]"},
        {"A", "K", "a2", "a2", "A[K(a1 a2)]"},
        {"A", "L", "a3", "a3", "A[K(a1 a2) L(a3)]"},
        {"B", "K", "b1", "b1", "A[K(a1 a2) L(a3)] B[K(b1)]"},
        {"A", "K", "a4", "a4", "A[K(a1 a2 a4) L(a3)] B[K(b1)]"},
        {"a", "k", "a5", "a5", "A[K(a1 a2 a4) L(a3)] B[K(b1)] a[k(a5)]"},
        {"B", "k", "b2", "b2", "A[K(a1 a2 a4) L(a3)] B[K(b1) k(b2)] a[k(a5)]"},
        {"B", "K", "B1", "other", "A[K(a1 a2 a4) L(a3)] B[K(b1 B1) k(b2)] a[k(a5)]"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.instance);
        DataRefRecord *data = NewDataRef(step.dataName, kStorageVolatile);
        ASSERT_NE(data, nullptr);
        CallReport report;
        StructInstance *instance = Add(step.declaration, step.container, step.instance, data, &report);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->data, data);
        // A null next link shows that the new instance went to the tail of its container, also
        // when the container already held others.
        EXPECT_EQ(instance->next, nullptr);
        EXPECT_EQ(report.printed, "");
        EXPECT_FALSE(report.error);
        EXPECT_EQ(Describe(), step.list);
    }
}

// The container takes its storage class from its first instance, and later ones are brought into
// line with it. In the expected warning, 2 is the class the second reference came with and 3 the
// one the container already has.
TEST_F(StructListTest, NewInstanceTakesItsContainersStorageClassWithAWarning) {
    DataRefRecord *first = NewDataRef("first", kStorageNonVolatile);
    DataRefRecord *second = NewDataRef("second", kStorageVolatile);
    DataRefRecord *third = NewDataRef("third", kStorageNonVolatile);
    DataRefRecord *elsewhere = NewDataRef("elsewhere", kStorageConstant);
    Add("D", "K", "first", first);

    CallReport report;
    // The mismatch is a warning and not a refusal: the instance is added, no error is set, and the
    // data reference itself is changed, so its class reads as that of the first instance
    // afterwards.
    ASSERT_NE(Add("D", "K", "second", second, &report), nullptr);
    EXPECT_EQ(report.printed,
              "WARNING : Storage Type (2) does not match other instances of the same structure (3).  Data Store will "
              "be set to 3\n");
    EXPECT_FALSE(report.error);
    EXPECT_EQ(second->storageClass, kStorageNonVolatile);

    // The third reference already has the container's class, so nothing is printed. The report is
    // replaced by this add, so the warning above cannot be mistaken for its output.
    ASSERT_NE(Add("D", "K", "third", third, &report), nullptr);
    EXPECT_EQ(report.printed, "");
    // A new container takes the storage class of its first instance.
    ASSERT_NE(Add("D", "L", "elsewhere", elsewhere, &report), nullptr);
    EXPECT_EQ(report.printed, "");
    EXPECT_EQ(elsewhere->storageClass, kStorageConstant);
    // L is the last container of the only declaration. It takes its own class although K, beside
    // it, has another: agreement is required within a container, not across a declaration.
    EXPECT_EQ(List()->first->last->storageClass, kStorageConstant);
    EXPECT_EQ(Describe(), "D[K(first second third) L(elsewhere)]");
}

// The second add gives the same three names but a reference of another storage class. The names
// alone decide that the instance exists: the new reference is neither stored nor changed, and the
// mismatch brings no warning.
TEST_F(StructListTest, ExistingInstanceIsReturnedUnchanged) {
    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    DataRefRecord *other = NewDataRef("other", kStorageConstant);
    StructInstance *instance = Add("D", "K", "x", x);
    ASSERT_NE(instance, nullptr);

    CallReport report;
    EXPECT_EQ(Add("D", "K", "x", other, &report), instance);
    EXPECT_EQ(report.printed, "");
    EXPECT_FALSE(report.error);
    EXPECT_EQ(instance->data, x);
    EXPECT_EQ(other->storageClass, kStorageConstant);
    EXPECT_EQ(Describe(), "D[K(x)]");
}

// Count and index are eight bits wide and wrap without an error, so neither tells how long a chain
// is or identifies an instance in a large container. The next and prev links stay right, which
// Describe confirms for all 258 instances.
TEST_F(StructListTest, CountAndIndexWrapPast255) {
    std::string expected = "D[K(";
    for (int n = 0; n < 258; ++n) {
        const std::string name = "v" + std::to_string(n);
        ASSERT_NE(Add("D", "K", name.c_str(), NewDataRef(name.c_str(), kStorageVolatile)), nullptr) << name;
        expected += (n == 0 ? "" : " ") + name;
    }
    const StructContainer *container = List()->first->first;
    EXPECT_EQ(container->count, 2);  // 258 modulo 256
    // Instance number n, counted from 0, gets index n modulo 256. The last three are v257, v256
    // and v255, with the indexes 1, 0 and 255.
    EXPECT_EQ(container->last->index, 1);
    EXPECT_EQ(container->last->prev->index, 0);
    EXPECT_EQ(container->last->prev->prev->index, 255);
    EXPECT_EQ(Describe(), expected + ")]");
}

// This gives the message whole, whatever its length; a test whose name is very long must cut it
// itself. With an empty name it gives just the fixed text, whose size the next test but one needs.
std::string TooLong(const std::string &name) {
    return "\nStructure instance name is too long: " + name + "\nThe maximum length is 79 characters";
}

// An instance name is the name of its data reference: one of 80 characters or
// more is refused with a message naming it, and nothing is added, not even
// the list. Declaration and container names are stored cut to 79 characters.
TEST_F(StructListTest, InstanceNamesOf80CharactersOrMoreAreRefused) {
    // This is the longest instance name that is accepted: 79 characters and the ending NUL fill
    // the field.
    const std::string prefix(79, 'p');
    // The rows with a list in place guard against comparing too early. If an 80-character name
    // were first cut to 79 and then looked up, it would match the instance already there, and the
    // add would return that one instead of refusing.
    const struct {
        const char *what;
        bool listFirst;  // a list with the instance named by the first 79 characters stands
        std::size_t length;
    } cases[] = {
        {"79 characters, no list", false, 79},
        {"80 characters, no list", false, 80},
        {"81 characters, no list", false, 81},
        {"80 characters sharing their first 79 with an instance of the container", true, 80},
        {"81 characters sharing their first 79 with an instance of the container", true, 81},
    };
    // A model of its own for each case keeps the list of one accepted name from standing in the
    // next case, where the absence of a list is checked.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UnitModel model;
        BlockRecord &block = model.AddBlock("b");
        DataRefRecord *data = nullptr;
        StructInstance *first = nullptr;
        model.Call([&] {
            data = CreateDataRef(&block, "x", nullptr, kStorageVolatile, 0, 0);
            if (c.listFirst) first = AddStructInstance(&block, "D", "K", prefix.c_str(), data);
        });
        // The blocks are counted after the set-up, so the comparison further down covers only what
        // the add under test takes and gives back.
        const std::size_t live = platform::LiveBlockCount();
        // A length of 79 adds nothing to the prefix; 80 and 81 add one and two letters. The
        // refused names thus agree with the accepted one in all the characters that could be
        // stored.
        const std::string name = prefix + std::string(c.length - prefix.size(), 'z');
        StructInstance *added = nullptr;
        const CallReport report = model.Call([&] { added = AddStructInstance(&block, "D", "K", name.c_str(), data); });
        StructList *list = nullptr;
        model.Call([&] { list = static_cast<StructList *>(FindDataReference(&block, "structs", "structList")); });
        EXPECT_EQ(report.printed, "");
        if (c.length < kStructNameSize) {
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(std::string(added->name), name);
            EXPECT_FALSE(report.error);
            // An accepted name ends its case here, since everything below describes a refusal.
            continue;
        }
        EXPECT_EQ(added, nullptr);
        EXPECT_EQ(report.error, TooLong(name));
        // An unchanged count shows that no record of the refused add is kept, neither an instance
        // nor a list made for it.
        EXPECT_EQ(platform::LiveBlockCount(), live);
        if (c.listFirst) {
            ASSERT_NE(list, nullptr);
            // The list that stood before is untouched: the earlier instance is still both ends of
            // its container, and the count was not raised.
            EXPECT_EQ(list->first->first->first, first);
            EXPECT_EQ(list->first->first->last, first);
            EXPECT_EQ(list->first->first->count, 1);
        } else {
            EXPECT_EQ(list, nullptr);
        }
    }
}

// The message is cut to its area: names that make it one short of the area,
// as long as the area, and one longer.
TEST_F(StructListTest, LongNameMessageIsCutToItsArea) {
    // This is the length of the message without the name. Taking it from a wanted total gives the
    // length of the name that makes the message exactly that long.
    const std::size_t frame = TooLong("").size();
    const std::size_t area = kErrorMessageSize;
    for (std::size_t total : {area - 1, area, area + 1}) {
        SCOPED_TRACE(total);
        const std::string name(total - frame, 'n');
        CallReport report;
        EXPECT_EQ(Add("D", "K", name.c_str(), NewDataRef("x", kStorageVolatile), &report), nullptr);
        // The area has to hold the ending NUL too, so at most one character less than its size
        // remains. A message one short of the area comes whole, one as long as the area loses its
        // last character, and one longer loses two.
        EXPECT_EQ(report.error, TooLong(name).substr(0, kErrorMessageSize - 1));
        // The reference "x" is removed so that the next turn can create it anew under the same
        // name.
        model_.Call([&] { DeleteDataRef(&block_, "x"); });
    }
}

// Unlike instance names, the names of declarations and containers are not refused when they are
// too long. Two different long names can therefore mean the same element, and this test fixes that
// behaviour.
TEST_F(StructListTest, DeclarationAndContainerNamesAreStoredCutTo79CharactersAndComparedSo) {
    const std::string name79(79, 'n');
    // The two long names part only at their 80th character, X against Y, which is the first one
    // that is not stored.
    const std::string name80 = std::string(79, 'm') + "X";
    const std::string name85 = std::string(79, 'm') + "YYYYY";
    DataRefRecord *data = NewDataRef("x", kStorageVolatile);
    StructInstance *whole = Add(name79.c_str(), name79.c_str(), name79.c_str(), data);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole->name), name79);

    // The same data reference goes into a second instance under another name. The list allows
    // this: an instance's name and the record it holds are separate here.
    StructInstance *cut = Add(name80.c_str(), name80.c_str(), "i", data);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::string(List()->last->name), std::string(79, 'm'));
    // The NUL sits in the last place of the field, so a cut name still ends inside it and can be
    // read as an ordinary string.
    EXPECT_EQ(List()->last->name[79], '\0');
    EXPECT_EQ(std::string(List()->last->first->name), std::string(79, 'm'));
    // Names that agree in their first 79 characters name the same elements.
    EXPECT_EQ(Add(name85.c_str(), name85.c_str(), "i", data), cut);
    EXPECT_EQ(Describe(), name79 + "[" + name79 + "(" + name79 + ")] " + std::string(79, 'm') + "[" +
                              std::string(79, 'm') + "(i)]");

    // The rest of a short name's field is NUL.
    StructInstance *shortName = Add("D", "K", "abc", data);
    // The check starts at 3, just behind "abc", and runs to the end of the field, so it covers the
    // ending NUL and all the bytes after it.
    for (std::size_t i = 3; i < kStructNameSize; ++i) EXPECT_EQ(shortName->name[i], '\0') << i;
}

TEST_F(StructListTest, RegistryRefusingTheListReportsAndCreatesNothing) {
    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    // A user data whose first word is not the registry's magic number: adds are refused.
    uint32_t foreign[4] = {0xDEADBEEF, 0, 0, 0};
    // The true registry pointer is set aside and put back right after the add. The lookups below
    // need it, and the array that replaces it lives only as long as this test.
    void *registry = model_.root().userData;
    model_.root().userData = foreign;
    CallReport report;
    EXPECT_EQ(Add("D", "K", "x", x, &report), nullptr);
    model_.root().userData = registry;
    // The error is optional; with this fallback, a missing one shows up as a readable mismatch.
    EXPECT_EQ(report.error.value_or("<none>"), "Failed to create global struct instance");
    EXPECT_NE(report.printed.find(kDumpStart), std::string::npos) << report.printed;
    // By now the real registry is back in place, so this shows that the refused list was not
    // entered there. The foreign data would have told nothing about it.
    EXPECT_EQ(List(), nullptr);
    EXPECT_EQ(Describe(), "<none>");
}

TEST_F(StructListTest, ExistingEntryWithoutListReportsThenTheListIsUsed) {
    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    // The entry is made under the list's own key but with a null value, so the add finds no list
    // to use and, when it registers a new one, meets an entry that is already there.
    model_.Call([&] { ASSERT_EQ(AddDataReference(&block_, "structs", "structList", nullptr), 2); });
    CallReport report;
    EXPECT_EQ(Add("D", "K", "x", x, &report), nullptr);
    EXPECT_EQ(report.error.value_or("<none>"), "Found an existing reference while creating struct instance reference.");
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // print begins with the dump's first line.
    EXPECT_EQ(report.printed.rfind(kDumpStart, 0), 0u) << report.printed;
    // The entry now holds an empty list, which the next add fills.
    EXPECT_EQ(Describe(), "");
    // The very same add that failed above now succeeds, because the failed one left a usable list
    // behind in the entry.
    ASSERT_NE(Add("D", "K", "x", x, &report), nullptr);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(Describe(), "D[K(x)]");
}

// What an add took before it failed is released at once, not left to the end
// of the call: the call's record shows nothing of the library's left to it
// but message buffers, and nothing of the list stays.
TEST(StructListRefused, ReleasesWhatItTookAtOnce) {
    struct Case {
        const char *what;
        bool listFirst;            // a list stands before the add
        const char *strayListKey;  // a "structs" entry of this name that the registry's case rule refuses the list for
        // The numbers follow the order in which an add takes its records: the instance first, then
        // the container, the declaration, and the list if there is none yet. So 2 hits the
        // container, 3 the declaration and 4 the list. A change to that order, or one more
        // allocation in between, means adjusting these numbers.
        std::uint64_t failing;     // the allocation made to fail, 0 for none
    } cases[] = {
        {"a list the registry refuses", false, "StructList", 0},
        {"an instance whose container cannot be had", true, nullptr, 2},
        {"an instance whose declaration cannot be had", true, nullptr, 3},
        {"the records of an add whose list cannot be had", false, nullptr, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UnitModel model;
        BlockRecord &block = model.AddBlock("b");
        DataRefRecord *data = nullptr;
        model.Call([&] { data = CreateDataRef(&block, "x", nullptr, kStorageVolatile, 0, 0); });
        ASSERT_NE(data, nullptr);
        int held = 0;
        // The entry "StructList" differs from the list's key only by case, which the registry does
        // not accept for a second entry. Its value does not matter here, so the address of a local
        // variable serves.
        if (c.strayListKey != nullptr) model.Call([&] { AddDataReference(&block, "structs", c.strayListKey, &held); });
        // This list is made with other declaration and container names than the add under test
        // uses, so that add needs a new record at each level below the list.
        if (c.listFirst) model.Call([&] { ASSERT_NE(AddStructInstance(&block, "A", "K", "x", data), nullptr); });
        const std::size_t live = platform::LiveBlockCount();
        StructInstance *added = nullptr;
        const CallReport report = model.Call([&] {
            // The failure is armed inside the call, directly before the add, so the counting
            // starts with the add's own first allocation and the set-up does not shift it.
            if (c.failing != 0) platform::FailAllocation(c.failing, platform::FailureMode::kOnce);
            added = AddStructInstance(&block, "D", "L", "x", data);
        });
        // Where a failure was planned, it must really have happened; otherwise the null below
        // would have some other cause, and the case would test nothing of what its text says.
        EXPECT_EQ(c.failing == 0 || platform::AllocationFailureMet(), true);
        platform::ClearAllocationFailure();
        EXPECT_EQ(added, nullptr);
        // This looks at what the call itself still holds, while the count below looks at all live
        // blocks. The first would notice records that are left for the end of the call to clear
        // away, which the second cannot see.
        EXPECT_TRUE(report.LeftOnlyMessageBuffers())
            << report.leftToTheCall.blocks << " blocks, " << report.leftToTheCall.bytes << " bytes left to the call";
        EXPECT_EQ(platform::LiveBlockCount(), live);
    }
}

// Each record of the list takes the bytes of its own type: one record each.
TEST_F(StructListTest, EachRecordTakesItsOwnBytes) {
    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    StructInstance *instance = Add("D", "K", "x", x);
    ASSERT_NE(instance, nullptr);
    const StructList *list = List();
    ASSERT_NE(list, nullptr);
    // The exact size of each block is compared, so a record that was given the size of a larger
    // type, or room for several, fails here even though the list would work.
    EXPECT_EQ(platform::LiveBlockBytes(list), sizeof(StructList));
    EXPECT_EQ(platform::LiveBlockBytes(list->first), sizeof(StructDeclaration));
    EXPECT_EQ(platform::LiveBlockBytes(list->first->first), sizeof(StructContainer));
    EXPECT_EQ(platform::LiveBlockBytes(instance), sizeof(StructInstance));
}

TEST_F(StructListTest, SearchFindsDeclarationsByExactName) {
    CallReport report;
    // The variable starts with an address that is not null and is never followed, so the null
    // found after the call must come from the search.
    StructDeclaration *found = reinterpret_cast<StructDeclaration *>(1);
    report = model_.Call([&] { found = FindStructDeclaration(&block_, "D"); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(report.printed, "");  // no list: nothing printed

    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    Add("D", "K", "x", x);
    // One data reference serves both declarations, since a search looks only at the declarations'
    // names.
    Add("E", "K", "x", x);
    const struct {
        const char *name;
        bool found;
        const char *printed;
    } cases[] = {
        {"D", true, "--Search SUCCESSFUL! D D\n\n"},
        {"E", true, "--Search SUCCESSFUL! E E\n\n"},
        {"d", false, "--Search Unsuccessful\n\n"},
        {"F", false, "--Search Unsuccessful\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        report = model_.Call([&] { found = FindStructDeclaration(&block_, c.name); });
        EXPECT_EQ(report.printed, c.printed);
        if (c.found) {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->name, c.name);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    // A null name is searched as the empty name, and printed as one.
    report = model_.Call([&] { found = FindStructDeclaration(&block_, nullptr); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(report.printed, "--Search Unsuccessful\n\n");
    // An empty string is a valid declaration name. Once such a declaration exists, the null name,
    // searched as the empty one, finds it.
    Add("", "K", "x", x);
    report = model_.Call([&] { found = FindStructDeclaration(&block_, nullptr); });
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "");
    // Both names print as nothing, which leaves the two spaces that stand before each of them.
    EXPECT_EQ(report.printed, "--Search SUCCESSFUL!  \n\n");
}

// A searched name longer than a declaration keeps finds the declaration its
// first 79 characters name. The report shows the name as stored first, then
// the name as searched, whole.
TEST_F(StructListTest, ASearchReportsTheStoredNameBeforeTheSearchedOne) {
    const std::string stored(79, 'D');
    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    // The name is 84 characters long when it is added, and its first 79 are stored.
    Add((stored + "added").c_str(), "K", "x", x);
    const struct {
        const char *what;
        std::string searched;
    } cases[] = {
        {"79 characters", stored},
        {"the name it was added with", stored + "added"},
        {"another name sharing its first 79 characters", stored + "searched, longer than the other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StructDeclaration *found = nullptr;
        const CallReport report = model_.Call([&] { found = FindStructDeclaration(&block_, c.searched.c_str()); });
        ASSERT_NE(found, nullptr);
        // All three searches must lead to the one declaration there is, whatever follows the 79th
        // character of the searched name.
        EXPECT_EQ(found, List()->first);
        EXPECT_EQ(report.printed, "--Search SUCCESSFUL! " + stored + " " + c.searched + "\n\n");
    }
}

// Upper-case hexadecimal of a pointer, by another route than the library's.
std::string Hex(const void *pointer) {
    std::ostringstream out;
    // The prefix is written out by hand because the stream's own would become "0X" with upper-case
    // digits and would be left out for zero, whereas the expected print has "0x0" for null. The
    // pointer is turned into a number since the stream format of a pointer differs between
    // libraries.
    out << "0x" << std::hex << std::uppercase << reinterpret_cast<std::uintptr_t>(pointer);
    return out.str();
}

TEST_F(StructListTest, PrintsEveryLevelWithFullWidthUpperCaseAddresses) {
    const std::string first = "\n***************Printing Structure List*****************\n";
    const std::string last = "\n***************Finished Printing of Structure List***************\n\n";
    // Without a list the opening and closing lines still appear, with nothing between them.
    CallReport report = model_.Call([&] { PrintStructList(&block_); });
    EXPECT_EQ(report.printed, first + last);

    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    DataRefRecord *y = NewDataRef("y", kStorageVolatile);
    DataRefRecord *z = NewDataRef("z", kStorageVolatile);
    // The resulting list is D[K(x y)] E[L(z)]. It gives declarations and instances with a
    // neighbour on either side, while both containers stand alone and print null links.
    StructInstance *ix = Add("D", "K", "x", x);
    StructInstance *iy = Add("D", "K", "y", y);
    StructInstance *iz = Add("E", "L", "z", z);
    const StructList *list = List();
    const StructDeclaration *d = list->first;
    const StructDeclaration *e = list->last;
    const StructContainer *k = d->first;
    const StructContainer *l = e->first;

    // The expected text goes down before it goes on: a declaration, its container, that
    // container's instances in order, and only then the next declaration.
    std::string expected = first;
    expected += "**Declaration Addr: " + Hex(d) + "\n**Declaration Name: D\n**Declaration First: " + Hex(k) +
                "\n**Declaration Last : " + Hex(k) + "\n**Declaration Next : " + Hex(e) +
                "\n**Declaration Prev : 0x0\n";
    expected += "****Container Addr: " + Hex(k) + "\n****Container Name: K\n****Container First: " + Hex(ix) +
                "\n****Container Last : " + Hex(iy) + "\n****Container Next : 0x0\n****Container Prev : 0x0\n";
    expected += "******Instance Addr : " + Hex(ix) + "\n******Instance Name : x\n******Instance Next : " + Hex(iy) +
                "\n******Instance Prev : 0x0\n******Instance Data : " + Hex(x) + "\n";
    expected += "******Instance Addr : " + Hex(iy) + "\n******Instance Name : y\n******Instance Next : 0x0\n" +
                "******Instance Prev : " + Hex(ix) + "\n******Instance Data : " + Hex(y) + "\n";
    expected += "**Declaration Addr: " + Hex(e) + "\n**Declaration Name: E\n**Declaration First: " + Hex(l) +
                "\n**Declaration Last : " + Hex(l) + "\n**Declaration Next : 0x0\n**Declaration Prev : " + Hex(d) +
                "\n";
    expected += "****Container Addr: " + Hex(l) + "\n****Container Name: L\n****Container First: " + Hex(iz) +
                "\n****Container Last : " + Hex(iz) + "\n****Container Next : 0x0\n****Container Prev : 0x0\n";
    expected += "******Instance Addr : " + Hex(iz) + "\n******Instance Name : z\n******Instance Next : 0x0\n" +
                "******Instance Prev : 0x0\n******Instance Data : " + Hex(z) + "\n";
    expected += last;
    report = model_.Call([&] { PrintStructList(&block_); });
    EXPECT_EQ(report.printed, expected);
    // Heap addresses on this machine need more than 32 bits: the print is not cut to them.
    if (reinterpret_cast<std::uintptr_t>(ix) > 0xFFFFFFFFu) {
        // Eight digits with the prefix make ten characters, so an address above 32 bits needs at
        // least eleven. Together with the equality above, this shows that the upper digits are in
        // the print as well.
        EXPECT_GT(Hex(ix).size(), 10u);
    }
}

// A declaration named with more than 79 characters prints its name cut to
// them, and its other fields after it in their order.
TEST_F(StructListTest, PrintsALongDeclarationNameCutAndTheFieldsInOrder) {
    DataRefRecord *x = NewDataRef("x", kStorageVolatile);
    // Of these 100 characters the print shows 79. Every field after the name must still appear,
    // each with its own value, which a name running past its field would disturb.
    const std::string longName(100, 'D');
    StructInstance *ix = Add(longName.c_str(), "K", "x", x);
    ASSERT_NE(ix, nullptr);
    const StructDeclaration *d = List()->first;
    const StructContainer *k = d->first;
    const std::string expected =
        "\n***************Printing Structure List*****************\n"
        "**Declaration Addr: " + Hex(d) + "\n**Declaration Name: " + std::string(79, 'D') +
        "\n**Declaration First: " + Hex(k) + "\n**Declaration Last : " + Hex(k) +
        "\n**Declaration Next : 0x0\n**Declaration Prev : 0x0\n"
        "****Container Addr: " + Hex(k) + "\n****Container Name: K\n****Container First: " + Hex(ix) +
        "\n****Container Last : " + Hex(ix) + "\n****Container Next : 0x0\n****Container Prev : 0x0\n"
        "******Instance Addr : " + Hex(ix) + "\n******Instance Name : x\n******Instance Next : 0x0\n"
        "******Instance Prev : 0x0\n******Instance Data : " + Hex(x) + "\n"
        "\n***************Finished Printing of Structure List***************\n\n";
    EXPECT_EQ(model_.Call([&] { PrintStructList(&block_); }).printed, expected);
}

TEST_F(StructListTest, FreeReleasesEveryInstanceDataReferenceAndTheEntry) {
    CallReport report = model_.Call([&] { FreeStructList(&block_); });
    EXPECT_EQ(report.printed, "");  // no list: nothing happens
    EXPECT_FALSE(report.error);

    // Both counts are taken while no data reference exists yet, so they can be reached again only
    // if the registry itself has gone too.
    const std::size_t blocksBefore = platform::LiveBlockCount();
    const std::size_t arraysBefore = platform::LiveArrayCount();
    // The data references are made through this second block, while the list is built and released
    // through the first. The entries are thus shared across the model, and the release has to find
    // them from either block.
    BlockRecord &other = model_.AddBlock("other");
    DataRefRecord *kept = nullptr;
    model_.Call([&] { kept = CreateDataRef(&other, "kept", nullptr, kStorageConstant, 0, 0); });
    ASSERT_NE(kept, nullptr);

    // The addresses are kept to ask about them after the release, when the records may no longer
    // be read. They are only compared and printed, never followed.
    std::vector<const void *> records;
    const char *const names[] = {"x", "y", "z", "w"};
    for (std::size_t n = 0; n < 4; ++n) {
        DataRefRecord *data = nullptr;
        // Each data reference holds a value, which is released with it.
        model_.Call([&] { data = CreateDataRef(&other, names[n], mxCreateDoubleScalar(1.0), kStorageVolatile, 0, 0); });
        ASSERT_NE(data, nullptr);
        // For n from 0 to 3 this builds D[K(x y) L(z)] E[L(w)], so the release has to go on to a
        // next element at each of the three levels.
        StructInstance *instance = Add(n < 3 ? "D" : "E", n < 2 ? "K" : "L", names[n], data);
        ASSERT_NE(instance, nullptr);
        records.push_back(instance);
        records.push_back(data);
    }
    const StructList *list = List();
    // With the eight instances and data references gathered above, these six make 14 records: the
    // list, two declarations and three containers.
    records.push_back(list);
    records.push_back(list->first);
    records.push_back(list->last);
    records.push_back(list->first->first);
    records.push_back(list->first->last);
    records.push_back(list->last->first);
    // An instance whose data reference is already gone is released all the same.
    model_.Call([&] { ASSERT_EQ(DeleteDataRef(&block_, "y"), 1); });

    report = model_.Call([&] { FreeStructList(&block_); });
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.printed, "");
    for (const void *record : records) EXPECT_FALSE(platform::IsLiveBlock(record)) << record;
    EXPECT_TRUE(platform::IsLiveBlock(kept));
    // Whatever is still in the registry must be the kept reference: neither the list's own entry
    // nor any reference of its instances may be left.
    for (DataReference *entry = FirstDataReference(&block_); entry != nullptr; entry = entry->next) {
        EXPECT_STREQ(entry->Type, "data_ref");
        EXPECT_STREQ(entry->Name, "kept");
    }
    model_.Call([&] { EXPECT_EQ(FindDataReference(&block_, "data_ref", "x"), nullptr); });

    // Only the kept data reference (and the registry holding it) is left.
    model_.Call([&] { ASSERT_EQ(DeleteDataRef(&block_, "kept"), 1); });
    EXPECT_EQ(model_.root().userData, nullptr);
    EXPECT_EQ(platform::LiveBlockCount(), blocksBefore);
    // The four scalars held by the references are arrays and are counted apart from the blocks;
    // they must have gone along with their references.
    EXPECT_EQ(platform::LiveArrayCount(), arraysBefore);

    // The next add starts a new list.
    DataRefRecord *fresh = NewDataRef("fresh", kStorageConstant);
    ASSERT_NE(Add("New", "K", "fresh", fresh), nullptr);
    EXPECT_EQ(Describe(), "New[K(fresh)]");
}

// The allocator may give a released data reference's address to the next
// one, and the instance then holds the address of a data reference it does
// not name. The tests point the instance at that record themselves, since
// the allocator promises no reuse.
TEST_F(StructListTest, FreeLeavesADataReferenceThatReusedAReleasedOnesAddress) {
    const std::string name79(79, 'n');
    // The names are chosen around the full field. In the fifth row the newcomer has 80 characters
    // and begins with the instance's 79: a comparison that stopped after 79 would take the two for
    // the same name and release a reference that belongs to nobody in the list.
    const struct {
        const char *what;
        std::string instanceName;
        std::string newcomerName;
    } cases[] = {
        {"short name", "x", "y"},
        {"short name, the newcomer named like the instance", "x", "x"},
        {"name of 79 characters", name79, "y"},
        {"name of 79 characters, the newcomer sharing 78 of them", name79, std::string(78, 'n') + "y"},
        {"name of 79 characters, the newcomer beginning with all of them", name79, name79 + "y"},
        {"name of 79 characters, the newcomer named like the instance", name79, name79},
    };
    // All cases share the fixture's model, so each must end with its references and its list gone.
    // The newcomer goes either with the list or by the deletion at the end of the turn.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DataRefRecord *released = NewDataRef(c.instanceName.c_str(), kStorageConstant);
        StructInstance *instance = Add("D", "K", c.instanceName.c_str(), released);
        ASSERT_NE(instance, nullptr);
        // This leaves the instance with a stale address, as happens when a reference is deleted
        // while the list still names it.
        model_.Call([&] { ASSERT_EQ(DeleteDataRef(&block_, c.instanceName.c_str()), 1); });
        DataRefRecord *newcomer = NewDataRef(c.newcomerName.c_str(), kStorageConstant);
        instance->data = newcomer;
        // A newcomer that bears the instance's own name is the data reference
        // the instance names, and goes with the list.
        const bool named = c.newcomerName == c.instanceName;

        const CallReport report = model_.Call([&] { FreeStructList(&block_); });
        EXPECT_FALSE(report.error);
        EXPECT_EQ(List(), nullptr);
        // The record's life and the registry's entry are checked separately: a newcomer that was
        // spared must still be alive and still be found under its name at the same address.
        EXPECT_EQ(platform::IsLiveBlock(newcomer), !named);
        model_.Call([&] {
            EXPECT_EQ(FindDataReference(&block_, "data_ref", c.newcomerName.c_str()), named ? nullptr : newcomer);
            if (!named) {
                EXPECT_EQ(DeleteDataRef(&block_, c.newcomerName.c_str()), 1);
            }
        });
    }
}

// The release goes by the instance's name alone, whatever record the instance
// holds and whatever other names begin with it; an instance that could not
// be stored whole was never added and releases nothing.
TEST_F(StructListTest, FreeReleasesByTheInstanceNameAlone) {
    const std::string p78(78, 'p');
    const std::string p79(79, 'p');
    // In the third row the instance is called p78 + "a" but holds the record of "other". The
    // release must remove the reference p78 + "a" and leave "other" alone, although only the
    // latter is pointed to. In the first two rows nothing bears the instance's name, so nothing
    // goes, even though the held record's name begins with it.
    const struct {
        const char *what;
        std::vector<std::string> dataRefs;  // made first, in this order
        std::string instanceName;
        std::string heldRecord;  // the data reference whose record the instance holds
        std::vector<std::string> released;
    } cases[] = {
        {"instance of 78 characters holding the record of its name and a letter", {p78 + "Z"}, p78, p78 + "Z", {}},
        {"instance of 79 characters holding the record of its name and a letter", {p79 + "Z"}, p79, p79 + "Z", {}},
        {"instance of 79 characters holding another's record, its namesake present",
         {p78 + "a", "other"}, p78 + "a", "other", {p78 + "a"}},
        {"instance of 79 characters holding another's record that begins with its name",
         {p79, p79 + "x"}, p79, p79 + "x", {p79}},
        {"instance name of 80 characters: refused, nothing of it released",
         {p79 + "a", p79 + "ab"}, p79 + "ab", p79 + "ab", {}},
    };
    // A separate model for each case means that the registry holds only the references this row
    // lists, besides the list itself.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UnitModel model;
        BlockRecord &block = model.AddBlock("b");
        model.Call([&] {
            for (const std::string &name : c.dataRefs) CreateDataRef(&block, name.c_str(), nullptr, kStorageConstant, 0, 0);
            DataRefRecord *held = static_cast<DataRefRecord *>(FindDataReference(&block, "data_ref", c.heldRecord.c_str()));
            // An ASSERT inside a lambda leaves only the lambda. The failure is recorded, but the
            // test goes on with the statements after the call.
            ASSERT_NE(held, nullptr);
            AddStructInstance(&block, "D", "K", c.instanceName.c_str(), held);
        });
        model.Call([&] { FreeStructList(&block); });
        model.Call([&] {
            for (const std::string &name : c.dataRefs) {
                // Each name is looked up before it is deleted in the same turn, so the answer
                // reflects the release of the list alone.
                const bool released = std::find(c.released.begin(), c.released.end(), name) != c.released.end();
                EXPECT_EQ(FindDataReference(&block, "data_ref", name.c_str()) == nullptr, released) << name;
                // The deletion is tried for released names as well, and its result is not checked.
                // Its purpose is to empty the registry, so that the check after the loop can show
                // that the list's entry is gone too.
                DeleteDataRef(&block, name.c_str());
            }
        });
        EXPECT_EQ(model.root().userData, nullptr);
    }
}

// Every allocation of an add fails in turn, once or ending the call: the add
// gives null and the list stays as it was, or whole; nothing leaks.
TEST_F(StructListTest, AllocationFailureLeavesTheListConsistent) {
    const struct {
        const char *name;
        bool existingList;
        platform::FailureMode mode;
    } scenarios[] = {
        {"first add, failing once", false, platform::FailureMode::kOnce},
        {"first add, ending the call", false, platform::FailureMode::kEndCall},
        {"new declaration, failing once", true, platform::FailureMode::kOnce},
        {"new declaration, ending the call", true, platform::FailureMode::kEndCall},
    };
    for (const auto &s : scenarios) {
        // The loop has no end of its own. The number of the failing allocation rises until an add
        // makes fewer allocations than that, so every one of them is covered without their count
        // being written down here.
        for (std::uint64_t k = 1;; ++k) {
            SCOPED_TRACE(std::string(s.name) + ", allocation " + std::to_string(k));
            UnitModel model;
            BlockRecord &block = model.AddBlock("b");
            // This is taken before the data reference exists, because the release at the end of
            // the turn is expected to remove that as well.
            const std::size_t blocksBefore = platform::LiveBlockCount();
            DataRefRecord *data = nullptr;
            model.Call([&] { data = CreateDataRef(&block, "x", nullptr, kStorageVolatile, 0, 0); });
            ASSERT_NE(data, nullptr);
            if (s.existingList) {
                model.Call([&] { ASSERT_NE(AddStructInstance(&block, "A", "K", "x", data), nullptr); });
            }
            const std::string before = s.existingList ? "A[K(x)]" : "";

            StructInstance *added = nullptr;
            const CallReport report = model.Call([&] {
                // Arming comes right before the add, inside the call, so allocation 1 is the first
                // one the add makes.
                platform::FailAllocation(k, s.mode);
                added = AddStructInstance(&block, "D", "K", "x", data);
            });
            const bool met = platform::AllocationFailureMet();
            // Clearing is needed before the lookups and the second add below, so that nothing
            // armed for this attempt can reach them.
            platform::ClearAllocationFailure();
            // Without the registry involved, a record the add cannot have
            // is reported nowhere.
            if (met && s.existingList && s.mode == platform::FailureMode::kOnce) {
                EXPECT_EQ(report.printed, "");
                EXPECT_FALSE(report.error);
            }

            StructList *list = nullptr;
            model.Call([&] { list = static_cast<StructList *>(FindDataReference(&block, "structs", "structList")); });
            // The list pointer is captured by reference, so the same lambda describes the newly
            // looked-up list after the second add. Unlike the fixture's Describe it gives an empty
            // text both without a list and for an empty one, so either passes as the state before
            // a first add.
            auto describe = [&] {
                std::string text;
                for (const StructDeclaration *d = list != nullptr ? list->first : nullptr; d; d = d->next) {
                    text += std::string(text.empty() ? "" : " ") + d->name + "[";
                    for (const StructContainer *c = d->first; c; c = c->next) {
                        text += std::string(c == d->first ? "" : " ") + c->name + "(";
                        for (const StructInstance *i = c->first; i; i = i->next) {
                            text += std::string(i == c->first ? "" : " ") + i->name;
                        }
                        text += ")";
                    }
                    text += "]";
                }
                return text;
            };
            const std::string after = s.existingList ? "A[K(x)] D[K(x)]" : "D[K(x)]";
            if (!met) {
                ASSERT_NE(added, nullptr);
                EXPECT_EQ(describe(), after);
            } else {
                // If the failure ends the call, the assignment in the lambda is never reached, and
                // this is the null the variable started with; otherwise it is the add's own
                // answer.
                EXPECT_EQ(added, nullptr);
                EXPECT_EQ(describe(), before);
                if (s.mode == platform::FailureMode::kEndCall) {
                    EXPECT_TRUE(report.ended);
                }
                // A later add succeeds and the list is whole.
                model.Call([&] { ASSERT_NE(AddStructInstance(&block, "D", "K", "x", data), nullptr); });
                model.Call([&] { list = static_cast<StructList *>(FindDataReference(&block, "structs", "structList")); });
                EXPECT_EQ(describe(), after);
            }
            // Nobody deletes "x" separately: it goes with the list because an instance bears its
            // name. With a list in place beforehand, both A and D have an instance of that name,
            // so the second one finds its reference already released.
            model.Call([&] { FreeStructList(&block); });
            EXPECT_EQ(model.root().userData, nullptr);
            EXPECT_EQ(platform::LiveBlockCount(), blocksBefore);
            // The planned failure was not met, so the add succeeded with fewer than k allocations
            // and the scenario is finished.
            if (!met) break;
            // This keeps the loop from running for ever if a failure is reported in every round;
            // an add has to come through before the twentieth.
            ASSERT_LT(k, 20u) << "the add never succeeded";
        }
    }
}

}  // namespace

// Data references and the classifiers, each operation run as its own host call.
#include "support/data_ref.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/registry.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::platform::FailAllocation;
using kestovar::platform::FailureMode;
using kestovar::platform::IsLiveArray;
using kestovar::platform::IsLiveBlock;
using kestovar::test::CallReport;
using kestovar::test::DamagedRegistry;
using kestovar::test::UnitModel;

// Builds the complete text expected from a failed lookup, so that tests compare the whole error
// and not a part of it. NotFound("Gain") starts with a newline, quotes 'Gain' in single quotes and
// ends without a newline.
std::string NotFound(const std::string &name) { return "\nCannot find data definition by name: '" + name + "'"; }

// Each helper runs one operation as its own model.Call, so temporary memory of that call is gone
// before a test looks at the result. Blocks a and b belong to the same model, which is why a
// record created through one is expected to be found, changed and deleted through the other.
class DataRefTest : public ::testing::Test {
protected:
    // A failing ASSERT leaves a test before its own ClearAllocationFailure is reached. Clearing
    // here as well keeps an armed failure from reaching the next test in the process.
    void TearDown() override { kestovar::platform::ClearAllocationFailure(); }

    // Creates `name` with, when `values` is not empty, a 1-by-n double array
    // made inside the call, as a block's dialog value would be.
    DataRefRecord *Create(BlockRecord &block, const char *name, int32_t storageClass,
                          const std::vector<double> &values = {}, CallReport *report = nullptr) {
        // Stays null when the call ends before the assignment, so the pointer alone does not tell
        // an ended call from a refused creation; the report does.
        DataRefRecord *record = nullptr;
        CallReport r = model.Call([&] {
            mxArray *array = nullptr;
            // With an empty list the array stays null and CreateDataRef gets no value, which is
            // how the tests make a reference whose value is expected to be null.
            if (!values.empty()) {
                array = mxCreateDoubleMatrix(1, values.size(), mxREAL);
                for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(array)[i] = values[i];
            }
            // The two auxiliary numbers differ in size and sign, so the creation test notices if
            // they are swapped or lose their sign.
            record = CreateDataRef(&block, name, array, storageClass, 11, -12);
            // The caller's array changes afterwards; the data reference keeps its own copy.
            if (array != nullptr) mxGetPr(array)[0] = -1.0;
        });
        if (report != nullptr) *report = r;
        return record;
    }
    // The block may be another one than the creator. Null is the answer both for an unknown name
    // and for a malformed one; a test that needs the difference reads the error in the report.
    DataRefRecord *Get(BlockRecord &block, const char *name, CallReport *report = nullptr) {
        DataRefRecord *record = nullptr;
        CallReport r = model.Call([&] { record = GetDataRef(&block, name); });
        if (report != nullptr) *report = r;
        return record;
    }
    int Delete(BlockRecord &block, const char *name, CallReport *report = nullptr) {
        // The tests expect 0 for a refusal and 1 for a deletion, so -1 shows that the call ended
        // before DeleteDataRef returned.
        int result = -1;
        CallReport r = model.Call([&] { result = DeleteDataRef(&block, name); });
        if (report != nullptr) *report = r;
        return result;
    }
    // Copies the elements, so the result outlives the array. The array must be a non-null double
    // array. The shape is lost: a 1-by-2 and a 2-by-1 array with the same elements compare equal.
    static std::vector<double> Values(const mxArray *array) {
        const double *data = mxGetPr(array);
        return std::vector<double>(data, data + mxGetNumberOfElements(array));
    }

    // Members are initialised in the order they are declared, so the model has to stand before the
    // two references its AddBlock fills. The tests use a after b was added, so they rely on the
    // first reference staying valid.
    UnitModel model;
    BlockRecord &a = model.AddBlock("a");
    BlockRecord &b = model.AddBlock("b");
};

// The record is examined after its creating call is over. Create overwrites the first element of
// its own array with -1, so reading 1.0 here shows that the elements were copied and not just the
// pointer.
TEST_F(DataRefTest, CreationKeepsAPersistentCopyOfTheValue) {
    CallReport report;
    DataRefRecord *record = Create(a, "gain", kStorageVolatile, {1.0, 2.0, 3.0}, &report);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(report.error);
    EXPECT_TRUE(kestovar::platform::IsPersistentBlock(record));
    EXPECT_EQ(record->owner, &a);
    EXPECT_EQ(record->storageClass, kStorageVolatile);
    EXPECT_EQ(record->aux1, 11);
    EXPECT_EQ(record->aux2, -12);
    // The caller's array was changed and then released with its call.
    ASSERT_NE(record->value, nullptr);
    EXPECT_TRUE(IsLiveArray(record->value));
    EXPECT_EQ(Values(record->value), (std::vector<double>{1.0, 2.0, 3.0}));

    // The name was created through a and is looked up through b: names are shared by the whole
    // model, while owner still tells which block created the record.
    EXPECT_EQ(Get(b, "gain"), record);
    EXPECT_EQ(Create(b, "plain", kStorageConstant)->value, nullptr);
}

// Replaces the value three times: by a new array, by the held value itself and by null. The old
// copy must be dead each time, and the same record must come back, so a pointer to the record
// stays good across replacements.
TEST_F(DataRefTest, ReplacingTheValueDestroysTheOldCopy) {
    DataRefRecord *record = Create(a, "gain", kStorageConstant, {1.0});
    mxArray *old = record->value;

    DataRefRecord *result = nullptr;
    model.Call([&] {
        mxArray *array = mxCreateDoubleMatrix(2, 1, mxREAL);
        mxGetPr(array)[0] = 5.0;
        mxGetPr(array)[1] = 6.0;
        result = SetDataRefValue(&b, "gain", array);
        // The record has to hold its own copy already, because the caller destroys its array on
        // the next line; a kept pointer would then dangle.
        EXPECT_NE(record->value, array);
        mxDestroyArray(array);
    });
    EXPECT_EQ(result, record);
    EXPECT_FALSE(IsLiveArray(old));
    ASSERT_TRUE(IsLiveArray(record->value));
    EXPECT_EQ(Values(record->value), (std::vector<double>{5.0, 6.0}));

    // The held value itself may be passed back in.
    old = record->value;
    // Source and old value are the same array here, so the copy has to be made before the old
    // value is destroyed. In the other order the copy would read freed memory; 5 and 6 must come
    // through although the old pointer is dead.
    model.Call([&] { result = SetDataRefValue(&a, "gain", record->value); });
    EXPECT_EQ(result, record);
    EXPECT_FALSE(IsLiveArray(old));
    ASSERT_TRUE(IsLiveArray(record->value));
    EXPECT_EQ(Values(record->value), (std::vector<double>{5.0, 6.0}));

    old = record->value;
    // Null removes the value but not the reference: the name stays registered and the same record
    // is returned.
    model.Call([&] { result = SetDataRefValue(&a, "gain", nullptr); });
    EXPECT_EQ(result, record);
    EXPECT_EQ(record->value, nullptr);
    EXPECT_FALSE(IsLiveArray(old));
}

// An absent name, a malformed one and null share one message, with null shown as "(null)". For
// "9bad" there is no complaint about the identifier, unlike in creation and lookup.
TEST_F(DataRefTest, SettingTheValueOfAnUnknownNameFails) {
    // The cast gives the null entry the type of the two strings; with a bare nullptr the element
    // type of the list could not be deduced.
    for (const char *name : {"missing", "9bad", static_cast<const char *>(nullptr)}) {
        DataRefRecord *result = nullptr;
        CallReport report = model.Call([&] { result = SetDataRefValue(&a, name, nullptr); });
        const std::string shown = name != nullptr ? name : "(null)";
        EXPECT_EQ(result, nullptr) << shown;
        EXPECT_EQ(report.error,
                  "\nAttempt to add data to a data reference using name that does not exist: " + shown + "\n")
            << shown;
    }
}

// A bad storage class prints a line with the number and sets a shorter error; the other refusals
// print nothing and put their whole text in the error. The entry "taken" must be the only one
// before and after, still owned by a.
TEST_F(DataRefTest, CreationFailuresRegisterNothing) {
    Create(a, "taken", kStorageConstant);
    // A name of kRegistryNameSize characters leaves no room for a terminating zero in an array of
    // that size, so it is expected to be refused.
    const std::string name320(kRegistryNameSize, 'n');
    struct Case {
        const char *what;
        const char *name;
        int32_t storageClass;
        std::string printed;
        std::string error;
    } cases[] = {
        {"storage class 0", "x", 0, "\nBad storage class: 0\n", "Bad storage class"},
        {"storage class 4", "x", 4, "\nBad storage class: 4\n", "Bad storage class"},
        {"storage class -7", "x", -7, "\nBad storage class: -7\n", "Bad storage class"},
        {"malformed name", "x y", kStorageConstant, "",
         "\nName must be a valid C identifier: 'x y'\nIt must start with a letter or underscore, and can only "
         "contain letters, numbers, and underscores."},
        {"name in use", "taken", kStorageVolatile, "",
         "\nAttempt to create a data reference using an existing name: taken\nAnother block uses this name: "
         "\"model/a\"\nPlease ensure that all data reference definitions use unique names."},
        {"name in use in another case", "TAKEN", kStorageVolatile, "",
         "\nReference to names: 'TAKEN' and 'taken',\nwhich differ only by upper/lower case.\nNames must match "
         "exactly, or be totally unique."},
        {"name too long for the registry", name320.c_str(), kStorageConstant, "",
         "\nReference name is too long: " + name320 + "\nThe maximum length is 319 characters"},
    };
    // The counts are taken once, after "taken" exists. A record or value copy kept by one refusal
    // would therefore show in that case and in those after it.
    const std::size_t blocks = kestovar::platform::LiveBlockCount();
    const std::size_t arrays = kestovar::platform::LiveArrayCount();
    for (const Case &c : cases) {
        CallReport report;
        EXPECT_EQ(Create(b, c.name, c.storageClass, {1.0}, &report), nullptr) << c.what;
        EXPECT_EQ(report.printed, c.printed) << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        EXPECT_EQ(kestovar::platform::LiveBlockCount(), blocks) << c.what;
        EXPECT_EQ(kestovar::platform::LiveArrayCount(), arrays) << c.what;
    }
    EXPECT_EQ(static_cast<DataReferenceRoot *>(model.root().userData)->Count, 1u);
    EXPECT_EQ(Get(a, "taken")->owner, &a);
}

// A creation that the registry refuses gives its record and its copy of the
// value back at once, not at the end of the call: a block may try many names
// in one call. The caller's own array is destroyed by the caller, so the call
// is left with nothing but its message buffers.
TEST_F(DataRefTest, ARefusedRegistrationGivesTheValueCopyBackAtOnce) {
    Create(a, "taken", kStorageConstant);
    const std::string name320(kRegistryNameSize, 'n');
    struct Case {
        const char *what;
        const char *name;
    } cases[] = {
        {"name in use in another case", "TAKEN"},
        {"name too long for the registry", name320.c_str()},
    };
    for (const Case &c : cases) {
        // A non-null start value that is only compared. Finding null afterwards proves that
        // CreateDataRef returned it and that the call did not end before the assignment.
        DataRefRecord *record = reinterpret_cast<DataRefRecord *>(1);
        const CallReport report = model.Call([&] {
            mxArray *array = mxCreateDoubleMatrix(2, 2, mxREAL);
            record = CreateDataRef(&b, c.name, array, kStorageVolatile, 0, 0);
            mxDestroyArray(array);
        });
        EXPECT_EQ(record, nullptr) << c.what;
        EXPECT_TRUE(report.error) << c.what << ": the registry's message";
        EXPECT_EQ(report.leftToTheCall.arrays, 0u) << c.what << ": the copy of the value is left to the call";
        // These refusals set a message, whose buffers may be left to the call, so the check allows
        // for them. The damaged registry below sets no message and has to leave exactly nothing.
        EXPECT_TRUE(report.LeftOnlyMessageBuffers())
            << c.what << ": " << report.leftToTheCall.blocks << " blocks, " << report.leftToTheCall.bytes
            << " bytes left to the call";
    }

    // A damaged registry refuses the entry as well, with its dump and no message.
    UnitModel damagedModel;
    BlockRecord &block = damagedModel.AddBlock("a");
    DamagedRegistry damaged("data_ref");
    damagedModel.root().userData = &damaged.root;
    DataRefRecord *record = reinterpret_cast<DataRefRecord *>(1);
    const CallReport report = damagedModel.Call([&] {
        mxArray *array = mxCreateDoubleScalar(1.0);
        record = CreateDataRef(&block, "hidden", array, kStorageVolatile, 0, 0);
        mxDestroyArray(array);
    });
    // The root is borrowed from `damaged`, which is declared after the model and so destroyed
    // before it. Taking the root off here keeps the model from pointing at a dead object.
    damagedModel.root().userData = nullptr;
    EXPECT_EQ(record, nullptr);
    // Searches for the leading sentence alone, since a registry dump contains addresses that
    // change from run to run.
    EXPECT_NE(report.printed.find("DataReference list corrupted\n"), std::string::npos) << report.printed;
    EXPECT_TRUE(report.leftToTheCall.IsZero())
        << report.leftToTheCall.arrays << " arrays, " << report.leftToTheCall.blocks << " blocks left to the call";
}

// "Gain" clashes in case with the registered "gain" and "other" is absent, yet both give the plain
// message. A malformed name keeps the message about identifiers.
TEST_F(DataRefTest, LookupsReportWhatTheyCannotFind) {
    Create(a, "gain", kStorageConstant);
    struct Case {
        const char *name;
        std::string error;
    } cases[] = {
        {"Gain", NotFound("Gain")},  // replaces the case-clash message
        {"other", NotFound("other")},
        {"1gain",
         "\nName must be a valid C identifier: '1gain'\nIt must start with a letter or underscore, and can only "
         "contain letters, numbers, and underscores."},
    };
    for (const Case &c : cases) {
        CallReport report;
        EXPECT_EQ(Get(b, c.name, &report), nullptr) << c.name;
        EXPECT_EQ(report.error, c.error) << c.name;
    }
}

// Starts with the refusals, which must leave the record alive, then deletes through b what a
// created and follows the record, its value and its name.
TEST_F(DataRefTest, DeletionReleasesRecordValueAndEntry) {
    DataRefRecord *record = Create(a, "gain", kStorageConstant, {4.0});
    Create(a, "keep", kStorageConstant);
    mxArray *value = record->value;

    struct Case {
        const char *name;
        // No value means that no error was set, which is not the same as an empty text. Of these
        // refusals just the case clash explains itself; the others are told by the result 0 alone.
        std::optional<std::string> error;
    } refused[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"g-ain", std::nullopt},
        {"missing", std::nullopt},
        {"GAIN",
         "\nReference to names: 'GAIN' and 'gain',\nwhich differ only by upper/lower case.\nNames must match "
         "exactly, or be totally unique."},
    };
    for (const Case &c : refused) {
        CallReport report;
        EXPECT_EQ(Delete(b, c.name, &report), 0) << (c.name != nullptr ? c.name : "null");
        EXPECT_EQ(report.error, c.error) << (c.name != nullptr ? c.name : "null");
    }
    EXPECT_TRUE(IsLiveBlock(record));

    EXPECT_EQ(Delete(b, "gain"), 1);
    EXPECT_FALSE(IsLiveBlock(record));
    EXPECT_FALSE(IsLiveArray(value));
    CallReport report;
    EXPECT_EQ(Get(a, "gain", &report), nullptr);
    EXPECT_EQ(report.error, NotFound("gain"));
    // The name is free again, for another block and another storage class. "keep" is still
    // registered, so this creation goes into the existing registry.
    EXPECT_NE(Create(b, "gain", kStorageNonVolatile), nullptr);

    EXPECT_EQ(Delete(a, "gain"), 1);
    EXPECT_EQ(Delete(a, "keep"), 1);
    // The deletion of the last entry has to release the root too, so a model without data
    // references carries no userData.
    EXPECT_EQ(model.root().userData, nullptr);
}

// Gives lower-case hexadecimal digits without prefix or padding, the form the expected dump has in
// place of %root%. The text of "%p" differs between platforms. A 64-bit address needs at most 16
// digits, so 32 characters are enough.
std::string Hex(const void *pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

// On a model without a registry, CreateDataRef with a value allocates the
// record (1), the copy of the value (2), the root (3) and the entry (4).
TEST_F(DataRefTest, ACreationWithoutMemoryLeavesNothingBehind) {
    struct Case {
        const char *what;
        std::uint64_t k;
        std::string printed;  // "%root%" stands for the address of the root left behind
        // True when the root had been made before the failure: it stays with Count 0. In the other
        // cases userData must still be null.
        bool emptyRootLeft;
    } cases[] = {
        {"record", 1, "", false},
        {"value copy", 2, "", false},
        {"root", 3, "Failed to create root reference\n", false},
        {"entry", 4,
         "Failed to create new data reference\n===> Start Debugging DataReferences\n"
         "Root UserData: %root%    Count: 0      Deleting: 0\n<=== End Debugging DataReferences\n",
         true},
    };
    for (const Case &c : cases) {
        const std::size_t blocks = kestovar::platform::LiveBlockCount();
        const std::size_t arrays = kestovar::platform::LiveArrayCount();
        DataRefRecord *record = nullptr;
        CallReport report = model.Call([&] {
            mxArray *array = mxCreateDoubleScalar(3.0);
            // Armed after the test has made its own array, so that array is not counted and k = 1
            // is the first allocation of CreateDataRef.
            FailAllocation(c.k, FailureMode::kOnce);
            record = CreateDataRef(&a, "gain", array, kStorageConstant, 0, 0);
            // Guards the numbering of the cases: if CreateDataRef made fewer than k allocations,
            // nothing would fail and the case would prove nothing.
            EXPECT_TRUE(kestovar::platform::AllocationFailureMet()) << c.what;
        });
        kestovar::platform::ClearAllocationFailure();
        EXPECT_EQ(record, nullptr) << c.what;
        EXPECT_FALSE(report.error) << c.what;

        void *root = model.root().userData;
        std::string printed = c.printed;
        const std::size_t at = printed.find("%root%");
        // The address of the root is known only after the call, so the placeholder of 6 characters
        // is filled in here.
        if (at != std::string::npos) printed.replace(at, 6, Hex(root));
        EXPECT_EQ(report.printed, printed) << c.what;
        if (c.emptyRootLeft) {
            ASSERT_NE(root, nullptr) << c.what;
            EXPECT_EQ(static_cast<DataReferenceRoot *>(root)->Count, 0u) << c.what;
            EXPECT_EQ(kestovar::platform::LiveBlockCount(), blocks + 1) << c.what << ": only the root";
            // The empty root serves the next creation; remove it through it.
            ASSERT_NE(Create(a, "gain", kStorageConstant), nullptr);
            EXPECT_EQ(Delete(a, "gain"), 1);
        } else {
            EXPECT_EQ(root, nullptr) << c.what;
            EXPECT_EQ(kestovar::platform::LiveBlockCount(), blocks) << c.what;
        }
        EXPECT_EQ(kestovar::platform::LiveArrayCount(), arrays) << c.what;
    }
}

// When the runtime ends the call at an allocation, what was done stays whole:
// anything registered is a complete data reference that can be released.
TEST_F(DataRefTest, ACreationEndedByTheRuntimeLeavesAConsistentRegistry) {
    // Here CreateDataRef does not return from the failing allocation and cannot tidy up. The loop
    // accepts three outcomes, no root, an empty root or one complete entry, without fixing which k
    // gives which.
    for (std::uint64_t k = 1; k <= 4; ++k) {
        const std::size_t blocks = kestovar::platform::LiveBlockCount();
        CallReport report = model.Call([&] {
            mxArray *array = mxCreateDoubleScalar(3.0);
            FailAllocation(k, FailureMode::kEndCall);
            CreateDataRef(&a, "gain", array, kStorageConstant, 0, 0);
        });
        kestovar::platform::ClearAllocationFailure();
        EXPECT_TRUE(report.ended) << "allocation " << k;

        auto *root = static_cast<DataReferenceRoot *>(model.root().userData);
        if (root == nullptr) {
            EXPECT_EQ(kestovar::platform::LiveBlockCount(), blocks) << "allocation " << k << ": nothing left";
            continue;
        }
        EXPECT_EQ(root->MagicNumber, 0x1234BEEFu) << "allocation " << k;
        if (root->Count == 0) {
            EXPECT_EQ(root->head, nullptr) << "allocation " << k;
            EXPECT_EQ(kestovar::platform::LiveBlockCount(), blocks + 1) << "allocation " << k << ": only the root";
            // Shows that the empty root can be used, and the deletion then takes it away, so that
            // the next k counts from a model without a registry again.
            ASSERT_NE(Create(a, "gain", kStorageConstant), nullptr);
            EXPECT_EQ(Delete(a, "gain"), 1);
            continue;
        }
        EXPECT_EQ(root->Count, 1u) << "allocation " << k;
        DataRefRecord *record = Get(b, "gain");
        ASSERT_NE(record, nullptr) << "allocation " << k;
        EXPECT_TRUE(kestovar::platform::IsPersistentBlock(record)) << "allocation " << k;
        // An entry that was linked before the end must hold a null value and not a pointer into
        // memory of the ended call, which the deletion below would follow.
        EXPECT_EQ(record->value, nullptr) << "allocation " << k;
        EXPECT_EQ(Delete(b, "gain"), 1) << "allocation " << k;
    }
}

// A name that is no identifier names nothing to delete: the answer is 0 at
// once, without a walk of the registry, so a damaged list (two entries
// linked, Count 1) is not reported and dumped for it. A valid name walks and
// meets the damage.
TEST(DataRefDeletion, ANameThatIsNoIdentifierIsRefusedWithoutAWalk) {
    UnitModel model;
    BlockRecord &block = model.AddBlock("a");
    DamagedRegistry damaged("vardec");
    model.root().userData = &damaged.root;
    for (const char *name : {"9lives", "a-b", "", "a b"}) {
        int deleted = -1;
        const CallReport report = model.Call([&] { deleted = DeleteDataRef(&block, name); });
        EXPECT_EQ(deleted, 0) << name;
        EXPECT_EQ(report.printed, "") << name;
        EXPECT_FALSE(report.error) << name;
    }
    // A search with rfind from position 0 matches at the very start only, so the damage has to be
    // the first thing printed.
    const CallReport walked = model.Call([&] { DeleteDataRef(&block, "valid"); });
    EXPECT_EQ(walked.printed.rfind("DataReference list corrupted\n", 0), 0u) << walked.printed;
    model.root().userData = nullptr;
}

// The match is exact: "volatile" and "Volatile " with a trailing space both give 0. That is one of
// the codes CreateDataRef is expected to refuse, so an unknown keyword does not turn into a usable
// storage class.
TEST(Classifiers, StorageClassKeywords) {
    struct Case {
        const char *text;
        int32_t code;
    } cases[] = {
        {"Constant", 1}, {"Volatile", 2}, {"NonVolatile", 3}, {"volatile", 0},  {"CONSTANT", 0},
        {"Nonvolatile", 0}, {"Volatile ", 0}, {"", 0},        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StorageClassFromString(c.text), c.code) << (c.text != nullptr ? c.text : "null");
}

TEST(Classifiers, ShapeKeywordsAndNames) {
    struct Case {
        const char *text;
        int32_t code;
    } cases[] = {
        {"scalar", 1}, {"vector", 2}, {"matrix", 3}, {"Scalar", 0}, {"Vector", 0}, {"scalars", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShapeClassFromString(c.text), c.code) << (c.text != nullptr ? c.text : "null");

    // The names are indexed by the code: "scalar" gives 1 and entry 1 is "Scalar". A name does not
    // convert back, as the keywords are in lower case and "Scalar" gives 0.
    const std::vector<std::string> names(ShapeClassNames, ShapeClassNames + 4);
    EXPECT_EQ(names, (std::vector<std::string>{"Undefined", "Scalar", "Vector", "Matrix"}));
}

// The table fits an array read as rows by the product of its other dimensions: both 1 is a scalar,
// one of them 1 a vector, neither a matrix. So 1x1x3 counts as 1 by 3, a vector, 2x3x4 as 2 by 12,
// a matrix, and of the empty arrays 1x0 is a vector while 0x0 is a matrix.
TEST(Classifiers, ShapeClassOfArrays) {
    struct Case {
        std::vector<mwSize> dims;
        int32_t code;
    } cases[] = {
        {{1, 1}, 1},    {{1, 5}, 2},       {{5, 1}, 2},    {{3, 4}, 3},       {{0, 0}, 3}, {{1, 0}, 2},
        {{0, 1}, 2},    {{1, 1, 3}, 2},    {{2, 3, 4}, 3}, {{1, 1, 1}, 1},    {{3, 1, 1}, 2},
    };
    UnitModel model;
    for (const Case &c : cases) {
        std::string what;
        for (mwSize d : c.dims) what += (what.empty() ? "" : "x") + std::to_string(d);
        int32_t code = -1;
        model.Call([&] {
            mxArray *array = mxCreateNumericArray(c.dims.size(), c.dims.data(), mxINT8_CLASS, mxREAL);
            code = ShapeClassOfArray(array);
        });
        EXPECT_EQ(code, c.code) << what;
        // Only the counts are read: a sparse array of the shape is classed alike.
        if (c.dims.size() != 2) continue;
        // Set back to a value that is no class code, so the answer for the full array cannot pass
        // for that of the sparse one.
        code = -1;
        model.Call([&] { code = ShapeClassOfArray(mxCreateSparse(c.dims[0], c.dims[1], 1, mxREAL)); });
        EXPECT_EQ(code, c.code) << what << " sparse";
    }
}

}  // namespace

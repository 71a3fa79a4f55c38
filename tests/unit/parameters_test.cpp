// Parameter value helpers: access levels, string dialog parameters, table
// checks at their limits, the cached tool chain version against the stand-in
// runtime's function table, and the count of list items.
#include "support/parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "sim/matlab_functions.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::test::UnitModel;
namespace platform = kestovar::platform;

const char kTable1D[] = "\nTable data must be a 1-D numeric vector with at least 2 values\n";
const char kTable1DTooLong[] = "\nTables with more than 128 indices are not supported\n";
const char kTable2D[] = "\nTable data must be a 2-D numeric matrix with at least 2 rows and 2 columns\n";
const char kTable2DTooLarge[] = "\nTables with more than 128 rows or columns are not supported\n";

std::string ErrorOf(const kestovar::test::CallReport &report) { return report.error.value_or("<none>"); }

TEST(CheckAccessLevels, ComparesTheLowBytesAndAcceptsWriteLevelZero) {
    const struct {
        uint32_t read, write;
        int32_t result;
        const char *error;
    } cases[] = {
        {3, 5, 1, nullptr},
        {5, 5, 1, nullptr},
        {0, 0, 1, nullptr},
        {5, 3, 0, "\nRead Level (5) must be <= Write Level (3) for proper access."},
        {5, 0, 1, nullptr},
        {255, 0, 1, nullptr},
        {255, 254, 0, "\nRead Level (255) must be <= Write Level (254) for proper access."},
        {0x105, 0x104, 0, "\nRead Level (5) must be <= Write Level (4) for proper access."},
        {0x1FF, 0x200, 1, nullptr},  // write level's low byte is 0
        {0x2, 0x101, 0, "\nRead Level (2) must be <= Write Level (1) for proper access."},
        {0xFFFFFF01, 0x02, 1, nullptr},
    };
    UnitModel model;
    BlockRecord &block = model.AddBlock("levels");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.read) + " / " + std::to_string(c.write));
        int32_t result = -1;
        const auto report = model.Call([&] { result = CheckAccessLevels(&block, c.read, c.write); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ErrorOf(report), c.error == nullptr ? "<none>" : c.error);
        EXPECT_EQ(report.printed, "");
    }
}

// A sparse array storing the nonzero values of the full m-by-n `values`.
mxArray *SparseOf(mwSize m, mwSize n, std::vector<double> values, bool logical = false) {
    return platform::CreateSparseFromFull(m, n, values.data(), logical);
}

// A character array of the given rows, its characters given row by row.
mxArray *CharArray(const std::vector<std::u16string> &rows) {
    const mwSize dims[2] = {rows.size(), rows.empty() ? 0 : rows[0].size()};
    mxArray *array = mxCreateCharArray(2, dims);
    auto *chars = static_cast<mxChar *>(mxGetData(array));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) chars[c * rows.size() + r] = rows[r][c];
    }
    return array;
}

class StringParameterTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (mxArray *param : params_) mxDestroyArray(param);
    }

    // Sets the block's dialog parameters (arrays made outside any call, as the host does).
    void SetParams(std::vector<mxArray *> params) {
        params_ = std::move(params);
        list_.assign(params_.begin(), params_.end());
        block_.params = list_.data();
        block_.paramCount = static_cast<int32_t>(list_.size());
    }

    UnitModel model_;
    BlockRecord &block_ = model_.AddBlock("strings");
    std::vector<mxArray *> params_;
    std::vector<const mxArray *> list_;
};

TEST_F(StringParameterTest, ReadsOneAndTwoRowCharacterArraysAndRefusesTheRest) {
    const mwSize threeD[3] = {2, 2, 2};
    SetParams({
        CharArray({u"abc", u"xyz"}),                      // 0: two rows: the first row
        CharArray({u"hello"}),                            // 1: one row: all of it
        CharArray({u"\u0141\u00e9Z"}),                    // 2: the low 8 bits of each character
        mxCreateString(""),                               // 3: empty
        CharArray({u"ab", u"cd", u"ef"}),                 // 4: three rows
        mxCreateCharArray(3, threeD),                     // 5: three dimensions
        mxCreateDoubleMatrix(1, 3, mxREAL),               // 6: numeric
        nullptr,                                          // 7: absent
        CharArray({u"", u""}),                            // 8: two rows, no columns
        mxCreateCellMatrix(1, 2),                         // 9: cell
        SparseOf(2, 3, {97, 98, 99, 100, 101, 102}),      // 10: sparse double of two rows
        SparseOf(2, 2, {1, 0, 1, 1}, true),               // 11: sparse logical of two rows
    });
    const struct {
        int32_t index;
        std::string text;
    } cases[] = {
        {0, "abc"}, {1, "hello"}, {2, "\x41\xe9Z"}, {3, ""},  {4, ""},  {5, ""},  {6, ""},
        {7, ""},    {8, ""},      {9, ""},          {10, ""}, {11, ""}, {12, ""}, {-1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        const char *text = nullptr;
        std::string copy;
        const auto report = model_.Call([&] {
            text = GetStringParameter(&block_, c.index);
            ASSERT_NE(text, nullptr);
            copy = text;
            // The text belongs to the call: the host releases it afterwards.
            EXPECT_TRUE(platform::IsLiveBlock(text));
            EXPECT_FALSE(platform::IsPersistentBlock(text));
        });
        EXPECT_EQ(copy, c.text);
        EXPECT_FALSE(platform::IsLiveBlock(text));
        EXPECT_FALSE(report.error);
        EXPECT_EQ(report.printed, "");
    }
    // A block without a parameter list gives the empty text too.
    block_.params = nullptr;
    std::string copy = "unset";
    model_.Call([&] { copy = GetStringParameter(&block_, 0); });
    EXPECT_EQ(copy, "");
}

// The text takes one byte per character of a row and one for its end; an
// unused parameter takes the one byte of the empty text.
TEST_F(StringParameterTest, TakesTheBytesOfOneRowAndItsEnd) {
    SetParams({CharArray({u"abc", u"xyz"}), CharArray({u"hello"}), CharArray({u"a", u"b"}),
               mxCreateDoubleMatrix(2, 3, mxREAL)});
    const struct {
        int32_t index;
        std::size_t bytes;
    } cases[] = {{0, 4}, {1, 6}, {2, 2}, {3, 1}};
    for (const auto &c : cases) {
        std::size_t bytes = 0;
        model_.Call([&] { bytes = platform::LiveBlockBytes(GetStringParameter(&block_, c.index)); });
        EXPECT_EQ(bytes, c.bytes) << c.index;
    }
}

TEST_F(StringParameterTest, FallsBackToTheEmptyTextWhenTheCopyCannotBeAllocated) {
    SetParams({CharArray({u"hello"})});
    std::string copy = "unset";
    const auto report = model_.Call([&] {
        platform::FailAllocation(1, platform::FailureMode::kOnce);
        const char *text = GetStringParameter(&block_, 0);
        ASSERT_NE(text, nullptr);
        copy = text;
    });
    platform::ClearAllocationFailure();
    EXPECT_EQ(copy, "");
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.printed, "");
}

TEST_F(StringParameterTest, WithoutAnyMemoryGivesNullAndReports) {
    SetParams({CharArray({u"hello"}), mxCreateDoubleScalar(1.0)});
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        const char *text = "unset";
        const auto report = model_.Call([&] {
            platform::FailAllocation(1, platform::FailureMode::kAlways);
            text = GetStringParameter(&block_, index);
        });
        platform::ClearAllocationFailure();
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(ErrorOf(report), "Could not allocate memory for string parameter");
        EXPECT_EQ(report.printed, "Could not allocate memory for string parameter: " + std::to_string(index) + "\n");
    }
}

mxArray *Numeric(mwSize rows, mwSize cols, mxClassID id = mxDOUBLE_CLASS) {
    return mxCreateNumericMatrix(rows, cols, id, mxREAL);
}

mxArray *Numeric3(mwSize a, mwSize b, mwSize c) {
    const mwSize dims[3] = {a, b, c};
    return mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
}

struct TableCase {
    const char *name;
    mxArray *(*make)();
    const char *error;  // null: valid
};

void CheckTables(int32_t (*check)(BlockRecord *, const mxArray *), const TableCase *cases, std::size_t count) {
    UnitModel model;
    BlockRecord &block = model.AddBlock("table");
    for (std::size_t i = 0; i < count; ++i) {
        const TableCase &c = cases[i];
        SCOPED_TRACE(c.name);
        int32_t result = -1;
        const auto report = model.Call([&] { result = check(&block, c.make()); });
        EXPECT_EQ(result, c.error == nullptr ? 1 : 0);
        EXPECT_EQ(ErrorOf(report), c.error == nullptr ? "<none>" : c.error);
        EXPECT_EQ(report.printed, "");
    }
}

TEST(CheckTable1D, AcceptsVectorsOfTwoTo128Values) {
    const TableCase cases[] = {
        {"1x2", [] { return Numeric(1, 2); }, nullptr},
        {"2x1", [] { return Numeric(2, 1); }, nullptr},
        {"1x128", [] { return Numeric(1, 128); }, nullptr},
        {"128x1", [] { return Numeric(128, 1); }, nullptr},
        {"1x3 int8", [] { return Numeric(1, 3, mxINT8_CLASS); }, nullptr},
        {"5x1 single", [] { return Numeric(5, 1, mxSINGLE_CLASS); }, nullptr},
        {"1x1", [] { return Numeric(1, 1); }, kTable1D},
        {"0x0", [] { return Numeric(0, 0); }, kTable1D},
        {"1x0", [] { return Numeric(1, 0); }, kTable1D},
        {"0x1", [] { return Numeric(0, 1); }, kTable1D},
        {"3x4", [] { return Numeric(3, 4); }, kTable1D},
        {"2x2", [] { return Numeric(2, 2); }, kTable1D},
        {"200x200", [] { return Numeric(200, 200); }, kTable1D},
        {"1x1x3", [] { return Numeric3(1, 1, 3); }, kTable1D},
        {"1x3 char", [] { return mxCreateString("abc"); }, kTable1D},
        {"1x3 logical", [] { return mxCreateLogicalMatrix(1, 3); }, kTable1D},
        {"1x3 cell", [] { return mxCreateCellMatrix(1, 3); }, kTable1D},
        {"1x129", [] { return Numeric(1, 129); }, kTable1DTooLong},
        {"129x1", [] { return Numeric(129, 1); }, kTable1DTooLong},
        {"1x1000 uint16", [] { return Numeric(1, 1000, mxUINT16_CLASS); }, kTable1DTooLong},
        // A table's values are read as the full list; a sparse array stores only its nonzero ones.
        {"1x3 sparse double", [] { return SparseOf(1, 3, {1, 0, 3}); }, kTable1D},
        {"4x1 sparse double storing all", [] { return SparseOf(4, 1, {1, 2, 3, 4}); }, kTable1D},
        {"1x2 sparse storing nothing", [] { return mxCreateSparse(1, 2, 1, mxREAL); }, kTable1D},
        {"1x200 sparse double", [] { return mxCreateSparse(1, 200, 1, mxREAL); }, kTable1D},
        {"1x3 sparse logical", [] { return SparseOf(1, 3, {1, 1, 1}, true); }, kTable1D},
    };
    CheckTables(CheckTable1D, cases, std::size(cases));
}

TEST(CheckTable2D, AcceptsMatricesOfTwoTo128RowsAndColumns) {
    const TableCase cases[] = {
        {"2x2", [] { return Numeric(2, 2); }, nullptr},
        {"128x128", [] { return Numeric(128, 128); }, nullptr},
        {"2x128", [] { return Numeric(2, 128); }, nullptr},
        {"128x2", [] { return Numeric(128, 2); }, nullptr},
        {"3x3 int16", [] { return Numeric(3, 3, mxINT16_CLASS); }, nullptr},
        {"1x5", [] { return Numeric(1, 5); }, kTable2D},
        {"5x1", [] { return Numeric(5, 1); }, kTable2D},
        {"0x0", [] { return Numeric(0, 0); }, kTable2D},
        {"1x129", [] { return Numeric(1, 129); }, kTable2D},
        {"2x2x2", [] { return Numeric3(2, 2, 2); }, kTable2D},
        {"2x2 char", [] { return mxCreateCharArray(2, std::array<mwSize, 2>{2, 2}.data()); }, kTable2D},
        {"2x2 logical", [] { return mxCreateLogicalMatrix(2, 2); }, kTable2D},
        {"129x2", [] { return Numeric(129, 2); }, kTable2DTooLarge},
        {"2x129", [] { return Numeric(2, 129); }, kTable2DTooLarge},
        {"129x129", [] { return Numeric(129, 129); }, kTable2DTooLarge},
        {"2x2 sparse double storing all", [] { return SparseOf(2, 2, {1, 2, 3, 4}); }, kTable2D},
        {"3x3 sparse storing nothing", [] { return mxCreateSparse(3, 3, 1, mxREAL); }, kTable2D},
        {"200x200 sparse double", [] { return mxCreateSparse(200, 200, 1, mxREAL); }, kTable2D},
        {"2x2 sparse logical", [] { return SparseOf(2, 2, {1, 0, 0, 1}, true); }, kTable2D},
    };
    CheckTables(CheckTable2D, cases, std::size(cases));
}

TEST(CountListItems, CountsCommasPlusOne) {
    const struct {
        const char *text;
        int32_t items;
    } cases[] = {
        {nullptr, 0}, {"", 0},   {"a", 1},    {" ", 1},         {"a,b", 2},
        {"a,", 2},    {",a", 2}, {",,", 3},   {"a, b ,c", 3},   {"one,,three,", 4},
    };
    for (const auto &c : cases) EXPECT_EQ(CountListItems(c.text), c.items) << (c.text ? c.text : "null");
}

// The simulated host's version function answers with a real 1-by-1 double of
// the tool chain's version, which is not negative, so the library caches it.
TEST(MatlabVersionFunction, TheSimulatedHostRegistersTheToolchainVersion) {
    kestovar::sim::RegisterMatlabFunctions();
    UnitModel model;
    model.Call([&] {
        mxArray *result[1] = {nullptr};
        ASSERT_EQ(mexCallMATLAB(1, result, 0, nullptr, "kestovar_matlab_version"), 0);
        ASSERT_NE(result[0], nullptr);
        EXPECT_TRUE(mxIsDouble(result[0]));
        EXPECT_FALSE(mxIsComplex(result[0]));
        EXPECT_EQ(mxGetNumberOfElements(result[0]), 1u);
        EXPECT_EQ(mxGetScalar(result[0]), kestovar::sim::ToolchainVersion());
        EXPECT_GE(mxGetScalar(result[0]), 0.0);
    });
    platform::UnregisterFunction("kestovar_matlab_version");
}

// The cache lives as long as this process, so the whole life of one cached
// value is one test: asked while negative, kept once it is 0 or more.
TEST(GetMatlabVersion, AsksMatlabUntilItHasAValueOfZeroOrMore) {
    UnitModel model;
    auto version = [&] {
        double value = 0.0;
        const auto report = model.Call([&] { value = GetMatlabVersion(); });
        EXPECT_FALSE(report.error);
        EXPECT_EQ(report.printed, "");
        return value;
    };

    // What the host takes for an error in the MATLAB function ends the call
    // into the plug-in, as in the host; the cache stays as it was.
    auto endsTheCall = [&](const char *message) {
        const auto report = model.Call([&] { GetMatlabVersion(); });
        EXPECT_FALSE(report.error);
        EXPECT_EQ(report.ended.value_or(""), message);
    };
    platform::UnregisterFunction("kestovar_matlab_version");  // no such function
    endsTheCall("mexCallMATLAB: there is no function named 'kestovar_matlab_version'");

    int calls = 0;
    int status = 0;
    bool answers = true;
    double answer = 0.0;
    enum class Answer { kNumber, kEmpty, kCell } kind = Answer::kNumber;
    platform::RegisterFunction("kestovar_matlab_version", [&](int nlhs, mxArray *plhs[], int nrhs, mxArray *[]) {
        ++calls;
        EXPECT_EQ(nlhs, 1);
        EXPECT_EQ(nrhs, 0);
        if (status != 0) return status;
        if (!answers) return 0;
        plhs[0] = kind == Answer::kEmpty  ? mxCreateDoubleMatrix(0, 0, mxREAL)
                  : kind == Answer::kCell ? mxCreateCellMatrix(1, 1)
                                          : mxCreateDoubleScalar(answer);
        return 0;
    });

    status = 1;  // the call fails: the cache stays -1.0 and MATLAB is asked again next time
    EXPECT_EQ(version(), -1.0);  // (also after the call that ended above)
    EXPECT_EQ(version(), -1.0);
    EXPECT_EQ(calls, 2);

    status = 0;
    kind = Answer::kEmpty;  // an answer without a number is a failed call too
    EXPECT_EQ(version(), -1.0);
    kind = Answer::kCell;
    EXPECT_EQ(version(), -1.0);
    EXPECT_EQ(calls, 4);

    kind = Answer::kNumber;
    answers = false;  // success without the result asked for ends the call
    endsTheCall("mexCallMATLAB: 'kestovar_matlab_version' did not give every result asked for");
    EXPECT_EQ(calls, 5);

    answers = true;
    answer = -3.0;  // a negative answer is cached, but asked again
    EXPECT_EQ(version(), -3.0);
    answer = -0.5;
    EXPECT_EQ(version(), -0.5);
    EXPECT_EQ(calls, 7);

    answer = 0.0;  // zero is kept for good
    EXPECT_EQ(version(), 0.0);
    answer = 7.5;
    EXPECT_EQ(version(), 0.0);
    status = 1;
    EXPECT_EQ(version(), 0.0);
    EXPECT_EQ(calls, 8);

    platform::UnregisterFunction("kestovar_matlab_version");
    EXPECT_EQ(version(), 0.0);
}

}  // namespace

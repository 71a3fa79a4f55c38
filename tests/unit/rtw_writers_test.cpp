// The code-generation record writers, run through the simulated host's writer
// services: what each writer hands to the host (codes, names, data-type words
// and counts), the record that results, every refusal with its message, and
// service results handed back. Also the block warning and the data type id of
// an array.
#include "host/rtw_writers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "sim/rtw_writer.h"
#include "tests/unit/unit_model.h"

namespace kestovar::test {
namespace {

// Values handed to the writers.
const double kVector[] = {1.5, -2, 3};
// Stored by columns, so written out by rows it reads [[1, 3, 5]; [2, 4, 6]]. With unequal counts
// and values that all differ, swapped rows and columns or a row-wise reading would change the
// expected line.
const double kMatrix[] = {1, 2, 3, 4, 5, 6};  // 2-by-3, column-major
// Two int32 values, one negative so that the sign is covered. In refusal cases the array often
// serves just as a value that is not null.
const int32_t kInts[] = {7, -8};
// Together with kImag this gives 1+3i and 2-4i, so a part taken from the other array or a lost
// sign shows in the line.
const double kReal[] = {1, 2};
const double kImag[] = {3, -4};
const char *const kItems[] = {"x", "y"};
const double kNumber = 2.5;
const int32_t kInt = 42;
// ssWriteRTWNameValuePair takes codes 9 and 10 as one pointer to such a pair. The split, parameter
// and settings writers take the real and imaginary pointers as two separate arguments instead.
const SplitValue kSplit = {kReal, kImag};
// The data-type word carries the element type and, as a separate bit, whether the value is
// complex. That bit decides whether the writers insist on imaginary parts.
const int kComplexDouble = kRtwComplexBit | kTypeDouble;

// The described calls, as sim::DescribeRtwCall writes them.
std::string Hex(int word) {
    // Room for "0x", eight hexadecimal digits and the terminator, 11 characters in all. The cast
    // prints a negative word as its bit pattern, which is what %X expects.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(word));
    return text;
}
// The default result 1 is the answer the host gives when no result is forced. Tests that force
// another answer must pass it here, because the described call includes it.
std::string Text(const std::string &text, int result = 1) {
    return "text \"" + text + "\" -> " + std::to_string(result);
}
// Scalars count as 1x1 and a vector of n as nx1. For example Pair(5, "Mat", 0, 2, 3) gives:
// name-value 5 "Mat" type 0x0 counts 2x3 -> 1.
std::string Pair(int type, const std::string &name, int word, int count1, int count2, int result = 1) {
    return "name-value " + std::to_string(type) + " \"" + name + "\" type " + Hex(word) + " counts " +
           std::to_string(count1) + "x" + std::to_string(count2) + " -> " + std::to_string(result);
}
// Counts differ from Pair for empty vectors: a parameter vector of count 0 is handed over as 0x0,
// while a name-value vector of count 0 is 0x1. A null text is described as an empty one.
std::string Param(int type, const std::string &name, const std::string &text, int word, int rows, int columns,
                  int result = 1) {
    return "parameter " + std::to_string(type) + " \"" + name + "\" \"" + text + "\" type " + Hex(word) +
           " counts " + std::to_string(rows) + "x" + std::to_string(columns) + " -> " + std::to_string(result);
}

// Serves both as "no service call" and as "no line in the record", so a refusal before any output
// lists it twice.
const std::vector<std::string> kNone;

using Write = std::function<int32_t(BlockRecord *)>;

// One writer call and what it must leave: its result, the message (null:
// none), the calls the host received and the lines of the record.
struct WriterCase {
    // Shown through SCOPED_TRACE, so a failure inside the shared Check still names the case it
    // came from.
    const char *label;
    // Receives the fixture's block. Most cases are lambdas without captures, so whatever else they
    // use must be a constant or have static storage.
    Write write;
    int32_t result;
    // Compared as the whole message, not a part of it. A null demands that no message was set,
    // even when the result is 0, since a service may answer 0 without the writer reporting
    // anything.
    const char *error;
    // Includes the call whose answer stopped the writer, so it can be one longer than the lines
    // below.
    std::vector<std::string> calls;
    // Text and name-value calls leave a line only when answered with 1. Parameter calls leave one
    // for other nonzero answers too, as the cases answering 5 and -1 show.
    std::vector<std::string> lines;
};

// Couples one block with a recording host. A test optionally sets registered sizes or a forced
// answer, then Run makes a single writer call and Check compares its result, message, service
// calls and lines.
class RtwWritersTest : public ::testing::Test {
protected:
    // The recorder is installed through the root's host information, not on the block, and before
    // any test body runs, so writer calls on block_ reach rtw_.
    RtwWritersTest() : block_(model_.AddBlock("b")) { rtw_.InstallIn(*model_.root().hostInfo); }

    // Runs `write` as one call into the plug-in, on a fresh record.
    int32_t Run(const Write &write, CallReport *report = nullptr) {
        // Drops the calls and lines of the previous run but keeps a forced answer, which is why
        // one ForceResult can cover several cases in a CheckAll.
        rtw_.Clear();
        // A value no case expects, so a call that ended before the assignment cannot pass for one
        // that returned 0 or 1.
        int32_t result = INT32_MIN;
        CallReport made = model_.Call([&] { result = write(&block_); });
        EXPECT_FALSE(made.ended) << *made.ended;
        if (report != nullptr) *report = made;
        return result;
    }

    // Uses expectations that do not abort, so a failing case still shows its result, message,
    // calls and lines together, and the following cases still run.
    void Check(const WriterCase &c) {
        SCOPED_TRACE(c.label);
        CallReport report;
        EXPECT_EQ(Run(c.write, &report), c.result);
        if (c.error == nullptr) {
            // The message is streamed only when the expectation fails, which is exactly when the
            // optional holds a value, so the dereference is valid.
            EXPECT_FALSE(report.error) << *report.error;
        } else {
            EXPECT_EQ(report.error.value_or("<none>"), c.error);
        }
        EXPECT_EQ(rtw_.DescribedCalls(), c.calls);
        EXPECT_EQ(rtw_.lines(), c.lines);
    }

    // Cases run in order on the same block. Each starts with an empty record, but block_.sizes and
    // a forced answer carry over from one to the next.
    void CheckAll(const std::vector<WriterCase> &cases) {
        for (const WriterCase &c : cases) Check(c);
    }

    // Answers `result` from the service call numbered `from` (0: the first) on.
    void ForceResult(int32_t result, std::size_t from = 0) { rtw_.ForceResult(result, from); }

    // Must stay declared before block_: members are initialized in declaration order, and block_
    // refers to a block that this model adds.
    UnitModel model_;
    BlockRecord &block_;
    sim::RtwRecord rtw_;
};

// Name-value pairs have a separate message for code, name, counts and value, so the cases can tell
// which check refused first.
const char kPairType[] = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWNameValuePair";
const char kPairName[] = "Invalid name passed to ssWriteRTWNameValuePair";
const char kPairCounts[] = "Invalid number of rows or columns passed to ssWriteRTWNameValuePair";
const char kPairNull[] = "Invalid value (NULL) passed to ssWriteRTWNameValuePair";
const char kParamsType[] = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWParameters";
// Parameters report a bad name, bad counts and a null value with this one message; only an unknown
// code has its own.
const char kParamsArgs[] = "Invalid arguments passed to ssWriteRTWParameters";
// Used for an unknown code only. A bad name, count or value inside a settings entry is reported
// with the name-value messages above, because entries go through the same checks as a name-value
// pair.
const char kSettingsType[] = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWParamSettings";
const char kVectName[] =
    "Invalid work vector name (vectName) passed to ssWriteRTWWorkVect (must be RWork, IWork, or PWork";
const char kVectCount[] = "nNames argument to ssWriteRTWWorkVect must be greater than 0";

// The sum is a long long because widths may add up beyond int32, for example to 4294967294 for two
// widths of INT_MAX. Built from the kind, the text names it twice: with RWork, once in
// "RWorkDefines" and once as the registered count.
std::string CountMessage(const std::string &kind, long long sum, long long expected) {
    return "Error in ssWriteRTWWorkVect.  The total number of " + kind +
           "Defines written to the .rtw file (= " + std::to_string(sum) + "), should be equal to number of " +
           kind + " (= " + std::to_string(expected) + "), registered in mdlInitializeSizes";
}

// The text holds a %s with no argument to match, so it would be altered or read stray arguments if
// it were ever used as a format.
TEST_F(RtwWritersTest, TextGoesToTheHostUnchanged) {
    CheckAll({
        {"text", [](BlockRecord *b) { return ssWriteRTWText(b, "Block { %s"); }, 1, nullptr,
         {Text("Block { %s")}, {"Block { %s"}},
    });
}

// The arguments after the name depend on the code. Codes 0 and 1 take just the value, code 2 a
// count after it, and codes 3 to 10 a data-type word first and then any counts. Code 3 passes its
// word on, but the value is still read as a double: 2.5 stays 2.5 under kTypeUint16.
TEST_F(RtwWritersTest, NameValuePairHandsEachCodeWithItsCounts) {
    CheckAll({
        {"0 item", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 0, "Item", "abc"); }, 1, nullptr,
         {Pair(0, "Item", 0, 1, 1)}, {"Item abc"}},
        {"1 text item", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 1, "Name", "abc"); }, 1, nullptr,
         {Pair(1, "Name", 0, 1, 1)}, {"Name \"abc\""}},
        {"2 list", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 2, "List", kItems, 2); }, 1, nullptr,
         {Pair(2, "List", 0, 2, 1)}, {"List [\"x\", \"y\"]"}},
        {"3 number, word handed on",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 3, "Num", &kNumber, kTypeUint16); }, 1, nullptr,
         {Pair(3, "Num", kTypeUint16, 1, 1)}, {"Num 2.5"}},
        {"4 vector", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 4, "Vec", kVector, 0, 3); }, 1,
         nullptr, {Pair(4, "Vec", 0, 3, 1)}, {"Vec [1.5, -2, 3]"}},
        {"5 matrix", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 5, "Mat", kMatrix, 0, 2, 3); }, 1,
         nullptr, {Pair(5, "Mat", 0, 2, 3)}, {"Mat [[1, 3, 5]; [2, 4, 6]]"}},
        {"6 typed number", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 6, "I", &kInt, kTypeInt32); },
         1, nullptr, {Pair(6, "I", kTypeInt32, 1, 1)}, {"I 42"}},
        {"7 typed vector",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 7, "Iv", kInts, kTypeInt32, 2); }, 1, nullptr,
         {Pair(7, "Iv", kTypeInt32, 2, 1)}, {"Iv [7, -8]"}},
        {"8 typed matrix",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 8, "Im", kInts, kTypeInt32, 1, 2); }, 1, nullptr,
         {Pair(8, "Im", kTypeInt32, 1, 2)}, {"Im [[7, -8]]"}},
        {"9 split vector",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 9, "Sv", &kSplit, kComplexDouble, 2); }, 1,
         nullptr, {Pair(9, "Sv", kComplexDouble, 2, 1)}, {"Sv [1+3i, 2-4i]"}},
        {"10 split matrix",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 10, "Sm", &kSplit, kComplexDouble, 2, 1); }, 1,
         nullptr, {Pair(10, "Sm", kComplexDouble, 2, 1)}, {"Sm [[1+3i]; [2-4i]]"}},
    });
}

// A null value is accepted as long as the counts say there is nothing to read. Matrices then go
// out as 0x0, vectors and lists as 0x1, and the type word is still handed on, so the record keeps
// an entry with [].
TEST_F(RtwWritersTest, NameValuePairPassesEmptyValuesWithZeroCounts) {
    CheckAll({
        {"empty matrix", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 5, "M", nullptr, 0, 0, 0); }, 1,
         nullptr, {Pair(5, "M", 0, 0, 0)}, {"M []"}},
        {"empty typed matrix",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 8, "M", nullptr, kTypeInt8, 0, 0); }, 1, nullptr,
         {Pair(8, "M", kTypeInt8, 0, 0)}, {"M []"}},
        {"empty split matrix, no split value",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 10, "M", nullptr, kComplexDouble, 0, 0); }, 1,
         nullptr, {Pair(10, "M", kComplexDouble, 0, 0)}, {"M []"}},
        {"empty vector", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 4, "V", nullptr, 0, 0); }, 1,
         nullptr, {Pair(4, "V", 0, 0, 1)}, {"V []"}},
        {"empty typed vector",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 7, "V", nullptr, kTypeSingle, 0); }, 1, nullptr,
         {Pair(7, "V", kTypeSingle, 0, 1)}, {"V []"}},
        {"empty list", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 2, "L", nullptr, 0); }, 1, nullptr,
         {Pair(2, "L", 0, 0, 1)}, {"L []"}},
        {"empty split vector, no real parts",
         [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", nullptr, nullptr, kComplexDouble, 0); }, 1,
         nullptr, {Pair(9, "S", kComplexDouble, 0, 1)}, {"S []"}},
    });
}

// No refusal here reaches the host, hence no calls and no lines. The checks run in a fixed order,
// name before counts before value, and two cases break two rules at once to pin that order. Matrix
// counts must be both zero or both positive: 0x0 passes, while 0x3 and 3x0 are refused.
TEST_F(RtwWritersTest, NameValuePairRefusals) {
    // Static so that the lambdas without captures below can name it. It has imaginary parts but no
    // real ones, which must be refused although the pointer to the pair itself is not null.
    static const SplitValue noReal = {nullptr, kImag};
    CheckAll({
        {"code 11", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 11, "N", "v"); }, 0, kPairType, kNone,
         kNone},
        {"code -1", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, -1, "N", "v"); }, 0, kPairType, kNone,
         kNone},
        {"empty name", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 0, "", "v"); }, 0, kPairName, kNone,
         kNone},
        {"null name", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 6, nullptr, &kInt, 6); }, 0,
         kPairName, kNone, kNone},
        {"name checked before counts",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 5, "", kMatrix, 0, 0, 3); }, 0, kPairName, kNone,
         kNone},
        {"negative list count", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 2, "L", kItems, -1); }, 0,
         kPairCounts, kNone, kNone},
        {"negative vector count",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 4, "V", kVector, 0, -1); }, 0, kPairCounts,
         kNone, kNone},
        {"negative columns", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 5, "M", kMatrix, 0, 2, -3); },
         0, kPairCounts, kNone, kNone},
        {"rows 0 columns 3", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 5, "M", kMatrix, 0, 0, 3); },
         0, kPairCounts, kNone, kNone},
        {"typed rows 3 columns 0",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 8, "M", kInts, 6, 3, 0); }, 0, kPairCounts, kNone,
         kNone},
        {"split rows 0 columns 1",
         [](BlockRecord *b) { return ssWriteRTWSplitMatrix(b, "M", kReal, kImag, kComplexDouble, 0, 1); }, 0,
         kPairCounts, kNone, kNone},
        {"counts checked before the value",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 4, "V", nullptr, 0, -2); }, 0, kPairCounts, kNone,
         kNone},
        {"0 null", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 0, "N", nullptr); }, 0, kPairNull, kNone,
         kNone},
        {"1 null", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 1, "Name", nullptr); }, 0, kPairNull,
         kNone, kNone},
        {"3 null", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 3, "N", nullptr, 0); }, 0, kPairNull,
         kNone, kNone},
        {"7 null with count",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 7, "V", nullptr, kTypeInt32, 2); }, 0, kPairNull,
         kNone, kNone},
        {"5 null with counts", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 5, "M", nullptr, 0, 1, 1); },
         0, kPairNull, kNone, kNone},
        {"9 no split value", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 9, "S", nullptr, 0, 2); }, 0,
         kPairNull, kNone, kNone},
        {"10 no real parts",
         [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 10, "S", &noReal, kComplexDouble, 2, 1); }, 0,
         kPairNull, kNone, kNone},
    });
}

// Whether imaginary parts are required follows from the complex bit alone, whatever the element
// type. With kTypeDouble and no imaginary parts {1, 2} is written as [1, 2]; with the bit added
// the same pointers are refused. Real parts are needed either way.
TEST_F(RtwWritersTest, SplitValuesNeedImaginaryPartsOnlyWhenComplex) {
    CheckAll({
        {"vector complex, no imaginary parts",
         [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", kReal, nullptr, kComplexDouble, 2); }, 0,
         kPairNull, kNone, kNone},
        {"vector complex int32, no imaginary parts",
         [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", kInts, nullptr, kRtwComplexBit | 6, 2); }, 0,
         kPairNull, kNone, kNone},
        {"vector real, no imaginary parts",
         [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", kReal, nullptr, kTypeDouble, 2); }, 1, nullptr,
         {Pair(9, "S", 0, 2, 1)}, {"S [1, 2]"}},
        {"vector complex",
         [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", kReal, kImag, kComplexDouble, 2); }, 1, nullptr,
         {Pair(9, "S", kComplexDouble, 2, 1)}, {"S [1+3i, 2-4i]"}},
        {"vector no real parts",
         [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", nullptr, kImag, kComplexDouble, 2); }, 0,
         kPairNull, kNone, kNone},
        {"matrix complex, no imaginary parts",
         [](BlockRecord *b) { return ssWriteRTWSplitMatrix(b, "S", kReal, nullptr, kComplexDouble, 1, 2); }, 0,
         kPairNull, kNone, kNone},
        {"matrix real int32, no imaginary parts",
         [](BlockRecord *b) { return ssWriteRTWSplitMatrix(b, "S", kInts, nullptr, kTypeInt32, 1, 2); }, 1,
         nullptr, {Pair(10, "S", kTypeInt32, 1, 2)}, {"S [[7, -8]]"}},
        {"matrix complex",
         [](BlockRecord *b) { return ssWriteRTWSplitMatrix(b, "S", kReal, kImag, kComplexDouble, 1, 2); }, 1,
         nullptr, {Pair(10, "S", kComplexDouble, 1, 2)}, {"S [[1+3i, 2-4i]]"}},
        {"split matrix name refused",
         [](BlockRecord *b) { return ssWriteRTWSplitMatrix(b, "", kReal, kImag, kComplexDouble, 1, 2); }, 0,
         kPairName, kNone, kNone},
    });
}

// Messages belong to the writer's own refusals. A service answer comes back unchanged and leaves
// errorStatus alone, so a caller seeing 0 without a message knows that the host declined.
TEST_F(RtwWritersTest, ServiceResultsAreHandedBackWithoutAMessage) {
    // Covers a refusal, a negative answer and a positive one other than 1, so a writer that
    // reduced the answer to true or false would be caught.
    for (const int32_t answer : {0, -3, 2}) {
        // Stays in force for the three cases below, because Run clears the record and not the
        // forced answer.
        ForceResult(answer);
        CheckAll({
            {"text", [](BlockRecord *b) { return ssWriteRTWText(b, "t"); }, answer, nullptr, {Text("t", answer)},
             kNone},
            {"pair", [](BlockRecord *b) { return ssWriteRTWNameValuePair(b, 6, "I", &kInt, 6); }, answer, nullptr,
             {Pair(6, "I", 6, 1, 1, answer)}, kNone},
            {"split", [](BlockRecord *b) { return ssWriteRTWSplitVect(b, "S", kReal, kImag, kComplexDouble, 2); },
             answer, nullptr, {Pair(9, "S", kComplexDouble, 2, 1, answer)}, kNone},
        });
    }
}

// Entries follow each other in the variable arguments: code, name, text, value, counts and, for
// codes 7 to 10 only, the type word last. That is the reverse of ssWriteRTWNameValuePair, where
// the word precedes the counts. A count of 0 or less writes nothing and still returns 1. For split
// codes the parts are not checked, so null parts with count 2 still reach the host.
TEST_F(RtwWritersTest, ParametersHandEveryAcceptedCode) {
    CheckAll({
        {"every code in one call",
         [](BlockRecord *b) {
             // The 6 is the number of entries, not of arguments. Each code tells the writer how
             // many arguments its entry has, so one argument too few would shift the reading of
             // those behind it.
             return ssWriteRTWParameters(b, 6,                                      //
                                         4, "P4", "t4", kVector, 3,                 //
                                         5, "P5", "t5", kMatrix, 2, 3,              //
                                         7, "P7", "t7", kInts, 2, kTypeInt32,       //
                                         8, "P8", "t8", kInts, 1, 2, kTypeInt32,    //
                                         9, "P9", "t9", kReal, kImag, 2, kComplexDouble,  //
                                         10, "P10", "t10", kReal, kImag, 2, 1, kComplexDouble);
         },
         1, nullptr,
         {Param(4, "P4", "t4", 0, 3, 1), Param(5, "P5", "t5", 0, 2, 3), Param(7, "P7", "t7", kTypeInt32, 2, 1),
          Param(8, "P8", "t8", kTypeInt32, 1, 2), Param(9, "P9", "t9", kComplexDouble, 2, 1),
          Param(10, "P10", "t10", kComplexDouble, 2, 1)},
         {"Parameter P4 \"t4\" [1.5, -2, 3]", "Parameter P5 \"t5\" [[1, 3, 5]; [2, 4, 6]]",
          "Parameter P7 \"t7\" [7, -8]", "Parameter P8 \"t8\" [[7, -8]]", "Parameter P9 \"t9\" [1+3i, 2-4i]",
          "Parameter P10 \"t10\" [[1+3i]; [2-4i]]"}},
        {"count 0", [](BlockRecord *b) { return ssWriteRTWParameters(b, 0); }, 1, nullptr, kNone, kNone},
        {"count -2", [](BlockRecord *b) { return ssWriteRTWParameters(b, -2); }, 1, nullptr, kNone, kNone},
        {"7 count 0, null value",
         [](BlockRecord *b) { return ssWriteRTWParameters(b, 1, 7, "E", "t", nullptr, 0, kTypeInt8); }, 1, nullptr,
         {Param(7, "E", "t", kTypeInt8, 0, 0)}, {"Parameter E \"t\" []"}},
        {"4 count 0, null value", [](BlockRecord *b) { return ssWriteRTWParameters(b, 1, 4, "E", "t", nullptr, 0); },
         1, nullptr, {Param(4, "E", "t", 0, 0, 0)}, {"Parameter E \"t\" []"}},
        {"5 empty matrix, null value",
         [](BlockRecord *b) { return ssWriteRTWParameters(b, 1, 5, "E", "t", nullptr, 0, 0); }, 1, nullptr,
         {Param(5, "E", "t", 0, 0, 0)}, {"Parameter E \"t\" []"}},
        {"9 split value not looked into",
         [](BlockRecord *b) { return ssWriteRTWParameters(b, 1, 9, "S", "t", nullptr, nullptr, 2, kComplexDouble); },
         1, nullptr, {Param(9, "S", "t", kComplexDouble, 2, 1)}, {"Parameter S \"t\" []"}},
        {"null text handed on", [](BlockRecord *b) { return ssWriteRTWParameters(b, 1, 4, "V", nullptr, kVector, 1); },
         1, nullptr, {Param(4, "V", "", 0, 1, 1)}, {"Parameter V \"\" [1.5]"}},
    });
}

// Entries are checked and written one at a time, so a refusal at the second leaves the first in
// the record and never reaches a third. The result is 0 although the host accepted the first
// entry.
TEST_F(RtwWritersTest, ParametersStopAtARefusedEntry) {
    // Supplies what the cases share: a first entry A of one element that must be written, and
    // result 0. Cases differ only in the entry that follows and in the message expected.
    auto afterGoodEntry = [](const char *label, Write write, const char *error) {
        return WriterCase{label, std::move(write), 0, error, {Param(4, "A", "a", 0, 1, 1)},
                          {"Parameter A \"a\" [1.5]"}};
    };
    CheckAll({
        afterGoodEntry("code 3",
                       [](BlockRecord *b) {
                           // The third entry is well formed, so its absence from the expected
                           // calls shows that the writer stops at code 3 and does not skip over
                           // it.
                           return ssWriteRTWParameters(b, 3, 4, "A", "a", kVector, 1, 3, "B", "b", &kNumber, 4, "C",
                                                       "c", kVector, 1);
                       },
                       kParamsType),
        afterGoodEntry("code 6",
                       [](BlockRecord *b) {
                           // Code 6 is valid for name-value pairs but not for parameters, which
                           // take just the vector and matrix codes 4, 5 and 7 to 10.
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 6, "B", "b", &kInt, 6);
                       },
                       kParamsType),
        afterGoodEntry("code 11",
                       [](BlockRecord *b) { return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 11, "B", "b"); },
                       kParamsType),
        afterGoodEntry("null name",
                       [](BlockRecord *b) {
                           // A null name is refused, unlike a null text, which is handed on. Entry
                           // C would be valid and must not be written.
                           return ssWriteRTWParameters(b, 3, 4, "A", "a", kVector, 1, 4, nullptr, "b", kVector, 1, 4,
                                                       "C", "c", kVector, 1);
                       },
                       kParamsArgs),
        afterGoodEntry("empty name",
                       [](BlockRecord *b) {
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 5, "", "b", kMatrix, 2, 3);
                       },
                       kParamsArgs),
        afterGoodEntry("null value with rows",
                       [](BlockRecord *b) {
                           // The counts 1x2 promise two elements, so a null value is refused here,
                           // whereas with 0x0 it is accepted.
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 8, "B", "b", nullptr, 1, 2, 6);
                       },
                       kParamsArgs),
        afterGoodEntry("negative count",
                       [](BlockRecord *b) {
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 7, "B", "b", kInts, -1, 6);
                       },
                       kParamsArgs),
        afterGoodEntry("negative rows and columns",
                       [](BlockRecord *b) {
                           // The product of -1 and -1 is 1, so a check on the element count alone
                           // would let this pass. Rows and columns have to be checked separately.
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 5, "B", "b", kMatrix, -1, -1);
                       },
                       kParamsArgs),
        afterGoodEntry("negative columns",
                       [](BlockRecord *b) {
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 5, "B", "b", kMatrix, 2, -1);
                       },
                       kParamsArgs),
        afterGoodEntry("rows 0 columns 3",
                       [](BlockRecord *b) {
                           // The product is 0 as for an empty matrix, but only 0x0 counts as
                           // empty. Here the value is not null either, so the counts alone cause
                           // the refusal.
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 5, "B", "b", kMatrix, 0, 3);
                       },
                       kParamsArgs),
        afterGoodEntry("split rows 2 columns 0",
                       [](BlockRecord *b) {
                           return ssWriteRTWParameters(b, 2, 4, "A", "a", kVector, 1, 10, "B", "b", kReal, kImag, 2,
                                                       0, kComplexDouble);
                       },
                       kParamsArgs),
    });
}

// Parameters go on after any answer but 0 and return the answer to the last call made. This
// differs from the settings and work-vector writers, which stop at anything other than 1.
TEST_F(RtwWritersTest, ParametersStopOnlyAtAServiceZero) {
    // The three entries have 1, 2 and 3 elements, so each expected call can be told from the
    // others by its count as well as its name.
    auto three = [](BlockRecord *b) {
        return ssWriteRTWParameters(b, 3, 4, "A", "a", kVector, 1, 4, "B", "b", kVector, 2, 4, "C", "c", kVector, 3);
    };
    // Call 0 is answered normally and call 1 with 0: A is in the record, B was offered but left no
    // line, and C is never offered.
    ForceResult(0, 1);
    Check({"0 from the second", three, 0, nullptr, {Param(4, "A", "a", 0, 1, 1), Param(4, "B", "b", 0, 2, 1, 0)},
           {"Parameter A \"a\" [1.5]"}});
    // Only the third call answers 5. As it is the last, 5 becomes the result and all three lines
    // are written.
    ForceResult(5, 2);
    Check({"5 from the last", three, 5, nullptr,
           {Param(4, "A", "a", 0, 1, 1), Param(4, "B", "b", 0, 2, 1), Param(4, "C", "c", 0, 3, 1, 5)},
           {"Parameter A \"a\" [1.5]", "Parameter B \"b\" [1.5, -2]", "Parameter C \"c\" [1.5, -2, 3]"}});
    // A negative answer does not stop the writer either: the three entries are still offered and
    // written, and the last -1 is the result.
    ForceResult(-1);
    Check({"-1 throughout", three, -1, nullptr,
           {Param(4, "A", "a", 0, 1, 1, -1), Param(4, "B", "b", 0, 2, 1, -1), Param(4, "C", "c", 0, 3, 1, -1)},
           {"Parameter A \"a\" [1.5]", "Parameter B \"b\" [1.5, -2]", "Parameter C \"c\" [1.5, -2, 3]"}});
}

// The entries are framed by an opening and a closing text call, so n entries make n + 2 service
// calls. Unlike ssWriteRTWNameValuePair, code 3 takes its number by value, and the type word comes
// last and only for codes 6 to 10. A count of 0 or less returns 0 without a message or any braces,
// where ssWriteRTWParameters returns 1.
TEST_F(RtwWritersTest, ParamSettingsWriteEveryCodeInsideTheBraces) {
    CheckAll({
        {"every code in one call",
         [](BlockRecord *b) {
             // Eleven entries for codes 0 to 10. The host receives them as ordinary name-value
             // calls with the same codes, so the expected calls are built with Pair.
             return ssWriteRTWParamSettings(b, 11,                                     //
                                            0, "A", "abc",                             //
                                            1, "B", "bcd",                             //
                                            2, "C", kItems, 2,                         //
                                            3, "D", 2.5,                               //
                                            4, "E", kVector, 3,                        //
                                            5, "F", kMatrix, 2, 3,                     //
                                            6, "G", &kInt, kTypeInt32,                 //
                                            7, "H", kInts, 2, kTypeInt32,              //
                                            8, "I", kInts, 1, 2, kTypeInt32,           //
                                            9, "J", kReal, kImag, 2, kComplexDouble,   //
                                            10, "K", kReal, kImag, 2, 1, kComplexDouble);
         },
         1, nullptr,
         {Text("SFcnParamSettings {"), Pair(0, "A", 0, 1, 1), Pair(1, "B", 0, 1, 1), Pair(2, "C", 0, 2, 1),
          Pair(3, "D", 0, 1, 1), Pair(4, "E", 0, 3, 1), Pair(5, "F", 0, 2, 3), Pair(6, "G", kTypeInt32, 1, 1),
          Pair(7, "H", kTypeInt32, 2, 1), Pair(8, "I", kTypeInt32, 1, 2), Pair(9, "J", kComplexDouble, 2, 1),
          Pair(10, "K", kComplexDouble, 2, 1), Text("}")},
         {"SFcnParamSettings {", "A abc", "B \"bcd\"", "C [\"x\", \"y\"]", "D 2.5", "E [1.5, -2, 3]",
          "F [[1, 3, 5]; [2, 4, 6]]", "G 42", "H [7, -8]", "I [[7, -8]]", "J [1+3i, 2-4i]", "K [[1+3i]; [2-4i]]",
          "}"}},
        {"empty values", [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 2, 7, "V", nullptr, 0, 6, 8, "M",
                                                                           nullptr, 0, 0, 6); },
         1, nullptr, {Text("SFcnParamSettings {"), Pair(7, "V", 6, 0, 1), Pair(8, "M", 6, 0, 0), Text("}")},
         {"SFcnParamSettings {", "V []", "M []", "}"}},
        {"count 0", [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 0); }, 0, nullptr, kNone, kNone},
        {"count -1", [](BlockRecord *b) { return ssWriteRTWParamSettings(b, -1); }, 0, nullptr, kNone, kNone},
    });
}

// The opening text goes out before the first entry is looked at, so even a refusal there leaves
// "SFcnParamSettings {" behind. Nothing takes it back or closes it: callers have to treat the
// record as incomplete when the result is 0.
TEST_F(RtwWritersTest, ParamSettingsLeaveTheBraceOpenAtARefusal) {
    CheckAll({
        {"code 12 after a good entry",
         [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 3, 6, "G", &kInt, 6, 12, "X", 1, "Y", "y"); }, 0,
         kSettingsType, {Text("SFcnParamSettings {"), Pair(6, "G", 6, 1, 1)}, {"SFcnParamSettings {", "G 42"}},
        {"code -1 first", [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 1, -1, "X"); }, 0, kSettingsType,
         {Text("SFcnParamSettings {")}, {"SFcnParamSettings {"}},
        {"pair refused after a good entry",
         [](BlockRecord *b) {
             // Entry E has count 2 but no value and is refused. D before it stays written, and
             // neither Z nor the closing brace follows.
             return ssWriteRTWParamSettings(b, 3, 3, "D", 2.5, 4, "E", nullptr, 2, 0, "Z", "z");
         },
         0, kPairNull, {Text("SFcnParamSettings {"), Pair(3, "D", 0, 1, 1)}, {"SFcnParamSettings {", "D 2.5"}},
        {"empty name", [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 1, 1, "", "v"); }, 0, kPairName,
         {Text("SFcnParamSettings {")}, {"SFcnParamSettings {"}},
        {"split with no imaginary parts",
         [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 1, 9, "S", kReal, nullptr, 2, kComplexDouble); }, 0,
         kPairNull, {Text("SFcnParamSettings {")}, {"SFcnParamSettings {"}},
        {"matrix with one zero count",
         [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 1, 8, "M", kInts, 2, 0, 6); }, 0, kPairCounts,
         {Text("SFcnParamSettings {")}, {"SFcnParamSettings {"}},
    });
}

// Every service call must answer 1 for the writer to go on; any other answer ends it and becomes
// the result. With two entries the calls are numbered 0 for the opening, 1 and 2 for the entries,
// and 3 for the closing.
TEST_F(RtwWritersTest, ParamSettingsHandBackServiceResults) {
    auto two = [](BlockRecord *b) { return ssWriteRTWParamSettings(b, 2, 6, "G", &kInt, 6, 3, "D", 2.5); };
    ForceResult(0);
    Check({"opening refused", two, 0, nullptr, {Text("SFcnParamSettings {", 0)}, kNone});
    // A positive answer other than 1 stops this writer as well: neither entry is offered after the
    // opening answers 2.
    ForceResult(2);
    Check({"opening answers 2", two, 2, nullptr, {Text("SFcnParamSettings {", 2)}, kNone});
    ForceResult(0, 1);
    Check({"first entry refused", two, 0, nullptr, {Text("SFcnParamSettings {"), Pair(6, "G", 6, 1, 1, 0)},
           {"SFcnParamSettings {"}});
    // Although the last entry was the one that failed, the closing brace is not attempted, since
    // -4 is returned first.
    ForceResult(-4, 2);
    Check({"second entry answers -4", two, -4, nullptr,
           {Text("SFcnParamSettings {"), Pair(6, "G", 6, 1, 1), Pair(3, "D", 0, 1, 1, -4)},
           {"SFcnParamSettings {", "G 42"}});
    // Both entries are in the record by now, yet the closing answer 3 and not 1 is the result.
    ForceResult(3, 3);
    Check({"closing answers 3", two, 3, nullptr,
           {Text("SFcnParamSettings {"), Pair(6, "G", 6, 1, 1), Pair(3, "D", 0, 1, 1), Text("}", 3)},
           {"SFcnParamSettings {", "G 42", "D 2.5"}});
}

// The entries of one work-vector layout, for pairs (name, width) from `start`.
struct Define {
    const char *name;
    int width;
    // The sum of the widths of the defines before this one, so the first starts at 0.
    int start;
};
// Appends one call and one line for the number of defines, then five of each per define, so
// calls[i] and lines[i] always describe the same step. The count is passed separately because a
// layout that stops early still announces the full number. Both vectors are appended to, so a
// caller reusing them must clear them first.
void AddDefines(const std::string &kind, int count, const std::vector<Define> &defines,
                std::vector<std::string> &calls, std::vector<std::string> &lines) {
    calls.push_back(Pair(6, "Num" + kind + "Defines", 6, 1, 1));
    lines.push_back("Num" + kind + "Defines " + std::to_string(count));
    for (const Define &d : defines) {
        // A described call shows names, types and counts but not values. The width, start index
        // and name of a define are therefore checked through the lines below.
        for (const std::string &call :
             {Text(kind + "Define {"), Pair(1, "Name", 0, 1, 1), Pair(6, "Width", 6, 1, 1),
              Pair(6, "StartIndex", 6, 1, 1), Text("}")}) {
            calls.push_back(call);
        }
        for (const std::string &line : {kind + "Define {", "Name \"" + std::string(d.name) + "\"",
                                         "Width " + std::to_string(d.width), "StartIndex " + std::to_string(d.start),
                                         std::string("}")}) {
            lines.push_back(line);
        }
    }
}

// The widths 3 and 4 add up to 7, which is compared with the registered size only after the
// complete layout has been written. A mismatch in either direction returns 0 with the count
// message, yet leaves the same calls and lines as a match.
TEST_F(RtwWritersTest, WorkVectWritesEachDefineInOrder) {
    struct {
        const char *label;
        const char *kind;
        // Index into block_.sizes of the registered count that belongs to this kind.
        int sizeWord;
        int32_t registered;
        int32_t result;
    } cases[] = {
        {"RWork matching", "RWork", kSizeNumRWork, 7, 1},
        {"RWork one short", "RWork", kSizeNumRWork, 8, 0},
        {"IWork matching", "IWork", kSizeNumIWork, 7, 1},
        {"IWork one over", "IWork", kSizeNumIWork, 6, 0},
        {"PWork matching", "PWork", kSizeNumPWork, 7, 1},
        {"PWork none registered", "PWork", kSizeNumPWork, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Only the kind's own count is set to the registered number; the
        // others would match the widths.
        for (const int word : {kSizeNumRWork, kSizeNumIWork, kSizeNumPWork}) block_.sizes[word] = 7;
        // Done after the loop so that it overrides the 7 set there. In the mismatch cases a writer
        // reading another kind's size would find 7 and wrongly succeed.
        block_.sizes[c.sizeWord] = c.registered;
        CallReport report;
        const std::string kind = c.kind;
        EXPECT_EQ(Run([&](BlockRecord *b) { return ssWriteRTWWorkVect(b, kind.c_str(), 2, "a", 3, "b", 4); },
                      &report),
                  c.result);
        std::vector<std::string> calls;
        std::vector<std::string> lines;
        // The second define starts where the first ends: "a" covers 0 to 2, so "b" starts at 3.
        AddDefines(kind, 2, {{"a", 3, 0}, {"b", 4, 3}}, calls, lines);
        EXPECT_EQ(rtw_.DescribedCalls(), calls);
        EXPECT_EQ(rtw_.lines(), lines);
        if (c.result == 1) {
            EXPECT_FALSE(report.error) << *report.error;
        } else {
            EXPECT_EQ(report.error.value_or("<none>"), CountMessage(kind, 7, c.registered));
        }
    }
}

// The kind must match one of the three names exactly, and it is checked before the number of
// names. A bad define name is found later, by the name-value check: the count entry and the
// opening text are already out when the null name is refused, and they stay.
TEST_F(RtwWritersTest, WorkVectRefusesBeforeWriting) {
    // Equals the width used in the cases, so an input accepted by mistake would return 1 and not
    // end in a count mismatch that also returns 0.
    block_.sizes[kSizeNumRWork] = 1;
    CheckAll({
        {"lower case", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "rwork", 1, "a", 1); }, 0, kVectName, kNone,
         kNone},
        {"other kind", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "DWork", 1, "a", 1); }, 0, kVectName, kNone,
         kNone},
        {"longer", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "RWorks", 1, "a", 1); }, 0, kVectName, kNone,
         kNone},
        {"empty", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "", 1, "a", 1); }, 0, kVectName, kNone, kNone},
        {"null", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, nullptr, 1, "a", 1); }, 0, kVectName, kNone,
         kNone},
        {"kind checked first", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "Work", 0); }, 0, kVectName, kNone,
         kNone},
        {"nNames 0", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "RWork", 0); }, 0, kVectCount, kNone, kNone},
        {"nNames -1", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "RWork", -1); }, 0, kVectCount, kNone,
         kNone},
        {"null define name", [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "RWork", 1, nullptr, 1); }, 0,
         kPairNull, {Pair(6, "NumRWorkDefines", 6, 1, 1), Text("RWorkDefine {")},
         {"NumRWorkDefines 1", "RWorkDefine {"}},
    });
}

// Two defines make 1 + 2 * 5 = 11 service calls, and the loop lets each of them fail once. The
// writer has to stop at that call and return its answer without adding a message of its own.
TEST_F(RtwWritersTest, WorkVectHandsBackServiceResults) {
    block_.sizes[kSizeNumIWork] = 99;  // would fail the count, but every case stops before
    auto write = [](BlockRecord *b) { return ssWriteRTWWorkVect(b, "IWork", 2, "a", 1, "b", 2); };
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    AddDefines("IWork", 2, {{"a", 1, 0}, {"b", 2, 1}}, calls, lines);
    // Each service call of the layout in turn answers 0, then one answers 7.
    for (std::size_t failing = 0; failing < calls.size(); ++failing) {
        // Alternates between a refusal and a nonzero answer, since either must stop the layout.
        const int32_t answer = failing % 2 == 0 ? 0 : 7;
        ForceResult(answer, failing);
        SCOPED_TRACE("call " + std::to_string(failing) + " answers " + std::to_string(answer));
        CallReport report;
        EXPECT_EQ(Run(write, &report), answer);
        EXPECT_FALSE(report.error) << *report.error;
        // An assertion, because the next line reads the last call and needs the list not to be
        // empty. Exactly failing + 1 calls means that nothing was sent after the failing one.
        ASSERT_EQ(rtw_.calls().size(), failing + 1);
        EXPECT_EQ(rtw_.calls().back().result, answer);
        // Each call of the layout produces one line, and the failing call leaves none, so the
        // first failing lines are expected.
        EXPECT_EQ(rtw_.lines(), std::vector<std::string>(lines.begin(), lines.begin() + failing));
    }
}

// The widths are added in 64 bits. In 32 bits INT_MAX + 1 would not be representable, and the
// message could not name 2147483648.
TEST_F(RtwWritersTest, WorkVectCountMessageAtTheLimits) {
    // The longest count messages there can be: both numbers of eleven
    // characters, 189 characters in all, well inside the 200-byte area.
    struct {
        const char *label;
        // One or two (name, width) pairs; the call below handles just these two lengths.
        std::vector<std::pair<const char *, int>> pairs;
        int32_t registered;
        long long sum;
    } cases[] = {
        {"both at the int32 minimum", {{"a", INT_MIN}}, INT_MIN + 1, INT_MIN},
        {"sum below the int32 range", {{"a", INT_MIN}, {"b", INT_MIN}}, INT_MIN, 2LL * INT_MIN},
        {"sum above the int32 range", {{"a", INT_MAX}, {"b", 1}}, INT_MAX, INT_MAX + 1LL},
        {"largest sum", {{"a", INT_MAX}, {"b", INT_MAX}}, -1, 2LL * INT_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        block_.sizes[kSizeNumPWork] = c.registered;
        CallReport report;
        const auto &p = c.pairs;
        EXPECT_EQ(Run(
                      [&](BlockRecord *b) {
                          // The number of variable arguments is fixed where the call is written,
                          // so each length of the pair list needs a call of its own.
                          return p.size() == 1 ? ssWriteRTWWorkVect(b, "PWork", 1, p[0].first, p[0].second)
                                               : ssWriteRTWWorkVect(b, "PWork", 2, p[0].first, p[0].second,
                                                                    p[1].first, p[1].second);
                      },
                      &report),
                  0);
        EXPECT_EQ(report.error.value_or("<none>"), CountMessage("PWork", c.sum, c.registered));
        // The last define is complete even where the sum leaves the int32 range, because only the
        // start index of a further define would have to hold that sum.
        EXPECT_EQ(rtw_.lines().back(), "}");
        // The line before the closing brace is the last define's start index: 0 for a single
        // define, otherwise the first width, for example 2147483647 in the largest sum.
        EXPECT_EQ(rtw_.lines()[rtw_.lines().size() - 2],
                  "StartIndex " + std::to_string(p.size() == 1 ? 0 : p[0].second));
    }
}

TEST_F(RtwWritersTest, WorkVectStopsAtAStartIndexBeyondInt32) {
    // The third define would start at 2^31, which its int32 entry cannot hold:
    // the layout stops there and the count message names the sum so far.
    block_.sizes[kSizeNumRWork] = INT_MAX;
    CallReport report;
    // The starts would be 0, 2147483647 and 2147483648. The last one does not fit, so "c" is not
    // begun and its width 5 does not enter the sum.
    EXPECT_EQ(Run([](BlockRecord *b) { return ssWriteRTWWorkVect(b, "RWork", 3, "a", INT_MAX, "b", 1, "c", 5); },
                  &report),
              0);
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    // The record announces three defines although only two follow, since the number is written
    // before any width is read.
    AddDefines("RWork", 3, {{"a", INT_MAX, 0}, {"b", 1, INT_MAX}}, calls, lines);
    EXPECT_EQ(rtw_.DescribedCalls(), calls);
    EXPECT_EQ(rtw_.lines(), lines);
    // The sum is 2147483647 + 1 = 2147483648. The long long literal keeps this addition from
    // overflowing int in the test itself.
    EXPECT_EQ(report.error.value_or("<none>"), CountMessage("RWork", INT_MAX + 1LL, INT_MAX));

    // The same below the range: the third define would start at -2^31 - 1.
    block_.sizes[kSizeNumIWork] = 0;
    // Here the starts run 0, -2147483648 and then -2147483649, so the lower limit stops the layout
    // at the same place.
    EXPECT_EQ(Run([](BlockRecord *b) { return ssWriteRTWWorkVect(b, "IWork", 3, "a", INT_MIN, "b", -1, "c", 5); },
                  &report),
              0);
    // AddDefines appends, so the RWork expectations have to go before the IWork ones are built.
    calls.clear();
    lines.clear();
    AddDefines("IWork", 3, {{"a", INT_MIN, 0}, {"b", -1, INT_MIN}}, calls, lines);
    EXPECT_EQ(rtw_.DescribedCalls(), calls);
    EXPECT_EQ(rtw_.lines(), lines);
    EXPECT_EQ(report.error.value_or("<none>"), CountMessage("IWork", INT_MIN - 1LL, 0));
}

// The message contains numbers, so it cannot be a fixed string, yet the host reads it after the
// call has returned. It must therefore not live in memory that ends with the call. A later count
// message reuses the same storage, so a pointer kept from an earlier one then reads the new text.
TEST_F(RtwWritersTest, WorkVectCountMessageOutlivesTheCallAndIsReplaced) {
    block_.sizes[kSizeNumRWork] = 5;
    const char *first = nullptr;
    {
        // Opened directly and not through Run, because the test needs the raw errorStatus pointer
        // and a scope whose end it controls.
        platform::CallBoundary call;
        EXPECT_EQ(ssWriteRTWWorkVect(&block_, "RWork", 1, "a", 1), 0);
        // Taken from the root, which is where the message is stored although the writer was called
        // with the block.
        first = model_.root().errorStatus;
    }
    // An assertion, since building a std::string from a null pointer below would be undefined.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), CountMessage("RWork", 1, 5));  // read after the call's memory is gone
    {
        platform::CallBoundary call;
        EXPECT_EQ(ssWriteRTWWorkVect(&block_, "RWork", 1, "a", 2), 0);
    }
    // Compares addresses, not text: the second message was written over the first in place.
    EXPECT_EQ(model_.root().errorStatus, first);
    EXPECT_EQ(std::string(first), CountMessage("RWork", 2, 5));
    // Leaves no message on the root once both have been checked.
    model_.root().errorStatus = nullptr;
}

// The path is put in front only when the block has one. Neither path nor text may be treated as a
// format, and an empty text still gives a warning with the bare prefix.
TEST_F(RtwWritersTest, BlockWarningNamesThePath) {
    // With the 500-character text this makes a warning of 7 + 300 + 3 + 500 = 810 characters,
    // which must arrive uncut.
    const std::string longPath(300, 'p');
    const std::string longText(500, 't');
    struct {
        const char *label;
        const char *path;
        std::string text;
        std::string warning;
    } cases[] = {
        {"with a path", "m/b", "x", "block 'm/b': x"},
        {"without a path", nullptr, "x", "x"},
        {"text is not a format", "m/%s", "50% %d done", "block 'm/%s': 50% %d done"},
        {"empty text", "m/b", "", "block 'm/b': "},
        {"long path and text", longPath.c_str(), longText, "block '" + longPath + "': " + longText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        block_.path = c.path;
        // Taking also empties the stores, so the checks below see only what this case produced.
        platform::TakeWarnings();
        platform::TakeTranscript();
        {
            platform::CallBoundary call;
            ReportBlockWarning(&block_, c.text.c_str());
        }
        // Compares the whole list, so a second warning would fail as well as a different one.
        EXPECT_EQ(platform::TakeWarnings(), std::vector<std::string>{c.warning});
        // The transcript shows the same text with "Warning: " in front and a line end, while the
        // warning list holds it bare.
        EXPECT_EQ(platform::TakeTranscript(), "Warning: " + c.warning + "\n");
    }
}

// Only double, single and the 8, 16 and 32-bit integers have an id. The other classes, including
// logical, char and the 64-bit integers, map to kTypeInvalid. Size and complexity play no part: an
// empty uint8 and a complex uint32 map by class.
TEST_F(RtwWritersTest, DataTypeIdOfEveryClass) {
    struct {
        const char *label;
        // A function and not a ready array, so that the array is created within the same call that
        // reads it.
        std::function<mxArray *()> make;
        int32_t id;
    } cases[] = {
        {"unknown", [] { return platform::CreateArrayOfClass(mxUNKNOWN_CLASS); }, kTypeInvalid},
        {"cell", [] { return mxCreateCellMatrix(1, 1); }, kTypeInvalid},
        {"struct", [] { return mxCreateStructMatrix(1, 1, 0, nullptr); }, kTypeInvalid},
        {"logical", [] { return mxCreateLogicalMatrix(1, 1); }, kTypeInvalid},
        {"char", [] { return mxCreateString("a"); }, kTypeInvalid},
        {"void", [] { return platform::CreateArrayOfClass(mxVOID_CLASS); }, kTypeInvalid},
        {"double", [] { return mxCreateDoubleScalar(1.0); }, kTypeDouble},
        {"complex double", [] { return mxCreateDoubleMatrix(2, 2, mxCOMPLEX); }, kTypeDouble},
        {"single", [] { return mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL); }, kTypeSingle},
        {"int8", [] { return mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL); }, kTypeInt8},
        {"uint8", [] { return mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL); }, kTypeUint8},
        {"empty uint8", [] { return mxCreateNumericMatrix(0, 0, mxUINT8_CLASS, mxREAL); }, kTypeUint8},
        {"int16", [] { return mxCreateNumericMatrix(1, 1, mxINT16_CLASS, mxREAL); }, kTypeInt16},
        {"uint16", [] { return mxCreateNumericMatrix(1, 1, mxUINT16_CLASS, mxREAL); }, kTypeUint16},
        {"int32", [] { return mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL); }, kTypeInt32},
        {"uint32", [] { return mxCreateNumericMatrix(3, 1, mxUINT32_CLASS, mxCOMPLEX); }, kTypeUint32},
        {"int64", [] { return mxCreateNumericMatrix(1, 1, mxINT64_CLASS, mxREAL); }, kTypeInvalid},
        {"uint64", [] { return mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL); }, kTypeInvalid},
        {"function", [] { return platform::CreateArrayOfClass(mxFUNCTION_CLASS); }, kTypeInvalid},
        {"opaque", [] { return platform::CreateArrayOfClass(mxOPAQUE_CLASS); }, kTypeInvalid},
        {"object", [] { return platform::CreateArrayOfClass(mxOBJECT_CLASS); }, kTypeInvalid},
        // Only the class is read: sparse arrays map as the full ones of their class.
        {"sparse double", [] { return mxCreateSparse(3, 3, 2, mxREAL); }, kTypeDouble},
        {"complex sparse double", [] { return mxCreateSparse(2, 1, 1, mxCOMPLEX); }, kTypeDouble},
        {"sparse logical", [] { return mxCreateSparseLogicalMatrix(2, 2, 1); }, kTypeInvalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // This preset equals the id of double, so it alone could not show that the function ran;
        // the flag below settles that.
        int32_t id = 0;
        bool made = false;
        CallReport report = model_.Call([&] {
            const mxArray *array = c.make();
            made = array != nullptr;
            // Skipped for a null array, which the assertion after the call then reports as a
            // failed creation and not as a wrong id.
            if (made) id = DataTypeIdOfArray(array);
        });
        ASSERT_TRUE(made);
        EXPECT_EQ(id, c.id);
        // An unsupported class is reported through the returned id alone, with nothing printed.
        EXPECT_EQ(report.printed, "");
    }
}

}  // namespace
}  // namespace kestovar::test

// The model-file reader: dialog parameter literals of every class the host
// hands a block, the errors that name the line and column of what is wrong,
// the settings that may be given once only, the class conversions, and the
// lines between ports and the host's built-in blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "sim/model_file.h"

namespace sim = kestovar::sim;

namespace {

// Serves as an expected element in the literal table and as an input to the class conversions.
// Infinities of one sign compare equal with ==, so they need no special case in SameValues, unlike
// NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();

// An element of an array as a double (NaN compared as NaN by the caller).
double ElementAsDouble(const mxArray *array, const void *data, std::size_t i) {
    // The class has to choose the pointer type before indexing, because element i lies at i times
    // that class's element size. Reading an int8 array through a double pointer would take eight
    // elements as one and run past the end.
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: return static_cast<const double *>(data)[i];
    case mxSINGLE_CLASS: return static_cast<const float *>(data)[i];
    case mxLOGICAL_CLASS: return static_cast<const mxLogical *>(data)[i];
    case mxCHAR_CLASS: return static_cast<const mxChar *>(data)[i];
    case mxINT8_CLASS: return static_cast<const std::int8_t *>(data)[i];
    case mxUINT8_CLASS: return static_cast<const std::uint8_t *>(data)[i];
    case mxINT16_CLASS: return static_cast<const std::int16_t *>(data)[i];
    case mxUINT16_CLASS: return static_cast<const std::uint16_t *>(data)[i];
    case mxINT32_CLASS: return static_cast<const std::int32_t *>(data)[i];
    case mxUINT32_CLASS: return static_cast<const std::uint32_t *>(data)[i];
    // A double holds 53 significant bits, so a 64-bit integer beyond 2^53 may be rounded here. The
    // 64-bit elements the literal table expects, -2^63 and 0, are exact, so the comparison still
    // tells them from their neighbours among the doubles. Finer 64-bit checks call ToIntegerClass
    // directly and compare integers.
    case mxINT64_CLASS: return static_cast<double>(static_cast<const std::int64_t *>(data)[i]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const std::uint64_t *>(data)[i]);
    // No expected row in this file holds this value, so an array of a class not listed above fails
    // the comparison instead of passing for zeros.
    default: return -12345.0;
    }
}

// Reads one part of an array, real or imaginary depending on the data pointer passed in, into
// doubles so that one comparison serves the different classes. The order is that of storage, which
// is by column: [1 2; 3 4] comes out as 1, 3, 2, 4.
std::vector<double> Part(const mxArray *array, const void *data) {
    std::vector<double> values;
    // The null test comes first and stops the loop before any read. A missing part thus gives an
    // empty vector, which SameValues then rejects by its size if elements were expected.
    for (std::size_t i = 0; data != nullptr && i < mxGetNumberOfElements(array); ++i) {
        values.push_back(ElementAsDouble(array, data, i));
    }
    return values;
}

// Stricter than == on the vectors in one way and looser in another: zeros of different sign
// differ, and two NaNs match.
bool SameValues(const std::vector<double> &a, const std::vector<double> &b) {
    // The loop below indexes b by a's size, so unequal lengths have to be ruled out first.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // NaN is unequal even to itself, so the two are matched by being NaN or not. The next line
        // then compares values where neither is NaN.
        if (std::isnan(a[i]) != std::isnan(b[i])) return false;
        // The sign bit is compared because 0.0 == -0.0 holds. Without it the literal -0, expected
        // as -0.0, would also pass if the reader lost its sign.
        if (!std::isnan(a[i]) && (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i]))) return false;
    }
    return true;
}

// Feeds failure messages and takes no part in the comparison. std::to_string prints six decimals,
// so 5e-324 appears as 0.000000 and two vectors that differ can look alike in the output.
std::string Text(const std::vector<double> &values) {
    std::string text;
    for (double v : values) text += std::to_string(v) + " ";
    return text;
}

}  // namespace

// Each literal, and the array the host hands the block for it: class,
// dimensions, complexity and the elements in column order.
TEST(ModelFileParameters, EveryLiteralGivesTheArrayTheHostWouldHand) {
    // One literal and the whole array expected for it. A row with complex false leaves imag empty,
    // since that part is compared for complex rows alone. In complex rows real and imag have the
    // same length, with zeros filled in: [1 2i] expects real {1, 0} and imag {0, 2}.
    struct Case {
        const char *literal;
        mxClassID classId;
        std::size_t rows;
        std::size_t columns;
        bool complex;
        std::vector<double> real;  // column order
        std::vector<double> imag;
    } cases[] = {
        // numbers as the host's language reads them
        {"2", mxDOUBLE_CLASS, 1, 1, false, {2}, {}},
        {"-1.5", mxDOUBLE_CLASS, 1, 1, false, {-1.5}, {}},
        {"+.5", mxDOUBLE_CLASS, 1, 1, false, {0.5}, {}},
        {"5.", mxDOUBLE_CLASS, 1, 1, false, {5}, {}},
        {"1E3", mxDOUBLE_CLASS, 1, 1, false, {1000}, {}},
        {"-0", mxDOUBLE_CLASS, 1, 1, false, {-0.0}, {}},
        {"1e400", mxDOUBLE_CLASS, 1, 1, false, {kInf}, {}},
        {"-1e400", mxDOUBLE_CLASS, 1, 1, false, {-kInf}, {}},
        {"1e-400", mxDOUBLE_CLASS, 1, 1, false, {0}, {}},
        {"5e-324", mxDOUBLE_CLASS, 1, 1, false, {std::numeric_limits<double>::denorm_min()}, {}},
        {"2.2e-308", mxDOUBLE_CLASS, 1, 1, false, {2.2e-308}, {}},
        {"1.7976931348623157e308", mxDOUBLE_CLASS, 1, 1, false, {std::numeric_limits<double>::max()}, {}},
        {"Inf", mxDOUBLE_CLASS, 1, 1, false, {kInf}, {}},
        {"-inf", mxDOUBLE_CLASS, 1, 1, false, {-kInf}, {}},
        {"NaN", mxDOUBLE_CLASS, 1, 1, false, {NAN}, {}},
        {"nan", mxDOUBLE_CLASS, 1, 1, false, {NAN}, {}},
        // complex values; a zero imaginary part leaves the value real
        {"1+2i", mxDOUBLE_CLASS, 1, 1, true, {1}, {2}},
        {"1 - 2.5j", mxDOUBLE_CLASS, 1, 1, true, {1}, {-2.5}},
        {"-3i", mxDOUBLE_CLASS, 1, 1, true, {0}, {-3}},
        {"Inf+1i", mxDOUBLE_CLASS, 1, 1, true, {kInf}, {1}},
        {"1+0i", mxDOUBLE_CLASS, 1, 1, false, {1}, {}},
        {"[1 2i]", mxDOUBLE_CLASS, 1, 2, true, {1, 0}, {0, 2}},
        {"[1 -2i]", mxDOUBLE_CLASS, 1, 2, true, {1, 0}, {0, -2}},
        {"[1 - 2i]", mxDOUBLE_CLASS, 1, 1, true, {1}, {-2}},
        {"[1-2i, 3]", mxDOUBLE_CLASS, 1, 2, true, {1, 3}, {-2, 0}},
        // matrices: rows by ';', elements by spaces or commas
        {"[1 2; 3 4]", mxDOUBLE_CLASS, 2, 2, false, {1, 3, 2, 4}, {}},
        {"[1,2,3]", mxDOUBLE_CLASS, 1, 3, false, {1, 2, 3}, {}},
        {"[1;2;3]", mxDOUBLE_CLASS, 3, 1, false, {1, 2, 3}, {}},
        {"[ 1 , 2 ;; 3 , 4 ; ]", mxDOUBLE_CLASS, 2, 2, false, {1, 3, 2, 4}, {}},
        {"[1,]", mxDOUBLE_CLASS, 1, 1, false, {1}, {}},
        {"[]", mxDOUBLE_CLASS, 0, 0, false, {}, {}},
        {"[ ; ]", mxDOUBLE_CLASS, 0, 0, false, {}, {}},
        {"[Inf -Inf NaN]", mxDOUBLE_CLASS, 1, 3, false, {kInf, -kInf, NAN}, {}},
        // integer classes: round to nearest (halves away from zero), saturate, NaN to 0
        {"int8(-5)", mxINT8_CLASS, 1, 1, false, {-5}, {}},
        {"int8([2.5 -2.5 200 -200 NaN Inf -Inf 0.49])", mxINT8_CLASS, 1, 8, false, {3, -3, 127, -128, 0, 127, -128, 0}, {}},
        {"uint8([-3 255.5 1e400])", mxUINT8_CLASS, 1, 3, false, {0, 255, 255}, {}},
        {"int16( [1 2; 3 4] )", mxINT16_CLASS, 2, 2, false, {1, 3, 2, 4}, {}},
        {"uint16(65535.4)", mxUINT16_CLASS, 1, 1, false, {65535}, {}},
        {"int32(-2147483648.6)", mxINT32_CLASS, 1, 1, false, {-2147483648.0}, {}},
        {"uint32([1 2 3])", mxUINT32_CLASS, 1, 3, false, {1, 2, 3}, {}},
        {"uint32(4294967295.5)", mxUINT32_CLASS, 1, 1, false, {4294967295.0}, {}},
        {"int64(-9.3e18)", mxINT64_CLASS, 1, 1, false, {-9223372036854775808.0}, {}},
        {"uint64(-1)", mxUINT64_CLASS, 1, 1, false, {0}, {}},
        {"int8(1.6+2.5i)", mxINT8_CLASS, 1, 1, true, {2}, {3}},
        // single: nearest single, an infinity beyond its range
        {"single(1.5)", mxSINGLE_CLASS, 1, 1, false, {1.5}, {}},
        {"single(0.1)", mxSINGLE_CLASS, 1, 1, false, {static_cast<double>(0.1f)}, {}},
        {"single([1e39 -1e39 NaN])", mxSINGLE_CLASS, 1, 3, false, {kInf, -kInf, NAN}, {}},
        {"single(1-1i)", mxSINGLE_CLASS, 1, 1, true, {1}, {-1}},
        {"double(3)", mxDOUBLE_CLASS, 1, 1, false, {3}, {}},
        // logical values
        {"true", mxLOGICAL_CLASS, 1, 1, false, {1}, {}},
        {"false", mxLOGICAL_CLASS, 1, 1, false, {0}, {}},
        {"logical([1 0 1])", mxLOGICAL_CLASS, 1, 3, false, {1, 0, 1}, {}},
        {"logical([2 -0.5 0 Inf])", mxLOGICAL_CLASS, 1, 4, false, {1, 1, 0, 1}, {}},
        // typed empties
        {"int16([])", mxINT16_CLASS, 0, 0, false, {}, {}},
        {"single([])", mxSINGLE_CLASS, 0, 0, false, {}, {}},
        {"logical([])", mxLOGICAL_CLASS, 0, 0, false, {}, {}},
        // character rows
        {"'abc'", mxCHAR_CLASS, 1, 3, false, {'a', 'b', 'c'}, {}},
        {"'it''s'", mxCHAR_CLASS, 1, 4, false, {'i', 't', '\'', 's'}, {}},
        {"'a#b'", mxCHAR_CLASS, 1, 3, false, {'a', '#', 'b'}, {}},
        {"''", mxCHAR_CLASS, 0, 0, false, {}, {}},
    };
    for (const Case &c : cases) {
        // Adds the literal to any failure reported within this pass; the expectations below would
        // otherwise not tell which row they belong to.
        SCOPED_TRACE(c.literal);
        const sim::ParameterValue value = sim::ParseParameter(c.literal);
        // The caller owns the array that comes back, and the end of the loop body destroys it.
        mxArray *array = value.ToArray();
        // An ASSERT rather than an EXPECT: the calls below need a real array, so a null ends the
        // test here.
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(mxGetClassID(array), c.classId);
        // Holds for scalars and empties too: 2 is a 1 by 1 array and [] is 0 by 0, not an array of
        // fewer dimensions.
        EXPECT_EQ(mxGetNumberOfDimensions(array), 2u);
        EXPECT_EQ(mxGetM(array), c.rows);
        EXPECT_EQ(mxGetN(array), c.columns);
        // The flag is checked apart from the values, because 1+0i has to arrive as a real array
        // and not as a complex one whose imaginary part is zero.
        EXPECT_EQ(mxIsComplex(array), c.complex);
        // The real and the imaginary part are read through separate pointers, so Part runs once
        // for each and neither result depends on the other.
        const std::vector<double> real = Part(array, mxGetData(array));
        EXPECT_TRUE(SameValues(real, c.real)) << Text(real);
        if (c.complex) {
            const std::vector<double> imag = Part(array, mxGetImagData(array));
            EXPECT_TRUE(SameValues(imag, c.imag)) << Text(imag);
        }
        // The checks after the null test are EXPECTs, which carry on after a mismatch, so this
        // line is reached and the array released for failing rows as well.
        mxDestroyArray(array);
    }
}

// Anything else is refused, at the column where it goes wrong, with what
// was expected there.
TEST(ModelFileParameters, AnythingElseIsRefusedAtItsColumnWithWhatWasExpected) {
    // Columns count from 1 within the literal. In 1.2.3 the second point is the fourth character,
    // so the column is 4. Where something is left open, as in [1 2, the column is that of the
    // opening bracket, 1. Where something is missing at the end, as in int8, it is one past the
    // last character, 5.
    struct Case {
        const char *literal;
        int column;
        const char *message;  // the start of the message
    } cases[] = {
        {"", 1, "a parameter needs a value"},
        {"0x1p3", 1, "expected a decimal number; hexadecimal numbers such as 0x1p3 are not taken"},
        {"0X10", 1, "expected a decimal number; hexadecimal"},
        {"1e", 2, "expected the digits of the exponent after 'e'"},
        {"1e+", 2, "expected the digits of the exponent"},
        {"1.2.3", 4, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found '.'"},
        {"1d3", 2, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found 'd3'"},
        {"2in", 2, "expected a decimal number"},
        {"--5", 2, "expected a number, a matrix in [ ], a quoted text"},
        {"1+2", 2, "expected an imaginary part such as 2i after '+'"},
        {"2i+1", 3, "expected the end of the value; found '+'"},
        {"1 2", 3, "expected the end of the value; found '2'"},
        {"INF", 1, "expected a number, a matrix in [ ], a quoted text, true, false, or a conversion"},
        {"Infinity", 1, "expected a number, a matrix"},
        {"pi", 1, "expected a number, a matrix"},
        {"\"abc\"", 1, "expected a character row in single quotes, such as 'abc'"},
        {"'abc", 1, "expected a closing quote for the text that begins here"},
        {"'a' 'b'", 5, "expected the end of the value"},
        {"[1 2", 1, "expected ']' to close the matrix that begins here"},
        {"[1 2; 3]", 7, "expected 2 elements in this row, as in the first row of the matrix; found 1"},
        {"[,1]", 2, "expected a matrix element before ','"},
        {"[1,,2]", 4, "expected a matrix element before ','"},
        {"[1 'a']", 4, "expected a number (digits, Inf or NaN); found '''"},
        {"[1 true]", 4, "expected a number (digits, Inf or NaN); found 'true'"},
        {"[[1]]", 2, "expected a number (digits, Inf or NaN); found '['"},
        {"[1(2)]", 3, "expected ',', ';', ']' or a space after a matrix element; found '('"},
        {"int8", 5, "expected '(' after int8, as in int8(...)"},
        {"int8(5", 7, "expected ')' to close int8(; found the end of the value"},
        {"int8(single(5))", 6, "expected a number or a matrix in [ ] inside int8(...); found 'single'"},
        {"int8('a')", 6, "expected a number or a matrix in [ ] inside int8(...)"},
        {"int8(x)", 6, "expected a number or a matrix in [ ] inside int8(...)"},
        // A word found is quoted up to its first 20 characters.
        {"int8(abcdefghijklmnopqrstuvwxyz)", 6,
         "expected a number or a matrix in [ ] inside int8(...); found 'abcdefghijklmnopqrst'"},
        {"uint8(1)(2)", 9, "expected the end of the value; found '('"},
        {"int128(1)", 1, "expected a number, a matrix"},
        {"char(65)", 1, "expected a number, a matrix"},
        {"logical(NaN)", 1, "expected numbers other than NaN inside logical(...): NaN cannot be converted to logical"},
        {"logical([1 2i])", 1, "expected real values inside logical(...): complex values cannot be converted to logical"},
        {"true false", 6, "expected the end of the value"},
        {"true(2)", 5, "expected the end of the value; found '('"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.literal);
        try {
            sim::ParseParameter(c.literal);
            // Reached when the literal was accepted without an exception. Without this line a
            // reader that took everything would pass, since the expectations sit in the catch
            // block.
            ADD_FAILURE() << "taken";
        } catch (const sim::ParameterSyntaxError &error) {
            // The message is printed along with a wrong column, since it usually shows which rule
            // of the reader refused the literal.
            EXPECT_EQ(error.column(), c.column) << error.what();
            // rfind with position 0 can match at the very start and nowhere else, so this is a
            // "starts with" test. It lets a row give just the opening words of a long message.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

// The class conversions, at the edges of each class: a defined result for
// every double, as the host's language gives it.
TEST(ModelFileParameters, ClassConversionsRoundSaturateAndMapNaNToZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Casting NaN straight to an integer type is undefined in C++, so the conversion has to settle
    // this case before any cast.
    EXPECT_EQ(sim::ToIntegerClass<std::int8_t>(nan), 0);
    EXPECT_EQ(sim::ToIntegerClass<std::int8_t>(127.49), 127);
    // Rounding alone would give 128, which int8 cannot hold, so the limit has to apply to the
    // rounded value as well. The line above rounds down to 127 and needs no limit.
    EXPECT_EQ(sim::ToIntegerClass<std::int8_t>(127.5), 127);
    // The half goes away from zero, to -129, and is then held at -128.
    EXPECT_EQ(sim::ToIntegerClass<std::int8_t>(-128.5), -128);
    // A half away from zero gives -1. Truncation and rounding halves to even would both give 0.
    EXPECT_EQ(sim::ToIntegerClass<std::int8_t>(-0.5), -1);
    // A negative input that rounds to zero is in range for an unsigned class; its sign alone must
    // not cause trouble.
    EXPECT_EQ(sim::ToIntegerClass<std::uint8_t>(-0.4), 0);
    EXPECT_EQ(sim::ToIntegerClass<std::uint8_t>(0.5), 1);
    EXPECT_EQ(sim::ToIntegerClass<std::uint16_t>(kInf), 65535);
    // The input lies above the largest int32, yet it rounds down to exactly that value. A double
    // holds 2147483647.4 closely enough to keep the fraction.
    EXPECT_EQ(sim::ToIntegerClass<std::int32_t>(2147483647.4), 2147483647);
    EXPECT_EQ(sim::ToIntegerClass<std::int32_t>(-kInf), std::numeric_limits<std::int32_t>::min());
    // 2^32 is one past the largest uint32. A plain wrap to 32 bits would give 0 here instead of
    // the limit.
    EXPECT_EQ(sim::ToIntegerClass<std::uint32_t>(4294967296.0), 4294967295u);
    EXPECT_EQ(sim::ToIntegerClass<std::uint32_t>(nan), 0u);
    // 2^63 and 2^64 are the first doubles past the 64-bit classes
    EXPECT_EQ(sim::ToIntegerClass<std::int64_t>(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
    // This is 2^63 - 1024, the largest double below 2^63, as doubles are 1024 apart there. It has
    // to come through unchanged, which shows that the limit does not set in one step too early.
    EXPECT_EQ(sim::ToIntegerClass<std::int64_t>(9223372036854774784.0), 9223372036854774784LL);
    // The negative end differs from the positive one: -2^63 is itself a value of int64 and exact
    // as a double, so it is in range.
    EXPECT_EQ(sim::ToIntegerClass<std::int64_t>(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(sim::ToIntegerClass<std::int64_t>(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(sim::ToIntegerClass<std::uint64_t>(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
    // 2^64 - 2048, the largest double below 2^64, with the same purpose as the int64 case above.
    // It also exceeds the largest int64, so a conversion that went through the signed type would
    // fail.
    EXPECT_EQ(sim::ToIntegerClass<std::uint64_t>(18446744073709549568.0), 18446744073709549568ULL);
    EXPECT_EQ(sim::ToIntegerClass<std::uint64_t>(nan), 0u);

    // The largest finite single is 2^128 - 2^104. The next step up would be 2^128, which the
    // format cannot hold, so the rows below probe the midpoint between the two, where rounding
    // turns from the largest single to infinity.
    const float largest = std::numeric_limits<float>::max();
    const double half = std::ldexp(1.0, 103);  // half the spacing of singles at the top of the range
    EXPECT_EQ(sim::ToSingleClass(static_cast<double>(largest)), largest);
    // A quarter of the spacing above the largest single, hence nearer to it than to 2^128. A plain
    // test for "greater than the largest" would wrongly give infinity.
    EXPECT_EQ(sim::ToSingleClass(static_cast<double>(largest) + half / 2), largest);
    // The doubles just below 2^128 are 2^75 apart, so this is the last double before the midpoint
    // and still rounds down.
    EXPECT_EQ(sim::ToSingleClass(static_cast<double>(largest) + half - std::ldexp(1.0, 75)), largest);
    // The exact midpoint is a tie. Ties go to the even neighbour, here 2^128, and that overflows
    // to infinity.
    EXPECT_TRUE(std::isinf(sim::ToSingleClass(static_cast<double>(largest) + half)));
    EXPECT_EQ(sim::ToSingleClass(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(sim::ToSingleClass(-static_cast<double>(largest) - half / 2), -largest);
    // The smallest positive single is about 1.4e-45. 1e-50 is far below half of it and rounds to
    // zero.
    EXPECT_EQ(sim::ToSingleClass(1e-50), 0.0f);
    EXPECT_TRUE(std::isnan(sim::ToSingleClass(nan)));
    EXPECT_EQ(sim::ToSingleClass(1.0 / 3.0), 1.0f / 3.0f);
}

namespace {

// A model of `count` blocks b0, b1, ... of plug-in p, one line each, then,
// when `again` is given, a block of that name once more.
std::string ManyBlocks(int count, const char *again = nullptr) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "block b" + std::to_string(i) + " p\n";
    if (again != nullptr) text += std::string("block ") + again + " p\n";
    return text;
}

}  // namespace

// Errors in a model file: a bad parameter names line and column; a setting
// given twice names its line and the first one's.
TEST(ModelFileReader, FaultsNameTheLineAndForAParameterTheColumn) {
    // The name labels the row, because a text of 1000 blocks would swamp the output. Faults in a
    // parameter read line:column, others just the line. A tab or a carriage return counts as one
    // column: in "\tparam\t[1 2 x]" the x is the 13th character of its line. An empty param is
    // reported one past the keyword, at column 8 after two spaces of indent.
    struct Case {
        const char *name;
        std::string text;
        std::string message;  // after "m.model:"
    } cases[] = {
        {"param column", "block b p\n  param 0x1p3\n", "2:9: expected a decimal number; hexadecimal"},
        {"param after tabs", "block b p\n\tparam\t[1 2 x]  # comment\n", "2:13: expected a number (digits, Inf or NaN); found 'x'"},
        {"param in a text", "block b p\n  param 'a # b\n", "2:9: expected a closing quote"},
        {"param empty", "block b p\n  param\n", "2:8: a parameter needs a value"},
        {"param after a carriage return", "block b p\n \rparam \r [1 x]\r\n", "2:14: expected a number"},
        {"model twice", "model a\nmodel b\nblock b p\n", "2: model is given twice (first on line 1)"},
        {"steps twice", "steps 1\n\nsteps 1\nblock b p\n", "3: steps is given twice (first on line 1)"},
        {"route twice", "route slots\nroute flags\nblock b p\n", "2: route is given twice (first on line 1)"},
        {"on-error twice", "on-error stop\non-error stop\nblock b p\n", "2: on-error is given twice (first on line 1)"},
        {"input width twice", "block b p\n  input-width 0 2\n  input-width 1 2\n  input-width 0 3\n",
         "4: input-width of port 0 is given twice (first on line 2)"},
        {"output width twice", "block b p\n  output-width 3 2\n  output-width 3 2\n",
         "3: output-width of port 3 is given twice (first on line 2)"},
        {"unknown block setting", "block b p\n  colour red\n",
         "2: unknown block setting 'colour' (expected param, input-width or output-width)"},
        {"block twice", "block b p\nblock c p\nblock b p\n", "3: block 'b' is defined twice"},
        // The names past several doublings of the reader's name table.
        {"first block twice among many", ManyBlocks(1000, "b0"), "1001: block 'b0' is defined twice"},
        {"block twice among many", ManyBlocks(1000, "b617"), "1001: block 'b617' is defined twice"},
        {"last block twice among many", ManyBlocks(1000, "b999"), "1001: block 'b999' is defined twice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            sim::ParseModel(c.text, "m.model");
            ADD_FAILURE() << "taken";
        } catch (const sim::ModelFileError &error) {
            // Compares the start only, because several parameter rows give a shortened message.
            // The file name passed to ParseModel forms the first part of the text.
            EXPECT_EQ(std::string(error.what()).rfind("m.model:" + c.message, 0), 0u) << error.what();
        }
    }
    // As many distinct names are all taken, in their order.
    const sim::ModelDescription many = sim::ParseModel(ManyBlocks(1000), "m.model");
    // Guards the index 999 below: a shorter list ends the test instead of being read past its end.
    ASSERT_EQ(many.blocks.size(), 1000u);
    EXPECT_EQ(many.blocks[999].name, "b999");
    EXPECT_EQ(many.blocks[999].line, 1000);
    // The same port of each direction, and the parameters in their order.
    const sim::ModelDescription model =
        sim::ParseModel("block b p\n  input-width 0 2\n  output-width 0 3\n  param int8(1)\n  param 'x'\n", "m.model");
    ASSERT_EQ(model.blocks.size(), 1u);
    ASSERT_EQ(model.blocks[0].params.size(), 2u);
    // The parameters differ in kind, a number and a text, so a swapped order would show in this
    // check and the next.
    EXPECT_EQ(model.blocks[0].params[0].classId, mxINT8_CLASS);
    EXPECT_TRUE(model.blocks[0].params[1].isText());
    ASSERT_EQ(model.blocks[0].inputWidths.size(), 1u);
    // A width setting keeps its own line, not that of its block. The "given twice (first on line
    // ...)" messages for widths name such a line.
    EXPECT_EQ(model.blocks[0].inputWidths[0].line, 2);
    EXPECT_EQ(model.blocks[0].outputWidths[0].width, 3);
}

// Each number of a model file at the largest value it takes, and one past it;
// names of models and blocks of the allowed characters only.
TEST(ModelFileReader, EachNumberTakesItsLargestValueAndNoMore) {
    // Puts the upper limits into one model: port 1048576 is 2^20, and width 2147483647 is the
    // largest signed 32-bit value. The last input-width goes to the other end with -1, the
    // smallest width taken. Widths stay in file order, not port order, so port 0 is at index 1.
    const sim::ModelDescription largest = sim::ParseModel(
        "model a.b-c_9\nsteps 1000000\ncall-timeout 86400\nblock B.1-x_ p\n"
        "  input-width 1048576 2147483647\n  output-width 1048576 2147483647\n  input-width 0 -1\n",
        "m.model");
    EXPECT_EQ(largest.name, "a.b-c_9");
    EXPECT_EQ(largest.steps, 1000000);
    // The setting is optional, and -1 stands in when it is absent. No accepted timeout is
    // negative, so a setting that was dropped cannot pass for one that was read.
    EXPECT_EQ(largest.callTimeout.value_or(-1.0), 86400.0);
    ASSERT_EQ(largest.blocks.size(), 1u);
    EXPECT_EQ(largest.blocks[0].name, "B.1-x_");
    ASSERT_EQ(largest.blocks[0].inputWidths.size(), 2u);
    EXPECT_EQ(largest.blocks[0].inputWidths[0].port, 1048576);
    EXPECT_EQ(largest.blocks[0].inputWidths[0].width, 2147483647);
    EXPECT_EQ(largest.blocks[0].inputWidths[1].width, -1);
    ASSERT_EQ(largest.blocks[0].outputWidths.size(), 1u);
    EXPECT_EQ(largest.blocks[0].outputWidths[0].port, 1048576);
    EXPECT_EQ(largest.blocks[0].outputWidths[0].width, 2147483647);
    // Zero is the lower limit of both settings and is accepted, not treated as missing.
    EXPECT_EQ(sim::ParseModel("steps 0\ncall-timeout 0\nblock b p\n", "m.model").steps, 0);
    // The limit may be written with a fraction part as long as its value stays within range. The
    // table below has 86400.5 refused.
    EXPECT_EQ(sim::ParseModel("call-timeout 86400.0\nblock b p\n", "m.model").callTimeout.value_or(-1.0), 86400.0);

    // Message texts that several rows share. The width text starts with a space because the rows
    // put input-width or output-width in front of it.
    const std::string steps = "steps needs a number from 0 to 1000000";
    const std::string timeout = "call-timeout needs a number of seconds from 0 to 86400";
    const std::string width = " needs a port number and a width of -1 or more";
    const std::string modelName = "model needs a name of letters, digits, '_', '-' or '.'";
    const std::string blockName = "block needs a name and a plug-in, or constant, ground or terminator";
    // Rows lie just past a limit or break the form of a name. The steps row of 4294967296 is 2^32,
    // which would become 0 if cut to 32 bits and so look like a valid count; the range has to be
    // checked before any narrowing.
    const struct {
        std::string text;
        std::string message;  // after "m.model:"
    } cases[] = {
        {"steps 1000001\nblock b p\n", "1: " + steps},
        {"steps -1\nblock b p\n", "1: " + steps},
        {"steps 4294967296\nblock b p\n", "1: " + steps},
        {"call-timeout 86400.5\nblock b p\n", "1: " + timeout},
        {"call-timeout 86401\nblock b p\n", "1: " + timeout},
        {"block b p\n  input-width 1048577 1\n", "2: input-width" + width},
        {"block b p\n  output-width 1048577 1\n", "2: output-width" + width},
        {"block b p\n  input-width 0 2147483648\n", "2: input-width" + width},
        {"block b p\n  output-width 0 2147483648\n", "2: output-width" + width},
        {"block b p\n  output-width 0 -2\n", "2: output-width" + width},
        {"block b p\n  input-width -1 1\n", "2: input-width" + width},
        {"model bad/name\nblock b p\n", "1: " + modelName},
        {"model bad name\nblock b p\n", "1: " + modelName},
        {"model bad:name\nblock b p\n", "1: " + modelName},
        {"model\nblock b p\n", "1: " + modelName},
        {"block b/c p\n", "1: " + blockName},
        {"block b:c p\n", "1: " + blockName},
        {"block 'b' p\n", "1: " + blockName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            sim::ParseModel(c.text, "m.model");
            ADD_FAILURE() << "taken";
        } catch (const sim::ModelFileError &error) {
            // The whole message has to match, not its start alone, so a change of wording in the
            // reader needs the shared strings above changed too.
            EXPECT_EQ(std::string(error.what()), "m.model:" + c.message);
        }
    }
}

// A bad number after others in its literal quotes the number's own text,
// from its first digit, and the column is where it goes wrong.
TEST(ModelFileParameters, ABadNumberAfterTheLiteralsStartQuotesItsOwnText) {
    // The column is that of the first character that does not fit, while the quoted text starts at
    // the number's first digit and leaves out a sign. In int8([7 -45q]) the q is the 12th
    // character and the quote is '45', not '-45'.
    const struct {
        const char *literal;
        int column;
        const char *message;
    } cases[] = {
        {"[1 23d]", 6, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found 'd' after '23'"},
        {"[1, 2.5e3x 4]", 10, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found 'x' after '2.5e3'"},
        {"int8([7 -45q])", 12, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found 'q' after '45'"},
        {"1+2ix", 4, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found 'ix' after '2'"},
        {"12.5.1", 5, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found '.' after '12.5'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        try {
            sim::ParseParameter(c.literal);
            ADD_FAILURE() << "taken";
        } catch (const sim::ParameterSyntaxError &error) {
            EXPECT_EQ(error.column(), c.column);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // In a model file the column counts from the line's start.
    try {
        // The literal begins at column 9 of its line, after two spaces, the keyword and a space.
        // The fault at column 6 of the literal is therefore column 9 + 6 - 1 = 14 of the line.
        sim::ParseModel("block b p\n  param [1 23d]\n", "m.model");
        ADD_FAILURE() << "taken";
    } catch (const sim::ModelFileError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "m.model:2:14: expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found 'd' after '23'");
    }
}

namespace {

// A chain of `count` lines b0:0 -> b1:0 -> ... written before its blocks,
// then, when `again` is given, one more line into that input.
std::string Chain(int count, const char *again = nullptr) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line b" + std::to_string(i) + ":0 b" + std::to_string(i + 1) + ":0\n";
    // Starts from output port 1, which the chain does not use, so the two lines share nothing but
    // their input end. The fault must come from the input being taken, not from a repeated line.
    if (again != nullptr) text += std::string("line b0:1 ") + again + "\n";
    // Runs to count inclusive, since count lines join count + 1 blocks. Stopping one short would
    // leave the last line naming a block that is not defined.
    for (int i = 0; i <= count; ++i) text += "block b" + std::to_string(i) + " p\n";
    return text;
}

// One block m of `count` input ports, each fed by a line from c, then, when
// `again` is given, one more line into that input.
std::string Fan(int count, const char *again = nullptr) {
    std::string text = "block c p\nblock m p\n";
    for (int i = 0; i < count; ++i) text += "line c:0 m:" + std::to_string(i) + "\n";
    if (again != nullptr) text += std::string("line c:1 ") + again + "\n";
    return text;
}

}  // namespace

// Lines, before or after the blocks they name, one output feeding several
// inputs; the built-in blocks, and a plug-in of a built-in's name reached by
// a path; the connectivity settings.
TEST(ModelFileReader, LinesBuiltInBlocksAndConnectivitySettingsAreRead) {
    // Mixes what the reader has to accept: lines ahead of their blocks, a trailing comment, tabs,
    // and CRLF beside LF endings. The word constant appears as a built-in, as a path to a plug-in
    // and as a block's own name. The last line joins a terminator to itself, and the reader
    // records those ends as written without asking whether such a block has those ports.
    const sim::ModelDescription model = sim::ParseModel(
        "line c:0 g:0\n"
        "line c:0 t:0   # a branch of the same output\r\n"
        "line\tg:0\t t:1\r\n"
        "unconnected-inputs warning\n"
        "unconnected-outputs error\n"
        "block c constant\n"
        "  param int8([1 2])\n"
        "block g ./constant\n"
        "  input-width 0 2\n"
        "block t terminator\n"
        "block constant ground\n"
        "line constant:65535 g:65535\n"
        "line t:0 t:2\n",
        "m.model");
    EXPECT_EQ(model.unconnectedInputs, sim::ConnectivityDiagnostic::kWarning);
    EXPECT_EQ(model.unconnectedOutputs, sim::ConnectivityDiagnostic::kError);
    // A built-in leaves the plugin empty and is told by its kind. With ./constant it is the other
    // way round: the path is kept and the kind is kNone. The fourth row shows that the second word
    // is the name and the third decides the kind.
    const struct {
        const char *name;
        const char *plugin;
        sim::BuiltinKind builtin;
        int line;
    } blocks[] = {
        {"c", "", sim::BuiltinKind::kConstant, 6},
        {"g", "./constant", sim::BuiltinKind::kNone, 8},
        {"t", "", sim::BuiltinKind::kTerminator, 10},
        {"constant", "", sim::BuiltinKind::kGround, 11},
    };
    // The loop indexes the model and the table together, so their sizes have to agree first.
    ASSERT_EQ(model.blocks.size(), std::size(blocks));
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        SCOPED_TRACE(blocks[i].name);
        EXPECT_EQ(model.blocks[i].name, blocks[i].name);
        EXPECT_EQ(model.blocks[i].plugin, blocks[i].plugin);
        EXPECT_EQ(model.blocks[i].builtin, blocks[i].builtin);
        EXPECT_EQ(model.blocks[i].line, blocks[i].line);
    }
    ASSERT_EQ(model.blocks[0].params.size(), 1u);
    EXPECT_EQ(model.blocks[0].params[0].classId, mxINT8_CLASS);
    EXPECT_EQ(model.blocks[0].params[0].columns, 2u);
    EXPECT_EQ(model.blocks[1].inputWidths.size(), 1u);
    // In the order of the file, with the line each was written on. Output c:0 appears twice, as an
    // output may branch, while no input end is repeated. 65535 is the highest port number a line
    // accepts.
    const struct {
        const char *from;
        int fromPort;
        const char *to;
        int toPort;
        int line;
    } lines[] = {
        {"c", 0, "g", 0, 1}, {"c", 0, "t", 0, 2}, {"g", 0, "t", 1, 3}, {"constant", 65535, "g", 65535, 12}, {"t", 0, "t", 2, 13},
    };
    ASSERT_EQ(model.lines.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i].line);
        EXPECT_EQ(model.lines[i].from.block, lines[i].from);
        EXPECT_EQ(model.lines[i].from.port, lines[i].fromPort);
        EXPECT_EQ(model.lines[i].to.block, lines[i].to);
        EXPECT_EQ(model.lines[i].to.port, lines[i].toPort);
        EXPECT_EQ(model.lines[i].line, lines[i].line);
    }
    // The defaults, and each setting's other values.
    const sim::ModelDescription plain = sim::ParseModel("block g ground\n", "m.model");
    // With neither setting in the file both read as kNone, the same value that writing none gives.
    EXPECT_EQ(plain.unconnectedInputs, sim::ConnectivityDiagnostic::kNone);
    EXPECT_EQ(plain.unconnectedOutputs, sim::ConnectivityDiagnostic::kNone);
    EXPECT_TRUE(plain.lines.empty());
    EXPECT_TRUE(plain.blocks[0].params.empty());
    const sim::ModelDescription other =
        sim::ParseModel("unconnected-inputs error\nunconnected-outputs none\nblock g ground\n", "m.model");
    EXPECT_EQ(other.unconnectedInputs, sim::ConnectivityDiagnostic::kError);
    EXPECT_EQ(other.unconnectedOutputs, sim::ConnectivityDiagnostic::kNone);
    // Completes the three values for the outputs: the first model has error, the one above has
    // none, and this has warning.
    EXPECT_EQ(sim::ParseModel("unconnected-outputs warning\nblock g ground\n", "m.model").unconnectedOutputs,
              sim::ConnectivityDiagnostic::kWarning);
}

// Every fault of a line, a built-in block or a connectivity setting, with
// its whole message.
TEST(ModelFileReader, LineAndBuiltInFaultsNameTheirLine) {
    // Given without a column, since with a wrong number of ends no single one is at fault. The two
    // messages below point at one end and so carry a column.
    const std::string ends = "line needs two ports written BLOCK:PORT, from an output port to an input port";
    const std::string name = "line needs each port written BLOCK:PORT, with BLOCK a block's name; found ";
    // The column is that of the text after the colon, not of the end as a whole: in "line a:-1
    // b:0" the end starts at column 6 and the port at column 8.
    const std::string port = "line needs a port number from 0 to 65535 after the ':'; found ";
    const std::string indented = "line is not a block setting: a line is written unindented";
    // Reported on the block's own line, because no param line exists to point at. A second param,
    // by contrast, is reported where it stands.
    const std::string valueless = "a constant needs one param, its value";
    const std::string text = "a constant's value is a numeric or logical array, not a text";
    const std::string setting = " must be 'none', 'warning' or 'error'";
    const std::string ab = "block a p\nblock b p\n";
    const struct {
        const char *name;
        std::string text;
        std::string message;  // after "m.model:"
    } cases[] = {
        {"one end", ab + "line a:0\n", "3: " + ends},
        {"three ends", ab + "line a:0 b:0 b:1\n", "3: " + ends},
        {"no ends", ab + "line # none\n", "3: " + ends},
        {"no colon", ab + "line a0 b:0\n", "3:6: " + name + "'a0'"},
        {"no block", ab + "line :0 b:0\n", "3:6: " + name + "':0'"},
        {"a block of no name", ab + "line a/b:0 b:0\n", "3:6: " + name + "'a/b:0'"},
        {"split at the last colon", ab + "line a:b:0 b:0\n", "3:6: " + name + "'a:b:0'"},
        {"to end", ab + "line a:0   b\n", "3:12: " + name + "'b'"},
        {"a long end cut", ab + "line a:0 " + std::string(50, 'x') + "\n", "3:10: " + name + "'" + std::string(40, 'x') + "...'"},
        {"port past the host's limit", ab + "line a:0 b:65536\n", "3:12: " + port + "'65536'"},
        {"negative port", ab + "line a:-1 b:0\n", "3:8: " + port + "'-1'"},
        {"signed port", ab + "line a:+1 b:0\n", "3:8: " + port + "'+1'"},
        {"no port", ab + "line a: b:0\n", "3:8: " + port + "''"},
        {"hexadecimal port", ab + "line a:0 b:0x1\n", "3:12: " + port + "'0x1'"},
        {"port after tabs", ab + "line\ta:0\t\tb:x\n", "3:13: " + port + "'x'"},
        {"huge port", ab + "line a:99999999999999999999 b:0\n", "3:8: " + port + "'99999999999999999999'"},
        {"indented under a block", ab + "  line a:0 b:0\n", "3: " + indented},
        {"indented before any block", "\tline a:0 b:0\n" + ab, "1: " + indented},
        {"unknown input block", ab + "line a:0 c:0\n", "3: line names block 'c', which the model does not define"},
        {"unknown output block", "line c:0 a:0\n" + ab, "1: line names block 'c', which the model does not define"},
        {"second line into an input", ab + "line a:0 b:1\nline a:1 b:0\nline a:2 b:1\n",
         "5: input port 1 of block 'b' already has a line (first on line 3)"},
        {"the same line twice, before its blocks", "line a:0 b:0\n\nline a:0 b:0\n" + ab,
         "3: input port 0 of block 'b' already has a line (first on line 1)"},
        {"a second line before an unknown block", "line x:0 b:0\nline a:0 b:0\n" + ab,
         "2: input port 0 of block 'b' already has a line (first on line 1)"},
        // The table of input ends past several doublings.
        {"second line into the first of a chain", Chain(1000, "b1:0"), "1001: input port 0 of block 'b1' already has a line (first on line 1)"},
        {"second line into the last of a chain", Chain(1000, "b1000:0"),
         "1001: input port 0 of block 'b1000' already has a line (first on line 1000)"},
        {"second line into one of many ports", Fan(65536, "m:40000"),
         "65539: input port 40000 of block 'm' already has a line (first on line 40003)"},
        {"constant without its value", "block c constant\nblock t terminator\nline c:0 t:0\n", "1: " + valueless},
        {"constant with two values", "block c constant\n  param 1\n  param 2\n",
         "3: a constant takes one param, its value (first on line 2)"},
        {"constant's value a text", "block c constant\n  param 'abc'\n", "2:9: " + text},
        {"constant's value an empty text", "block c constant\n \tparam\t''\n", "2:9: " + text},
        {"constant's value malformed", "block c constant\n  param [1\n", "2:9: expected ']' to close the matrix that begins here"},
        {"ground's param", "block g ground\n  param 0\n", "2: a ground takes no param"},
        {"terminator's param", "block t terminator\n  param 'x'\n", "2: a terminator takes no param"},
        {"constant's width", "block c constant\n  param 1\n  output-width 0 3\n", "3: a constant takes no output-width"},
        {"ground's width", "block g ground\n  output-width 0 3\n", "2: a ground takes no output-width"},
        {"terminator's width", "block t terminator\n  input-width 0 3\n", "2: a terminator takes no input-width"},
        // Of the faults only the whole file shows, the first in the file.
        {"a valueless constant before an unknown block", "block c constant\nline c:0 x:0\n", "1: " + valueless},
        {"an unknown block before a valueless constant", "line c:0 x:0\nblock c constant\n",
         "1: line names block 'x', which the model does not define"},
        {"a line without blocks", "line a:0 b:0\n", "1: the model has no blocks"},
        {"a built-in with more words", "block c constant 1\n", "1: block needs a name and a plug-in, or constant, ground or terminator"},
        {"unconnected inputs", "unconnected-inputs warn\nblock g ground\n", "1: unconnected-inputs" + setting},
        {"unconnected outputs", "unconnected-outputs\nblock g ground\n", "1: unconnected-outputs" + setting},
        {"unconnected inputs twice", "unconnected-inputs none\nblock g ground\nunconnected-inputs none\n",
         "3: unconnected-inputs is given twice (first on line 1)"},
        {"unconnected outputs twice", "unconnected-outputs error\nunconnected-outputs error\nblock g ground\n",
         "2: unconnected-outputs is given twice (first on line 1)"},
        {"unknown keyword", "block g ground\nspeed 3\n",
         "2: unknown keyword 'speed' (expected model, steps, route, on-error, call-timeout, unconnected-inputs, "
         "unconnected-outputs, block or line)"},
    };
    for (const auto &c : cases) {
        // Uses the short name because some texts here run to tens of thousands of lines.
        SCOPED_TRACE(c.name);
        try {
            sim::ParseModel(c.text, "m.model");
            ADD_FAILURE() << "taken";
        } catch (const sim::ModelFileError &error) {
            // Exact comparison, so these rows also fix the line, the column and the quoted text,
            // including where a long one is cut.
            EXPECT_EQ(std::string(error.what()), "m.model:" + c.message);
        }
    }
}

// A chain of 100,000 lines written before its blocks, and a block fed on
// each of the host's 65,536 input ports, are read in full: the reader's
// tables keep it linear in the file's length.
TEST(ModelFileReader, ManyLinesAreAllRead) {
    // With the lines first, none of the names they use is defined yet when they are read, so the
    // reader has to keep 100,000 of them and settle them later.
    const sim::ModelDescription chain = sim::ParseModel(Chain(100000), "m.model");
    // back() on an empty list is undefined, so the size is asserted before the last line is taken.
    ASSERT_EQ(chain.lines.size(), 100000u);
    EXPECT_EQ(chain.blocks.size(), 100001u);
    // A reference into chain, valid as long as chain lives and its list is unchanged; chain is
    // const and lasts to the end of the test.
    const sim::LineDescription &last = chain.lines.back();
    EXPECT_EQ(last.from.block, "b99999");
    EXPECT_EQ(last.to.block, "b100000");
    EXPECT_EQ(last.line, 100000);
    const sim::ModelDescription fan = sim::ParseModel(Fan(65536), "m.model");
    // Here the many entries differ by port and share one block, while in the chain they differ by
    // block and share port 0. Together the two models exercise both halves of an input end.
    ASSERT_EQ(fan.lines.size(), 65536u);
    EXPECT_EQ(fan.lines.back().to.port, 65535);
    EXPECT_EQ(fan.lines.back().line, 65538);
}

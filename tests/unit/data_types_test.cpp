// Data types and port shapes: the conversions between doubles and typed
// values, the class mappings, zero-filling of output ports, port shapes and
// types from arrays handed to recording dimension services, the dimension
// setters, and the registration of the tool chain's types against the
// simulated host's data-type table.
#include "support/data_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sim/data_types.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::test::UnitModel;
namespace platform = kestovar::platform;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// The id indexes the table directly, so it must lie between 0 and 8. The store cases name built-in
// types only; other ids go to a test that does not ask for a size.
std::size_t SizeOf(int32_t id) {
    static const std::size_t sizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
    return sizes[id];
}

// The bit pattern of `size` bytes at p, read as an unsigned integer of that width.
uint64_t Pattern(const unsigned char *p, std::size_t size) {
    uint8_t b8;
    uint16_t b16;
    uint32_t b32;
    uint64_t b64;
    // A memcpy into a variable of the exact width works at any address and keeps the machine's
    // byte order, so the result compares with a plain number: an int16 holding 40000 gives 0x9C40.
    // The last branch reads 8 bytes, so a size must be 1, 2, 4 or 8.
    switch (size) {
    case 1: std::memcpy(&b8, p, 1); return b8;
    case 2: std::memcpy(&b16, p, 2); return b16;
    case 4: std::memcpy(&b32, p, 4); return b32;
    default: std::memcpy(&b64, p, 8); return b64;
    }
}

// Widened with zero bits above, to match what Pattern gives for 4 bytes.
uint64_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The argument type picks the overload, so the suffix in the table counts: Bits(0.1f) is the
// 32-bit pattern of a single, Bits(0.1) the 64-bit one of a double.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One round trip per row. `written` is compared with the bytes stored, `readBack` with what those
// bytes mean in the type: int8 200 stores 0xC8, which reads back as 200 - 256 = -56.
struct StoreCase {
    const char *name;
    double value;
    int32_t id;
    uint64_t written;  // bit pattern of the type's size
    double readBack;   // what ReadAsDouble gives for the written value
};

// Integer rows drop the fraction, convert to 32 bits, then keep the low bits the type has room
// for. Signed types pass through int32, which gives 0x80000000 for NaN and values out of range, so
// int8 of 2^31 keeps 0x00. Unsigned types pass through uint32: negative values wrap down to -2^31
// and stay at 0x80000000 below it, while NaN and 2^32 or more give 0. That is no modulo: 2^40 + 5
// gives 0 and not 5. uint16 of 3e9, 0xB2D05E00, keeps 0x5E00, or 24064.
const StoreCase kStoreCases[] = {
    // double: unchanged
    {"double 1.5", 1.5, kTypeDouble, Bits(1.5), 1.5},
    {"double -inf", -kInf, kTypeDouble, Bits(-kInf), -kInf},
    {"double 2^32", 4294967296.0, kTypeDouble, Bits(4294967296.0), 4294967296.0},
    // single: nearest, ties to even, overflow to infinity
    {"single 0.1", 0.1, kTypeSingle, Bits(0.1f), static_cast<double>(0.1f)},
    {"single tie down to even", 1.0 + 0x1p-24, kTypeSingle, Bits(1.0f), 1.0},
    {"single tie up to even", 1.0 + 3 * 0x1p-24, kTypeSingle, Bits(1.0f + 0x1p-22f), 1.0 + 0x1p-22},
    {"single largest", static_cast<double>(kFloatMax), kTypeSingle, Bits(kFloatMax), static_cast<double>(kFloatMax)},
    {"single just past largest", 0x1.fffffe8p127, kTypeSingle, Bits(kFloatMax), static_cast<double>(kFloatMax)},
    {"single just past lowest", -0x1.fffffe8p127, kTypeSingle, Bits(-kFloatMax), -static_cast<double>(kFloatMax)},
    {"single halfway to 2^128", 0x1.ffffffp127, kTypeSingle, 0x7F800000u, kInf},
    {"single 1e39", 1e39, kTypeSingle, 0x7F800000u, kInf},
    {"single -1e300", -1e300, kTypeSingle, 0xFF800000u, -kInf},
    {"single +inf", kInf, kTypeSingle, 0x7F800000u, kInf},
    {"single smallest subnormal", 0x1p-149, kTypeSingle, 0x00000001u, 0x1p-149},
    // int8: low 8 bits of the signed conversion
    {"int8 3.7", 3.7, kTypeInt8, 3, 3.0},
    {"int8 -3.7", -3.7, kTypeInt8, 0xFD, -3.0},
    {"int8 127", 127.0, kTypeInt8, 0x7F, 127.0},
    {"int8 128 wraps", 128.0, kTypeInt8, 0x80, -128.0},
    {"int8 200 wraps", 200.0, kTypeInt8, 0xC8, -56.0},
    {"int8 -129 wraps", -129.0, kTypeInt8, 0x7F, 127.0},
    {"int8 2^31", 2147483648.0, kTypeInt8, 0x00, 0.0},
    {"int8 nan", kNaN, kTypeInt8, 0x00, 0.0},
    // uint8: low 8 bits of the unsigned conversion
    {"uint8 300 wraps", 300.0, kTypeUint8, 44, 44.0},
    {"uint8 -1", -1.0, kTypeUint8, 0xFF, 255.0},
    {"uint8 255.9", 255.9, kTypeUint8, 0xFF, 255.0},
    {"uint8 2^31 + 1", 2147483649.0, kTypeUint8, 0x01, 1.0},
    {"uint8 2^32 - 1", 4294967295.0, kTypeUint8, 0xFF, 255.0},
    {"uint8 2^32", 4294967296.0, kTypeUint8, 0x00, 0.0},
    {"uint8 -inf", -kInf, kTypeUint8, 0x00, 0.0},
    // int16
    {"int16 -32768", -32768.0, kTypeInt16, 0x8000, -32768.0},
    {"int16 40000 wraps", 40000.0, kTypeInt16, 0x9C40, -25536.0},
    {"int16 -0.5", -0.5, kTypeInt16, 0x0000, 0.0},
    {"int16 3e9", 3.0e9, kTypeInt16, 0x0000, 0.0},
    // uint16
    {"uint16 65535", 65535.0, kTypeUint16, 0xFFFF, 65535.0},
    {"uint16 65536 wraps", 65536.0, kTypeUint16, 0x0000, 0.0},
    {"uint16 -2", -2.0, kTypeUint16, 0xFFFE, 65534.0},
    {"uint16 nan", kNaN, kTypeUint16, 0x0000, 0.0},
    {"uint16 3e9", 3.0e9, kTypeUint16, 0x5E00, 24064.0},
    // int32: the signed conversion itself
    {"int32 2^31 - 1", 2147483647.0, kTypeInt32, 0x7FFFFFFF, 2147483647.0},
    {"int32 2^31 - 0.5", 2147483647.5, kTypeInt32, 0x7FFFFFFF, 2147483647.0},
    {"int32 2^31", 2147483648.0, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 3e9", 3.0e9, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 -2^31", -2147483648.0, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 -2^31 - 0.5", -2147483648.5, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 -2^31 - 1", -2147483649.0, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 2^32", 4294967296.0, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 nan", kNaN, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 +inf", kInf, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 -inf", -kInf, kTypeInt32, 0x80000000, -2147483648.0},
    {"int32 -7.9", -7.9, kTypeInt32, 0xFFFFFFF9, -7.0},
    // uint32: the unsigned conversion itself
    {"uint32 2^31 - 1", 2147483647.0, kTypeUint32, 0x7FFFFFFF, 2147483647.0},
    {"uint32 2^31", 2147483648.0, kTypeUint32, 0x80000000, 2147483648.0},
    {"uint32 3e9", 3.0e9, kTypeUint32, 3000000000u, 3.0e9},
    {"uint32 2^32 - 1", 4294967295.0, kTypeUint32, 0xFFFFFFFF, 4294967295.0},
    {"uint32 2^32 - 0.5", 4294967295.5, kTypeUint32, 0xFFFFFFFF, 4294967295.0},
    {"uint32 2^32", 4294967296.0, kTypeUint32, 0x00000000, 0.0},
    {"uint32 2^33", 8589934592.0, kTypeUint32, 0x00000000, 0.0},
    {"uint32 2^40 + 5", 1099511627781.0, kTypeUint32, 0x00000000, 0.0},
    {"uint32 +inf", kInf, kTypeUint32, 0x00000000, 0.0},
    {"uint32 nan", kNaN, kTypeUint32, 0x00000000, 0.0},
    {"uint32 -1", -1.0, kTypeUint32, 0xFFFFFFFF, 4294967295.0},
    {"uint32 -2^31", -2147483648.0, kTypeUint32, 0x80000000, 2147483648.0},
    {"uint32 -2^31 - 1", -2147483649.0, kTypeUint32, 0x80000000, 2147483648.0},
    {"uint32 -inf", -kInf, kTypeUint32, 0x80000000, 2147483648.0},
    // boolean: one byte of the unsigned conversion, not reduced to 0 or 1
    {"boolean 2", 2.0, kTypeBoolean, 2, 2.0},
    {"boolean 256", 256.0, kTypeBoolean, 0, 0.0},
    {"boolean 0.9", 0.9, kTypeBoolean, 0, 0.0},
    {"boolean -1", -1.0, kTypeBoolean, 0xFF, 255.0},
    {"boolean nan", kNaN, kTypeBoolean, 0, 0.0},
};

TEST(StoreAsDataType, WritesExactlyTheTypeSizeUnalignedAndReadsBack) {
    for (const StoreCase &c : kStoreCases) {
        SCOPED_TRACE(c.name);
        // Odd offset: the destination is not aligned for the type.
        unsigned char buffer[16];
        std::memset(buffer, 0xAA, sizeof buffer);
        // The widest type covers bytes 3 to 10, which leaves bytes 0 to 2 before it and at least
        // 11 to 15 after it to show a stray write.
        unsigned char *destination = buffer + 3;
        StoreAsDataType(c.value, destination, c.id);
        const std::size_t size = SizeOf(c.id);
        // For single the pattern shows the rounding. 0x1.fffffe8p127 lies a quarter of a step past
        // the largest float and comes back to it; 0x1.ffffffp127 lies half a step past, a tie that
        // goes to infinity, 0x7F800000.
        EXPECT_EQ(Pattern(destination, size), c.written);
        for (std::size_t i = 0; i < sizeof buffer; ++i) {
            // Everything outside the value must keep its filling: an int16 may change bytes 3 and
            // 4 and no others.
            if (i < 3 || i >= 3 + size) {
                EXPECT_EQ(buffer[i], 0xAA) << "byte " << i << " outside the value";
            }
        }
        const double read = ReadAsDouble(destination, c.id);
        // Compared as bits because == takes -0.0 for 0.0: int16 -0.5 has to read back as positive
        // zero.
        EXPECT_EQ(Bits(read), Bits(c.readBack)) << "read back " << read;
    }
}

// Kept out of the table because NaN has many bit patterns and just the fact of being NaN is asked
// for. The buffer holds the 8 bytes of a double behind an offset of 1.
TEST(StoreAsDataType, NotANumberStaysNotANumberInTheFloatingTypes) {
    unsigned char buffer[9];
    StoreAsDataType(kNaN, buffer + 1, kTypeDouble);
    EXPECT_TRUE(std::isnan(ReadAsDouble(buffer + 1, kTypeDouble)));
    StoreAsDataType(kNaN, buffer + 1, kTypeSingle);
    EXPECT_TRUE(std::isnan(ReadAsDouble(buffer + 1, kTypeSingle)));
}

// The bytes are set by hand, so the reader is checked without the writer. Each value is one byte
// or a run of equal bytes, so the rows do not depend on byte order. The same 0xFF is -1 as int8
// and 255 as uint8 or boolean.
TEST(ReadAsDouble, ReadsSignedAndUnsignedPatterns) {
    const struct {
        const char *name;
        unsigned char bytes[4];
        int32_t id;
        double expected;
    } cases[] = {
        {"0xFF as int8", {0xFF}, kTypeInt8, -1.0},
        {"0xFF as uint8", {0xFF}, kTypeUint8, 255.0},
        {"0xFF as boolean", {0xFF}, kTypeBoolean, 255.0},
        {"0x80 as int8", {0x80}, kTypeInt8, -128.0},
        {"0xFFFF as int16", {0xFF, 0xFF}, kTypeInt16, -1.0},
        {"0xFFFF as uint16", {0xFF, 0xFF}, kTypeUint16, 65535.0},
        {"0xFFFFFFFF as int32", {0xFF, 0xFF, 0xFF, 0xFF}, kTypeInt32, -1.0},
        {"0xFFFFFFFF as uint32", {0xFF, 0xFF, 0xFF, 0xFF}, kTypeUint32, 4294967295.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buffer[8] = {};
        // Copies four bytes whatever the type; those a row does not list are zero. On a
        // little-endian machine a read wider than int8 would turn 0xFF into 255 and not -1.
        std::memcpy(buffer + 1, c.bytes, sizeof c.bytes);
        EXPECT_EQ(ReadAsDouble(buffer + 1, c.id), c.expected);
    }
}

// 9 is one past the built-in ids, where the ids of registered types begin, so these are not
// converted either. -10 is what the class mapping gives for an unsupported class. Store and read
// print the same line and set no error.
TEST(Conversions, OtherIdsWriteNothingReadZeroAndPrintTheId) {
    UnitModel model;
    for (int32_t id : {9, -1, -10, 100}) {
        SCOPED_TRACE(id);
        const std::string printed = "Invalid data type conversion: " + std::to_string(id) + "\n";
        unsigned char buffer[8];
        std::memset(buffer, 0xAA, sizeof buffer);
        auto report = model.Call([&] { StoreAsDataType(1.0, buffer, id); });
        EXPECT_EQ(report.printed, printed);
        for (unsigned char b : buffer) EXPECT_EQ(b, 0xAA);
        // Not the expected 0, so the zero has to come from ReadAsDouble.
        double read = -1.0;
        report = model.Call([&] { read = ReadAsDouble(buffer, id); });
        EXPECT_EQ(read, 0.0);
        EXPECT_EQ(report.printed, printed);
        EXPECT_FALSE(report.error);
    }
}

// No single creator serves all the classes: the numeric ones, int64 and uint64 included, take the
// default branch, and the group in the middle goes through the platform's own CreateArrayOfClass.
// The result is 1-by-1 for every class, and the caller makes it inside a model.Call.
mxArray *ArrayOfClass(mxClassID id) {
    switch (id) {
    case mxCELL_CLASS: return mxCreateCellMatrix(1, 1);
    case mxSTRUCT_CLASS: return mxCreateStructMatrix(1, 1, 0, nullptr);
    case mxLOGICAL_CLASS: return mxCreateLogicalMatrix(1, 1);
    case mxCHAR_CLASS: return mxCreateString("a");
    case mxUNKNOWN_CLASS:
    case mxVOID_CLASS:
    case mxFUNCTION_CLASS:
    case mxOPAQUE_CLASS:
    case mxOBJECT_CLASS: return platform::CreateArrayOfClass(id);
    default: return mxCreateNumericMatrix(1, 1, id, mxREAL);
    }
}

// A null className marks a supported class, for which nothing may be printed. For the others the
// printed line must carry the class name.
TEST(ClassMapping, EveryClassToADataTypeAndBack) {
    const struct {
        mxClassID classId;
        int32_t id;  // -10: unsupported, printed with the class name
        const char *className;
    } cases[] = {
        {mxUNKNOWN_CLASS, kTypeInvalid, "unknown"}, {mxCELL_CLASS, kTypeInvalid, "cell"},
        {mxSTRUCT_CLASS, kTypeInvalid, "struct"},   {mxLOGICAL_CLASS, kTypeBoolean, nullptr},
        {mxCHAR_CLASS, kTypeInvalid, "char"},       {mxVOID_CLASS, kTypeInvalid, "void"},
        {mxDOUBLE_CLASS, kTypeDouble, nullptr},     {mxSINGLE_CLASS, kTypeSingle, nullptr},
        {mxINT8_CLASS, kTypeInt8, nullptr},         {mxUINT8_CLASS, kTypeUint8, nullptr},
        {mxINT16_CLASS, kTypeInt16, nullptr},       {mxUINT16_CLASS, kTypeUint16, nullptr},
        {mxINT32_CLASS, kTypeInt32, nullptr},       {mxUINT32_CLASS, kTypeUint32, nullptr},
        {mxINT64_CLASS, kTypeInvalid, "int64"},     {mxUINT64_CLASS, kTypeInvalid, "uint64"},
        {mxFUNCTION_CLASS, kTypeInvalid, "function_handle"},
        {mxOPAQUE_CLASS, kTypeInvalid, "opaque"},   {mxOBJECT_CLASS, kTypeInvalid, "object"},
    };
    UnitModel model;
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.classId));
        int32_t id = 0;
        const auto report = model.Call([&] { id = ArrayClassToDataType(ArrayOfClass(c.classId)); });
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(report.printed, c.className == nullptr ? "" : std::string("Unsupported type: ") + c.className + "\n");
        EXPECT_FALSE(report.error);
        // The way back is asked for supported classes alone: many classes share kTypeInvalid, so
        // it cannot lead back to one of them.
        if (c.id != kTypeInvalid) {
            EXPECT_EQ(DataTypeToArrayClass(c.id), c.classId);
        }
    }
}

// Only the class is read: a sparse array maps as the full array of its class.
TEST(ClassMapping, SparseArraysMapByTheirClass) {
    UnitModel model;
    int32_t sparseDouble = 0;
    int32_t sparseLogical = 0;
    const auto report = model.Call([&] {
        const double values[] = {0, 1};
        sparseDouble = ArrayClassToDataType(platform::CreateSparseFromFull(1, 2, values));
        sparseLogical = ArrayClassToDataType(platform::CreateSparseFromFull(1, 2, values, true));
    });
    EXPECT_EQ(sparseDouble, kTypeDouble);
    EXPECT_EQ(sparseLogical, kTypeBoolean);
    EXPECT_EQ(report.printed, "");
}

// This direction prints nothing, while an unsupported class in the other direction prints a line.
// The start value is a real class, so mxUNKNOWN_CLASS must come from the call.
TEST(ClassMapping, IdsOutsideTheBuiltInsGiveUnknownSilently) {
    UnitModel model;
    for (int32_t id : {9, 10, -1, -10, 1000}) {
        mxClassID classId = mxDOUBLE_CLASS;
        const auto report = model.Call([&] { classId = DataTypeToArrayClass(id); });
        EXPECT_EQ(classId, mxUNKNOWN_CLASS) << id;
        EXPECT_EQ(report.printed, "") << id;
    }
}

// A block with two input and two output ports, the simulated host's data-type
// table, and dimension services that record what they are handed.
class PortTest : public ::testing::Test {
protected:
    // A copy of the description, because its dims need not outlive the service call. The two null
    // flags keep what the copy loses: an empty vector alone could stand for a null pointer or for
    // a count of zero.
    struct Handed {
        bool input;
        int32_t port;
        int32_t width;
        int32_t numDims;
        std::vector<int32_t> dims;
        bool dimsNull;
        bool nextNull;
    };

    // No test expects this value from an operation, so a field that still holds it was not
    // written. -1 could not serve, since it is itself a width the operations give for an unknown
    // size.
    static constexpr int32_t kUntouched = -77;

    // Runs before each test, and two table tests call it again for every row. So it has to undo
    // all that a row can change: the recorded calls, the service's answer and the port fields.
    // Without that, a width left by one row could pass for the result of the next.
    void SetUp() override {
        handed_.clear();
        serviceResult_ = 1;
        for (auto &port : inputs_) {
            port = InputPortRecord{};
            port.width = kUntouched;
            port.dataTypeId = kUntouched;
        }
        for (auto &port : outputs_) {
            port = OutputPortRecord{};
            port.width = kUntouched;
            port.dataTypeId = kUntouched;
        }
        // The block works directly on the fixture's port arrays, so tests prepare a port and read
        // its result without going through the block.
        block_.inputPorts = inputs_;
        block_.outputPorts = outputs_;
        block_.hostInfo->setInputPortDimensionInfo = &RecordInput;
        block_.hostInfo->setOutputPortDimensionInfo = &RecordOutput;
        // Puts the data-type callbacks into the block. Tests that replace or null one of them call
        // this again to get it back.
        types_.InstallIn(block_);
    }

    static int32_t Record(bool input, int32_t port, const DimensionInfo *info) {
        Handed h{input, port, info->width, info->numDims, {}, info->dims == nullptr, info->nextDims == nullptr};
        // The unsized description has numDims -1. Clamping a negative count to 0 keeps the end of
        // the range from lying before its start.
        if (info->dims != nullptr) h.dims.assign(info->dims, info->dims + (info->numDims > 0 ? info->numDims : 0));
        handed_.push_back(h);
        return serviceResult_;
    }
    // The host information holds plain function pointers, which cannot carry a fixture, so these
    // callbacks are static. They differ only in the direction they note down.
    static int32_t RecordInput(BlockRecord *, int32_t port, const DimensionInfo *info) { return Record(true, port, info); }
    static int32_t RecordOutput(BlockRecord *, int32_t port, const DimensionInfo *info) {
        return Record(false, port, info);
    }

    int32_t &Width(bool input, int port) { return input ? inputs_[port].width : outputs_[port].width; }
    int32_t &Type(bool input, int port) { return input ? inputs_[port].dataTypeId : outputs_[port].dataTypeId; }

    // Static because the callbacks above are. One copy serves all the tests of the fixture, which
    // is why SetUp clears the list and puts the answer back to 1.
    static inline std::vector<Handed> handed_;
    static inline int32_t serviceResult_ = 1;

    // Has to be declared before block_, whose initialiser calls it.
    UnitModel model_;
    BlockRecord &block_ = model_.AddBlock("ports");
    InputPortRecord inputs_[2];
    OutputPortRecord outputs_[2];
    kestovar::sim::DataTypeTable types_;
};

// A sparse array storing the nonzero values of the full m-by-n `values`.
mxArray *SparseOf(mwSize m, mwSize n, std::vector<double> values, bool logical = false) {
    return platform::CreateSparseFromFull(m, n, values.data(), logical);
}

// The matrix creators make two dimensions only. The last size should not be 1, since trailing
// dimensions of 1 are dropped and the array would become 2-D.
mxArray *Dims3(mwSize a, mwSize b, mwSize c, mxClassID id) {
    const mwSize dims[3] = {a, b, c};
    return mxCreateNumericArray(3, dims, id, mxREAL);
}

// The rows show four paths. A non-empty row or column, such as 1x5, gets its width written to the
// port. A non-empty matrix goes to the host's service: 2x3 as width 6 with dims 2 and 3. Empty
// arrays, cells and structs hand over the unsized description and an inherited type. A 3-D array
// is unsized too and sets an error, yet keeps the type of its class; this holds for 1x1x2 as well.
// Char and int64 keep their shape, but their type is invalid and reported.
TEST_F(PortTest, ShapeAndTypeFromArrays) {
    const char *const kThreeD = "3-D and larger dimensions are not supported";
    const struct {
        const char *name;
        // A function and not an array, because the arrays are to be made inside the model.Call of
        // their row. Lambdas without captures convert to this pointer.
        mxArray *(*make)();
        int32_t width;         // kUntouched: the port width is not written directly
        bool handed;           // a description goes to the host's service
        int32_t handedWidth;
        int32_t handedNumDims;
        std::vector<int32_t> handedDims;
        int32_t type;
        const char *error;
        const char *printed;
    } cases[] = {
        {"1x5 double", [] { return mxCreateDoubleMatrix(1, 5, mxREAL); }, 5, false, 0, 0, {}, kTypeDouble, nullptr, ""},
        {"5x1 int16", [] { return mxCreateNumericMatrix(5, 1, mxINT16_CLASS, mxREAL); }, 5, false, 0, 0, {}, kTypeInt16,
         nullptr, ""},
        {"1x1 logical", [] { return mxCreateLogicalMatrix(1, 1); }, 1, false, 0, 0, {}, kTypeBoolean, nullptr, ""},
        {"1x1 uint32", [] { return mxCreateNumericMatrix(1, 1, mxUINT32_CLASS, mxREAL); }, 1, false, 0, 0, {},
         kTypeUint32, nullptr, ""},
        {"2x3 single", [] { return mxCreateNumericMatrix(2, 3, mxSINGLE_CLASS, mxREAL); }, kUntouched, true, 6, 2,
         {2, 3}, kTypeSingle, nullptr, ""},
        {"4x2 uint8", [] { return mxCreateNumericMatrix(4, 2, mxUINT8_CLASS, mxREAL); }, kUntouched, true, 8, 2,
         {4, 2}, kTypeUint8, nullptr, ""},
        {"0x0 double", [] { return mxCreateDoubleMatrix(0, 0, mxREAL); }, kUntouched, true, -1, -1, {}, kTypeInherited,
         nullptr, ""},
        {"1x0 int8", [] { return mxCreateNumericMatrix(1, 0, mxINT8_CLASS, mxREAL); }, kUntouched, true, -1, -1, {},
         kTypeInherited, nullptr, ""},
        {"1x3 cell", [] { return mxCreateCellMatrix(1, 3); }, kUntouched, true, -1, -1, {}, kTypeInherited, nullptr, ""},
        {"1x1 struct", [] { return mxCreateStructMatrix(1, 1, 0, nullptr); }, kUntouched, true, -1, -1, {},
         kTypeInherited, nullptr, ""},
        {"2x3x4 double", [] { return Dims3(2, 3, 4, mxDOUBLE_CLASS); }, kUntouched, true, -1, -1, {}, kTypeDouble, kThreeD,
         ""},
        {"1x1x2 int32", [] { return Dims3(1, 1, 2, mxINT32_CLASS); }, kUntouched, true, -1, -1, {}, kTypeInt32, kThreeD,
         ""},
        {"1x3 char", [] { return mxCreateString("abc"); }, 3, false, 0, 0, {}, kTypeInvalid, nullptr,
         "Unsupported type: char\n"},
        {"1x2 int64", [] { return mxCreateNumericMatrix(1, 2, mxINT64_CLASS, mxREAL); }, 2, false, 0, 0, {}, kTypeInvalid,
         nullptr, "Unsupported type: int64\n"},
        // Sparse arrays give their full shape and their class, as the full arrays do.
        {"1x5 sparse double", [] { return SparseOf(1, 5, {0, 2, 0, 0, 3}); }, 5, false, 0, 0, {}, kTypeDouble, nullptr,
         ""},
        {"3x1 sparse logical", [] { return SparseOf(3, 1, {1, 0, 0}, true); }, 3, false, 0, 0, {}, kTypeBoolean, nullptr,
         ""},
        {"2x3 sparse double", [] { return SparseOf(2, 3, {0, 0, 0, 0, 0, 4}); }, kUntouched, true, 6, 2, {2, 3},
         kTypeDouble, nullptr, ""},
        {"4x4 sparse storing nothing", [] { return mxCreateSparse(4, 4, 1, mxREAL); }, kUntouched, true, 16, 2, {4, 4},
         kTypeDouble, nullptr, ""},
        {"0x0 sparse double", [] { return mxCreateSparse(0, 0, 0, mxREAL); }, kUntouched, true, -1, -1, {},
         kTypeInherited, nullptr, ""},
        {"2x0 sparse logical", [] { return mxCreateSparseLogicalMatrix(2, 0, 0); }, kUntouched, true, -1, -1, {},
         kTypeInherited, nullptr, ""},
    };
    for (const bool input : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (input ? " input" : " output"));
            SetUp();
            const auto report = model_.Call([&] {
                const mxArray *array = c.make();
                if (input) SetInputFromArray(&block_, 1, array);
                else SetOutputFromArray(&block_, 1, array);
            });
            EXPECT_EQ(Width(input, 1), c.width);
            EXPECT_EQ(Type(input, 1), c.type);
            // Port 0 is the neighbour that must not change; the operation was given port 1.
            EXPECT_EQ(Width(input, 0), kUntouched);
            EXPECT_EQ(Type(input, 0), kUntouched);
            EXPECT_EQ(report.error.value_or("<none>"), c.error == nullptr ? "<none>" : c.error);
            EXPECT_EQ(report.printed, c.printed);
            // An ASSERT, since the block below reads the first recorded entry, which does not
            // exist if the service was not called.
            ASSERT_EQ(handed_.size(), c.handed ? 1u : 0u);
            if (c.handed) {
                const Handed &h = handed_[0];
                EXPECT_EQ(h.input, input);
                EXPECT_EQ(h.port, 1);
                EXPECT_EQ(h.width, c.handedWidth);
                EXPECT_EQ(h.numDims, c.handedNumDims);
                EXPECT_EQ(h.dims, c.handedDims);
                // An unsized description must carry a null pointer for dims, not a pointer to an
                // empty list.
                EXPECT_EQ(h.dimsNull, c.handedDims.empty());
                EXPECT_TRUE(h.nextNull);
            }
        }
    }
}

// SetInputFromArray and SetOutputFromArray set shape and type together; here each half is called
// alone. The input takes the shape and the output the type, so each port has one field written and
// one that must still hold the marker.
TEST_F(PortTest, ShapeAndTypeOperationsTouchOnlyTheirOwnField) {
    model_.Call([&] {
        const mxArray *array = mxCreateNumericMatrix(1, 4, mxUINT16_CLASS, mxREAL);
        SetInputShapeFromArray(&block_, 0, array);
        SetOutputTypeFromArray(&block_, 0, array);
    });
    EXPECT_EQ(inputs_[0].width, 4);
    EXPECT_EQ(inputs_[0].dataTypeId, kUntouched);
    EXPECT_EQ(outputs_[0].width, kUntouched);
    EXPECT_EQ(outputs_[0].dataTypeId, kTypeUint16);
}

// Without a service the shape of a matrix is dropped silently: the width keeps its marker and no
// error is set, while the type is still written.
TEST_F(PortTest, WithoutTheHostServiceNothingIsHandedOver) {
    block_.hostInfo->setInputPortDimensionInfo = nullptr;
    block_.hostInfo->setOutputPortDimensionInfo = nullptr;
    const auto report = model_.Call([&] {
        SetInputFromArray(&block_, 0, mxCreateDoubleMatrix(2, 2, mxREAL));
        SetOutputFromArray(&block_, 0, mxCreateCellMatrix(1, 1));
        // The answer is 1 although nothing is handed over. The recording service also answers 1,
        // but the empty record list checked below shows that it was not asked.
        EXPECT_EQ(SetInputPortAsMatrix(&block_, 1, 2, 2), 1);
        EXPECT_EQ(SetOutputPortAsVector(&block_, 1, 3), 1);
    });
    EXPECT_TRUE(handed_.empty());
    EXPECT_EQ(inputs_[0].width, kUntouched);
    EXPECT_EQ(inputs_[0].dataTypeId, kTypeDouble);
    EXPECT_EQ(outputs_[0].dataTypeId, kTypeInherited);
    EXPECT_FALSE(report.error);

    // A record without host information offers no service either.
    block_.hostInfo = nullptr;
    // Now the pointer to the host information is itself null, so it has to be tested before a
    // service pointer is read through it.
    model_.Call([&] {
        SetInputShapeFromArray(&block_, 0, mxCreateDoubleMatrix(0, 0, mxREAL));
        EXPECT_EQ(SetOutputPortAsMatrix(&block_, 1, 2, 2), 1);
    });
    EXPECT_TRUE(handed_.empty());
}

// The width is the product of rows and columns if neither is -1 and the product fits in 32 bits;
// otherwise it is -1. 46340 squared is 2147395600 and fits; 46341 squared is 2147488281, past
// 2147483647, and gives -1. Below, -2 x 1073741824 is exactly the smallest value and is kept,
// while -3 x 715827883 is one less and gives -1. The dimensions themselves are handed over
// unchanged in each case.
TEST_F(PortTest, DimensionSettersHandTheDescriptionAndGiveTheServiceResult) {
    constexpr int32_t kSmallest = std::numeric_limits<int32_t>::min();
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    const struct {
        const char *name;
        bool matrix;
        int32_t a, b;  // rows and cols, or the width
        int32_t width;
        int32_t numDims;
        std::vector<int32_t> dims;
    } cases[] = {
        {"matrix 2x3", true, 2, 3, 6, 2, {2, 3}},
        {"matrix -1x3", true, -1, 3, -1, 2, {-1, 3}},
        {"matrix 4x-1", true, 4, -1, -1, 2, {4, -1}},
        {"matrix 1x1", true, 1, 1, 1, 2, {1, 1}},
        {"matrix 65536x65536 overflows", true, 65536, 65536, -1, 2, {65536, 65536}},
        {"matrix 46341x46341 overflows", true, 46341, 46341, -1, 2, {46341, 46341}},
        {"matrix 46340x46340 fits", true, 46340, 46340, 2147395600, 2, {46340, 46340}},
        {"matrix 65536x-65536 overflows below", true, 65536, -65536, -1, 2, {65536, -65536}},
        // Products at the ends of the 32-bit range are widths; one step past them is not.
        {"matrix 65536x-32768 is the smallest width", true, 65536, -32768, kSmallest, 2, {65536, -32768}},
        {"matrix -2x1073741824 is the smallest width", true, -2, 1073741824, kSmallest, 2, {-2, 1073741824}},
        {"matrix smallest x 1", true, kSmallest, 1, kSmallest, 2, {kSmallest, 1}},
        {"matrix 1 x smallest", true, 1, kSmallest, kSmallest, 2, {1, kSmallest}},
        {"matrix -3x715827883 one below the smallest", true, -3, 715827883, -1, 2, {-3, 715827883}},
        {"matrix smallest x -1 is unknown", true, kSmallest, -1, -1, 2, {kSmallest, -1}},
        {"matrix largest x 1", true, kLargest, 1, kLargest, 2, {kLargest, 1}},
        {"matrix 65536x32768 one past the largest", true, 65536, 32768, -1, 2, {65536, 32768}},
        {"vector 5", false, 5, 0, 5, 1, {5}},
        {"vector -1", false, -1, 0, -1, 1, {-1}},
    };
    for (const bool input : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (input ? " input" : " output"));
            SetUp();
            // Differs from the default answer 1 and from the start value of result, so finding 42
            // proves that the service's answer is passed back. It has to be set after SetUp, which
            // would put 1 back.
            serviceResult_ = 42;
            int32_t result = 0;
            model_.Call([&] {
                if (c.matrix) {
                    result = input ? SetInputPortAsMatrix(&block_, 1, c.a, c.b) : SetOutputPortAsMatrix(&block_, 1, c.a, c.b);
                } else {
                    result = input ? SetInputPortAsVector(&block_, 1, c.a) : SetOutputPortAsVector(&block_, 1, c.a);
                }
            });
            EXPECT_EQ(result, 42);
            ASSERT_EQ(handed_.size(), 1u);
            EXPECT_EQ(handed_[0].input, input);
            EXPECT_EQ(handed_[0].port, 1);
            EXPECT_EQ(handed_[0].width, c.width);
            EXPECT_EQ(handed_[0].numDims, c.numDims);
            EXPECT_EQ(handed_[0].dims, c.dims);
            EXPECT_TRUE(handed_[0].nextNull);
            // The setters leave the width to the service even for a vector, unlike
            // SetInputFromArray, which writes the width of a 1x5 array into the port itself.
            EXPECT_EQ(Width(input, 1), kUntouched);
        }
    }
}

// These are the values the shape test expects to be handed over for empty arrays, cells, structs
// and 3-D arrays.
TEST(UnsizedDimensionInfo, LeavesTheSizeToTheHost) {
    EXPECT_EQ(UnsizedDimensionInfo.width, -1);
    EXPECT_EQ(UnsizedDimensionInfo.numDims, -1);
    EXPECT_EQ(UnsizedDimensionInfo.dims, nullptr);
    EXPECT_EQ(UnsizedDimensionInfo.nextDims, nullptr);
}

TEST_F(PortTest, FillOutputWithZeroCopiesTheHostZeroWidthTimes) {
    // A registered type whose zero is not all zero bytes shows the host's value is copied.
    const int32_t marked = types_.Register("marked_T");
    // The size has to be given before the zero value: the table refuses a zero for a type without
    // a size. It also tells how many bytes the zero has, here 3.
    ASSERT_TRUE(types_.SetSize(marked, 3));
    const unsigned char markedZero[3] = {0x01, 0x02, 0x03};
    ASSERT_TRUE(types_.SetZero(marked, markedZero));
    // Has a name but neither size nor zero value, so there is nothing to copy and the buffer must
    // stay as it was.
    const int32_t unsized = types_.Register("unsized_T");

    const struct {
        const char *name;
        int32_t width;
        int32_t type;
        std::vector<unsigned char> expected;  // the buffer's first bytes afterwards; the rest stays 0xAA
    } cases[] = {
        {"int16 width 3", 3, kTypeInt16, {0, 0, 0, 0, 0, 0}},
        {"double width 1", 1, kTypeDouble, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"registered width 2", 2, marked, {1, 2, 3, 1, 2, 3}},
        {"width 0", 0, kTypeInt16, {}},
        {"width -1", -1, kTypeInt16, {}},
        {"type without size or zero", 2, unsized, {}},
        {"type unknown to the host", 2, 99, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Longer than the 8 bytes the longest row writes, so that writing one element too many
        // changes a filled byte inside the buffer and is seen.
        unsigned char buffer[24];
        std::memset(buffer, 0xAA, sizeof buffer);
        outputs_[1].signal = buffer;
        outputs_[1].width = c.width;
        outputs_[1].dataTypeId = c.type;
        model_.Call([&] { FillOutputWithZero(&block_, 1); });
        for (std::size_t i = 0; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], i < c.expected.size() ? c.expected[i] : 0xAA) << "byte " << i;
        }
    }
}

TEST_F(PortTest, FillOutputWithZeroWritesNothingWithoutBufferOrHostService) {
    unsigned char buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The fresh record has no signal, while width 4 and a 2-byte type still ask for 8 bytes. So
    // the missing buffer is the one thing that can stop the write.
    outputs_[0] = OutputPortRecord{};
    outputs_[0].width = 4;
    outputs_[0].dataTypeId = kTypeInt16;
    model_.Call([&] { FillOutputWithZero(&block_, 0); });  // no buffer: must not write anywhere

    outputs_[0].signal = buffer;
    block_.getDataTypeZero = nullptr;
    model_.Call([&] { FillOutputWithZero(&block_, 0); });
    // Brings back the zero service before the size service is taken away, so that each call lacks
    // just one of the two.
    types_.InstallIn(block_);
    block_.getDataTypeSize = nullptr;
    model_.Call([&] { FillOutputWithZero(&block_, 0); });
    for (unsigned char b : buffer) EXPECT_EQ(b, 0xAA);

    // A zero whose size the host gives as 0 or -1 is not copied at all.
    types_.InstallIn(block_);
    // The plus turns each lambda into a plain function pointer; two lambdas have two types, and
    // the list could not be deduced from them. A size of -1 must be caught before it serves as a
    // byte count, since as an unsigned number it would be huge.
    for (auto size : {+[](void *, int32_t) -> int32_t { return 0; }, +[](void *, int32_t) -> int32_t { return -1; }}) {
        block_.getDataTypeSize = size;
        model_.Call([&] { FillOutputWithZero(&block_, 0); });
        for (unsigned char b : buffer) EXPECT_EQ(b, 0xAA);
    }

    types_.InstallIn(block_);
    // The counterpart of the calls above: with buffer, size and zero all present, the same port
    // gets 4 x 2 = 8 zero bytes. So the earlier calls wrote nothing because of what they lacked.
    model_.Call([&] { FillOutputWithZero(&block_, 0); });
    for (std::size_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

// The type name is used twice, as the name expected in the host's table and as part of the error
// text. A row added to the table below enters both the success test and the failure test.
struct RegisterCase {
    const char *typeName;
    int32_t (*registerType)(BlockRecord *);
    int32_t size;
};

const RegisterCase kRegisterCases[] = {
    {"reference_T", RegisterReferenceType, 4},
    {"file_T", RegisterFileType, 4},
    {"index_T", RegisterIndexType, 2},
    {"fault_T", RegisterFaultType, 4},
};

// The types are registered one after another in the same table, so each also has to succeed with
// the earlier ones present.
TEST_F(PortTest, RegistersEachToolchainTypeWithItsSizeAndZero) {
    for (const RegisterCase &c : kRegisterCases) {
        SCOPED_TRACE(c.typeName);
        int32_t id = 0;
        const auto report = model_.Call([&] { id = c.registerType(&block_); });
        EXPECT_FALSE(report.error);
        // The built-in types take the ids 0 to 8, so a registered type starts at 9. A failed
        // registration gives -1 and stops here.
        EXPECT_GE(id, 9);
        EXPECT_EQ(types_.Name(id), c.typeName);
        EXPECT_EQ(types_.Size(id), c.size);
        const auto *zero = static_cast<const unsigned char *>(types_.Zero(id));
        ASSERT_NE(zero, nullptr);
        for (int32_t i = 0; i < c.size; ++i) EXPECT_EQ(zero[i], 0) << "zero byte " << i;
    }
}

// Host services that answer in ways the table does not: a size answer with
// only high bits set is false, as only its low byte counts.
int32_t SizeAnsweredInHighBits(void *, int32_t, int32_t) { return 0x100; }
// The low byte of 0x201 is 0x01, so the answer is true whatever the bits above it; in 0x100 the
// low byte is 0.
int32_t SizeAnsweredInLowByte(void *, int32_t, int32_t) { return 0x201; }

// Registration goes by name, then size, then zero value, and stops at the first step that fails.
// Each row breaks one step, by a missing callback or by a refusal, and the error must name that
// step.
TEST_F(PortTest, RegistrationFailsAtTheStepWhoseHostServiceIsMissingOrRefuses) {
    // The first three values index the suffixes below, so their order must match: for index_T,
    // kSize gives "Cannot register the index_T type size".
    enum Step { kName, kSize, kZero };
    const struct {
        const char *name;
        void (*breakHost)(BlockRecord &, kestovar::sim::DataTypeTable &);
        Step failing;  // the step whose message is expected; kZero + 1: none
    } cases[] = {
        {"no registerDataType", [](BlockRecord &b, kestovar::sim::DataTypeTable &) { b.registerDataType = nullptr; }, kName},
        {"registration refused", [](BlockRecord &, kestovar::sim::DataTypeTable &t) { t.RefuseRegistration(); }, kName},
        {"no setDataTypeSize", [](BlockRecord &b, kestovar::sim::DataTypeTable &) { b.setDataTypeSize = nullptr; }, kSize},
        {"size refused", [](BlockRecord &, kestovar::sim::DataTypeTable &t) { t.RefuseSizes(); }, kSize},
        {"size answered in high bits", [](BlockRecord &b, kestovar::sim::DataTypeTable &) { b.setDataTypeSize = SizeAnsweredInHighBits; }, kSize},
        {"no setDataTypeZero", [](BlockRecord &b, kestovar::sim::DataTypeTable &) { b.setDataTypeZero = nullptr; }, kZero},
        {"zero refused", [](BlockRecord &, kestovar::sim::DataTypeTable &t) { t.RefuseZeros(); }, kZero},
    };
    const char *const suffixes[] = {" type", " type size", " type zero value"};
    for (const RegisterCase &r : kRegisterCases) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(r.typeName) + ": " + c.name);
            // A new table for every row, so that a refusal switched on or a type registered by one
            // row does not reach the next and the count starts at 9 again.
            kestovar::sim::DataTypeTable table;
            table.InstallIn(block_);
            // Has to come after InstallIn, which would put back the callback that the row takes
            // away.
            c.breakHost(block_, table);
            int32_t id = 0;
            const auto report = model_.Call([&] { id = r.registerType(&block_); });
            EXPECT_EQ(id, -1);
            EXPECT_EQ(report.error.value_or("<none>"),
                      std::string("Cannot register the ") + r.typeName + suffixes[c.failing]);
            EXPECT_EQ(report.printed, "");
            // What the host accepted before the failing step stays registered.
            const bool named = c.failing != kName;
            // With nine built-in types the new one gets id 9 and makes ten. If the name step fails
            // nothing was added, and the count stays at nine.
            EXPECT_EQ(table.Count(), named ? 10 : 9);
            if (named) {
                EXPECT_EQ(table.Name(9), r.typeName);
            }
            // Only a failure in the last step comes after the size was stored, so the size is
            // checked just there.
            if (c.failing == kZero) {
                EXPECT_EQ(table.Size(9), r.size);
            }
        }
    }
}

TEST_F(PortTest, SizeAcceptedWhenTheLowByteOfTheAnswerIsTrue) {
    block_.setDataTypeSize = SizeAnsweredInLowByte;
    int32_t id = 0;
    const auto report = model_.Call([&] { id = RegisterFaultType(&block_); });
    // This host ignores the size, so the table refuses the zero value of an unsized type.
    EXPECT_EQ(id, -1);
    // The error names the zero value and not the size, which proves that the answer 0x201 was
    // taken as true and that registration went on to the next step.
    EXPECT_EQ(report.error.value_or("<none>"), "Cannot register the fault_T type zero value");
}

}  // namespace

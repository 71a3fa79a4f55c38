// Fuzzes StoreAsDataType and ReadAsDouble for every data type id against the
// conversion rules worked out here by another route: the signed and unsigned
// 32-bit conversions and the rounding to single precision from the bits of
// the double with integer arithmetic, the reads by assembling bytes. Each
// store also checks that exactly the type's size was written, at any
// alignment, and that an id outside 0 to 8 writes nothing and prints its
// diagnostic. A second kind of step builds an array of any class and shape,
// full or sparse, and checks the class mapping and the port shape and type
// taken from it against a model of the shape and class alone: a sparse
// array must give exactly what the full array of its shape gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/runtime.h"
#include "support/data_types.h"

namespace {

using kestovar::fuzz::Fail;
using kestovar::fuzz::Format;
using kestovar::fuzz::FuzzInput;

std::uint64_t BitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double DoubleOf(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A finite double as sign, integer significand and power of two:
// value = (-1)^negative * significand * 2^exponent.
struct Decomposed {
    bool negative;
    bool finite;
    bool nan;
    std::uint64_t significand;
    int exponent;
};

Decomposed Decompose(double value) {
    const std::uint64_t bits = BitsOf(value);
    Decomposed d{};
    d.negative = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    d.finite = field != 0x7FF;
    d.nan = !d.finite && fraction != 0;
    if (field == 0) {
        d.significand = fraction;
        d.exponent = -1074;
    } else {
        d.significand = fraction | (std::uint64_t{1} << 52);
        d.exponent = field - 1075;
    }
    return d;
}

int BitLength(std::uint64_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The magnitude of a finite value truncated toward zero, when it is below
// 2^33 (enough to decide every 32-bit range); nothing when it is larger.
std::optional<std::uint64_t> TruncatedMagnitude(const Decomposed &d) {
    if (d.significand == 0) return std::uint64_t{0};
    if (d.exponent >= 0) {
        if (BitLength(d.significand) + d.exponent > 33) return std::nullopt;
        return d.significand << d.exponent;
    }
    const int shift = -d.exponent;
    return shift >= 64 ? 0 : d.significand >> shift;
}

// S(v): the truncated value when it lies in the signed 32-bit range, else
// (and for not-a-number) the pattern 0x80000000.
std::uint32_t Signed32(double value) {
    const Decomposed d = Decompose(value);
    if (!d.finite) return 0x80000000u;
    const std::optional<std::uint64_t> magnitude = TruncatedMagnitude(d);
    if (!magnitude) return 0x80000000u;
    if (d.negative) {
        if (*magnitude > 0x80000000u) return 0x80000000u;
        return static_cast<std::uint32_t>((std::uint64_t{1} << 32) - *magnitude);  // two's complement, mod 2^32
    }
    if (*magnitude > 0x7FFFFFFFu) return 0x80000000u;
    return static_cast<std::uint32_t>(*magnitude);
}

// U(v): below 2^31 the pattern of S(v); from 2^31 the truncated value when
// it is below 2^32, else 0; not-a-number gives 0.
std::uint32_t Unsigned32(double value) {
    const Decomposed d = Decompose(value);
    if (d.nan) return 0;
    if (!d.finite) return d.negative ? 0x80000000u : 0;
    const std::optional<std::uint64_t> magnitude = TruncatedMagnitude(d);
    const bool atLeastTwoPow31 = !d.negative && (!magnitude || *magnitude >= 0x80000000u);
    if (!atLeastTwoPow31) return Signed32(value);
    if (!magnitude || *magnitude > 0xFFFFFFFFu) return 0;
    return static_cast<std::uint32_t>(*magnitude);
}

// The double rounded to single precision, to nearest with ties to even, as
// the bits of the single; magnitudes that round past the largest single give
// infinity. Not-a-number is left to the caller.
std::uint32_t SingleBits(double value) {
    const Decomposed d = Decompose(value);
    const std::uint32_t sign = d.negative ? 0x80000000u : 0;
    if (!d.finite) return sign | 0x7F800000u;
    if (d.significand == 0) return sign;
    const int top = BitLength(d.significand) - 1 + d.exponent;  // value lies in [2^top, 2^(top+1))
    if (top > 127) return sign | 0x7F800000u;
    // The single's quantum at this magnitude: 2^(top-23) for normals, 2^-149 below.
    int quantum = top - 23 < -149 ? -149 : top - 23;
    const int shift = quantum - d.exponent;  // bits of the significand below the quantum (always > 0)
    std::uint64_t kept;
    bool roundUp;
    if (shift >= 64) {
        kept = 0;
        roundUp = false;  // below half the smallest subnormal: shift >= 64 means value < 2^(quantum-11)
    } else {
        kept = d.significand >> shift;
        const std::uint64_t rest = d.significand & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        roundUp = rest > half || (rest == half && (kept & 1u) != 0);
    }
    if (roundUp) ++kept;
    if (kept == (std::uint64_t{1} << 24)) {  // the carry reached the next power of two
        kept >>= 1;
        ++quantum;
    }
    if (kept >= (std::uint64_t{1} << 23)) {
        const int field = quantum + 23 + 127;
        if (field >= 255) return sign | 0x7F800000u;
        return sign | (static_cast<std::uint32_t>(field) << 23) | static_cast<std::uint32_t>(kept - (1u << 23));
    }
    return sign | static_cast<std::uint32_t>(kept);  // subnormal (or zero)
}

// A single's bits widened to a double by scaling its integer significand.
double WidenSingle(std::uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const int field = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    double magnitude;
    if (field == 0xFF) magnitude = fraction != 0 ? std::nan("") : HUGE_VAL;
    else if (field == 0) magnitude = std::ldexp(static_cast<double>(fraction), -149);
    else magnitude = std::ldexp(static_cast<double>(fraction | 0x800000u), field - 150);
    return negative ? -magnitude : magnitude;
}

std::size_t SizeOf(std::int32_t id) {
    switch (id) {
    case 0: return 8;
    case 1: case 6: case 7: return 4;
    case 4: case 5: return 2;
    case 2: case 3: case 8: return 1;
    default: return 0;
    }
}

// Little-endian bytes of the low `size` bytes of a pattern.
void PutLittleEndian(std::uint8_t *out, std::uint64_t pattern, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(pattern >> (8 * i));
}

std::uint64_t GetLittleEndian(const std::uint8_t *in, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return v;
}

// The bytes a store of value as id must write.
void ExpectedStore(double value, std::int32_t id, std::uint8_t *out) {
    switch (id) {
    case 0: PutLittleEndian(out, BitsOf(value), 8); break;
    case 1: PutLittleEndian(out, SingleBits(value), 4); break;
    case 2: case 4: case 6: PutLittleEndian(out, Signed32(value), SizeOf(id)); break;
    case 3: case 5: case 7: case 8: PutLittleEndian(out, Unsigned32(value), SizeOf(id)); break;
    default: break;
    }
}

// The value a read of these bytes as id must give.
double ExpectedRead(const std::uint8_t *in, std::int32_t id) {
    const std::uint64_t raw = GetLittleEndian(in, SizeOf(id));
    switch (id) {
    case 0: return DoubleOf(raw);
    case 1: return WidenSingle(static_cast<std::uint32_t>(raw));
    case 2: return raw >= 0x80 ? static_cast<double>(raw) - 256.0 : static_cast<double>(raw);
    case 4: return raw >= 0x8000 ? static_cast<double>(raw) - 65536.0 : static_cast<double>(raw);
    case 6: return raw >= 0x80000000u ? static_cast<double>(raw) - 4294967296.0 : static_cast<double>(raw);
    case 3: case 5: case 7: case 8: return static_cast<double>(raw);
    default: return 0.0;
    }
}

bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return BitsOf(a) == BitsOf(b);
}

const double kValues[] = {
    0.0, -0.0, 0.5, -0.5, 0.9, -0.9, 1.0, -1.0, 3.7, -3.7, 127.0, 128.0, 200.0, -129.0, 255.0, 256.0, 300.0,
    32767.0, 32768.0, 65535.0, 65536.0, -32769.0, 2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0,
    -2147483648.5, -2147483649.0, 3.0e9, 4294967295.0, 4294967295.5, 4294967296.0, 6442450943.0, 6442450944.0,
    -4294967296.0, 9007199254740993.0, 1.0e19, 1.8446744073709552e19, 1.0e300, -1.0e300, HUGE_VAL, -HUGE_VAL,
    std::nan(""), -std::nan(""), 3.4028234663852886e38, 3.4028235677973366e38, 3.4028235677973362e38,
    -3.4028235677973366e38, 1.1754943508222875e-38, 1.401298464324817e-45, 7.006492321624085e-46,
    7.006492321624087e-46, 2.1019476964872256e-45, 4.9406564584124654e-324, 2.2250738585072014e-308,
    1.0000000596046448, 1.0000001788139343, 16777217.0, 0.1};

double DecodeValue(FuzzInput &in) {
    const std::uint8_t choice = in.Byte();
    constexpr std::size_t kPool = sizeof kValues / sizeof kValues[0];
    if (choice < kPool) return kValues[choice];
    if (choice < 192) return static_cast<double>(choice) - 128.0;  // small integers around zero
    return in.RawDouble();
}

std::int32_t DecodeId(FuzzInput &in) {
    const std::uint8_t choice = in.Byte();
    if (choice < 9 * 20) return choice % 9;  // the nine ids, mostly
    const std::int32_t others[] = {-10, -1, 9, 10, 255, 256, INT32_MIN, INT32_MAX};
    const std::size_t index = choice - 9 * 20;
    return index < 8 ? others[index] : in.I32();
}

// Checks the printed diagnostic of an invalid id, or that nothing was printed.
void CheckPrinted(std::int32_t id, const char *operation) {
    const std::string printed = kestovar::platform::TakeTranscript();
    const std::string expected = SizeOf(id) == 0 ? Format("Invalid data type conversion: %d\n", id) : "";
    if (printed != expected) {
        Fail(Format("%s with id %d printed \"%s\", expected \"%s\"", operation, id,
                    kestovar::fuzz::Show(printed).c_str(), kestovar::fuzz::Show(expected).c_str()));
    }
}

constexpr std::size_t kGuard = 8;
constexpr std::uint8_t kGuardByte = 0xA5;

void CheckStoreAndRead(double value, std::int32_t id, std::size_t misalignment) {
    // The destination sits at any offset inside a buffer filled with a guard
    // pattern; only the type's size may change.
    std::uint8_t buffer[kGuard + 8 + 8 + kGuard];
    std::memset(buffer, kGuardByte, sizeof buffer);
    std::uint8_t *destination = buffer + kGuard + misalignment;
    std::uint8_t expected[sizeof buffer];
    std::memcpy(expected, buffer, sizeof buffer);
    ExpectedStore(value, id, expected + kGuard + misalignment);

    StoreAsDataType(value, destination, id);
    CheckPrinted(id, "StoreAsDataType");
    const std::size_t size = SizeOf(id);
    for (std::size_t i = 0; i < sizeof buffer; ++i) {
        if (buffer[i] == expected[i]) continue;
        const bool inside = i >= kGuard + misalignment && i < kGuard + misalignment + size;
        // The single's and the double's not-a-number may differ in payload; it stays a not-a-number.
        if (inside && std::isnan(value) && (id == 0 || id == 1)) continue;
        Fail(Format("StoreAsDataType(%a, id %d): byte %zu of the buffer is 0x%02x, expected 0x%02x (%s)", value, id,
                    i, buffer[i], expected[i], inside ? "inside the value" : "outside the value"));
    }
    if (std::isnan(value) && (id == 0 || id == 1)) {
        const double stored = ExpectedRead(destination, id);
        if (!std::isnan(stored)) Fail(Format("StoreAsDataType(NaN, id %d) stored %a", id, stored));
    }

    // Reading back gives the stored integer (or the stored floating value).
    const double read = ReadAsDouble(destination, id);
    CheckPrinted(id, "ReadAsDouble");
    const double wanted = size == 0 ? 0.0 : ExpectedRead(destination, id);
    if (!SameDouble(read, wanted)) {
        Fail(Format("ReadAsDouble after storing %a as id %d gave %a, expected %a", value, id, read, wanted));
    }
}

void CheckReadOfBytes(FuzzInput &in, std::int32_t id, std::size_t misalignment) {
    std::uint8_t buffer[8 + 8];
    in.Bytes(buffer, sizeof buffer);
    const std::uint8_t *source = buffer + misalignment;
    const double read = ReadAsDouble(source, id);
    CheckPrinted(id, "ReadAsDouble");
    const double wanted = SizeOf(id) == 0 ? 0.0 : ExpectedRead(source, id);
    if (!SameDouble(read, wanted)) {
        Fail(Format("ReadAsDouble of bytes %016llx as id %d gave %a, expected %a",
                    static_cast<unsigned long long>(GetLittleEndian(source, 8)), id, read, wanted));
    }
}

// ---------------------------------------------------------------------------
// Class mapping and port shapes of full and sparse arrays.

struct ArrayClass {
    mxClassID id;
    std::int32_t type;  // ArrayClassToDataType's answer; -10 printed with the name
    const char *name;
    bool sparseForm;    // the host has sparse arrays of this class
};

const ArrayClass kArrayClasses[] = {
    {mxDOUBLE_CLASS, 0, "double", true},   {mxLOGICAL_CLASS, 8, "logical", true}, {mxSINGLE_CLASS, 1, "single", false},
    {mxINT8_CLASS, 2, "int8", false},      {mxUINT8_CLASS, 3, "uint8", false},    {mxINT16_CLASS, 4, "int16", false},
    {mxUINT16_CLASS, 5, "uint16", false},  {mxINT32_CLASS, 6, "int32", false},    {mxUINT32_CLASS, 7, "uint32", false},
    {mxINT64_CLASS, -10, "int64", false},  {mxUINT64_CLASS, -10, "uint64", false}, {mxCHAR_CLASS, -10, "char", false},
    {mxCELL_CLASS, -10, "cell", false},    {mxSTRUCT_CLASS, -10, "struct", false}};

// What a dimension service was handed.
struct Handed {
    bool input;
    std::int32_t port;
    std::int32_t width;
    std::int32_t numDims;
    std::vector<std::int32_t> dims;
    bool dimsNull;
};

std::vector<Handed> handed;

std::int32_t Record(bool input, std::int32_t port, const DimensionInfo *info) {
    Handed h{input, port, info->width, info->numDims, {}, info->dims == nullptr};
    if (info->dims != nullptr && info->numDims > 0) h.dims.assign(info->dims, info->dims + info->numDims);
    handed.push_back(h);
    return 1;
}
std::int32_t RecordInput(BlockRecord *, std::int32_t port, const DimensionInfo *info) { return Record(true, port, info); }
std::int32_t RecordOutput(BlockRecord *, std::int32_t port, const DimensionInfo *info) { return Record(false, port, info); }

mxArray *MakeArray(const ArrayClass &c, const std::vector<mwSize> &dims, bool sparse, FuzzInput &in) {
    if (sparse) {
        const mwSize m = dims[0];
        const mwSize n = dims[1];
        std::vector<double> full(m * n, 0.0);
        for (double &value : full) value = in.Bit() ? 1.0 + in.Byte() : 0.0;
        return kestovar::platform::CreateSparseFromFull(m, n, full.data(), c.id == mxLOGICAL_CLASS);
    }
    switch (c.id) {
    case mxCELL_CLASS: return mxCreateCellArray(dims.size(), dims.data());
    case mxSTRUCT_CLASS: return mxCreateStructMatrix(dims[0], dims[1], 0, nullptr);
    case mxCHAR_CLASS: return mxCreateCharArray(dims.size(), dims.data());
    case mxLOGICAL_CLASS: return mxCreateLogicalArray(dims.size(), dims.data());
    default: return mxCreateNumericArray(dims.size(), dims.data(), c.id, mxREAL);
    }
}

void CheckArrayShapeAndType(FuzzInput &in) {
    const ArrayClass &c = kArrayClasses[in.Below(sizeof kArrayClasses / sizeof kArrayClasses[0])];
    const bool sparse = c.sparseForm && in.Bit();
    // Two dimensions of 0 to 4 each; a full array (not a structure) may have a third.
    std::vector<mwSize> dims = {in.Below(5), in.Below(5)};
    if (!sparse && c.id != mxSTRUCT_CLASS && in.Byte() >= 224) dims.push_back(2 + in.Below(2));
    const bool input = in.Bit();
    const std::string what = Format("%s%s %zu-by-%zu%s, %s port", sparse ? "sparse " : "", c.name,
                                    static_cast<std::size_t>(dims[0]), static_cast<std::size_t>(dims[1]),
                                    dims.size() > 2 ? "-by-more" : "", input ? "input" : "output");

    // The model: unsized for an empty, cell or structure array; a vector's
    // width set directly; a matrix through the service; three dimensions
    // unsized with the message. The type from the class, -1 when unsized.
    std::size_t count = 1;
    for (mwSize d : dims) count *= d;
    const bool unsized = count == 0 || c.id == mxCELL_CLASS || c.id == mxSTRUCT_CLASS;
    const std::int32_t rows = static_cast<std::int32_t>(dims[0]);
    const std::int32_t cols = static_cast<std::int32_t>(dims[1]);
    constexpr std::int32_t kUntouched = -77;
    std::int32_t width = kUntouched;
    std::vector<Handed> expectedHanded;
    const char *expectedError = nullptr;
    if (unsized || dims.size() > 2) {
        expectedHanded.push_back({input, 1, -1, -1, {}, true});
        if (!unsized) expectedError = "3-D and larger dimensions are not supported";
    } else if (rows == 1) {
        width = cols;
    } else if (cols == 1) {
        width = rows;
    } else {
        expectedHanded.push_back({input, 1, rows * cols, 2, {rows, cols}, false});
    }
    const std::int32_t type = unsized ? -1 : c.type;
    const std::string unsupported = c.type == -10 ? Format("Unsupported type: %s\n", c.name) : "";

    BlockRecord root{};
    root.root = &root;
    HostInfo info{};
    info.setInputPortDimensionInfo = RecordInput;
    info.setOutputPortDimensionInfo = RecordOutput;
    InputPortRecord inputs[2] = {};
    OutputPortRecord outputs[2] = {};
    for (int i = 0; i < 2; ++i) {
        inputs[i].width = inputs[i].dataTypeId = kUntouched;
        outputs[i].width = outputs[i].dataTypeId = kUntouched;
    }
    BlockRecord block{};
    block.root = &root;
    block.hostInfo = &info;
    block.inputPorts = inputs;
    block.outputPorts = outputs;
    handed.clear();
    kestovar::platform::TakeTranscript();
    {
        kestovar::platform::CallBoundary call;
        const mxArray *array = MakeArray(c, dims, sparse, in);
        if (array == nullptr) Fail(what + ": the array could not be made");
        if (mxIsSparse(array) != sparse) Fail(what + ": the array's form is not the one asked for");
        const std::int32_t mapped = ArrayClassToDataType(array);
        if (mapped != c.type) Fail(what + Format(": ArrayClassToDataType gave %d, expected %d", mapped, c.type));
        const std::string printed = kestovar::platform::TakeTranscript();
        if (printed != unsupported) Fail(what + ": ArrayClassToDataType printed \"" + kestovar::fuzz::Show(printed) + "\"");
        if (input) SetInputFromArray(&block, 1, array);
        else SetOutputFromArray(&block, 1, array);
    }
    const std::string printed = kestovar::platform::TakeTranscript();
    if (printed != (unsized ? "" : unsupported)) Fail(what + ": the type printed \"" + kestovar::fuzz::Show(printed) + "\"");
    const std::int32_t gotWidth = input ? inputs[1].width : outputs[1].width;
    const std::int32_t gotType = input ? inputs[1].dataTypeId : outputs[1].dataTypeId;
    if (gotWidth != width) Fail(what + Format(": width %d, expected %d", gotWidth, width));
    if (gotType != type) Fail(what + Format(": data type %d, expected %d", gotType, type));
    if (inputs[0].width != kUntouched || outputs[0].width != kUntouched || inputs[0].dataTypeId != kUntouched ||
        outputs[0].dataTypeId != kUntouched || (input ? outputs[1].width : inputs[1].width) != kUntouched) {
        Fail(what + ": another port was written");
    }
    const char *status = root.errorStatus;
    if ((status == nullptr) != (expectedError == nullptr) || (status != nullptr && std::strcmp(status, expectedError) != 0)) {
        Fail(what + ": errorStatus " + kestovar::fuzz::Show(status));
    }
    if (handed.size() != expectedHanded.size()) Fail(what + Format(": %zu descriptions handed over", handed.size()));
    for (std::size_t i = 0; i < handed.size(); ++i) {
        const Handed &g = handed[i];
        const Handed &e = expectedHanded[i];
        if (g.input != e.input || g.port != e.port || g.width != e.width || g.numDims != e.numDims || g.dims != e.dims ||
            g.dimsNull != e.dimsNull) {
            Fail(what + Format(": handed width %d, %d dimensions", g.width, g.numDims));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput in(data, size);
    kestovar::platform::TakeTranscript();
    for (int step = 0; step < 64 && !in.exhausted(); ++step) {
        const std::uint8_t op = in.Byte();
        if ((op >> 4) == 0xF) {
            CheckArrayShapeAndType(in);
            continue;
        }
        const std::int32_t id = DecodeId(in);
        const std::size_t misalignment = (op >> 1) & 7u;
        if ((op & 1u) == 0) {
            CheckStoreAndRead(DecodeValue(in), id, misalignment);
        } else {
            CheckReadOfBytes(in, id, misalignment);
        }
    }
    return 0;
}

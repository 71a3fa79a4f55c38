// Data types and port shapes: the conversions, the port setters and the type
// registrations of support/data_types.h.
#include "support/data_types.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "support/error_status.h"

// Moves values between double and typed raw memory, maps array classes to data type ids and back,
// and gives ports their width, dimensions and type. The input and output setters forward to shared
// helpers with a flag for the side. A plain vector's width goes straight into the port record,
// while matrices and unsized shapes go through the host's dimension service, each starting from a
// copy of this constant. Type registration asks the host in three steps, each relying on the id
// from the first.
extern "C" const DimensionInfo UnsizedDimensionInfo = {-1, -1, nullptr, nullptr};

namespace {

// The two texts with a format are printed and leave the block's error status alone; the third is
// set as the block's error.
const char kUnsupportedType[] = "Unsupported type: %s\n";
const char kInvalidConversion[] = "Invalid data type conversion: %d\n";
const char kThreeDimensions[] = "3-D and larger dimensions are not supported";

// Exact in a double, as is 2^31 - 1, so the range limits built from it carry no rounding.
constexpr double kTwoPow31 = 2147483648.0;

// Signed conversion: v truncated toward zero when that lies in the 32-bit
// signed range; otherwise, and for not-a-number, the pattern 0x80000000. The
// range test comes before the cast, so no out-of-range double is converted.
int32_t SignedConversion(double value) {
    // Truncating before the test lets fractions at the edges through: 2147483647.9 becomes
    // 2147483647 and is accepted, and -2147483648.9 becomes -2147483648. Not-a-number fails both
    // comparisons and drops to the last line.
    const double truncated = std::trunc(value);
    if (truncated >= -kTwoPow31 && truncated <= kTwoPow31 - 1.0) return static_cast<int32_t>(truncated);
    return std::numeric_limits<int32_t>::min();
}

// Unsigned conversion: below 2^31 the signed pattern; from there (and for
// not-a-number, which fails the comparison) the signed conversion of v - 2^31
// plus 2^31, modulo 2^32. 2^31 to 2^32 - 1 convert exactly; 2^32 and above
// give 0.
uint32_t UnsignedConversion(double value) {
    // Negative values keep their two's complement bits, so -1 gives 0xFFFFFFFF.
    if (value < kTwoPow31) return static_cast<uint32_t>(SignedConversion(value));
    // For 3000000000 the signed part is 852516352, and adding 2^31 restores 3000000000. For 2^32
    // the difference is 2^31, outside the signed range, so 0x80000000 is added to itself and wraps
    // to 0.
    return static_cast<uint32_t>(SignedConversion(value - kTwoPow31)) + 0x80000000u;
}

// value rounded to single precision, ties to even; magnitudes that round past
// the largest single give infinity of their sign. Only values within the
// single range (and infinities or not-a-number) reach the conversion.
float ToSingle(double value) {
    // Halfway between the largest single and 2^128: this and above round to infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    constexpr float kLargest = std::numeric_limits<float>::max();
    // The comparison includes equality because a tie goes to the even neighbour, which here is
    // 2^128 and thus infinity. Not-a-number fails all four tests and reaches the cast.
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    // What is left above the largest single lies below the halfway point, so it rounds down to
    // that single.
    if (value > static_cast<double>(kLargest)) return kLargest;
    if (value < -static_cast<double>(kLargest)) return -kLargest;
    return static_cast<float>(value);
}

// Copies bytes instead of writing through a typed pointer, so the destination needs no alignment
// for T. The type of the argument decides how many bytes are written, which is why callers cast to
// the exact width first.
template <typename T>
void StoreBytes(void *destination, T value) {
    std::memcpy(destination, &value, sizeof value);
}

template <typename T>
T LoadBytes(const void *source) {
    T value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

// Arrays that give a port neither a size nor an element type: shape setting then hands over an
// unsized port, and type setting an inherited type.
bool UnsizedArray(const mxArray *array) { return mxIsEmpty(array) || mxIsCell(array) || mxIsStruct(array); }

PortDimensionService DimensionService(BlockRecord *block, bool input) {
    // The service pointer itself may also be null, so callers test the result in either case.
    if (block->hostInfo == nullptr) return nullptr;
    return input ? block->hostInfo->setInputPortDimensionInfo : block->hostInfo->setOutputPortDimensionInfo;
}

// Without a service the port keeps whatever width it had; nothing is written to the record
// directly.
void HandUnsized(BlockRecord *block, int32_t port, bool input) {
    const PortDimensionService service = DimensionService(block, input);
    DimensionInfo info = UnsizedDimensionInfo;
    if (service != nullptr) service(block, port, &info);
}

// Passes on the service's answer. Without a service the answer is 1 and the port is left as it
// was.
int32_t HandDimensions(BlockRecord *block, int32_t port, bool input, const DimensionInfo &info) {
    const PortDimensionService service = DimensionService(block, input);
    return service != nullptr ? service(block, port, &info) : 1;
}

void SetWidth(BlockRecord *block, int32_t port, bool input, int32_t width) {
    if (input) block->inputPorts[port].width = width;
    else block->outputPorts[port].width = width;
}

void SetShapeFromArray(BlockRecord *block, int32_t port, const mxArray *array, bool input) {
    if (UnsizedArray(array)) {
        HandUnsized(block, port, input);
        return;
    }
    const mwSize count = mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    if (count == 1) {
        SetWidth(block, port, input, static_cast<int32_t>(dims[0]));
    } else if (count == 2) {
        const auto rows = static_cast<int32_t>(dims[0]);
        const auto cols = static_cast<int32_t>(dims[1]);
        // A 1x5 and a 5x1 array both give width 5, written to the record without calling the
        // service; a 2x3 array is handed over as a matrix of width 6. Zero sizes cannot get here,
        // as empty arrays have already returned.
        if (rows == 1) SetWidth(block, port, input, cols);
        else if (cols == 1) SetWidth(block, port, input, rows);
        else if (input) SetInputPortAsMatrix(block, port, rows, cols);
        else SetOutputPortAsMatrix(block, port, rows, cols);
    } else {
        // The port is made unsized before the error is set, so it does not keep an earlier shape.
        HandUnsized(block, port, input);
        SetErrorStatus(block, kThreeDimensions);
    }
}

void SetTypeFromArray(BlockRecord *block, int32_t port, const mxArray *array, bool input) {
    // Testing for unsized arrays first keeps a cell or struct from being printed as an unsupported
    // type.
    const int32_t id = UnsizedArray(array) ? kTypeInherited : ArrayClassToDataType(array);
    if (input) block->inputPorts[port].dataTypeId = id;
    else block->outputPorts[port].dataTypeId = id;
}

int32_t SetPortAsMatrix(BlockRecord *block, int32_t port, int32_t rows, int32_t cols, bool input) {
    // The descriptor points at this local array, so its dimensions are valid only while the
    // service call runs.
    int32_t sizes[2] = {rows, cols};
    DimensionInfo info = UnsizedDimensionInfo;
    info.numDims = 2;
    info.dims = sizes;
    // The product is formed in 64 bits; one that does not fit a width is not known.
    const int64_t width = static_cast<int64_t>(rows) * cols;
    const bool fits = width >= std::numeric_limits<int32_t>::min() && width <= std::numeric_limits<int32_t>::max();
    // An unknown side must be tested by itself: -1 by -1 would otherwise multiply to a width of 1.
    // With 65536 by 65536 the product is 2^32, which does not fit, so the width is -1 while both
    // dimensions are still handed over.
    info.width = (rows == -1 || cols == -1 || !fits) ? -1 : static_cast<int32_t>(width);
    return HandDimensions(block, port, input, info);
}

int32_t SetPortAsVector(BlockRecord *block, int32_t port, int32_t width, bool input) {
    // A local copy gives the descriptor an address to point at for the length of the call. A width
    // of -1 passes through as both the width and the single dimension.
    int32_t size = width;
    DimensionInfo info = UnsizedDimensionInfo;
    info.numDims = 1;
    info.width = width;
    info.dims = &size;
    return HandDimensions(block, port, input, info);
}

// One type to register, with a separate message for each step that can fail. The size also selects
// the zero value in RegisterToolchainType, which has zeros of 2 and 4 bytes; another size needs
// its own there.
struct ToolchainType {
    const char *name;
    int32_t size;
    const char *typeMessage;
    const char *sizeMessage;
    const char *zeroMessage;
};

const ToolchainType kReferenceType = {"reference_T", 4, "Cannot register the reference_T type",
                                      "Cannot register the reference_T type size",
                                      "Cannot register the reference_T type zero value"};
const ToolchainType kFileType = {"file_T", 4, "Cannot register the file_T type", "Cannot register the file_T type size",
                                 "Cannot register the file_T type zero value"};
const ToolchainType kIndexType = {"index_T", 2, "Cannot register the index_T type",
                                  "Cannot register the index_T type size",
                                  "Cannot register the index_T type zero value"};
const ToolchainType kFaultType = {"fault_T", 4, "Cannot register the fault_T type",
                                  "Cannot register the fault_T type size",
                                  "Cannot register the fault_T type zero value"};

int32_t RegisterToolchainType(BlockRecord *block, const ToolchainType &type) {
    void *context = block->dataTypeContext;
    // A host without this callback is treated like one that refuses the name, so both take the
    // same error path.
    const int32_t id = block->registerDataType != nullptr ? block->registerDataType(context, type.name) : kTypeInvalid;
    if (id == kTypeInvalid) {
        SetErrorStatus(block, type.typeMessage);
        return -1;
    }
    // The host answers true or false in the low byte of its result.
    if (block->setDataTypeSize == nullptr || (block->setDataTypeSize(context, id, type.size) & 0xFF) == 0) {
        SetErrorStatus(block, type.sizeMessage);
        return -1;
    }
    const uint32_t zero32 = 0;
    const uint16_t zero16 = 0;
    // The zero must be as wide as the size just registered: index_T takes the 16-bit one, the
    // others the 32-bit one.
    const void *zero = type.size == 2 ? static_cast<const void *>(&zero16) : static_cast<const void *>(&zero32);
    if (block->setDataTypeZero == nullptr || block->setDataTypeZero(context, id, zero) == 0) {
        SetErrorStatus(block, type.zeroMessage);
        return -1;
    }
    return id;
}

}  // namespace

// Classes without a matching id, such as char, are printed and give kTypeInvalid; the block's
// error status is not touched.
int32_t ArrayClassToDataType(const mxArray *array) {
    switch (mxGetClassID(array)) {
    case mxLOGICAL_CLASS: return kTypeBoolean;
    case mxDOUBLE_CLASS: return kTypeDouble;
    case mxSINGLE_CLASS: return kTypeSingle;
    case mxINT8_CLASS: return kTypeInt8;
    case mxUINT8_CLASS: return kTypeUint8;
    case mxINT16_CLASS: return kTypeInt16;
    case mxUINT16_CLASS: return kTypeUint16;
    case mxINT32_CLASS: return kTypeInt32;
    case mxUINT32_CLASS: return kTypeUint32;
    default:
        mexPrintf(kUnsupportedType, mxGetClassName(array));
        return kTypeInvalid;
    }
}

// Reverses ArrayClassToDataType for the nine built-in types. Any other id, including one from the
// registrations below, gives mxUNKNOWN_CLASS without printing.
mxClassID DataTypeToArrayClass(int32_t id) {
    switch (id) {
    case kTypeDouble: return mxDOUBLE_CLASS;
    case kTypeSingle: return mxSINGLE_CLASS;
    case kTypeInt8: return mxINT8_CLASS;
    case kTypeUint8: return mxUINT8_CLASS;
    case kTypeInt16: return mxINT16_CLASS;
    case kTypeUint16: return mxUINT16_CLASS;
    case kTypeInt32: return mxINT32_CLASS;
    case kTypeUint32: return mxUINT32_CLASS;
    case kTypeBoolean: return mxLOGICAL_CLASS;
    default: return mxUNKNOWN_CLASS;
    }
}

void StoreAsDataType(double value, void *destination, int32_t id) {
    switch (id) {
    case kTypeDouble: StoreBytes(destination, value); break;
    case kTypeSingle: StoreBytes(destination, ToSingle(value)); break;
    // Narrow types keep the low bits instead of saturating: 200 is stored as 0xC8 and reads back
    // as -56. Not-a-number becomes 0x80000000, whose low byte is 0.
    case kTypeInt8: StoreBytes(destination, static_cast<uint8_t>(static_cast<uint32_t>(SignedConversion(value)))); break;
    case kTypeUint8:
    // 300 is stored as 44 and -1 as 255. A boolean is not reduced to 0 or 1: 2 stays 2, while 0.5
    // and 256 become 0.
    case kTypeBoolean: StoreBytes(destination, static_cast<uint8_t>(UnsignedConversion(value))); break;
    case kTypeInt16: StoreBytes(destination, static_cast<uint16_t>(static_cast<uint32_t>(SignedConversion(value)))); break;
    case kTypeUint16: StoreBytes(destination, static_cast<uint16_t>(UnsignedConversion(value))); break;
    case kTypeInt32: StoreBytes(destination, SignedConversion(value)); break;
    case kTypeUint32: StoreBytes(destination, UnsignedConversion(value)); break;
    // An unknown id leaves the destination bytes unchanged.
    default: mexPrintf(kInvalidConversion, static_cast<int>(id)); break;
    }
}

// Every integer type here has at most 32 bits, so its value is exact in a double.
double ReadAsDouble(const void *source, int32_t id) {
    switch (id) {
    case kTypeDouble: return LoadBytes<double>(source);
    case kTypeSingle: return static_cast<double>(LoadBytes<float>(source));
    case kTypeInt8: return LoadBytes<int8_t>(source);
    case kTypeUint8:
    case kTypeBoolean: return LoadBytes<uint8_t>(source);
    case kTypeInt16: return LoadBytes<int16_t>(source);
    case kTypeUint16: return LoadBytes<uint16_t>(source);
    case kTypeInt32: return LoadBytes<int32_t>(source);
    case kTypeUint32: return LoadBytes<uint32_t>(source);
    default:
        mexPrintf(kInvalidConversion, static_cast<int>(id));
        // A caller cannot tell this from a stored zero by the result; the printed line is the only
        // sign.
        return 0.0;
    }
}

void FillOutputWithZero(BlockRecord *block, int32_t port) {
    const OutputPortRecord &record = block->outputPorts[port];
    // Returns silently when the port has no buffer or the host lacks either callback.
    if (record.signal == nullptr || block->getDataTypeZero == nullptr || block->getDataTypeSize == nullptr) return;
    const void *zero = block->getDataTypeZero(block->dataTypeContext, record.dataTypeId);
    const int32_t size = block->getDataTypeSize(block->dataTypeContext, record.dataTypeId);
    if (zero == nullptr || size <= 0) return;
    auto *buffer = static_cast<unsigned char *>(record.signal);
    const auto bytes = static_cast<size_t>(size);
    // Copies the host's own zero for the type, so registered types work too. With width 3 and size
    // 4 the copies land at offsets 0, 4 and 8; a width of 0 or -1 writes nothing.
    for (int32_t i = 0; i < record.width; ++i) std::memcpy(buffer + static_cast<size_t>(i) * bytes, zero, bytes);
}

void SetInputShapeFromArray(BlockRecord *block, int32_t port, const mxArray *array) {
    SetShapeFromArray(block, port, array, true);
}
void SetOutputShapeFromArray(BlockRecord *block, int32_t port, const mxArray *array) {
    SetShapeFromArray(block, port, array, false);
}

void SetInputTypeFromArray(BlockRecord *block, int32_t port, const mxArray *array) {
    SetTypeFromArray(block, port, array, true);
}
void SetOutputTypeFromArray(BlockRecord *block, int32_t port, const mxArray *array) {
    SetTypeFromArray(block, port, array, false);
}

// An empty, cell or struct array leaves the port with both an unsized shape and an inherited type.
void SetInputFromArray(BlockRecord *block, int32_t port, const mxArray *array) {
    SetInputShapeFromArray(block, port, array);
    SetInputTypeFromArray(block, port, array);
}
void SetOutputFromArray(BlockRecord *block, int32_t port, const mxArray *array) {
    SetOutputShapeFromArray(block, port, array);
    SetOutputTypeFromArray(block, port, array);
}

int32_t SetInputPortAsMatrix(BlockRecord *block, int32_t port, int32_t rows, int32_t cols) {
    return SetPortAsMatrix(block, port, rows, cols, true);
}
int32_t SetOutputPortAsMatrix(BlockRecord *block, int32_t port, int32_t rows, int32_t cols) {
    return SetPortAsMatrix(block, port, rows, cols, false);
}

int32_t SetInputPortAsVector(BlockRecord *block, int32_t port, int32_t width) {
    return SetPortAsVector(block, port, width, true);
}
int32_t SetOutputPortAsVector(BlockRecord *block, int32_t port, int32_t width) {
    return SetPortAsVector(block, port, width, false);
}

// Gives the new type's id, or -1 with the block's error set. No id is remembered here, so each
// call asks the host again.
int32_t RegisterReferenceType(BlockRecord *block) { return RegisterToolchainType(block, kReferenceType); }
int32_t RegisterFileType(BlockRecord *block) { return RegisterToolchainType(block, kFileType); }
int32_t RegisterIndexType(BlockRecord *block) { return RegisterToolchainType(block, kIndexType); }
int32_t RegisterFaultType(BlockRecord *block) { return RegisterToolchainType(block, kFaultType); }

// Rendering code-generation record entries as text.
#include "sim/rtw_writer.h"

#include <cstdio>
#include <cstring>

namespace kestovar::sim {

namespace {

// Turns calls of the three record-writer services into lines of text and a log of the calls.
// InstallIn hands a HostInfo the static service functions with the record's own address as
// context, so the record must stay alive and in place while those services can be called. Each
// service casts the context back, takes its result from Answer, renders the entry and passes both
// to Record, which logs the call and keeps the line only if the result counts as success. Numeric
// elements are all widened to double and printed by one formatter, whatever their stored type.
constexpr std::int32_t kComplexBit = 0x10000;

// Zero means the id has no known size. RenderRtwValue tests for it first, since ElementOf would
// otherwise compute the same address for every index.
std::size_t TypeBytes(std::int32_t id) {
    switch (id) {
    case kTypeDouble: return 8;
    case kTypeSingle:
    case kTypeInt32:
    case kTypeUint32: return 4;
    case kTypeInt16:
    case kTypeUint16: return 2;
    case kTypeInt8:
    case kTypeUint8:
    case kTypeBoolean: return 1;
    default: return 0;
    }
}

template <typename T>
double Load(const unsigned char *at) {
    T value;
    // Copying the bytes avoids any need for the address to be aligned for T. The types loaded here
    // all fit in a double exactly, so the widening loses nothing.
    std::memcpy(&value, at, sizeof value);
    return static_cast<double>(value);
}

// Element `index` of an array of the type `id` (one of the built-in ids).
double ElementOf(const void *data, std::int32_t id, std::size_t index) {
    const auto *at = static_cast<const unsigned char *>(data) + index * TypeBytes(id);
    switch (id) {
    case kTypeDouble: return Load<double>(at);
    case kTypeSingle: return Load<float>(at);
    case kTypeInt8: return Load<std::int8_t>(at);
    case kTypeUint8:
    case kTypeBoolean: return Load<std::uint8_t>(at);
    case kTypeInt16: return Load<std::int16_t>(at);
    case kTypeUint16: return Load<std::uint16_t>(at);
    case kTypeInt32: return Load<std::int32_t>(at);
    case kTypeUint32: return Load<std::uint32_t>(at);
    default: return 0.0;
    }
}

std::string Number(double value) {
    char text[32];
    // Seventeen significant digits let a double be read back exactly: 3 prints as 3, but 0.1 as
    // 0.10000000000000001.
    if (std::snprintf(text, sizeof text, "%.17g", value) < 0) return "?";
    return text;
}

// Renders element `index` of real (and imaginary) data.
std::string Element(const void *real, const void *imag, bool interleaved, std::int32_t id, std::size_t index) {
    if (imag == nullptr && !interleaved) return Number(ElementOf(real, id, index));
    // Interleaved parts sit side by side, so element 3 takes its real part from slot 6 and its
    // imaginary part from slot 7.
    const double re = ElementOf(real, id, interleaved ? 2 * index : index);
    const double im = interleaved ? ElementOf(real, id, 2 * index + 1) : ElementOf(imag, id, index);
    // The sign is written apart from the magnitude, so 1 and -2 give 1-2i rather than 1+-2i.
    return Number(re) + (im < 0 ? "-" : "+") + Number(im < 0 ? -im : im) + "i";
}

std::string Values(const void *real, const void *imag, bool interleaved, std::int32_t id, std::int32_t rows,
                   std::int32_t columns, bool matrix) {
    if (rows <= 0 || columns <= 0 || real == nullptr) return "[]";
    std::string out = "[";
    for (std::int32_t r = 0; r < rows; ++r) {
        if (matrix) out += r == 0 ? "[" : "; [";
        for (std::int32_t c = 0; c < columns; ++c) {
            if (c > 0) out += ", ";
            // The data is column-major: with 2 rows, row 1 of column 2 is element 2 * 2 + 1 = 5.
            // The cast comes before the multiplication so that the product is not computed in 32
            // bits.
            out += Element(real, imag, interleaved, id, static_cast<std::size_t>(c) * rows + r);
        }
        if (matrix) out += "]";
        else if (r + 1 < rows) out += ", ";
    }
    return out + "]";
}

std::string Quoted(const char *text) { return "\"" + std::string(text == nullptr ? "" : text) + "\""; }

std::string Hex(std::int32_t word) {
    char text[16];
    if (std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(word)) < 0) return "?";
    return text;
}

}  // namespace

std::string RenderRtwValue(std::int32_t type, const void *value, std::int32_t dataType, std::int32_t count1,
                           std::int32_t count2) {
    // The low 16 bits hold the type id and bit 16 the complex flag: 0x10001 is id 1, complex.
    const std::int32_t id = dataType & 0xFFFF;
    const bool complex = (dataType & kComplexBit) != 0;
    const bool typed = type >= 6 && type <= 10;
    // Only codes 6 to 10 take their element type from the data-type word; 3 to 5 read doubles
    // whatever it says, so an unknown id does not stop them.
    if (typed && TypeBytes(id) == 0) return "<type " + std::to_string(id) + ">";
    switch (type) {
    case 0: return value == nullptr ? "" : static_cast<const char *>(value);
    case 1: return Quoted(static_cast<const char *>(value));
    case 2: {
        std::string out = "[";
        const auto *items = static_cast<const char *const *>(value);
        for (std::int32_t i = 0; items != nullptr && i < count1; ++i) {
            out += (i > 0 ? ", " : "") + Quoted(items[i]);
        }
        return out + "]";
    }
    case 3: return value == nullptr ? "[]" : Number(ElementOf(value, kTypeDouble, 0));
    case 4: return Values(value, nullptr, false, kTypeDouble, 1, count1, false);
    case 5: return Values(value, nullptr, false, kTypeDouble, count1, count2, true);
    case 6: return value == nullptr ? "[]" : Element(value, nullptr, complex, id, 0);
    case 7: return Values(value, nullptr, complex, id, 1, count1, false);
    case 8: return Values(value, nullptr, complex, id, count1, count2, true);
    case 9:
    case 10: {
        const auto *split = static_cast<const void *const *>(value);
        const void *real = split == nullptr ? nullptr : split[0];
        // The second pointer is read only for complex data, so a real value need not supply it. A
        // null here makes Element print the real part alone.
        const void *imag = split == nullptr || !complex ? nullptr : split[1];
        return type == 9 ? Values(real, imag, false, id, 1, count1, false)
                         : Values(real, imag, false, id, count1, count2, true);
    }
    default: return "?";
    }
}

std::string DescribeRtwCall(const RtwCall &call) {
    std::string out = call.service + " ";
    if (call.service == "text") return out + Quoted(call.name.c_str()) + " -> " + std::to_string(call.result);
    out += std::to_string(call.type) + " " + Quoted(call.name.c_str()) + " ";
    if (call.service == "parameter") out += Quoted(call.text.c_str()) + " ";
    return out + "type " + Hex(call.dataType) + " counts " + std::to_string(call.count1) + "x" +
           std::to_string(call.count2) + " -> " + std::to_string(call.result);
}

void RtwRecord::InstallIn(HostInfo &info) {
    info.rtwWriterContext = this;
    info.writeRtwText = WriteText;
    info.writeRtwNameValue = WriteNameValue;
    info.writeRtwParameter = WriteParameter;
}

std::vector<std::string> RtwRecord::DescribedCalls() const {
    std::vector<std::string> out;
    for (const auto &call : calls_) out.push_back(DescribeRtwCall(call));
    return out;
}

std::string RtwRecord::Text() const {
    std::string out;
    for (const auto &line : lines_) out += line + "\n";
    return out;
}

// A forced result stays in force, but its call numbering starts again from 0 because the log is
// emptied.
void RtwRecord::Clear() {
    lines_.clear();
    calls_.clear();
}

std::int32_t RtwRecord::Answer() const {
    // The log's size is the number of the call being answered, counted from 0. With a forced
    // result of 0 from call 2, the first two calls answer 1 and the third answers 0.
    return forcedResult_.has_value() && calls_.size() >= forceFromCall_ ? *forcedResult_ : 1;
}

void RtwRecord::Record(RtwCall call, bool written, std::string line) {
    calls_.push_back(std::move(call));
    if (written) lines_.push_back(std::move(line));
}

std::int32_t RtwRecord::WriteText(void *context, const char *text) {
    auto &record = *static_cast<RtwRecord *>(context);
    // The answer must be taken before Record appends the call, or the numbering would be one too
    // high.
    const std::int32_t result = record.Answer();
    const std::string line = text == nullptr ? "" : text;
    record.Record(RtwCall{"text", 0, line, "", 0, 0, 0, result}, result == 1, line);
    return result;
}

std::int32_t RtwRecord::WriteNameValue(void *context, std::int32_t type, const char *name, const void *value,
                                       std::int32_t dataType, std::int32_t count1, std::int32_t count2) {
    auto &record = *static_cast<RtwRecord *>(context);
    const std::int32_t result = record.Answer();
    const std::string entryName = name == nullptr ? "" : name;
    // The value is rendered before Record decides whether to keep the line, so it must be readable
    // even for a call that is refused.
    record.Record(RtwCall{"name-value", type, entryName, "", dataType, count1, count2, result}, result == 1,
                  entryName + " " + RenderRtwValue(type, value, dataType, count1, count2));
    return result;
}

std::int32_t RtwRecord::WriteParameter(void *context, std::int32_t type, const char *name, const char *text,
                                       const void *value, std::int32_t dataType, std::int32_t rows,
                                       std::int32_t columns) {
    auto &record = *static_cast<RtwRecord *>(context);
    const std::int32_t result = record.Answer();
    const std::string entryName = name == nullptr ? "" : name;
    const std::string entryText = text == nullptr ? "" : text;
    // Parameters carry vectors (4, 7, 9) as rows-by-1 and matrices as rows-by-columns.
    const bool vector = type == 4 || type == 7 || type == 9;
    const std::string rendered = RenderRtwValue(type, value, dataType, rows, vector ? 1 : columns);
    // Any nonzero result keeps the line here, while the other two services need exactly 1: a
    // forced 2 keeps a parameter's line but drops a name-value's. The logged call holds the
    // columns as received, not the 1 used for rendering vectors.
    record.Record(RtwCall{"parameter", type, entryName, entryText, dataType, rows, columns, result}, result != 0,
                  "Parameter " + entryName + " " + Quoted(text) + " " + rendered);
    return result;
}

}  // namespace kestovar::sim

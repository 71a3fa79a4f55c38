// Fuzzes the code-generation record writers: every writer with every
// value-type code, counts that are zero, negative or at the limits, split
// values with and without imaginary parts, and the host's writer services
// forced to answer a failure from any call on. The writers hand their entries
// to the simulated host's writer services (sim/rtw_writer.h), which keep each
// call and render each accepted entry as a line of text.
//
// A plain model kept here says, from the writers' rules alone, which service
// calls each writer must make with which arguments, what the host then holds,
// what the writer gives and what it leaves in the root's errorStatus. The
// variable argument lists are built from a table of the codes at compile
// time (each code's arguments in its order and types), so every call made
// here is a well-formed one: a count never exceeds the entries passed, and a
// refused code ends the list. Also the block warning and the data type id of
// an array of every class.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/rtw_writers.h"
#include "platform/runtime.h"
#include "sim/rtw_writer.h"

namespace {

using kestovar::fuzz::Cut;
using kestovar::fuzz::Fail;
using kestovar::fuzz::Format;
using kestovar::fuzz::FuzzInput;
using kestovar::fuzz::Show;
namespace platform = kestovar::platform;
namespace sim = kestovar::sim;

// Entries per ssWriteRTWParameters or ssWriteRTWParamSettings call, and
// pairs per ssWriteRTWWorkVect call.
constexpr int kMaxEntries = 3;
constexpr int kMaxPairs = 5;

// Elements a value buffer holds. A value whose counts would make the host
// read further is passed as null instead (the writers then refuse it, or
// hand over nothing to read).
constexpr std::int64_t kCapacity = 64;

// Value buffers: numbers (complex ones take two elements of 8 bytes), texts,
// and lists of texts; contents from the input.
struct Values {
    alignas(8) unsigned char numbers[2][2 * kCapacity * 8];
    char text[2][16];
    // These point into itemText of the same object, so a copied or moved Values would still refer
    // to the old one; the entry function fills them once the harness stands in place.
    const char *items[kCapacity];
    char itemText[4][8] = {"a", "bc", "", "%s"};
    double number = 0.0;
};

// ---------------------------------------------------------------------------
// The model of the host's services and of the writers.

struct Model {
    // The force rule of the simulated services: from call `from` on (0: the
    // first of the writer call) every service answers `forced`.
    bool force = false;
    std::int32_t forced = 0;
    std::size_t from = 0;
    std::vector<std::string> calls;  // every service call, described as the host describes it
    std::vector<std::string> lines;  // the record's text
    std::optional<std::string> status;

    // The number of calls already recorded is the index of the one being answered, so this must
    // run before the call is pushed. With `from` 2 the first two calls answer 1, the third and
    // later ones `forced`.
    std::int32_t Answer() const { return force && calls.size() >= from ? forced : 1; }

    // A refusal by the writer itself makes no service call, so neither `calls` nor `lines` grows;
    // what earlier calls left there stays.
    std::int32_t Refuse(const std::string &message) {
        status = message;
        return 0;
    }

    std::int32_t Text(const char *text) {
        const std::int32_t result = Answer();
        const std::string line = text == nullptr ? "" : text;
        calls.push_back(sim::DescribeRtwCall(sim::RtwCall{"text", 0, line, "", 0, 0, 0, result}));
        // A line is kept for the answer 1 alone: a forced 2 or -1 is returned as it came, with the
        // call recorded and no text added.
        if (result == 1) lines.push_back(line);
        return result;
    }

    static bool IsMatrix(int type) { return type == 5 || type == 8 || type == 10; }
    static bool IsSplit(int type) { return type == 9 || type == 10; }
    // True when exactly one count is zero: 0 by 3 is refused as a shape, while 0 by 0 is an empty
    // matrix and passes.
    static bool OneZero(std::int32_t a, std::int32_t b) { return (a == 0) != (b == 0); }

    // A name-value entry whose further arguments have been read (counts 1 and
    // data-type word 0 where the code takes none).
    std::int32_t NameValue(int type, const char *name, const void *value, std::int32_t dataType, std::int32_t count1,
                           std::int32_t count2) {
        // The order of the tests is part of the rule, since the first one that fails decides the
        // message: type, name, counts, then value. A null name with a count of -1 therefore
        // reports the name.
        if (type < 0 || type > 10) return Refuse("Invalid SSWRITE_VALUE_type passed to ssWriteRTWNameValuePair");
        if (name == nullptr || name[0] == '\0') return Refuse("Invalid name passed to ssWriteRTWNameValuePair");
        if (count1 < 0 || count2 < 0 || (IsMatrix(type) && OneZero(count1, count2))) {
            return Refuse("Invalid number of rows or columns passed to ssWriteRTWNameValuePair");
        }
        // With no elements a null value is accepted. Testing count1 is enough for a matrix too,
        // because the shape test above has already made sure that count2 is zero when count1 is.
        if (count1 != 0) {
            bool present = value != nullptr;
            if (present && IsSplit(type)) {
                const auto *split = static_cast<const SplitValue *>(value);
                // The imaginary array is required only when the data type word has the complex
                // bit; a real value may leave it null.
                present = split->real != nullptr && ((dataType & kRtwComplexBit) == 0 || split->imag != nullptr);
            }
            if (!present) return Refuse("Invalid value (NULL) passed to ssWriteRTWNameValuePair");
        }
        const std::int32_t result = Answer();
        calls.push_back(
            sim::DescribeRtwCall(sim::RtwCall{"name-value", type, name, "", dataType, count1, count2, result}));
        if (result == 1) lines.push_back(std::string(name) + " " + sim::RenderRtwValue(type, value, dataType, count1, count2));
        return result;
    }

    std::int32_t Parameter(int type, const char *name, const char *text, const void *value, std::int32_t dataType,
                           std::int32_t rows, std::int32_t columns) {
        const std::int32_t result = Answer();
        calls.push_back(sim::DescribeRtwCall(sim::RtwCall{"parameter", type, name, text == nullptr ? "" : text,
                                                          dataType, rows, columns, result}));
        const bool vector = type == 4 || type == 7 || type == 9;
        // Unlike the name-value service, this one keeps the entry for any answer but 0, so a
        // forced 2 or -1 still adds a line. A vector is rendered with one column even when the
        // recorded call has 0 columns, which is how an empty vector is handed over.
        if (result != 0) {
            lines.push_back("Parameter " + std::string(name) + " \"" + (text == nullptr ? "" : text) + "\" " +
                            sim::RenderRtwValue(type, value, dataType, rows, vector ? 1 : columns));
        }
        return result;
    }
};

// One entry of ssWriteRTWParameters or ssWriteRTWParamSettings, with every
// argument any code may take.
struct WriterEntry {
    // The types matter as well as the values: these members are passed through the variable
    // arguments unchanged, so counts and codes are int and `number` is a double.
    int code = 0;
    const char *name = nullptr;
    const char *text = nullptr;
    const void *value = nullptr;
    const void *real = nullptr;
    const void *imag = nullptr;
    double number = 0.0;
    int count = 0;
    int rows = 0;
    int columns = 0;
    int dataType = 0;
};

// ---------------------------------------------------------------------------
// The variable argument lists, one code at a time: each entry appends the
// arguments its code takes, in their order and types; a code the writer
// refuses ends the list, since the writer reads nothing after it.

template <int Depth, typename... A>
std::int32_t CallParamSettings(BlockRecord *r, int count, const std::vector<WriterEntry> &e, std::size_t i, A... a) {
    // Depth bounds the recursion at compile time, as each step adds arguments and so makes a new
    // instantiation; without the test there would be no end to them. `i` follows it at run time
    // and stops at the entries really given.
    if constexpr (Depth < kMaxEntries) {
        if (i < e.size()) {
            const WriterEntry &x = e[i];
            const std::size_t n = i + 1;
            switch (x.code) {
            case 0:
            case 1: return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value);
            case 2: return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value, x.count);
            // Code 3 passes the number itself, not a pointer to it; the model hands its rendering
            // the address of a copy.
            case 3: return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.number);
            case 4: return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value, x.count);
            case 5:
                return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value, x.rows, x.columns);
            case 6: return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value, x.dataType);
            case 7:
                // Here the data type comes last, after the counts; ssWriteRTWNameValuePair takes
                // it before them.
                return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value, x.count, x.dataType);
            case 8:
                return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.value, x.rows, x.columns,
                                                    x.dataType);
            case 9:
                return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.real, x.imag, x.count,
                                                    x.dataType);
            case 10:
                return CallParamSettings<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.real, x.imag, x.rows,
                                                    x.columns, x.dataType);
            // The writer stops at this code, so the arguments after the name are left out;
            // DecodeEntries makes such an entry the last one.
            default: return ssWriteRTWParamSettings(r, count, a..., x.code, x.name);
            }
        }
    }
    return ssWriteRTWParamSettings(r, count, a...);
}

template <int Depth, typename... A>
std::int32_t CallParameters(BlockRecord *r, int count, const std::vector<WriterEntry> &e, std::size_t i, A... a) {
    // The scheme of CallParamSettings, with a text between name and value and six accepted codes;
    // codes 4 and 5 carry no data type.
    if constexpr (Depth < kMaxEntries) {
        if (i < e.size()) {
            const WriterEntry &x = e[i];
            const std::size_t n = i + 1;
            switch (x.code) {
            case 4: return CallParameters<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.text, x.value, x.count);
            case 5:
                return CallParameters<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.text, x.value, x.rows,
                                                 x.columns);
            case 7:
                return CallParameters<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.text, x.value, x.count,
                                                 x.dataType);
            case 8:
                return CallParameters<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.text, x.value, x.rows,
                                                 x.columns, x.dataType);
            case 9:
                return CallParameters<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.text, x.real, x.imag, x.count,
                                                 x.dataType);
            case 10:
                return CallParameters<Depth + 1>(r, count, e, n, a..., x.code, x.name, x.text, x.real, x.imag, x.rows,
                                                 x.columns, x.dataType);
            default: return ssWriteRTWParameters(r, count, a..., x.code, x.name, x.text);
            }
        }
    }
    return ssWriteRTWParameters(r, count, a...);
}

// ssWriteRTWNameValuePair with the further arguments of the entry's code.
std::int32_t CallNameValue(BlockRecord *r, const WriterEntry &x, const void *value) {
    // The value is a separate argument because codes 9 and 10 need the address of a SplitValue,
    // which the caller builds. Codes with a data type pass it ahead of the counts; code 2 has a
    // count and no data type.
    switch (x.code) {
    case 2: return ssWriteRTWNameValuePair(r, x.code, x.name, value, x.count);
    case 3:
    case 6: return ssWriteRTWNameValuePair(r, x.code, x.name, value, x.dataType);
    case 4:
    case 7:
    case 9: return ssWriteRTWNameValuePair(r, x.code, x.name, value, x.dataType, x.count);
    case 5:
    case 8:
    case 10: return ssWriteRTWNameValuePair(r, x.code, x.name, value, x.dataType, x.rows, x.columns);
    default: return ssWriteRTWNameValuePair(r, x.code, x.name, value);  // 0, 1, and codes outside 0 to 10
    }
}

// ---------------------------------------------------------------------------
// Vocabularies.

std::int32_t DecodeCount(FuzzInput &in) {
    // 64 is the capacity of a buffer and 65 one past it; as a matrix 8 by 8 just fits and 8 by 64
    // does not.
    const std::int32_t counts[] = {0, 1, 2, 3, 5, 8, -1, INT32_MIN, INT32_MAX, 64, 65, 0, 1, 4};
    return counts[in.Below(sizeof counts / sizeof counts[0])];
}

std::int32_t DecodeDataType(FuzzInput &in) {
    const std::uint8_t choice = in.Byte();
    // Of 256 byte values 180 give a type from 0 to 8, with the complex bit for every other group
    // of nine: 4 gives type 4, 13 gives type 4 with the bit. The rest pick from the table, 180
    // giving 0x20000.
    if (choice < 9 * 20) return (choice % 9) | ((choice / 9) % 2 != 0 ? kRtwComplexBit : 0);
    const std::int32_t others[] = {9, 15, -1, 0x10009, 0x20000, 0x30006, -10, INT32_MIN};
    return others[choice % 8];
}

const char *DecodeEntryName(FuzzInput &in) {
    const char *const names[] = {"P", "Gain", "x%s%n", "", nullptr, "Name", "a"};
    return names[in.Below(7)];
}

int DecodeCode(FuzzInput &in) {
    const std::uint8_t choice = in.Byte();
    // 231 of the 256 byte values give a code from 0 to 10, 21 for each; 12 gives 1. From 231 on
    // the table supplies codes outside the range, so 240 gives -1.
    if (choice < 11 * 21) return choice % 11;
    const int others[] = {-1, 11, 12, INT32_MIN, INT32_MAX, -2, 100, 255};
    return others[choice % 8];
}

// The elements the host reads for an entry of this code and these counts
// (of each array, for a split value), so that a buffer can be said to hold
// them.
std::int64_t Extent(int code, std::int32_t dataType, std::int64_t count1, std::int64_t count2) {
    const bool complex = (dataType & kRtwComplexBit) != 0;
    // The product is taken in 64 bits: two counts of INT32_MAX make about 4.6e18, which still
    // fits. Callers replace negative counts by 0 first, as otherwise -1 by -1 would look like one
    // element.
    const std::int64_t elements = count1 * count2;
    switch (code) {
    case 4:
    case 5:
    case 9:
    case 10: return elements;
    case 6: return complex ? 2 : 1;
    // Complex values lie in one array here, two numbers each, so 33 of them make 66 and do not
    // fit. Codes 9 and 10 keep the parts in two arrays, and each is measured on its own.
    case 7:
    case 8: return complex ? 2 * elements : elements;
    case 2: return count1;
    default: return 1;
    }
}

// Holds what one fuzz input works with. `record` points to `root`, and `values` points into
// itself, so the object must stay where it is. The writer operations decode their arguments, then
// give Run one callable that calls the real writer and one that asks the model; both see the same
// locals by reference, which are still alive because Run finishes with them before it returns.
struct Harness {
    BlockRecord root{};
    BlockRecord record{};
    HostInfo info{};
    sim::RtwRecord host;
    Values values{};
    Model model;
    std::size_t step = 0;

    // The value of an entry for its code: null now and then, or a buffer of
    // the kind the code's rendering reads, unless the counts reach beyond it.
    const void *DecodeValue(FuzzInput &in, int code, std::int32_t dataType, std::int64_t count1, std::int64_t count2) {
        if (in.Below(8) == 0) return nullptr;
        if (Extent(code, dataType, count1, count2) > kCapacity) return nullptr;
        switch (code) {
        case 0:
        case 1: return values.text[in.Bit() ? 1 : 0];
        case 2: return values.items;
        case 3: return values.numbers[0];
        default: return values.numbers[in.Bit() ? 1 : 0];
        }
    }

    WriterEntry DecodeEntry(FuzzInput &in, bool parameters) {
        WriterEntry x;
        if (parameters) {
            const int codes[] = {4, 5, 7, 8, 9, 10, 4, 7, 9, 3, 6, 0, 11, -1};
            x.code = codes[in.Below(14)];
        } else {
            x.code = DecodeCode(in);
        }
        x.name = DecodeEntryName(in);
        x.text = in.Below(4) == 0 ? "%d%s" : "text";
        x.count = DecodeCount(in);
        x.rows = DecodeCount(in);
        x.columns = DecodeCount(in);
        x.dataType = DecodeDataType(in);
        x.number = static_cast<double>(static_cast<std::int8_t>(in.Byte())) / 4.0;
        const bool vector = x.code == 2 || x.code == 4 || x.code == 7 || x.code == 9;
        // Only the counts that the code uses enter the size; unused ones count as 1, so a stray
        // INT32_MAX in them does not turn the value into null.
        const std::int64_t count1 = vector ? x.count : (x.code == 5 || x.code == 8 || x.code == 10) ? x.rows : 1;
        const std::int64_t count2 = vector ? 1 : (x.code == 5 || x.code == 8 || x.code == 10) ? x.columns : 1;
        x.value = DecodeValue(in, x.code, x.dataType, count1 < 0 ? 0 : count1, count2 < 0 ? 0 : count2);
        // A split value: its real parts are a buffer (or null); the imaginary
        // parts null, or a buffer.
        const bool fits = Extent(x.code, x.dataType, count1 < 0 ? 0 : count1, count2 < 0 ? 0 : count2) <= kCapacity;
        x.real = fits && in.Below(6) != 0 ? values.numbers[0] : nullptr;
        x.imag = fits && in.Bit() ? values.numbers[1] : nullptr;
        return x;
    }

    // Runs one writer as one host call and compares what the host received,
    // the writer's result and the errorStatus with the model.
    template <typename Writer, typename Expected>
    void Run(FuzzInput &in, const std::string &what, Writer writer, Expected expected) {
        // Host and model both start empty for each writer, so call indexes count from 0 on both
        // sides and `from` means the same call to each.
        host.Clear();
        model = Model{};
        model.force = in.Below(3) == 0;
        // 0 is failure and 1 looks like success; 2 and -1 tell a writer that goes on for any
        // nonzero answer from one that goes on only for 1.
        const std::int32_t forced[] = {0, 2, -1, 1};
        model.forced = forced[in.Below(4)];
        model.from = in.Below(12);
        // Given on every step, so that a step without forcing also lifts a rule set by an earlier
        // one.
        host.ForceResult(model.force ? std::optional<std::int32_t>(model.forced) : std::nullopt, model.from);
        // The status is cleared first, since a message left from an earlier writer would pass for
        // this one's.
        root.errorStatus = nullptr;
        std::int32_t got = 0;
        std::optional<std::string> status;
        {
            platform::CallBoundary call;
            try {
                got = writer();
            } catch (const platform::MexError &error) {
                Fail(Format("step %zu, %s: the call ended: %s", step, what.c_str(), error.what()));
            }
            // Copied while the call boundary stands, so the comparison below does not rely on the
            // pointer after the call has ended.
            if (root.errorStatus != nullptr) status = std::string(root.errorStatus);
        }
        const std::int32_t result = expected();
        const std::string where = Format("step %zu, %s", step, what.c_str());
        const std::vector<std::string> calls = host.DescribedCalls();
        if (kestovar::fuzz::Tracing()) {
            std::fprintf(stderr, "%s: gave %d, status %s, %zu service calls\n", where.c_str(), got,
                         status ? ("\"" + Show(*status) + "\"").c_str() : "unset", calls.size());
        }
        // Runs to the longer of the two lists, so a call missing at the end shows up as "(none)"
        // on one side instead of being passed over.
        for (std::size_t i = 0; i < calls.size() || i < model.calls.size(); ++i) {
            const std::string gotCall = i < calls.size() ? calls[i] : "(none)";
            const std::string wantCall = i < model.calls.size() ? model.calls[i] : "(none)";
            if (gotCall != wantCall) {
                Fail(where + Format(": service call %zu was ", i) + Show(gotCall) + ", expected " + Show(wantCall));
            }
        }
        if (host.lines() != model.lines) {
            std::string text;
            for (const std::string &line : model.lines) text += line + "\n";
            Fail(where + ": the record holds \"" + Show(host.Text()) + "\", expected \"" + Show(text) + "\"");
        }
        if (got != result) Fail(where + Format(": gave %d, expected %d", got, result));
        if (status != model.status) {
            Fail(where + ": errorStatus " + (status ? "\"" + Show(*status) + "\"" : "unset") + ", expected " +
                 (model.status ? "\"" + Show(*model.status) + "\"" : "unset"));
        }
        const std::string printed = platform::TakeTranscript();
        if (!printed.empty()) Fail(where + ": printed \"" + Show(printed) + "\"");
    }

    void NameValueOperation(FuzzInput &in) {
        const WriterEntry x = DecodeEntry(in, false);
        // Codes 9 and 10 take a SplitValue.
        SplitValue split{x.real, x.imag};
        const bool splitCode = x.code == 9 || x.code == 10;
        // A null pointer to the SplitValue and a SplitValue with a null `real` are different
        // inputs, and the model refuses both when there are elements.
        const void *value = splitCode ? (in.Below(8) != 0 ? &split : nullptr) : x.value;
        Run(in, Format("ssWriteRTWNameValuePair(code %d, %s)", x.code, Show(x.name).c_str()),
            [&] { return CallNameValue(&record, x, value); },
            [&] {
                // This must mirror CallNameValue: where the code passes no data type or count, the
                // model gets 0 or 1 in its place.
                switch (x.code) {
                case 2: return model.NameValue(x.code, x.name, value, 0, x.count, 1);
                case 3:
                case 6: return model.NameValue(x.code, x.name, value, x.dataType, 1, 1);
                case 4:
                case 7:
                case 9: return model.NameValue(x.code, x.name, value, x.dataType, x.count, 1);
                case 5:
                case 8:
                case 10: return model.NameValue(x.code, x.name, value, x.dataType, x.rows, x.columns);
                default: return model.NameValue(x.code, x.name, value, 0, 1, 1);
                }
            });
    }

    void SplitOperation(FuzzInput &in, bool matrix) {
        WriterEntry x = DecodeEntry(in, false);
        // The code is set after decoding, so the arrays were sized for another shape and are
        // measured again. An entry decoded as code 3 needs 1 element, but with count 65 a vector
        // of code 9 would read 65 and gets null arrays.
        x.code = matrix ? 10 : 9;
        const std::int64_t count1 = matrix ? x.rows : x.count;
        const std::int64_t count2 = matrix ? x.columns : 1;
        if (Extent(x.code, x.dataType, count1 < 0 ? 0 : count1, count2 < 0 ? 0 : count2) > kCapacity) {
            x.real = nullptr;
            x.imag = nullptr;
        }
        Run(in, Format("ssWriteRTWSplit%s(%s, word 0x%x)", matrix ? "Matrix" : "Vect", Show(x.name).c_str(),
                       static_cast<unsigned>(x.dataType)),
            [&] {
                return matrix ? ssWriteRTWSplitMatrix(&record, x.name, x.real, x.imag, x.dataType, x.rows, x.columns)
                              : ssWriteRTWSplitVect(&record, x.name, x.real, x.imag, x.dataType, x.count);
            },
            [&] {
                const SplitValue split{x.real, x.imag};
                // The split writers are expected to behave as the name-value writer with codes 9
                // and 10, down to the refusal texts, which name ssWriteRTWNameValuePair.
                return matrix ? model.NameValue(10, x.name, &split, x.dataType, x.rows, x.columns)
                              : model.NameValue(9, x.name, &split, x.dataType, x.count, 1);
            });
    }

    // The count argument: the entries given, fewer, or none at all.
    static int DecodeEntryCount(FuzzInput &in, std::size_t entries) {
        switch (in.Below(6)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return INT32_MIN;
        // Below(entries + 1) allows the full number too; no branch gives more than `entries`,
        // which is what keeps the writer within its arguments.
        case 3: return static_cast<int>(in.Below(entries + 1));
        default: return static_cast<int>(entries);
        }
    }

    std::vector<WriterEntry> DecodeEntries(FuzzInput &in, bool parameters) {
        std::vector<WriterEntry> entries;
        // At least one entry is made, so callers may read entries[0] even when the count they pass
        // is 0.
        const std::size_t wanted = 1 + in.Below(kMaxEntries);
        while (entries.size() < wanted) {
            entries.push_back(DecodeEntry(in, parameters));
            const int code = entries.back().code;
            // The refused entry stays in the list as its last; the test has to agree with the
            // default branch of CallParameters or CallParamSettings.
            const bool refused = parameters ? !(code == 4 || code == 5 || (code >= 7 && code <= 10)) : (code < 0 || code > 10);
            if (refused) break;
        }
        return entries;
    }

    void ParametersOperation(FuzzInput &in) {
        const std::vector<WriterEntry> entries = DecodeEntries(in, true);
        const int count = DecodeEntryCount(in, entries.size());
        Run(in, Format("ssWriteRTWParameters(%d of %zu entries, first code %d)", count, entries.size(), entries[0].code),
            [&] { return CallParameters<0>(&record, count, entries, 0); },
            [&] {
                // With a count of zero or less nothing is called and the result is 1, while
                // ssWriteRTWParamSettings gives 0 for the same count.
                std::int32_t result = 1;
                for (int i = 0; i < count; ++i) {
                    const WriterEntry &x = entries[static_cast<std::size_t>(i)];
                    const bool vector = x.code == 4 || x.code == 7 || x.code == 9;
                    const bool matrix = x.code == 5 || x.code == 8 || x.code == 10;
                    if (!vector && !matrix) return model.Refuse("Invalid SSWRITE_VALUE_type passed to ssWriteRTWParameters");
                    const SplitValue split{x.real, x.imag};
                    // The address of `split` is not null, so null arrays inside it are not refused
                    // here and reach the service.
                    const void *value = x.code == 9 || x.code == 10 ? &split : x.value;
                    const std::int32_t rows = vector ? x.count : x.rows;
                    // An empty vector gets 0 columns so that it passes the one-zero test below as
                    // 0 by 0; a count of 3 becomes 3 by 1, and -1 is caught by the test on rows.
                    const std::int32_t columns = vector ? (rows == 0 ? 0 : 1) : x.columns;
                    const std::int32_t dataType = x.code == 4 || x.code == 5 ? 0 : x.dataType;
                    if (x.name == nullptr || x.name[0] == '\0' || (value == nullptr && rows != 0) || rows < 0 ||
                        columns < 0 || Model::OneZero(rows, columns)) {
                        return model.Refuse("Invalid arguments passed to ssWriteRTWParameters");
                    }
                    result = model.Parameter(x.code, x.name, x.text, value, dataType, rows, columns);
                    // Only 0 stops the entries. With every call forced to -1, two valid entries
                    // make two calls and the last answer, -1, is the result.
                    if (result == 0) break;
                }
                return result;
            });
    }

    void ParamSettingsOperation(FuzzInput &in) {
        const std::vector<WriterEntry> entries = DecodeEntries(in, false);
        const int count = DecodeEntryCount(in, entries.size());
        Run(in, Format("ssWriteRTWParamSettings(%d of %zu entries, first code %d)", count, entries.size(), entries[0].code),
            [&] { return CallParamSettings<0>(&record, count, entries, 0); },
            [&] {
                // Not even the opening line is written. The type is spelled out because the return
                // statements of this lambda must agree on one type.
                if (count <= 0) return std::int32_t{0};
                std::int32_t result = model.Text("SFcnParamSettings {");
                if (result != 1) return result;
                for (int i = 0; i < count; ++i) {
                    const WriterEntry &x = entries[static_cast<std::size_t>(i)];
                    if (x.code < 0 || x.code > 10) {
                        // By now the opening line is in the record, and nothing removes it: a bad
                        // code as the first entry leaves it without a closing brace.
                        return model.Refuse("Invalid SSWRITE_VALUE_type passed to ssWriteRTWParamSettings");
                    }
                    const SplitValue split{x.real, x.imag};
                    const double number = x.number;
                    switch (x.code) {
                    case 0:
                    case 1: result = model.NameValue(x.code, x.name, x.value, 0, 1, 1); break;
                    case 2: result = model.NameValue(x.code, x.name, x.value, 0, x.count, 1); break;
                    case 3: result = model.NameValue(x.code, x.name, &number, 0, 1, 1); break;
                    // Codes 4 and 5 pass no data type in this writer, so the word is 0 here, where
                    // NameValueOperation passes the decoded one.
                    case 4: result = model.NameValue(x.code, x.name, x.value, 0, x.count, 1); break;
                    case 5: result = model.NameValue(x.code, x.name, x.value, 0, x.rows, x.columns); break;
                    case 6: result = model.NameValue(x.code, x.name, x.value, x.dataType, 1, 1); break;
                    case 7: result = model.NameValue(x.code, x.name, x.value, x.dataType, x.count, 1); break;
                    case 8: result = model.NameValue(x.code, x.name, x.value, x.dataType, x.rows, x.columns); break;
                    case 9: result = model.NameValue(x.code, x.name, &split, x.dataType, x.count, 1); break;
                    default: result = model.NameValue(x.code, x.name, &split, x.dataType, x.rows, x.columns); break;
                    }
                    // Any answer but 1 ends the writer with that answer, so a forced 2 is returned
                    // and the closing brace is not written.
                    if (result != 1) return result;
                }
                return model.Text("}");
            });
    }

    void WorkVectOperation(FuzzInput &in) {
        const char *const kinds[] = {"RWork", "IWork", "PWork", "rwork", "RWorkX", "", nullptr, "DWork"};
        const char *kind = kinds[in.Below(8)];
        const char *const pairNames[] = {"a", "b", "", nullptr, "%s%n", "width_of_a_rather_long_name_for_a_vector"};
        const std::int32_t widths[] = {0, 1, 3, 4, 7, -1, -3, INT32_MAX, INT32_MIN, 1000, 2, 1};
        const char *names[kMaxPairs];
        int w[kMaxPairs];
        for (int i = 0; i < kMaxPairs; ++i) {
            names[i] = pairNames[in.Below(6)];
            w[i] = widths[in.Below(12)];
        }
        const int nNamesChoices[] = {1, 2, 3, 4, 5, 0, -1, INT32_MIN, 2, 1};
        const int nNames = nNamesChoices[in.Below(10)];
        const std::int32_t totals[] = {0, 1, 3, 7, 8, -1, 4, 10};
        // Some totals can be reached by the widths above, such as 7 from 3 and 4, so that both a
        // matching and a differing sum can occur.
        record.sizes[kSizeNumRWork] = totals[in.Below(8)];
        record.sizes[kSizeNumIWork] = totals[in.Below(8)];
        record.sizes[kSizeNumPWork] = totals[in.Below(8)];
        Run(in, Format("ssWriteRTWWorkVect(%s, %d)", Show(kind).c_str(), nNames),
            [&] {
                return ssWriteRTWWorkVect(&record, kind, nNames, names[0], w[0], names[1], w[1], names[2], w[2],
                                          names[3], w[3], names[4], w[4]);
            },
            [&]() -> std::int32_t {
                int word = -1;
                if (kind != nullptr) {
                    if (std::strcmp(kind, "RWork") == 0) word = kSizeNumRWork;
                    if (std::strcmp(kind, "IWork") == 0) word = kSizeNumIWork;
                    if (std::strcmp(kind, "PWork") == 0) word = kSizeNumPWork;
                }
                // The vector name is tested before nNames, so when both are wrong its message is
                // the one expected.
                if (word < 0) {
                    return model.Refuse("Invalid work vector name (vectName) passed to ssWriteRTWWorkVect (must be RWork, "
                                        "IWork, or PWork");
                }
                if (nNames <= 0) return model.Refuse("nNames argument to ssWriteRTWWorkVect must be greater than 0");
                const std::int32_t expected = record.sizes[word];
                const std::int32_t count = nNames;
                std::int32_t result =
                    model.NameValue(6, ("Num" + std::string(kind) + "Defines").c_str(), &count, kTypeInt32, 1, 1);
                if (result != 1) return result;
                // The start index is the sum of the widths so far; once it no
                // longer fits an int32 entry the layout ends.
                std::int64_t start = 0;
                const std::string open = std::string(kind) + "Define {";
                // With widths INT32_MAX, 1 and 2 the starts are 0 and 2147483647; the next would
                // be 2147483648, so the third block is not written and the total test below
                // refuses the call.
                for (int i = 0; i < nNames && start >= INT32_MIN && start <= INT32_MAX; ++i) {
                    const std::int32_t width = w[i];
                    const auto startEntry = static_cast<std::int32_t>(start);
                    result = model.Text(open.c_str());
                    // A null name is refused as a missing value, an empty one is written. After
                    // the first failure the rest of the block is skipped, its closing brace too.
                    if (result == 1) result = model.NameValue(1, "Name", names[i], 0, 1, 1);
                    if (result == 1) result = model.NameValue(6, "Width", &width, kTypeInt32, 1, 1);
                    if (result == 1) result = model.NameValue(6, "StartIndex", &startEntry, kTypeInt32, 1, 1);
                    if (result == 1) result = model.Text("}");
                    if (result != 1) return result;
                    start += width;
                }
                // The sum is tested after the blocks are written, so a wrong total gives 0
                // although they are all in the record. Negative widths take part: 3 and -3 agree
                // with a total of 0.
                if (start != expected) {
                    return model.Refuse(Cut(Format("Error in ssWriteRTWWorkVect.  The total number of %sDefines written "
                                                   "to the .rtw file (= %lld), should be equal to number of %s (= %d), "
                                                   "registered in mdlInitializeSizes",
                                                   kind, static_cast<long long>(start), kind, expected),
                                            kRtwWorkVectMessageSize));
                }
                return 1;
            });
    }

    void TextOperation(FuzzInput &in) {
        const char *const texts[] = {"SFcnParamSettings {", "}", "", "%s%n", "a line"};
        const char *text = texts[in.Below(5)];
        Run(in, Format("ssWriteRTWText(%s)", Show(text).c_str()), [&] { return ssWriteRTWText(&record, text); },
            [&] { return model.Text(text); });
    }

    // The block warning with and without a path, and the data type id of
    // an array of every class.
    void WarningAndTypeOperation(FuzzInput &in) {
        const char *const paths[] = {"m/b", nullptr, "model/%s%n", ""};
        const char *const texts[] = {"x", "", "%s%d", "a longer warning text"};
        const char *path = paths[in.Below(4)];
        const char *text = texts[in.Below(4)];
        const mxClassID classId = static_cast<mxClassID>(in.Below(19));
        const bool logical = in.Bit();
        record.path = path;
        std::vector<std::string> warnings;
        std::int32_t id = 0;
        std::string arrayShown;
        {
            // The array is not destroyed here; the count at the end of the input expects it gone
            // with this boundary. Its description and the warnings are therefore taken inside the
            // block.
            platform::CallBoundary call;
            ReportBlockWarning(&record, text);
            mxArray *array = nullptr;
            // A uint8 class with the logical flag is made as a logical array as well, so both ways
            // of asking for one end in the same case.
            if (classId == mxLOGICAL_CLASS || (classId == mxUINT8_CLASS && logical)) {
                array = mxCreateLogicalMatrix(1, 2);
            } else if (classId == mxCHAR_CLASS) {
                array = mxCreateString("ab");
            } else if (classId == mxCELL_CLASS) {
                array = mxCreateCellMatrix(1, 1);
            } else if (classId == mxSTRUCT_CLASS) {
                array = mxCreateStructMatrix(1, 1, 0, nullptr);
            } else if (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS) {
                array = mxCreateNumericMatrix(1, 1, classId, mxREAL);
            } else {
                array = platform::CreateArrayOfClass(classId);
            }
            arrayShown = Format("class %d, logical %d", static_cast<int>(mxGetClassID(array)), mxIsLogical(array) ? 1 : 0);
            id = DataTypeIdOfArray(array);
            warnings = platform::TakeWarnings();
        }
        record.path = "model/writer";
        const std::string where = Format("step %zu, ReportBlockWarning(%s, %s)", step, Show(path).c_str(), Show(text).c_str());
        // An empty path is still a path: it gives "block '': x", and only a null one leaves the
        // text bare.
        const std::string expected = path != nullptr ? "block '" + std::string(path) + "': " + text : text;
        if (warnings.size() != 1 || warnings[0] != expected) {
            Fail(where + ": warned " + (warnings.empty() ? "nothing" : Show(warnings[0])) + ", expected " + Show(expected));
        }
        const int classNumber = static_cast<int>(classId);
        const bool asLogical = classId == mxLOGICAL_CLASS || (classId == mxUINT8_CLASS && logical);
        std::int32_t expectedId = kTypeInvalid;
        // Logical arrays are expected to have no valid type id, although uint8 numbers do. Class 7
        // gives id 1 and class 13 gives 7; 14 and 15, though numeric, lie outside the table.
        if (!asLogical) {
            const std::int32_t byClass[] = {0, 1, 2, 3, 4, 5, 6, 7};  // classes 6 (double) to 13 (uint32)
            if (classNumber >= 6 && classNumber <= 13) expectedId = byClass[classNumber - 6];
        }
        if (id != expectedId) Fail(Format("step %zu, DataTypeIdOfArray(%s) gave %d, expected %d", step, arrayShown.c_str(), id, expectedId));
        // The command window shows the warning too; the type id prints nothing.
        const std::string printed = platform::TakeTranscript();
        if (printed != "Warning: " + expected + "\n") Fail(where + ": printed \"" + Show(printed) + "\"");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput in(data, size);
    Harness h;
    // The counts are compared with these at the end and not with zero, because one process can run
    // many inputs and may hold memory from before.
    const std::size_t baseBlocks = platform::LiveBlockCount();
    const std::size_t baseArrays = platform::LiveArrayCount();
    // The root is its own root and the record points to it as well, so Run needs to look at one
    // errorStatus only.
    h.root.root = &h.root;
    h.root.path = "model";
    h.record.root = &h.root;
    h.record.path = "model/writer";
    h.record.hostInfo = &h.info;
    h.host.InstallIn(h.info);
    // The buffers' contents follow a pattern seeded from the input, so that
    // entries of different buffers or offsets render differently; the texts
    // stay terminated.
    const std::uint8_t seed = in.Byte();
    for (std::size_t b = 0; b < 2; ++b) {
        for (std::size_t i = 0; i < sizeof h.values.numbers[b]; ++i) {
            // The sum wraps at 256. With seed 1 the first buffer begins 31, 38, 45 and the second
            // 132, 139, so swapped or shifted buffers differ.
            h.values.numbers[b][i] = static_cast<unsigned char>(seed * 31u + i * 7u + b * 101u);
        }
    }
    std::snprintf(h.values.text[0], sizeof h.values.text[0], "t%u", static_cast<unsigned>(seed));
    std::snprintf(h.values.text[1], sizeof h.values.text[1], "%%s%%n");
    for (std::int64_t i = 0; i < kCapacity; ++i) h.values.items[i] = h.values.itemText[i % 4];

    for (; h.step < 64 && !in.exhausted(); ++h.step) {
        switch (in.Byte() % 9) {
        case 0:
        case 1: h.NameValueOperation(in); break;
        case 2: h.SplitOperation(in, in.Bit()); break;
        case 3: h.ParametersOperation(in); break;
        case 4: h.ParamSettingsOperation(in); break;
        case 5: h.WorkVectOperation(in); break;
        case 6: h.TextOperation(in); break;
        case 7: h.WarningAndTypeOperation(in); break;
        default: h.ParamSettingsOperation(in); break;
        }
    }
    // The boundaries of all steps have closed by now, so what remains beyond the starting counts
    // was left by one of the operations.
    if (platform::LiveBlockCount() != baseBlocks || platform::LiveArrayCount() != baseArrays) {
        Fail("memory of the writers' calls is left");
    }
    return 0;
}

// Parsing model files and parameter literals.
#include "sim/model_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace kestovar::sim {

namespace {

std::string Trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits off the first word; the rest is trimmed.
std::pair<std::string, std::string> FirstWord(const std::string &text) {
    const auto space = text.find_first_of(" \t");
    if (space == std::string::npos) return {text, ""};
    return {text.substr(0, space), Trim(text.substr(space))};
}

std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A number of seconds from 0 to 86400, in decimal digits with at most one
// point ("5", "0.25").
bool ParseSeconds(const std::string &text, double &value) {
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return false;
    }
    value = std::strtod(text.c_str(), nullptr);
    return value >= 0.0 && value <= 86400.0;
}

bool ParseInteger(const std::string &text, long min, long max, long &value) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() + text.size() && errno == 0 && value >= min && value <= max;
}

// A '#' outside a quoted text starts a comment.
std::string StripComment(const std::string &line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

// The ports a block may have in each direction: the host's limit.
constexpr long kMostPorts = 65536;

bool IsName(const std::string &text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

ModelFileError::ModelFileError(const std::string &file, int line, const std::string &message)
    : std::runtime_error(line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message),
      file_(file),
      line_(line) {}

ModelFileError::ModelFileError(const std::string &file, int line, int column, const std::string &message)
    : std::runtime_error(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message),
      file_(file),
      line_(line),
      column_(column) {}

template <typename Integer>
Integer ToIntegerClass(double value) {
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // halves away from zero
    // The class's lowest value and one above its highest are 0 or powers of
    // two, exact as doubles; between them the cast is exact.
    const double lowest = static_cast<double>(Limits::min());
    const double aboveHighest = std::ldexp(1.0, Limits::digits);
    if (rounded < lowest) return Limits::min();
    if (rounded >= aboveHighest) return Limits::max();
    return static_cast<Integer>(rounded);
}

template std::int8_t ToIntegerClass<std::int8_t>(double);
template std::uint8_t ToIntegerClass<std::uint8_t>(double);
template std::int16_t ToIntegerClass<std::int16_t>(double);
template std::uint16_t ToIntegerClass<std::uint16_t>(double);
template std::int32_t ToIntegerClass<std::int32_t>(double);
template std::uint32_t ToIntegerClass<std::uint32_t>(double);
template std::int64_t ToIntegerClass<std::int64_t>(double);
template std::uint64_t ToIntegerClass<std::uint64_t>(double);

float ToSingleClass(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    const double magnitude = std::fabs(value);
    // Halfway between the largest single and 2^128: from there on the nearest
    // single is an infinity (the tie goes to the even one, the infinity).
    const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (magnitude >= overflow) return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    const double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (magnitude > largest) return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

namespace {

// The element data of an array of class T, column by column, from the values
// written row by row.
template <typename T, typename Convert>
void FillColumns(void *data, const std::vector<double> &values, std::size_t rows, std::size_t columns, Convert convert) {
    auto *elements = static_cast<T *>(data);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) elements[c * rows + r] = convert(values[r * columns + c]);
    }
}

void FillPart(void *data, mxClassID classId, const std::vector<double> &values, std::size_t rows, std::size_t columns) {
    if (data == nullptr) return;  // an empty array has no data
    switch (classId) {
    case mxDOUBLE_CLASS: FillColumns<double>(data, values, rows, columns, [](double v) { return v; }); break;
    case mxSINGLE_CLASS: FillColumns<float>(data, values, rows, columns, ToSingleClass); break;
    case mxLOGICAL_CLASS:
        FillColumns<mxLogical>(data, values, rows, columns, [](double v) { return static_cast<mxLogical>(v != 0.0); });
        break;
    case mxINT8_CLASS: FillColumns<std::int8_t>(data, values, rows, columns, ToIntegerClass<std::int8_t>); break;
    case mxUINT8_CLASS: FillColumns<std::uint8_t>(data, values, rows, columns, ToIntegerClass<std::uint8_t>); break;
    case mxINT16_CLASS: FillColumns<std::int16_t>(data, values, rows, columns, ToIntegerClass<std::int16_t>); break;
    case mxUINT16_CLASS: FillColumns<std::uint16_t>(data, values, rows, columns, ToIntegerClass<std::uint16_t>); break;
    case mxINT32_CLASS: FillColumns<std::int32_t>(data, values, rows, columns, ToIntegerClass<std::int32_t>); break;
    case mxUINT32_CLASS: FillColumns<std::uint32_t>(data, values, rows, columns, ToIntegerClass<std::uint32_t>); break;
    case mxINT64_CLASS: FillColumns<std::int64_t>(data, values, rows, columns, ToIntegerClass<std::int64_t>); break;
    case mxUINT64_CLASS: FillColumns<std::uint64_t>(data, values, rows, columns, ToIntegerClass<std::uint64_t>); break;
    default: break;
    }
}

// The conversions a parameter may be written with, by the name the host's
// language gives them.
struct ClassName {
    const char *name;
    mxClassID classId;
};
const ClassName kClassNames[] = {
    {"double", mxDOUBLE_CLASS}, {"single", mxSINGLE_CLASS}, {"logical", mxLOGICAL_CLASS},
    {"int8", mxINT8_CLASS},     {"uint8", mxUINT8_CLASS},   {"int16", mxINT16_CLASS},
    {"uint16", mxUINT16_CLASS}, {"int32", mxINT32_CLASS},   {"uint32", mxUINT32_CLASS},
    {"int64", mxINT64_CLASS},   {"uint64", mxUINT64_CLASS},
};

const char kValueForms[] =
    "a number, a matrix in [ ], a quoted text, true, false, or a conversion such as int8(...), single(...) or "
    "logical(...)";

// A failure at offset `at` of the literal.
[[noreturn]] void Fail(std::size_t at, const std::string &message) {
    throw ParameterSyntaxError(static_cast<int>(at) + 1, message);
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One complex (or real) element as written.
struct Element {
    double real = 0.0;
    double imag = 0.0;
};

// A recursive-descent reader of one parameter literal. Every failure throws
// ParameterSyntaxError at the place it was found.
class LiteralReader {
public:
    explicit LiteralReader(const std::string &text) : text_(text) {}

    ParameterValue Read() {
        ParameterValue value;
        SkipSpaces();
        if (AtEnd()) Fail(pos_, std::string("a parameter needs a value: ") + kValueForms);
        const char c = Peek();
        if (c == '\'') {
            ReadText(value);
        } else if (c == '"') {
            Fail(pos_, "expected a character row in single quotes, such as 'abc'");
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            ReadWord(value);
        } else {
            ReadNumeric(value, "");
        }
        SkipSpaces();
        if (!AtEnd()) Fail(pos_, "expected the end of the value; found " + Found());
        return value;
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    std::size_t SkipSpaces() {
        const std::size_t start = pos_;
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        return pos_ - start;
    }
    // What stands at the reading place, for a message: a few characters of it.
    std::string Found() const {
        if (AtEnd()) return "the end of the value";
        std::size_t end = pos_ + 1;
        if (IsIdentifierChar(text_[pos_])) {
            while (end < text_.size() && end < pos_ + 20 && IsIdentifierChar(text_[end])) ++end;
        }
        return "'" + text_.substr(pos_, end - pos_) + "'";
    }
    std::string Identifier() {
        const std::size_t start = pos_;
        while (!AtEnd() && IsIdentifierChar(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // 'text', with '' standing for one quote: a 1-by-N character row ('' is 0-by-0).
    void ReadText(ParameterValue &value) {
        const std::size_t open = pos_++;
        std::string out;
        for (;;) {
            if (AtEnd()) Fail(open, "expected a closing quote for the text that begins here");
            const char c = text_[pos_++];
            if (c == '\'') {
                if (Peek() != '\'') break;
                ++pos_;
            }
            out += c;
        }
        value.classId = mxCHAR_CLASS;
        value.text = out;
        value.rows = out.empty() ? 0 : 1;
        value.columns = out.size();
    }

    // true, false, Inf and NaN, or a conversion: name(numeric).
    void ReadWord(ParameterValue &value) {
        const std::size_t start = pos_;
        const std::string word = Identifier();
        if (word == "true" || word == "false") {
            value.classId = mxLOGICAL_CLASS;
            value.rows = value.columns = 1;
            value.real = {word == "true" ? 1.0 : 0.0};
            return;
        }
        if (word == "Inf" || word == "inf" || word == "NaN" || word == "nan") {
            pos_ = start;
            ReadNumeric(value, "");
            return;
        }
        const ClassName *conversion = nullptr;
        for (const ClassName &name : kClassNames) {
            if (word == name.name) conversion = &name;
        }
        if (conversion == nullptr) Fail(start, std::string("expected ") + kValueForms + "; found '" + word + "'");
        const std::string call = word + "(...)";
        SkipSpaces();
        if (Peek() != '(') Fail(pos_, "expected '(' after " + word + ", as in " + call);
        ++pos_;
        SkipSpaces();
        const char c = Peek();
        if (!(IsDigit(c) || c == '.' || c == '+' || c == '-' || c == '[' || c == 'I' || c == 'i' || c == 'N' ||
              c == 'n')) {
            Fail(pos_, "expected a number or a matrix in [ ] inside " + call + "; found " + Found());
        }
        ReadNumeric(value, call);
        SkipSpaces();
        if (Peek() != ')') Fail(pos_, "expected ')' to close " + word + "(; found " + Found());
        ++pos_;
        if (conversion->classId == mxLOGICAL_CLASS) {
            if (value.isComplex) Fail(start, "expected real values inside logical(...): complex values cannot be converted to logical");
            for (double v : value.real) {
                if (std::isnan(v)) Fail(start, "expected numbers other than NaN inside logical(...): NaN cannot be converted to logical");
            }
        }
        value.classId = conversion->classId;
    }

    // A number or a matrix, as a double value.
    void ReadNumeric(ParameterValue &value, const std::string &inside) {
        std::vector<std::vector<Element>> rows;
        if (Peek() == '[') {
            rows = ReadMatrix();
        } else {
            rows = {{ReadElement(false, inside)}};
        }
        value.classId = mxDOUBLE_CLASS;
        value.rows = rows.size();
        value.columns = rows.empty() ? 0 : rows.front().size();
        for (const auto &row : rows) {
            for (const Element &element : row) {
                value.real.push_back(element.real);
                value.imag.push_back(element.imag);
                // As the host's arithmetic does, a value whose imaginary
                // parts are all zero is real.
                if (element.imag != 0.0) value.isComplex = true;
            }
        }
        if (!value.isComplex) value.imag.clear();
    }

    // [ elements separated by spaces or commas, rows by ';' ]; empty rows
    // are left out, as the host's language leaves them out.
    std::vector<std::vector<Element>> ReadMatrix() {
        const std::size_t open = pos_++;
        std::vector<std::vector<Element>> rows;
        std::vector<Element> row;
        std::size_t rowStart = pos_;
        bool afterComma = false;
        auto endRow = [&] {
            if (row.empty()) return;
            if (!rows.empty() && row.size() != rows.front().size()) {
                Fail(rowStart, "expected " + std::to_string(rows.front().size()) +
                                   " elements in this row, as in the first row of the matrix; found " +
                                   std::to_string(row.size()));
            }
            rows.push_back(std::move(row));
            row.clear();
        };
        for (;;) {
            SkipSpaces();
            if (AtEnd()) Fail(open, "expected ']' to close the matrix that begins here");
            const char c = Peek();
            if (c == ']') {
                ++pos_;
                endRow();
                break;
            }
            if (c == ';') {
                ++pos_;
                endRow();
                rowStart = pos_;
                afterComma = false;
                continue;
            }
            if (c == ',') {
                if (row.empty() || afterComma) Fail(pos_, "expected a matrix element before ','");
                ++pos_;
                afterComma = true;
                continue;
            }
            if (row.empty()) rowStart = pos_;
            row.push_back(ReadElement(true, "a matrix"));
            afterComma = false;
            const char next = Peek();
            if (!(next == ' ' || next == '\t' || next == ',' || next == ';' || next == ']' || AtEnd())) {
                Fail(pos_, "expected ',', ';', ']' or a space after a matrix element; found " + Found());
            }
        }
        return rows;
    }

    // [sign] term [(+|-) imaginary term]: a real, an imaginary or a complex
    // number. In a matrix, as in the host's language, "1 -2i" is two
    // elements and "1 - 2i" or "1-2i" one.
    Element ReadElement(bool inMatrix, const std::string &inside) {
        Element element;
        bool negative = false;
        if (Peek() == '+' || Peek() == '-') {
            negative = Peek() == '-';
            ++pos_;
        }
        double value = 0.0;
        bool imaginary = false;
        if (!ReadTerm(value, imaginary)) {
            Fail(pos_, std::string("expected ") + (inside.empty() ? kValueForms : "a number (digits, Inf or NaN)") +
                           (inside.empty() || inside == "a matrix" ? "" : " inside " + inside) + "; found " + Found());
        }
        (imaginary ? element.imag : element.real) = negative ? -value : value;
        const std::size_t save = pos_;
        const std::size_t spaces = SkipSpaces();
        if ((Peek() == '+' || Peek() == '-') && !imaginary) {
            const bool spaceAfter = Peek(1) == ' ' || Peek(1) == '\t';
            if (!inMatrix || spaces == 0 || spaceAfter) {
                const std::size_t op = pos_;
                const bool minus = Peek() == '-';
                ++pos_;
                SkipSpaces();
                double part = 0.0;
                bool partImaginary = false;
                if (!ReadTerm(part, partImaginary) || !partImaginary) {
                    Fail(op, std::string("expected an imaginary part such as 2i after '") + (minus ? '-' : '+') +
                                 "': a complex number is written 1+2i, and no other sum is taken");
                }
                element.imag = minus ? -part : part;
                return element;
            }
        }
        pos_ = save;
        return element;
    }

    // An unsigned decimal number (digits with an optional fraction and
    // exponent), Inf or NaN; digits may end in i or j for an imaginary one.
    // Gives false, reading nothing, when none stands here.
    bool ReadTerm(double &value, bool &imaginary) {
        const std::size_t start = pos_;
        imaginary = false;
        if (std::isalpha(static_cast<unsigned char>(Peek()))) {
            const std::string word = Identifier();
            if (word == "Inf" || word == "inf") {
                value = std::numeric_limits<double>::infinity();
                return true;
            }
            if (word == "NaN" || word == "nan") {
                value = std::numeric_limits<double>::quiet_NaN();
                return true;
            }
            pos_ = start;
            return false;
        }
        if (!(IsDigit(Peek()) || (Peek() == '.' && IsDigit(Peek(1))))) return false;
        while (IsDigit(Peek())) ++pos_;
        if ((Peek() == 'x' || Peek() == 'X') && pos_ == start + 1 && text_[start] == '0') {
            Fail(start, "expected a decimal number; hexadecimal numbers such as 0x1p3 are not taken");
        }
        if (Peek() == '.') {
            ++pos_;
            while (IsDigit(Peek())) ++pos_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            const std::size_t exponent = pos_;
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (!IsDigit(Peek())) Fail(exponent, "expected the digits of the exponent after 'e'");
            while (IsDigit(Peek())) ++pos_;
        }
        // The decimal text is checked above, so strtod reads all of it: it
        // rounds to the nearest double, gives an infinity past the largest
        // and a subnormal or zero below the smallest normal one (errno is
        // not looked at: those are the values the host's language gives).
        const std::string digits = text_.substr(start, pos_ - start);
        value = std::strtod(digits.c_str(), nullptr);
        if ((Peek() == 'i' || Peek() == 'j') && !IsIdentifierChar(Peek(1))) {
            ++pos_;
            imaginary = true;
        }
        if (IsIdentifierChar(Peek()) || Peek() == '.') {
            Fail(pos_, "expected a decimal number, such as 2, -1.5, 1e-3 or 2i; found " + Found() + " after '" +
                           text_.substr(start, pos_ - start) + "'");
        }
        return true;
    }

    const std::string &text_;
    std::size_t pos_ = 0;
};

}  // namespace

mxArray *ParameterValue::ToArray() const {
    if (isText()) {
        const mwSize dims[2] = {rows, columns};
        mxArray *array = mxCreateCharArray(2, dims);
        auto *chars = static_cast<mxChar *>(mxGetData(array));
        for (std::size_t i = 0; i < text.size() && chars != nullptr; ++i) chars[i] = static_cast<unsigned char>(text[i]);
        return array;
    }
    mxArray *array = classId == mxLOGICAL_CLASS ? mxCreateLogicalMatrix(rows, columns)
                                                : mxCreateNumericMatrix(rows, columns, classId, isComplex ? mxCOMPLEX : mxREAL);
    FillPart(mxGetData(array), classId, real, rows, columns);
    if (isComplex) FillPart(mxGetImagData(array), classId, imag, rows, columns);
    return array;
}

ParameterValue ParseParameter(const std::string &literal) { return LiteralReader(literal).Read(); }

namespace {

std::size_t CountLinesBeginningWith(const std::string &text, const std::string &word) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, word.size(), word) == 0) ++count;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return count;
}

// What IndexTable::Add gives when it added the item.
constexpr std::size_t kAdded = std::numeric_limits<std::size_t>::max();

// Indices into one of a model's lists (its blocks, its lines), found by a
// key of the item, in an open-addressing table of at most half its slots in
// use, doubled as it fills: an item is found with a probe or two into one
// compact array, where a set of strings would follow pointers to nodes
// spread over the heap, which for a model of many blocks costs more per item
// the more items there are. `keyOf(index)` gives an item's key, a small
// value compared with ==; `hashOf(key)` its hash.
template <typename KeyOf, typename HashOf>
class IndexTable {
public:
    IndexTable(KeyOf keyOf, HashOf hashOf) : keyOf_(std::move(keyOf)), hashOf_(std::move(hashOf)) { Resize(0); }

    // Adds the item at `index`; gives the index of an earlier item of the
    // same key, adding nothing, or kAdded.
    std::size_t Add(std::size_t index) {
        if (2 * (used_ + 1) > slots_.size()) Resize(used_ + 1);
        const auto key = keyOf_(index);
        const std::size_t hash = hashOf_(key);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot &slot = slots_[at];
            if (slot.indexPlusOne == 0) {
                slot = Slot{hash, index + 1};
                ++used_;
                return kAdded;
            }
            if (slot.hash == hash && keyOf_(slot.indexPlusOne - 1) == key) return slot.indexPlusOne - 1;
        }
    }

    // Whether an item of this key was added.
    template <typename Key>
    bool Contains(const Key &key) const {
        const std::size_t hash = hashOf_(key);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot &slot = slots_[at];
            if (slot.indexPlusOne == 0) return false;
            if (slot.hash == hash && keyOf_(slot.indexPlusOne - 1) == key) return true;
        }
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t indexPlusOne = 0;  // 0: free
    };

    // Room for `items` items at half load, the slots a power of two.
    void Resize(std::size_t items) {
        std::size_t count = 16;
        while (count < 2 * items) count *= 2;
        if (count <= slots_.size()) return;
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(count));
        mask_ = count - 1;
        for (const Slot &slot : old) {
            if (slot.indexPlusOne == 0) continue;
            std::size_t at = slot.hash & mask_;
            while (slots_[at].indexPlusOne != 0) at = (at + 1) & mask_;
            slots_[at] = slot;
        }
    }

    KeyOf keyOf_;
    HashOf hashOf_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

template <typename KeyOf, typename HashOf>
IndexTable<KeyOf, HashOf> MakeIndexTable(KeyOf keyOf, HashOf hashOf) {
    return IndexTable<KeyOf, HashOf>(std::move(keyOf), std::move(hashOf));
}

// An input port of a block, the key of the table of the lines' input ends.
using InputKey = std::pair<std::string_view, int>;

std::size_t HashInput(const InputKey &key) {
    // The name's hash mixed with the port, so that the ports of one block
    // spread over the table rather than fill neighbouring slots.
    const std::size_t hash = std::hash<std::string_view>{}(key.first);
    return hash ^ (static_cast<std::size_t>(key.second) + 0x9e3779b9U + (hash << 6U) + (hash >> 2U));
}

// The words of a line and the offset of each.
std::vector<std::pair<std::size_t, std::string>> WordsAt(const std::string &text) {
    std::vector<std::pair<std::size_t, std::string>> words;
    const char *const spaces = " \t\r\v\f";
    for (std::size_t at = text.find_first_not_of(spaces); at != std::string::npos;) {
        const std::size_t end = std::min(text.find_first_of(spaces, at), text.size());
        words.emplace_back(at, text.substr(at, end - at));
        at = text.find_first_not_of(spaces, end);
    }
    return words;
}

// A text of the file quoted in a message, cut to 40 characters.
std::string Quoted(const std::string &text) {
    constexpr std::size_t kMost = 40;
    return "'" + (text.size() > kMost ? text.substr(0, kMost) + "..." : text) + "'";
}

BuiltinKind BuiltinOf(const std::string &word) {
    for (const BuiltinKind kind : {BuiltinKind::kConstant, BuiltinKind::kGround, BuiltinKind::kTerminator}) {
        if (word == BuiltinName(kind)) return kind;
    }
    return BuiltinKind::kNone;
}

bool ParseConnectivity(const std::string &text, ConnectivityDiagnostic &value) {
    if (text == "none") value = ConnectivityDiagnostic::kNone;
    else if (text == "warning") value = ConnectivityDiagnostic::kWarning;
    else if (text == "error") value = ConnectivityDiagnostic::kError;
    else return false;
    return true;
}

// One end of a line, BLOCK:PORT, the word at offset `at` of the line; the
// block's name is checked, the block itself only once the file is read.
PortEnd ParseEnd(const std::string &word, std::size_t at, const std::string &file, int lineNumber) {
    const std::size_t colon = word.rfind(':');
    const std::string block = colon == std::string::npos ? word : word.substr(0, colon);
    if (colon == std::string::npos || !IsName(block)) {
        throw ModelFileError(file, lineNumber, static_cast<int>(at) + 1,
                             "line needs each port written BLOCK:PORT, with BLOCK a block's name; found " + Quoted(word));
    }
    const std::string port = word.substr(colon + 1);
    long number = 0;
    if (port.find_first_not_of("0123456789") != std::string::npos || !ParseInteger(port, 0, kMostPorts - 1, number)) {
        throw ModelFileError(file, lineNumber, static_cast<int>(at + colon) + 2,
                             "line needs a port number from 0 to " + std::to_string(kMostPorts - 1) + " after the ':'; found " +
                                 Quoted(port));
    }
    return PortEnd{block, static_cast<int>(number)};
}

}  // namespace

ModelDescription ParseModel(const std::string &text, const std::string &file) {
    ModelDescription model;
    model.file = file;
    model.name = PluginNameOf(file);
    std::istringstream in(text);
    int lineNumber = 0;
    // The line of each model-wide setting given so far: each may be given once.
    std::map<std::string, int> settingLines;
    // Room for every block and line up front: lines that begin with "block"
    // (or "line") are at least as many as the blocks (the lines), and a long
    // model's lists then never grow by copying.
    model.blocks.reserve(CountLinesBeginningWith(text, "block"));
    model.lines.reserve(CountLinesBeginningWith(text, "line"));
    // Tables of the block names and of the lines' input ends, not walks over
    // the blocks and lines before: a model of many reads in time linear in
    // its length.
    auto blockNames = MakeIndexTable([&model](std::size_t index) { return std::string_view(model.blocks[index].name); },
                                     std::hash<std::string_view>{});
    auto inputEnds = MakeIndexTable(
        [&model](std::size_t index) {
            const PortEnd &to = model.lines[index].to;
            return InputKey(to.block, to.port);
        },
        HashInput);
    // The line of the last block's first param (0: none yet), for a constant
    // given a second one.
    int firstParamLine = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++lineNumber;
        const std::string line = Trim(StripComment(raw));
        if (line.empty()) continue;
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        auto [keyword, rest] = FirstWord(line);
        auto fail = [&](const std::string &message) { throw ModelFileError(file, lineNumber, message); };

        if (indented) {
            if (keyword == "line") fail("line is not a block setting: a line is written unindented");
            if (model.blocks.empty()) fail("'" + keyword + "' is indented but belongs to no block");
            BlockDescription &block = model.blocks.back();
            const std::string notTaken = std::string("a ") + BuiltinName(block.builtin) + " takes no ";
            if (keyword == "param") {
                if (block.builtin == BuiltinKind::kGround || block.builtin == BuiltinKind::kTerminator) {
                    fail(notTaken + "param");
                }
                if (block.builtin == BuiltinKind::kConstant && firstParamLine != 0) {
                    fail("a constant takes one param, its value (first on line " + std::to_string(firstParamLine) + ")");
                }
                // The value's first column in the line: after the indent, the
                // keyword and the spaces that follow it.
                const std::size_t keywordAt = raw.find_first_not_of(" \t\r");
                const std::size_t valueAt = raw.find_first_not_of(" \t\r", keywordAt + keyword.size());
                const std::size_t base = valueAt == std::string::npos ? raw.size() : valueAt;
                try {
                    block.params.push_back(ParseParameter(rest));
                } catch (const ParameterSyntaxError &error) {
                    throw ModelFileError(file, lineNumber, static_cast<int>(base) + error.column(), error.what());
                }
                if (block.builtin == BuiltinKind::kConstant && block.params.back().isText()) {
                    throw ModelFileError(file, lineNumber, static_cast<int>(base) + 1,
                                         "a constant's value is a numeric or logical array, not a text");
                }
                if (firstParamLine == 0) firstParamLine = lineNumber;
            } else if (keyword == "input-width" || keyword == "output-width") {
                if (block.builtin != BuiltinKind::kNone) fail(notTaken + keyword);
                const auto words = Words(rest);
                long port = 0;
                long width = 0;
                if (words.size() != 2 || !ParseInteger(words[0], 0, 1 << 20, port) ||
                    !ParseInteger(words[1], -1, std::numeric_limits<std::int32_t>::max(), width)) {
                    fail(keyword + " needs a port number and a width of -1 or more");
                }
                auto &widths = keyword == "input-width" ? block.inputWidths : block.outputWidths;
                for (const PortWidthSetting &given : widths) {
                    if (given.port == port) {
                        fail(keyword + " of port " + std::to_string(port) + " is given twice (first on line " +
                             std::to_string(given.line) + ")");
                    }
                }
                widths.push_back(PortWidthSetting{static_cast<int>(port), static_cast<std::int32_t>(width), lineNumber});
            } else {
                fail("unknown block setting '" + keyword + "' (expected param, input-width or output-width)");
            }
            continue;
        }

        if (keyword == "model" || keyword == "steps" || keyword == "route" || keyword == "on-error" ||
            keyword == "call-timeout" || keyword == "unconnected-inputs" || keyword == "unconnected-outputs") {
            const auto [given, first] = settingLines.emplace(keyword, lineNumber);
            if (!first) fail(keyword + " is given twice (first on line " + std::to_string(given->second) + ")");
        }
        if (keyword == "model") {
            if (!IsName(rest)) fail("model needs a name of letters, digits, '_', '-' or '.'");
            model.name = rest;
        } else if (keyword == "steps") {
            long steps = 0;
            if (!ParseInteger(rest, 0, 1000000, steps)) fail("steps needs a number from 0 to 1000000");
            model.steps = static_cast<int>(steps);
        } else if (keyword == "route") {
            if (rest == "slots") model.route = Route::kSlots;
            else if (rest == "flags") model.route = Route::kFlags;
            else fail("route must be 'slots' or 'flags'");
        } else if (keyword == "on-error") {
            if (rest == "continue") model.stopOnError = false;
            else if (rest == "stop") model.stopOnError = true;
            else fail("on-error must be 'continue' or 'stop'");
        } else if (keyword == "call-timeout") {
            double seconds = 0.0;
            if (!ParseSeconds(rest, seconds)) fail("call-timeout needs a number of seconds from 0 to 86400");
            model.callTimeout = seconds;
        } else if (keyword == "unconnected-inputs" || keyword == "unconnected-outputs") {
            auto &diagnostic = keyword == "unconnected-inputs" ? model.unconnectedInputs : model.unconnectedOutputs;
            if (!ParseConnectivity(rest, diagnostic)) fail(keyword + " must be 'none', 'warning' or 'error'");
        } else if (keyword == "block") {
            const auto words = Words(rest);
            if (words.size() != 2 || !IsName(words[0])) {
                fail("block needs a name and a plug-in, or constant, ground or terminator");
            }
            // A built-in's own word; a plug-in of that name is reached by a path.
            const BuiltinKind builtin = BuiltinOf(words[1]);
            model.blocks.push_back(BlockDescription{words[0], builtin == BuiltinKind::kNone ? words[1] : std::string(),
                                                    builtin, lineNumber, {}, {}, {}});
            if (blockNames.Add(model.blocks.size() - 1) != kAdded) {
                fail("block '" + words[0] + "' is defined twice");
            }
            firstParamLine = 0;
        } else if (keyword == "line") {
            const auto words = WordsAt(StripComment(raw));
            if (words.size() != 3) fail("line needs two ports written BLOCK:PORT, from an output port to an input port");
            model.lines.push_back(LineDescription{ParseEnd(words[1].second, words[1].first, file, lineNumber),
                                                  ParseEnd(words[2].second, words[2].first, file, lineNumber),
                                                  lineNumber});
            const std::size_t earlier = inputEnds.Add(model.lines.size() - 1);
            if (earlier != kAdded) {
                const PortEnd &to = model.lines.back().to;
                fail("input port " + std::to_string(to.port) + " of block '" + to.block + "' already has a line (first on line " +
                     std::to_string(model.lines[earlier].line) + ")");
            }
        } else {
            fail("unknown keyword '" + keyword +
                 "' (expected model, steps, route, on-error, call-timeout, unconnected-inputs, unconnected-outputs, block "
                 "or line)");
        }
    }
    // An empty file has no last line: the message names line 1.
    if (model.blocks.empty()) throw ModelFileError(file, std::max(lineNumber, 1), "the model has no blocks");

    // What only the whole file shows: a constant without its value, a line
    // naming a block defined nowhere. The first such fault in the file is
    // reported.
    const auto valueless = std::find_if(model.blocks.begin(), model.blocks.end(), [](const BlockDescription &block) {
        return block.builtin == BuiltinKind::kConstant && block.params.empty();
    });
    std::string unknown;
    const auto stray = std::find_if(model.lines.begin(), model.lines.end(), [&](const LineDescription &line) {
        for (const PortEnd *end : {&line.from, &line.to}) {
            if (!blockNames.Contains(std::string_view(end->block))) {
                unknown = end->block;
                return true;
            }
        }
        return false;
    });
    if (valueless != model.blocks.end() && (stray == model.lines.end() || valueless->line < stray->line)) {
        throw ModelFileError(file, valueless->line, "a constant needs one param, its value");
    }
    if (stray != model.lines.end()) {
        throw ModelFileError(file, stray->line, "line names block '" + unknown + "', which the model does not define");
    }
    return model;
}

ModelDescription ReadModelFile(const std::string &file) {
    std::ifstream in(file);
    if (!in) throw ModelFileError(file, 0, std::string("cannot read the model file: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return ParseModel(text.str(), file);
}

}  // namespace kestovar::sim

// Parsing model files and parameter literals.
#include "sim/model_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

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

bool ParseNumber(const std::string &text, double &value) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE;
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

mxArray *ParameterValue::ToArray() const {
    if (isText) return mxCreateString(text.c_str());
    mxArray *array = mxCreateDoubleMatrix(rows, columns, mxREAL);
    double *elements = mxGetPr(array);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) elements[c * rows + r] = numbers[r * columns + c];
    }
    return array;
}

ParameterValue ParseParameter(const std::string &literal) {
    const std::string text = Trim(literal);
    ParameterValue value;
    if (text.empty()) throw std::invalid_argument("a parameter needs a value");
    if (text.front() == '\'') {
        // 'text', with '' standing for one quote
        std::string out;
        std::size_t i = 1;
        for (; i < text.size(); ++i) {
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            out += text[i];
        }
        if (i != text.size() - 1) throw std::invalid_argument("a text parameter must be one quoted text: " + text);
        value.isText = true;
        value.text = out;
        return value;
    }
    if (text.front() == '[') {
        if (text.back() != ']') throw std::invalid_argument("a matrix must end with ']': " + text);
        std::string body = text.substr(1, text.size() - 2);
        for (char &c : body) {
            if (c == ',') c = ' ';
        }
        std::vector<std::string> rowTexts;
        std::stringstream rows(body);
        for (std::string row; std::getline(rows, row, ';');) rowTexts.push_back(row);
        for (const std::string &row : rowTexts) {
            const auto words = Words(row);
            if (words.empty() && rowTexts.size() == 1) break;  // [] is the empty matrix
            if (value.rows > 0 && words.size() != value.columns) {
                throw std::invalid_argument("the rows of a matrix must have the same length: " + text);
            }
            for (const auto &word : words) {
                double number = 0.0;
                if (!ParseNumber(word, number)) throw std::invalid_argument("not a number: " + word);
                value.numbers.push_back(number);
            }
            value.columns = words.size();
            ++value.rows;
        }
        if (value.columns == 0) value.rows = 0;
        return value;
    }
    double number = 0.0;
    if (!ParseNumber(text, number)) throw std::invalid_argument("not a number, matrix or quoted text: " + text);
    value.rows = value.columns = 1;
    value.numbers.push_back(number);
    return value;
}

ModelDescription ParseModel(const std::string &text, const std::string &file) {
    ModelDescription model;
    model.file = file;
    model.name = PluginNameOf(file);
    std::istringstream in(text);
    int lineNumber = 0;
    bool named = false;
    for (std::string raw; std::getline(in, raw);) {
        ++lineNumber;
        const std::string line = Trim(StripComment(raw));
        if (line.empty()) continue;
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        auto [keyword, rest] = FirstWord(line);
        auto fail = [&](const std::string &message) { throw ModelFileError(file, lineNumber, message); };

        if (indented) {
            if (model.blocks.empty()) fail("'" + keyword + "' is indented but belongs to no block");
            BlockDescription &block = model.blocks.back();
            if (keyword == "param") {
                try {
                    block.params.push_back(ParseParameter(rest));
                } catch (const std::invalid_argument &error) {
                    fail(error.what());
                }
            } else if (keyword == "input-width" || keyword == "output-width") {
                const auto words = Words(rest);
                long port = 0;
                long width = 0;
                if (words.size() != 2 || !ParseInteger(words[0], 0, 1 << 20, port) ||
                    !ParseInteger(words[1], -1, std::numeric_limits<std::int32_t>::max(), width)) {
                    fail(keyword + " needs a port number and a width of -1 or more");
                }
                auto &widths = keyword == "input-width" ? block.inputWidths : block.outputWidths;
                widths.emplace_back(static_cast<int>(port), static_cast<std::int32_t>(width));
            } else {
                fail("unknown block setting '" + keyword + "' (expected param, input-width or output-width)");
            }
            continue;
        }

        if (keyword == "model") {
            if (named) fail("the model is named twice");
            if (!IsName(rest)) fail("model needs a name of letters, digits, '_', '-' or '.'");
            model.name = rest;
            named = true;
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
        } else if (keyword == "block") {
            const auto words = Words(rest);
            if (words.size() != 2 || !IsName(words[0])) fail("block needs a name and a plug-in");
            for (const auto &other : model.blocks) {
                if (other.name == words[0]) fail("block '" + words[0] + "' is defined twice");
            }
            model.blocks.push_back(BlockDescription{words[0], words[1], lineNumber, {}, {}, {}});
        } else {
            fail("unknown keyword '" + keyword + "' (expected model, steps, route, on-error or block)");
        }
    }
    if (model.blocks.empty()) throw ModelFileError(file, lineNumber, "the model has no blocks");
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

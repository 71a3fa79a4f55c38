// The model-file format of kestovar-host: a small line-based description of
// one model, its blocks, their dialog parameters and port widths, and how the
// host drives them. See examples/ccp_security.model and docs/model-files.md.
//
//   # comment                      blank lines and comments are ignored
//   model <name>                   the model's name (default: the file name)
//   steps <n>                      mdlOutputs calls per block (default 1)
//   route slots|flags              how methods are called (default slots)
//   on-error continue|stop         after a block's error (default continue)
//   call-timeout <seconds>         the time a call into a plug-in may take (default 5; 0: none)
//   unconnected-inputs none|warning|error   what an input port no line feeds is (default none)
//   unconnected-outputs none|warning|error  what an output port no line leaves is (default none)
//   block <name> <plug-in>         a block; the indented lines below belong to it
//   block <name> constant|ground|terminator   one of the host's built-in blocks (a
//                                  plug-in of such a name is reached by a path: ./constant);
//                                  a constant takes one param, its value (no text), a ground
//                                  and a terminator none, and none of them a width
//   line <block>:<port> <block>:<port>   a line from an output port to an input port
//                                  (ports 0 to 65535), unindented, before or after the
//                                  blocks it names; an input takes at most one line
//     param <value>                a dialog parameter, written as the host's language
//                                  writes it: 2, -1.5, Inf, 1+2i, [1 2; 3 4], int8(-5),
//                                  single(1.5), true, logical([1 0]), int16([]), 'text'
//     input-width <port> <width>   width a port of width -1 is resolved to (default 1)
//     output-width <port> <width>
#ifndef KESTOVAR_SIM_MODEL_FILE_H
#define KESTOVAR_SIM_MODEL_FILE_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mex_interface.h"
#include "sim/model.h"

namespace kestovar::sim {

// A malformed model file; what() reads "file:line: message", or
// "file:line:column: message" for a fault at a known place in the line
// (column from 1).
class ModelFileError : public std::runtime_error {
public:
    ModelFileError(const std::string &file, int line, const std::string &message);
    ModelFileError(const std::string &file, int line, int column, const std::string &message);
    const std::string &file() const { return file_; }
    int line() const { return line_; }
    int column() const { return column_; }  // 0 when the message names no column

private:
    std::string file_;
    int line_;
    int column_ = 0;
};

// A parameter literal that does not parse: what() says what was expected,
// column() where in the literal (from 1).
class ParameterSyntaxError : public std::invalid_argument {
public:
    ParameterSyntaxError(int column, const std::string &message) : std::invalid_argument(message), column_(column) {}
    int column() const { return column_; }

private:
    int column_;
};

// A dialog parameter value as the host hands it to a block: an array of one
// class (double, single, the integer classes, logical, or char for a text),
// real or complex, rows by columns. The numbers are the ones written, before
// the class conversion; ToArray converts them as the host's language does.
struct ParameterValue {
    mxClassID classId = mxDOUBLE_CLASS;
    bool isComplex = false;
    std::string text;  // a char value's characters, one byte each
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> real;  // row by row as written
    std::vector<double> imag;  // the same, when complex

    bool isText() const { return classId == mxCHAR_CLASS; }
    // A new array for the value, owned by the caller.
    mxArray *ToArray() const;
};

// The class conversions of the host's language, from a double: to an integer
// class, round to the nearest integer (halves away from zero) and saturate at
// the class's limits, NaN giving 0; to single, round to the nearest single,
// values beyond its range giving the largest single or an infinity as IEEE
// rounding does. Each by a defined route, whatever the value.
template <typename Integer>
Integer ToIntegerClass(double value);
float ToSingleClass(double value);

// A port width the model gives, and the line that gives it.
struct PortWidthSetting {
    int port = 0;
    std::int32_t width = 0;
    int line = 0;
};

// What the host makes of a port that no line reaches.
enum class ConnectivityDiagnostic { kNone, kWarning, kError };

// One end of a line: a block of the model and a port counted from 0.
struct PortEnd {
    std::string block;
    int port = 0;
};

// A line from an output port to an input port, and the model-file line
// that draws it.
struct LineDescription {
    PortEnd from;  // an output port
    PortEnd to;    // an input port
    int line = 0;
};

struct BlockDescription {
    std::string name;
    std::string plugin;       // empty for a built-in block
    BuiltinKind builtin = BuiltinKind::kNone;
    int line = 0;
    std::vector<ParameterValue> params;
    std::vector<PortWidthSetting> inputWidths;
    std::vector<PortWidthSetting> outputWidths;
};

struct ModelDescription {
    std::string name;
    std::string file;
    int steps = 1;
    Route route = Route::kSlots;
    bool stopOnError = false;
    std::optional<double> callTimeout;  // seconds a call into a plug-in may take; 0 for no limit
    bool guardPages = false;            // each buffer a block writes against an inaccessible page (--guard-pages)
    bool feedthroughCheck = true;       // inputs without direct feedthrough unreadable in mdlOutputs
    bool compileOnly = false;           // the host's update diagram: the compile and terminate, no start, no step
    ConnectivityDiagnostic unconnectedInputs = ConnectivityDiagnostic::kNone;
    ConnectivityDiagnostic unconnectedOutputs = ConnectivityDiagnostic::kNone;
    std::vector<BlockDescription> blocks;
    std::vector<LineDescription> lines;  // in the order written
};

// Parses the text of a model file named `file`; throws ModelFileError.
ModelDescription ParseModel(const std::string &text, const std::string &file);
// Reads and parses a model file; throws ModelFileError (line 0 when it cannot be read).
ModelDescription ReadModelFile(const std::string &file);
// Parses one parameter literal; throws ParameterSyntaxError (a
// std::invalid_argument) saying what was expected and where.
ParameterValue ParseParameter(const std::string &literal);

}  // namespace kestovar::sim

#endif

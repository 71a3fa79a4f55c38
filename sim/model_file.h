// The model-file format of kestovar-host: a small line-based description of
// one model, its blocks, their dialog parameters and port widths, and how the
// host drives them. See examples/ccp_security.model and docs/model-files.md.
//
//   # comment                      blank lines and comments are ignored
//   model <name>                   the model's name (default: the file name)
//   steps <n>                      mdlOutputs calls per block (default 1)
//   route slots|flags              how methods are called (default slots)
//   on-error continue|stop         after a block's error (default continue)
//   block <name> <plug-in>         a block; the indented lines below belong to it
//     param <value>                a dialog parameter: 2, -1.5, [1 2; 3 4], 'text'
//     input-width <port> <width>   width a port of width -1 is resolved to (default 1)
//     output-width <port> <width>
#ifndef KESTOVAR_SIM_MODEL_FILE_H
#define KESTOVAR_SIM_MODEL_FILE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mex_interface.h"
#include "sim/model.h"

namespace kestovar::sim {

// A malformed model file; what() reads "file:line: message".
class ModelFileError : public std::runtime_error {
public:
    ModelFileError(const std::string &file, int line, const std::string &message);
    const std::string &file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

// A dialog parameter value: a real double matrix (rows by columns), or a text.
struct ParameterValue {
    bool isText = false;
    std::string text;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> numbers;  // row by row as written

    // A new array for the value, owned by the caller.
    mxArray *ToArray() const;
};

struct BlockDescription {
    std::string name;
    std::string plugin;
    int line = 0;
    std::vector<ParameterValue> params;
    std::vector<std::pair<int, std::int32_t>> inputWidths;
    std::vector<std::pair<int, std::int32_t>> outputWidths;
};

struct ModelDescription {
    std::string name;
    std::string file;
    int steps = 1;
    Route route = Route::kSlots;
    bool stopOnError = false;
    std::vector<BlockDescription> blocks;
};

// Parses the text of a model file named `file`; throws ModelFileError.
ModelDescription ParseModel(const std::string &text, const std::string &file);
// Reads and parses a model file; throws ModelFileError (line 0 when it cannot be read).
ModelDescription ReadModelFile(const std::string &file);
// Parses one parameter literal; throws std::invalid_argument with the reason.
ParameterValue ParseParameter(const std::string &literal);

}  // namespace kestovar::sim

#endif

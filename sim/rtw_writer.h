// The host's writer services for code-generation records: each entry a block
// writes through writeRtwText, writeRtwNameValue or writeRtwParameter becomes
// one line of text in the block's record, so that a person can read what the
// block wrote, and every call is kept with the arguments the host received, so
// that tests can compare whole records and the counts handed over.
#ifndef KESTOVAR_SIM_RTW_WRITER_H
#define KESTOVAR_SIM_RTW_WRITER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/block_record.h"

namespace kestovar::sim {

// One call of a writer service, as the host received it.
struct RtwCall {
    std::string service;  // "text", "name-value" or "parameter"
    std::int32_t type = 0;
    std::string name;     // the text itself for "text"
    std::string text;     // the parameter's text, for "parameter"
    std::int32_t dataType = 0;
    std::int32_t count1 = 0;  // rows for "parameter"
    std::int32_t count2 = 0;  // columns for "parameter"
    std::int32_t result = 0;  // what the service answered
};

// The call on one line, for comparisons in tests:
//   text "RWorkDefine {" -> 1
//   name-value 6 "Width" type 0x6 counts 1x1 -> 1
//   parameter 7 "P" "t" type 0x1 counts 3x1 -> 1
std::string DescribeRtwCall(const RtwCall &call);

class RtwRecord {
public:
    // Installs the three services, with this record as their context.
    void InstallIn(HostInfo &info);

    // The record's text, one line per entry the host accepted.
    const std::vector<std::string> &lines() const { return lines_; }
    // Every call of a service, accepted or not, in order.
    const std::vector<RtwCall> &calls() const { return calls_; }
    std::vector<std::string> DescribedCalls() const;  // DescribeRtwCall of each call
    std::string Text() const;                         // the lines, each ended by a newline
    void Clear();

    // Every service call from the call numbered `fromCall` on (0: the first)
    // answers `result` instead of 1; no result: every call answers 1 again.
    // An entry whose answer is a failure (not 1; 0 for a parameter) adds no
    // line.
    void ForceResult(std::optional<std::int32_t> result, std::size_t fromCall = 0) {
        forcedResult_ = result;
        forceFromCall_ = fromCall;
    }

private:
    std::optional<std::int32_t> forcedResult_;
    std::size_t forceFromCall_ = 0;

    std::int32_t Answer() const;
    void Record(RtwCall call, bool written, std::string line);

    static std::int32_t WriteText(void *context, const char *text);
    static std::int32_t WriteNameValue(void *context, std::int32_t type, const char *name, const void *value,
                                       std::int32_t dataType, std::int32_t count1, std::int32_t count2);
    static std::int32_t WriteParameter(void *context, std::int32_t type, const char *name, const char *text,
                                       const void *value, std::int32_t dataType, std::int32_t rows,
                                       std::int32_t columns);

    std::vector<std::string> lines_;
    std::vector<RtwCall> calls_;
};

// The values of an entry rendered as text: numbers of the data-type word's
// type (bit 16 set: complex, real and imaginary parts interleaved, or in the
// two arrays of a split value), vectors as [a, b], matrices as [[row]; [row]]
// from column-major data, code 1 quoted, code 2 as a list of quoted texts.
// A type without a known element size renders as <type N>.
std::string RenderRtwValue(std::int32_t type, const void *value, std::int32_t dataType, std::int32_t count1,
                           std::int32_t count2);

}  // namespace kestovar::sim

#endif

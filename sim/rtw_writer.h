// The host's writer services for code-generation records: each entry a block
// writes through writeRtwText, writeRtwNameValue or writeRtwParameter is
// rendered as one line of text in the block's record, so that a person can
// read what the block wrote and tests can compare whole records.
#ifndef KESTOVAR_SIM_RTW_WRITER_H
#define KESTOVAR_SIM_RTW_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/block_record.h"

namespace kestovar::sim {

// One call of a writer service, as the host received it.
struct RtwCall {
    std::string service;  // "text", "name-value" or "parameter"
    std::int32_t type = 0;
    std::string name;
    std::int32_t dataType = 0;
    std::int32_t count1 = 0;  // rows for "parameter"
    std::int32_t count2 = 0;  // columns for "parameter"
};

class RtwRecord {
public:
    // Installs the three services, with this record as their context.
    void InstallIn(HostInfo &info);

    const std::vector<std::string> &lines() const { return lines_; }
    const std::vector<RtwCall> &calls() const { return calls_; }
    std::string Text() const;  // the lines, each ended by a newline
    void Clear();

    // Every service answers this value when it is set (0 for success by default).
    std::int32_t forcedResult = 0;
    bool forceResult = false;

private:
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
// from column-major data.
std::string RenderRtwValue(std::int32_t type, const void *value, std::int32_t dataType, std::int32_t count1,
                           std::int32_t count2);

}  // namespace kestovar::sim

#endif

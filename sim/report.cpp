// Text and JSON reports of model runs and prompt queries.
#include "sim/report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestovar::sim {

namespace {

// Pads to eight digits, so 255 reads 0x000000ff; with the prefix and the terminator that takes 11
// of the 16 characters.
std::string Hex(std::uint32_t value) {
    char text[16];
    if (std::snprintf(text, sizeof text, "0x%08" PRIx32, value) < 0) return "?";
    return text;
}

std::string Number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    char text[32];
    if (std::snprintf(text, sizeof text, "%.17g", value) < 0) return "?";
    return text;
}

// The option word of a sizes vector in hexadecimal; a value that is no 32-bit
// unsigned word (which no plug-in of ours returns) is written as a number.
std::string OptionsText(double value) {
    // The range is tested before the cast, since converting a double outside the range of the
    // integer type is undefined. NaN fails the first comparison and, like 2.5 or -1, ends up in
    // Number.
    if (value >= 0.0 && value <= 4294967295.0 && std::trunc(value) == value) {
        return Hex(static_cast<std::uint32_t>(value));
    }
    return Number(value);
}

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity; they become null.
Json JsonNumber(double value) { return std::isfinite(value) ? Json(value) : Json(); }

// A value that is not finite still takes its place as null, so an index into the list remains an
// index into the vector.
Json NumberList(const std::vector<double> &values) {
    Json list = Json::array();
    for (double value : values) list.push_back(JsonNumber(value));
    return list;
}

// One compact object per line; text that is not valid UTF-8 is replaced, not refused.
std::string Dump(const Json &report) { return report.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::string TypeName(const PortView &port) { return port.typeName.empty() ? "unknown" : port.typeName; }

// Adds a plain "s" for any count but 1, so 0 gives "0 blocks"; the word passed in has to form its
// plural that way.
std::string Plural(long count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The pieces may view temporary strings made in the call itself, such as std::to_string(port):
// those live until the whole call expression ends. A list of such views must not be stored and
// passed later.
void Append(std::string &out, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) out.append(piece);
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The elements of one output port's buffer, as the port's data type reads
// them: numbers for the built-in types (a boolean as its byte's value), and
// each element's bytes in hexadecimal for a type the host only knows the size
// of.
struct PortValues {
    // Filled in step with json, one entry for each element, so an empty text means that no element
    // was read.
    std::vector<std::string> text;
    Json json = Json::array();
};

// The buffer is plain bytes, so the value is copied out instead of read through a cast pointer,
// which could break the alignment and aliasing rules.
template <typename T>
T Element(const unsigned char *bytes) {
    T value{};
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

PortValues ReadPortValues(const PortView &port, const std::vector<unsigned char> &buffer) {
    PortValues values;
    const std::int32_t typeId = port.dataTypeId;
    const std::int32_t size = port.typeSize;
    if (size <= 0) return values;
    // An integer is written as JSON writes it.
    auto integer = [&values](Json value) {
        values.text.push_back(value.dump());
        values.json.push_back(std::move(value));
    };
    const auto step = static_cast<std::size_t>(size);
    for (std::size_t at = 0; at + step <= buffer.size(); at += step) {
        const unsigned char *bytes = buffer.data() + at;
        switch (typeId) {
        case kTypeDouble: {
            const auto value = Element<double>(bytes);
            values.text.push_back(Number(value));
            values.json.push_back(JsonNumber(value));
            break;
        }
        case kTypeSingle: {
            const auto value = static_cast<double>(Element<float>(bytes));
            char text[32];
            const bool printed = std::snprintf(text, sizeof text, "%.9g", value) > 0;
            values.text.push_back(std::isfinite(value) && printed ? std::string(text) : Number(value));
            values.json.push_back(JsonNumber(value));
            break;
        }
        case kTypeInt8: integer(Element<std::int8_t>(bytes)); break;
        case kTypeUint8:
        case kTypeBoolean: integer(Element<std::uint8_t>(bytes)); break;
        case kTypeInt16: integer(Element<std::int16_t>(bytes)); break;
        case kTypeUint16: integer(Element<std::uint16_t>(bytes)); break;
        case kTypeInt32: integer(Element<std::int32_t>(bytes)); break;
        case kTypeUint32: integer(Element<std::uint32_t>(bytes)); break;
        default: {
            std::string text = "0x";
            for (std::size_t i = 0; i < step; ++i) {
                char digits[4];
                text += std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(bytes[i])) > 0 ? digits : "??";
            }
            values.text.push_back(text);
            values.json.push_back(text);
            break;
        }
        }
    }
    return values;
}

// "step N, output P: v v v" for each step and port; "no signal" for a port
// without a buffer (or whose type has no size).
std::string ValuesText(const BlockReport &block) {
    std::string out;
    const std::vector<PortView> &ports = block.view.outputs;
    for (const StepValues &values : block.values) {
        for (std::size_t port = 0; port < values.outputs.size() && port < ports.size(); ++port) {
            out += "  step " + std::to_string(values.step) + ", output " + std::to_string(port) + ":";
            const PortValues read = ReadPortValues(ports[port], values.outputs[port]);
            if (read.text.empty()) out += " no signal";
            for (const std::string &text : read.text) out += " " + text;
            out += "\n";
        }
    }
    return out;
}

Json ValuesJson(const BlockReport &block) {
    Json list = Json::array();
    const std::vector<PortView> &ports = block.view.outputs;
    for (const StepValues &values : block.values) {
        Json outputs = Json::array();
        for (std::size_t port = 0; port < values.outputs.size() && port < ports.size(); ++port) {
            PortValues read = ReadPortValues(ports[port], values.outputs[port]);
            outputs.push_back(read.text.empty() ? Json() : std::move(read.json));
        }
        list.push_back({{"step", values.step}, {"outputs", std::move(outputs)}});
    }
    return list;
}

// The memory report.

std::string Amount(std::size_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// "2 blocks (352 bytes), 1 array", leaving out what is zero; "none" for nothing.
std::string FiguresText(const platform::MemoryFigures &figures) {
    if (figures.IsZero()) return "none";
    std::string text;
    // Blocks are tested as well as bytes, so that a block of zero bytes still shows, as "1 block
    // (0 bytes)".
    if (figures.blocks > 0 || figures.bytes > 0) {
        text = Amount(figures.blocks, "block") + " (" + Amount(figures.bytes, "byte") + ")";
    }
    if (figures.arrays > 0) text += (text.empty() ? "" : ", ") + Amount(figures.arrays, "array");
    return text;
}

// A text in double quotes on one line: line breaks, quotes, backslashes and
// other control characters written as escapes.
std::string Quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, pass for a control character and be escaped. With the cast it is copied
            // unchanged, while 0x1b becomes \x1b.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                if (std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c))) > 0) {
                    out += escape;
                }
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string CallText(const MethodOutcome &outcome) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a CallKind is added. A slot call needs no addition and shows its method name alone.
    switch (outcome.kind) {
    case CallKind::kSizeQuery: return "size query";
    case CallKind::kFlag: return "flag " + Number(outcome.flag) + " (" + outcome.method + ")";
    case CallKind::kHostCheck: return "the host's check after " + outcome.method;
    case CallKind::kSlot: break;
    }
    return outcome.method;
}

// Names the kind alone for the JSON report, where the method and the flag number have keys of
// their own; CallText joins them for the text report.
const char *CallKindName(CallKind kind) {
    switch (kind) {
    case CallKind::kSizeQuery: return "size query";
    case CallKind::kFlag: return "flag";
    case CallKind::kHostCheck: return "host check";
    case CallKind::kSlot: break;
    }
    return "slot";
}

// What a call did with memory, after its name: "allocated ...; persistent ...; released ...".
std::string CallMemoryText(const platform::CallMemoryRecord &memory, const std::optional<std::string> &error) {
    // The allocated, persistent and released figures are written even when they are "none"; the
    // others appear only when there is something to tell. The error is quoted so that a message of
    // several lines leaves the call on one line.
    std::string text = "allocated " + FiguresText(memory.allocated) + "; persistent " + FiguresText(memory.madePersistent);
    if (!memory.freed.IsZero()) text += "; freed " + FiguresText(memory.freed);
    if (!memory.persistentFreed.IsZero()) text += "; persistent freed " + FiguresText(memory.persistentFreed);
    text += "; released " + FiguresText(memory.released);
    if (memory.results > 0) text += "; result " + Amount(memory.results, "array");
    if (error) text += "; error " + Quoted(*error);
    return text;
}

std::vector<std::string> TerminatedPaths(const RunReport &run) {
    std::vector<std::string> paths;
    for (const BlockReport &block : run.blocks) {
        if (block.terminated) paths.push_back(block.path);
    }
    return paths;
}

// Which blocks the host terminated before the end of the run: all, some
// (a block whose size query failed gets none, and on-error stop ends the run
// before the terminate of the blocks after the failure), or none.
std::string TerminatedText(const RunReport &run) {
    const std::vector<std::string> paths = TerminatedPaths(run);
    if (!run.blocks.empty() && paths.size() == run.blocks.size()) return "after every block's terminate";
    if (paths.empty()) return "where no block's terminate ran";
    std::string text = "after the terminate of ";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
    }
    return text + " only";
}

std::string MemoryText(const RunReport &run) {
    std::string out = "\nmemory of each call:\n";
    for (const CallRef &call : run.calls) {
        const BlockReport &blockRun = run.blocks[call.block];
        const MethodOutcome &outcome = blockRun.outcomes[call.outcome];
        out += "  " + blockRun.path + ", " + CallText(outcome) + ": " + CallMemoryText(outcome.memory, outcome.error) + "\n";
    }
    // A run that ended with its worker never read what the model holds.
    if (!run.stateRead) return out + "\nwhat the model holds at the end of the run: unknown (the run ended early)\n";
    out += "\nat the end of the run, " + TerminatedText(run) + ":\n";
    for (const PluginHolding &holding : run.state.holdings) {
        out += "  persistent memory of " + holding.label + ": " + FiguresText(holding.persistent) + "\n";
    }
    const RegistryView &registry = run.state.registry;
    if (!registry.present) {
        out += "  registry: none (the root record's userData is null)\n";
        return out;
    }
    out += "  registry:";
    if (registry.magicRead) {
        out += " magic number " + Hex(registry.magicNumber) + (registry.magicHolds ? " holds" : " does not hold");
    }
    if (registry.countRead) {
        out += ", Count " + std::to_string(registry.count);
        if (!registry.entries.empty()) out += ", newest first:";
    }
    out += "\n";
    for (std::size_t i = 0; i < registry.entries.size(); ++i) {
        out += "    (" + std::to_string(i) + ") " + registry.entries[i].kind + " " + registry.entries[i].name + "\n";
    }
    if (!registry.damage.empty()) out += "  registry damaged: " + registry.damage + "\n";
    return out;
}

Json FiguresJson(const platform::MemoryFigures &figures) {
    return {{"blocks", figures.blocks}, {"bytes", figures.bytes}, {"arrays", figures.arrays}};
}

// The figures of one call, in a JSON object that may already hold other keys.
void AddCallMemoryJson(Json &entry, const platform::CallMemoryRecord &memory) {
    // Zero figures are written too, unlike in the text report, so a reader of the JSON finds the
    // same keys for each call.
    entry["allocated"] = FiguresJson(memory.allocated);
    entry["madePersistent"] = FiguresJson(memory.madePersistent);
    entry["freed"] = FiguresJson(memory.freed);
    entry["persistentFreed"] = FiguresJson(memory.persistentFreed);
    entry["released"] = FiguresJson(memory.released);
    entry["results"] = memory.results;
}

Json MemoryJson(const RunReport &run) {
    Json calls = Json::array();
    for (const CallRef &call : run.calls) {
        const BlockReport &blockRun = run.blocks[call.block];
        const MethodOutcome &outcome = blockRun.outcomes[call.outcome];
        Json entry = {{"block", blockRun.path},
                      {"call", CallKindName(outcome.kind)},
                      {"method", outcome.method},
                      {"flag", outcome.kind == CallKind::kFlag ? JsonNumber(outcome.flag) : Json()}};
        AddCallMemoryJson(entry, outcome.memory);
        entry["error"] = outcome.error ? Json(*outcome.error) : Json();
        entry["endedCall"] = outcome.endedCall;
        calls.push_back(std::move(entry));
    }
    if (!run.stateRead) {
        return {{"calls", std::move(calls)}, {"terminated", TerminatedPaths(run)}, {"persistent", nullptr}, {"registry", nullptr}};
    }
    Json persistent = Json::array();
    for (const PluginHolding &holding : run.state.holdings) {
        Json entry = {{"plugin", holding.plugin}, {"file", holding.file}};
        entry.update(FiguresJson(holding.persistent));
        persistent.push_back(std::move(entry));
    }
    const RegistryView &registry = run.state.registry;
    Json entries = Json::array();
    for (const RegistryEntryView &e : registry.entries) entries.push_back({{"kind", e.kind}, {"name", e.name}});
    const Json registryJson = {{"present", registry.present},
                               {"magicNumber", registry.magicRead ? Json(registry.magicNumber) : Json()},
                               {"magicHolds", registry.magicRead ? Json(registry.magicHolds) : Json()},
                               {"count", registry.countRead ? Json(registry.count) : Json()},
                               {"entries", std::move(entries)},
                               {"damage", registry.damage.empty() ? Json() : Json(registry.damage)}};
    return {{"calls", std::move(calls)},
            {"terminated", TerminatedPaths(run)},
            {"persistent", std::move(persistent)},
            {"registry", registryJson}};
}

}  // namespace

std::string BlockErrorText(const std::string &path, const std::string &message, const std::string &indent) {
    // For the message "bad width\n\nuse 1\n" and an indent of four spaces the result is "block
    // 'm/a': bad width", an empty line, then "    use 1". Trailing line breaks are trimmed first,
    // and the result has none at its end, so the caller adds it.
    std::string out = "block '" + path + "':";
    const std::string text = TrimEnd(message);
    std::size_t begin = 0;
    // Runs once even for an empty message, which leaves just "block 'm/a':". The loop ends at the
    // line that has no line break after it.
    for (bool first = true;; first = false) {
        const std::size_t end = text.find('\n', begin);
        const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (first) {
            if (!line.empty()) out += " " + line;
        } else {
            // An empty line gets no indent, so the report carries no trailing spaces.
            out += "\n" + (line.empty() ? std::string() : indent + line);
        }
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return out;
}

namespace {

// The paths of `indices` in the run, each in quotes, joined with commas.
std::string PathList(const RunReport &run, const std::vector<std::size_t> &indices) {
    std::string text;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        Append(text, {i > 0 ? ", '" : "'", run.blocks[indices[i]].path, "'"});
    }
    return text;
}

std::string FaultPlace(const RunFault &fault) {
    return fault.method + (fault.step > 0 ? ", step " + std::to_string(fault.step) : std::string());
}

// What a port's record holds beyond its width and type, where it is not
// the plain case: complexity, frame data, matrix dimensions, a port-based
// sample time.
std::string PortExtras(const PortView &p, bool portBased) {
    std::string text;
    if (p.complexSignal == 1) text += ", complex";
    if (p.complexSignal == -1) text += ", complexity inherited";
    if (p.frameData == 1) text += ", frames";
    if (p.frameData == -1) text += ", frame data inherited";
    if (p.dims.size() == 2) text += ", dimensions " + std::to_string(p.dims[0]) + "x" + std::to_string(p.dims[1]);
    if (portBased) text += ", sample time " + Number(p.sampleTime) + ", offset " + Number(p.offsetTime);
    return text;
}

std::string PortText(const RunReport &run, bool input, const PortRef &port) {
    return "'" + run.blocks[port.block].path + "' " + (input ? "input " : "output ") + std::to_string(port.port);
}

const char *DiagnosticWord(ConnectivityDiagnostic diagnostic) {
    switch (diagnostic) {
    case ConnectivityDiagnostic::kWarning: return "warning";
    case ConnectivityDiagnostic::kError: return "error";
    case ConnectivityDiagnostic::kNone: break;
    }
    return "none";
}

// The values a line carried after each step: those of the output that
// drives it.
const PortView *LinePort(const RunReport &run, const PortRef &from) {
    const BlockView &view = run.blocks[from.block].view;
    return static_cast<std::size_t>(from.port) < view.outputs.size() ? &view.outputs[static_cast<std::size_t>(from.port)]
                                                                      : nullptr;
}

// The compile's part of the text report: the sorted order, every line (with
// its values after each step), and the ports no line reaches.
std::string CompileText(const RunReport &run, bool values) {
    std::string out;
    if (run.compiled) {
        out += "\nsorted order:";
        for (const std::size_t b : run.sortedOrder) Append(out, {" '", run.blocks[b].path, "'"});
        out += "\n";
    }
    for (const auto &line : run.lines) {
        Append(out, {"line ", PortText(run, false, line.first), " -> ", PortText(run, true, line.second), "\n"});
        const PortView *port = LinePort(run, line.first);
        if (!values || port == nullptr) continue;
        for (const StepValues &step : run.blocks[line.first.block].values) {
            if (static_cast<std::size_t>(line.first.port) >= step.outputs.size()) continue;
            out += "  step " + std::to_string(step.step) + ":";
            const PortValues read = ReadPortValues(*port, step.outputs[static_cast<std::size_t>(line.first.port)]);
            if (read.text.empty()) out += " no signal";
            for (const std::string &text : read.text) out += " " + text;
            out += "\n";
        }
    }
    // A model of blocks without lines (each block alone) lists no port,
    // unless it asks for the connectivity diagnostics.
    auto unconnected = [&](const std::vector<PortRef> &ports, bool input, ConnectivityDiagnostic diagnostic) {
        if (ports.empty() || (run.lines.empty() && diagnostic == ConnectivityDiagnostic::kNone)) return;
        Append(out, {"unconnected ", input ? "inputs" : "outputs", " (", DiagnosticWord(diagnostic), "):"});
        for (std::size_t i = 0; i < ports.size(); ++i) Append(out, {i > 0 ? ", " : " ", PortText(run, input, ports[i])});
        out += "\n";
    };
    unconnected(run.unconnected.inputs, true, run.unconnectedInputs);
    unconnected(run.unconnected.outputs, false, run.unconnectedOutputs);
    return out;
}

Json PortRefJson(const RunReport &run, const PortRef &port) {
    return {{"block", run.blocks[port.block].path}, {"port", port.port}};
}

Json CompileJson(const RunReport &run, bool values) {
    Json order = Json::array();
    for (const std::size_t b : run.sortedOrder) order.push_back(run.blocks[b].path);
    Json lines = Json::array();
    for (const auto &line : run.lines) {
        Json entry = {{"from", PortRefJson(run, line.first)}, {"to", PortRefJson(run, line.second)}};
        const PortView *port = LinePort(run, line.first);
        if (values) {
            Json steps = Json::array();
            for (const StepValues &step : run.blocks[line.first.block].values) {
                const auto at = static_cast<std::size_t>(line.first.port);
                if (port == nullptr || at >= step.outputs.size()) {
                    steps.push_back(Json());
                    continue;
                }
                PortValues read = ReadPortValues(*port, step.outputs[at]);
                steps.push_back(read.text.empty() ? Json() : std::move(read.json));
            }
            entry["values"] = std::move(steps);
        }
        lines.push_back(std::move(entry));
    }
    auto ports = [&run](const std::vector<PortRef> &list) {
        Json json = Json::array();
        for (const PortRef &port : list) json.push_back(PortRefJson(run, port));
        return json;
    };
    return {{"sortedOrder", run.compiled ? std::move(order) : Json()},
            {"lines", std::move(lines)},
            {"unconnected",
             {{"inputs", ports(run.unconnected.inputs)},
              {"inputsDiagnostic", DiagnosticWord(run.unconnectedInputs)},
              {"outputs", ports(run.unconnected.outputs)},
              {"outputsDiagnostic", DiagnosticWord(run.unconnectedOutputs)}}}};
}

Json PortJson(const PortView &p, bool input, bool portBased) {
    Json port = {{"width", p.width}, {"dataTypeId", p.dataTypeId}};
    if (input) port["directFeedThrough"] = p.directFeedThrough;
    port["attributes"] = p.attributes;
    port["complexSignal"] = p.complexSignal;
    port["frameData"] = p.frameData;
    port["dimensions"] = p.dims.empty() ? Json(std::vector<std::int32_t>{p.width}) : Json(p.dims);
    if (portBased) {
        port["sampleTime"] = JsonNumber(p.sampleTime);
        port["offsetTime"] = JsonNumber(p.offsetTime);
    }
    return port;
}

}  // namespace

std::string RunReportText(const RunReport &run, bool memory, bool values) {
    std::string out = "model " + run.model + ": " + Plural(static_cast<long>(run.blocks.size()), "block") + ", " +
                      (run.compileOnly ? std::string("compiled only") : Plural(run.steps, "step")) + ", methods through " +
                      (run.route == Route::kFlags ? "flags" : "slots") + "\n";
    // Each line is appended piece by piece: a model of many blocks makes no
    // temporary string per join.
    for (const BlockReport &block : run.blocks) {
        const BlockView &view = block.view;
        Append(out, {"\nblock '", block.path, "' (", block.plugin, ")\n"});
        if (block.sizeQueryDone) {
            const auto &v = block.sizes;
            const bool portBased = v[kSizeNumSampleTimes] == -1;
            // A built-in block has no size words of its own.
            if (block.builtin) out += "  the host's built-in block\n";
            if (!block.builtin) Append(out, {"  sizes: ", Plural(static_cast<long>(v[kSizeNumParams]), "parameter"), ", ",
                         Plural(static_cast<long>(v[kSizeNumSampleTimes]), "sample time"), ", ",
                         Plural(static_cast<long>(v[kSizeNumInputPorts]), "input"), ", ",
                         Plural(static_cast<long>(v[kSizeNumOutputPorts]), "output"), ", options ",
                         OptionsText(v[kSizeOptions]), ", version ", Number(v[kSizeVersion]), "\n"});
            // The ports the host holds records of: a block's size words may
            // declare more (the host refused it then).
            const auto inputs = std::min(static_cast<std::size_t>(std::max(view.inputCount, 0)), view.inputs.size());
            const auto outputs = std::min(static_cast<std::size_t>(std::max(view.outputCount, 0)), view.outputs.size());
            for (std::size_t port = 0; port < inputs; ++port) {
                const PortView &p = view.inputs[port];
                Append(out, {"  input ", std::to_string(port), ": width ", std::to_string(p.width), ", type ",
                             std::to_string(p.dataTypeId), " (", TypeName(p), ")", PortExtras(p, portBased),
                             ", direct feedthrough ", std::to_string(p.directFeedThrough), ", attributes ",
                             Hex(p.attributes), "\n"});
            }
            for (std::size_t port = 0; port < outputs; ++port) {
                const PortView &p = view.outputs[port];
                Append(out, {"  output ", std::to_string(port), ": width ", std::to_string(p.width), ", type ",
                             std::to_string(p.dataTypeId), " (", TypeName(p), ")", PortExtras(p, portBased),
                             ", attributes ", Hex(p.attributes), "\n"});
            }
            for (std::size_t i = 0; i < view.sampleTimes.size() && i < view.offsetTimes.size(); ++i) {
                Append(out, {"  sample time ", std::to_string(i), ": ", Number(view.sampleTimes[i]), ", offset ",
                             Number(view.offsetTimes[i]), "\n"});
            }
            if (view.outputCount > 0 && !block.builtin) {
                const auto &marked = view.functionCallElements;
                Append(out, {"  function-call outputs: ", std::to_string(marked.size()), " of ",
                             std::to_string(view.functionCallWidth), " elements"});
                if (!marked.empty()) {
                    out += " (";
                    for (std::size_t i = 0; i < marked.size(); ++i) Append(out, {i > 0 ? " " : "", std::to_string(marked[i])});
                    out += ")";
                }
                out += "\n";
            }
            if (values) out += ValuesText(block);
        }
        for (const auto &outcome : block.outcomes) {
            if (!outcome.printed.empty()) {
                Append(out, {"  printed by ", outcome.method, ":\n", outcome.printed});
                if (outcome.printed.back() != '\n') out += "\n";
            }
            if (outcome.error) {
                const std::string where =
                    outcome.kind == CallKind::kHostCheck ? "the host's check after " + outcome.method : outcome.method;
                Append(out, {"  error in ", where, ": ", BlockErrorText(block.path, *outcome.error, "    "), "\n"});
            }
        }
    }
    out += CompileText(run, values);
    if (run.fault && run.fault->block >= run.blocks.size()) {
        Append(out, {"\nthe run ended outside any call into a plug-in: ", run.fault->what, "\n"});
        if (!run.notRun.empty()) Append(out, {"  not run: ", PathList(run, run.notRun), "\n"});
    } else if (run.fault) {
        const RunFault &fault = *run.fault;
        Append(out, {"\nthe run ended in block '", run.blocks[fault.block].path, "', ", FaultPlace(fault), ": ",
                     fault.what, "\n"});
        if (!run.notRun.empty()) Append(out, {"  not run from there on: ", PathList(run, run.notRun), "\n"});
        out += "  no block's terminate ran after it\n";
    }
    if (memory) out += MemoryText(run);
    out += "\n" + Plural(static_cast<long>(run.ErrorCount()), "error");
    if (run.stopped) out += "; the run stopped at the first error (on-error stop)";
    out += "\n";
    return out;
}

std::string RunReportJson(const RunReport &run, bool memory, bool values) {
    Json blocks = Json::array();
    for (const BlockReport &block : run.blocks) {
        const BlockView &view = block.view;
        Json entry = {{"name", block.name}, {"path", block.path}, {"plugin", block.plugin}, {"builtin", block.builtin}};
        const auto &v = block.sizes;
        entry["sizes"] = block.sizeQueryDone ? NumberList(std::vector<double>(v.begin(), v.end())) : Json();
        const bool portBased = block.sizeQueryDone && v[kSizeNumSampleTimes] == -1;
        entry["inputs"] = Json::array();
        for (const PortView &p : view.inputs) entry["inputs"].push_back(PortJson(p, true, portBased));
        entry["outputs"] = Json::array();
        for (const PortView &p : view.outputs) entry["outputs"].push_back(PortJson(p, false, portBased));
        entry["sampleTimes"] = Json::array();
        for (std::size_t i = 0; i < view.sampleTimes.size() && i < view.offsetTimes.size(); ++i) {
            entry["sampleTimes"].push_back(
                {{"period", JsonNumber(view.sampleTimes[i])}, {"offset", JsonNumber(view.offsetTimes[i])}});
        }
        entry["functionCallOutputs"] = view.functionCallElements;
        entry["methods"] = Json::array();
        for (const MethodOutcome &m : block.outcomes) {
            const std::string method = m.kind == CallKind::kHostCheck ? "host check after " + m.method : m.method;
            entry["methods"].push_back(
                {{"method", method}, {"error", m.error ? Json(*m.error) : Json()}, {"printed", m.printed}});
        }
        entry["errors"] = block.errors;
        if (values) entry["values"] = ValuesJson(block);
        blocks.push_back(std::move(entry));
    }
    Json report = {{"model", run.model},
                   {"steps", run.steps},
                   {"route", run.route == Route::kFlags ? "flags" : "slots"},
                   {"stopped", run.stopped},
                   {"compileOnly", run.compileOnly},
                   {"blocks", std::move(blocks)},
                   {"errorCount", run.ErrorCount()}};
    if (run.fault) {
        std::vector<std::string> notRun;
        for (std::size_t i : run.notRun) notRun.push_back(run.blocks[i].path);
        const bool inBlock = run.fault->block < run.blocks.size();
        report["ended"] = {{"block", inBlock ? Json(run.blocks[run.fault->block].path) : Json()},
                           {"method", run.fault->method},
                           {"step", run.fault->step > 0 ? Json(run.fault->step) : Json()},
                           {"what", run.fault->what},
                           {"printed", run.fault->printed},
                           {"notRun", std::move(notRun)}};
    }
    report.update(CompileJson(run, values));
    if (memory) report["memory"] = MemoryJson(run);
    return Dump(report);
}

std::string RunReportText(const ModelRun &run, bool memory, bool values) { return RunReportText(ReportOf(run), memory, values); }
std::string RunReportJson(const ModelRun &run, bool memory, bool values) { return RunReportJson(ReportOf(run), memory, values); }

std::string QueryReportText(const std::string &plugin, const QueryResult &result, bool memory) {
    std::string out = result.printed;
    // An error of the call itself leaves no sizes to show. The block's own error does not: it is
    // printed first and the sizes follow it.
    if (result.error) {
        out += plugin + ": error: " + TrimEnd(*result.error) + "\n";
    } else {
        // The block's own error, which the prompt shows as a warning above
        // the sizes it still returns.
        if (result.blockError) out += plugin + ": error: " + TrimEnd(*result.blockError) + "\n";
        out += plugin + ": " + std::to_string(result.sizes.size()) + " size words\n";
        for (std::size_t i = 0; i < result.sizes.size(); ++i) {
            // Ten words to a line: index 0 only indents, index 10 starts a new indented line, and
            // the rest are parted by a space. The options word is shown in hexadecimal, as in the
            // run report.
            out += (i % 10 == 0 ? (i > 0 ? "\n  " : "  ") : " ") +
                   (i == kSizeOptions ? OptionsText(result.sizes[i]) : Number(result.sizes[i]));
        }
        out += "\n";
    }
    // The error is on the line above already.
    if (memory) out += "memory of the call: " + CallMemoryText(result.memory, std::nullopt) + "\n";
    return out;
}

std::string QueryReportJson(const std::string &plugin, const QueryResult &result, bool memory) {
    // The call's error takes precedence over the block's own, and only the former makes "sizes"
    // null. A report with both an error and sizes therefore carries the block's own error.
    Json report = {{"plugin", plugin},
                   {"sizes", result.error ? Json() : NumberList(result.sizes)},
                   {"error", result.error ? Json(*result.error) : result.blockError ? Json(*result.blockError) : Json()},
                   {"printed", result.printed}};
    if (memory) {
        Json figures = Json::object();
        AddCallMemoryJson(figures, result.memory);
        report["memory"] = std::move(figures);
    }
    return Dump(report);
}

}  // namespace kestovar::sim

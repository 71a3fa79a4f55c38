// Text and JSON reports of model runs and prompt queries.
#include "sim/report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kestovar::sim {

namespace {

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
    return text;
}

std::string Number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// JSON has no NaN or infinity; they become null.
std::string JsonNumber(double value) { return std::isfinite(value) ? Number(value) : "null"; }

std::string TypeName(Model &model, std::int32_t id) {
    if (id == kTypeInherited) return "inherited";
    const std::string name = model.dataTypes().Name(id);
    return name.empty() ? "unknown" : name;
}

std::string Plural(long count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<int> FunctionCallElements(const Block &block) {
    std::vector<int> marked;
    const auto &outputs = block.callSystemOutputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] == 1) marked.push_back(static_cast<int>(i));
    }
    return marked;
}

template <typename T, typename F>
std::string JsonList(const std::vector<T> &items, F render) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + render(items[i]);
    return out + "]";
}

}  // namespace

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string RunReportText(const ModelRun &run) {
    std::string out = "model " + run.modelSpec.name + ": " + Plural(static_cast<long>(run.blocks.size()), "block") + ", " +
                      Plural(run.modelSpec.steps, "step") + ", methods through " +
                      (run.modelSpec.route == Route::kFlags ? "flags" : "slots") + "\n";
    for (const BlockRun &blockRun : run.blocks) {
        Block &block = *blockRun.block;
        const BlockRecord &record = block.record();
        out += "\nblock '" + block.path() + "' (" + block.plugin().name() + ")\n";
        if (block.sizeQueryDone()) {
            const auto &v = block.sizesVector();
            out += "  sizes: " + Plural(static_cast<long>(v[kSizeNumParams]), "parameter") + ", " +
                   Plural(static_cast<long>(v[kSizeNumSampleTimes]), "sample time") + ", " +
                   Plural(static_cast<long>(v[kSizeNumInputPorts]), "input") + ", " +
                   Plural(static_cast<long>(v[kSizeNumOutputPorts]), "output") + ", options " +
                   Hex(static_cast<std::uint32_t>(v[kSizeOptions])) + ", version " + Number(v[kSizeVersion]) + "\n";
            for (int port = 0; port < block.inputCount(); ++port) {
                const InputPortRecord &p = block.inputPorts()[static_cast<std::size_t>(port)];
                out += "  input " + std::to_string(port) + ": width " + std::to_string(p.width) + ", type " +
                       std::to_string(p.dataTypeId) + " (" + TypeName(block.model(), p.dataTypeId) +
                       "), direct feedthrough " + std::to_string(p.directFeedThrough) + ", attributes " +
                       Hex(p.attributes) + "\n";
            }
            for (int port = 0; port < block.outputCount(); ++port) {
                const OutputPortRecord &p = block.outputPorts()[static_cast<std::size_t>(port)];
                out += "  output " + std::to_string(port) + ": width " + std::to_string(p.width) + ", type " +
                       std::to_string(p.dataTypeId) + " (" + TypeName(block.model(), p.dataTypeId) + "), attributes " +
                       Hex(p.attributes) + "\n";
            }
            for (std::size_t i = 0; i < block.sampleTimes().size(); ++i) {
                out += "  sample time " + std::to_string(i) + ": " + Number(block.sampleTimes()[i]) + ", offset " +
                       Number(block.offsetTimes()[i]) + "\n";
            }
            if (record.sizes[kSizeNumOutputPorts] > 0) {
                const auto marked = FunctionCallElements(block);
                out += "  function-call outputs: " + std::to_string(marked.size()) + " of " +
                       std::to_string(block.callSystemOutputs().size()) + " elements";
                if (!marked.empty()) {
                    out += " (";
                    for (std::size_t i = 0; i < marked.size(); ++i) out += (i > 0 ? " " : "") + std::to_string(marked[i]);
                    out += ")";
                }
                out += "\n";
            }
        }
        for (const auto &outcome : blockRun.outcomes) {
            if (!outcome.printed.empty()) out += "  printed by " + outcome.method + ":\n" + outcome.printed;
            if (outcome.error) {
                out += "  error in " + outcome.method + ": block '" + block.path() + "': " + TrimEnd(*outcome.error) + "\n";
            }
        }
    }
    out += "\n" + Plural(static_cast<long>(run.ErrorCount()), "error");
    if (run.stopped) out += "; the run stopped at the first error (on-error stop)";
    return out + "\n";
}

std::string RunReportJson(const ModelRun &run) {
    std::string out = "{\"model\": " + JsonString(run.modelSpec.name) + ", \"steps\": " + std::to_string(run.modelSpec.steps) +
                      ", \"route\": " + JsonString(run.modelSpec.route == Route::kFlags ? "flags" : "slots") +
                      ", \"stopped\": " + (run.stopped ? "true" : "false") + ", \"blocks\": [";
    for (std::size_t b = 0; b < run.blocks.size(); ++b) {
        const BlockRun &blockRun = run.blocks[b];
        Block &block = *blockRun.block;
        out += b > 0 ? ", " : "";
        out += "{\"name\": " + JsonString(block.name()) + ", \"path\": " + JsonString(block.path()) +
               ", \"plugin\": " + JsonString(block.plugin().name());
        if (block.sizeQueryDone()) {
            const auto &v = block.sizesVector();
            out += ", \"sizes\": " + JsonList(std::vector<double>(v.begin(), v.end()), JsonNumber);
        } else {
            out += ", \"sizes\": null";
        }
        out += ", \"inputs\": " + JsonList(block.inputPorts(), [](const InputPortRecord &p) {
                   return "{\"width\": " + std::to_string(p.width) + ", \"dataTypeId\": " + std::to_string(p.dataTypeId) +
                          ", \"directFeedThrough\": " + std::to_string(p.directFeedThrough) +
                          ", \"attributes\": " + std::to_string(p.attributes) + "}";
               });
        out += ", \"outputs\": " + JsonList(block.outputPorts(), [](const OutputPortRecord &p) {
                   return "{\"width\": " + std::to_string(p.width) + ", \"dataTypeId\": " + std::to_string(p.dataTypeId) +
                          ", \"attributes\": " + std::to_string(p.attributes) + "}";
               });
        std::vector<std::size_t> times;
        for (std::size_t i = 0; i < block.sampleTimes().size(); ++i) times.push_back(i);
        out += ", \"sampleTimes\": " + JsonList(times, [&](std::size_t i) {
                   return "{\"period\": " + JsonNumber(block.sampleTimes()[i]) +
                          ", \"offset\": " + JsonNumber(block.offsetTimes()[i]) + "}";
               });
        out += ", \"functionCallOutputs\": " + JsonList(FunctionCallElements(block), [](int i) { return std::to_string(i); });
        out += ", \"methods\": " + JsonList(blockRun.outcomes, [](const MethodOutcome &m) {
                   return "{\"method\": " + JsonString(m.method) +
                          ", \"error\": " + (m.error ? JsonString(*m.error) : std::string("null")) +
                          ", \"printed\": " + JsonString(m.printed) + "}";
               });
        out += ", \"errors\": " + JsonList(blockRun.errors, JsonString) + "}";
    }
    return out + "], \"errorCount\": " + std::to_string(run.ErrorCount()) + "}\n";
}

std::string QueryReportText(const std::string &plugin, const QueryResult &result) {
    std::string out = result.printed;
    if (result.error) return out + plugin + ": error: " + TrimEnd(*result.error) + "\n";
    out += plugin + ": " + std::to_string(result.sizes.size()) + " size words\n";
    for (std::size_t i = 0; i < result.sizes.size(); ++i) {
        out += (i % 10 == 0 ? (i > 0 ? "\n  " : "  ") : " ") + Number(result.sizes[i]);
    }
    return out + "\n";
}

std::string QueryReportJson(const std::string &plugin, const QueryResult &result) {
    std::string out = "{\"plugin\": " + JsonString(plugin);
    out += ", \"sizes\": " + (result.error ? std::string("null") : JsonList(result.sizes, JsonNumber));
    out += ", \"error\": " + (result.error ? JsonString(*result.error) : std::string("null"));
    return out + ", \"printed\": " + JsonString(result.printed) + "}\n";
}

}  // namespace kestovar::sim

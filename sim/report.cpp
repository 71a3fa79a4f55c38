// Text and JSON reports of model runs and prompt queries.
#include "sim/report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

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

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity; they become null.
Json JsonNumber(double value) { return std::isfinite(value) ? Json(value) : Json(); }

Json NumberList(const std::vector<double> &values) {
    Json list = Json::array();
    for (double value : values) list.push_back(JsonNumber(value));
    return list;
}

// One compact object per line; text that is not valid UTF-8 is replaced, not refused.
std::string Dump(const Json &report) { return report.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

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

}  // namespace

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
    Json blocks = Json::array();
    for (const BlockRun &blockRun : run.blocks) {
        Block &block = *blockRun.block;
        Json entry = {{"name", block.name()}, {"path", block.path()}, {"plugin", block.plugin().name()}};
        const auto &v = block.sizesVector();
        entry["sizes"] = block.sizeQueryDone() ? NumberList(std::vector<double>(v.begin(), v.end())) : Json();
        entry["inputs"] = Json::array();
        for (const InputPortRecord &p : block.inputPorts()) {
            entry["inputs"].push_back({{"width", p.width},
                                       {"dataTypeId", p.dataTypeId},
                                       {"directFeedThrough", p.directFeedThrough},
                                       {"attributes", p.attributes}});
        }
        entry["outputs"] = Json::array();
        for (const OutputPortRecord &p : block.outputPorts()) {
            entry["outputs"].push_back({{"width", p.width}, {"dataTypeId", p.dataTypeId}, {"attributes", p.attributes}});
        }
        entry["sampleTimes"] = Json::array();
        for (std::size_t i = 0; i < block.sampleTimes().size(); ++i) {
            entry["sampleTimes"].push_back(
                {{"period", JsonNumber(block.sampleTimes()[i])}, {"offset", JsonNumber(block.offsetTimes()[i])}});
        }
        entry["functionCallOutputs"] = FunctionCallElements(block);
        entry["methods"] = Json::array();
        for (const MethodOutcome &m : blockRun.outcomes) {
            entry["methods"].push_back(
                {{"method", m.method}, {"error", m.error ? Json(*m.error) : Json()}, {"printed", m.printed}});
        }
        entry["errors"] = blockRun.errors;
        blocks.push_back(std::move(entry));
    }
    const Json report = {{"model", run.modelSpec.name},
                         {"steps", run.modelSpec.steps},
                         {"route", run.modelSpec.route == Route::kFlags ? "flags" : "slots"},
                         {"stopped", run.stopped},
                         {"blocks", std::move(blocks)},
                         {"errorCount", run.ErrorCount()}};
    return Dump(report);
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
    const Json report = {{"plugin", plugin},
                         {"sizes", result.error ? Json() : NumberList(result.sizes)},
                         {"error", result.error ? Json(*result.error) : Json()},
                         {"printed", result.printed}};
    return Dump(report);
}

}  // namespace kestovar::sim

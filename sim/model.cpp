// The simulated host's models and blocks, their host services and the
// driving of the method protocol.
#include "sim/model.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/runtime.h"

namespace kestovar::sim {

namespace {

template <typename Port>
std::int32_t RegisterPorts(BlockRecord &record, std::vector<Port> &ports, std::int32_t count, int countWord,
                           Port *&list, std::int32_t &registered) {
    if (count < 0) return 0;
    registered = count;
    record.sizes[countWord] = count;
    record.sizes[kSizeFlags] |= kFlagsPortCountsSet;
    if (count > 0) {
        ports.assign(static_cast<std::size_t>(count), Port{});
        list = ports.data();
    }
    return 1;
}

// Entries of the function-call list past output port 0's elements.
constexpr std::size_t kCallSystemOutputGuard = 16;

std::string Number(double value) {
    char text[32];
    if (std::snprintf(text, sizeof text, "%.17g", value) < 0) return "?";
    return text;
}

std::string Count(long count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// "38-by-1", "2-by-3-by-4": an array's dimensions as words.
std::string Shape(const mxArray *array) {
    const mwSize count = mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    std::string text;
    for (mwSize i = 0; i < count; ++i) text += (i > 0 ? "-by-" : "") + std::to_string(static_cast<unsigned long long>(dims[i]));
    return text;
}

// The port checks of the size query, for one direction.
template <typename Port>
std::optional<std::string> PortProblem(const char *direction, const std::vector<Port> &ports, std::int32_t count,
                                       const DataTypeTable &types) {
    for (std::int32_t port = 0; port < count; ++port) {
        const Port &record = ports[static_cast<std::size_t>(port)];
        if (record.width < -1) {
            return std::string(direction) + " port " + std::to_string(port) + " has width " + std::to_string(record.width) +
                   "; a port's width is -1 (sized later) or more";
        }
        const std::int32_t type = record.dataTypeId;
        if (type != kTypeInherited && types.Name(type).empty()) {
            return std::string(direction) + " port " + std::to_string(port) + " has data type id " + std::to_string(type) +
                   ", which is neither a built-in type (0 to 8), nor -1 (inherited), nor a type registered in this model";
        }
    }
    return std::nullopt;
}

// The port-count words of the size query against what the hook registered.
std::optional<std::string> PortCountProblem(const char *direction, std::int32_t declared, std::int32_t registered) {
    if (registered < 0) {
        if (declared == 0) return std::nullopt;
        return "the size words declare " + Count(declared, (std::string(direction) + " port").c_str()) +
               ", but the block never registered its " + direction + " ports through the port-count hook";
    }
    if (declared == registered) return std::nullopt;
    return "the size words declare " + Count(declared, (std::string(direction) + " port").c_str()) +
           ", but the port-count hook registered " + std::to_string(registered);
}

// Every mxArray handed to mexFunction is made by the host outside the call.
struct HostArrays {
    std::vector<mxArray *> arrays;
    ~HostArrays() {
        for (mxArray *a : arrays) mxDestroyArray(a);
    }
    mxArray *Add(mxArray *a) {
        arrays.push_back(a);
        return a;
    }
};

}  // namespace

Model::Model(std::string name) : name_(std::move(name)) {
    root_.fileName = "";
    root_.path = name_.c_str();
    root_.root = &root_;
}

Model::~Model() { blocks_.clear(); }

Block &Model::AddBlock(const std::string &name, std::shared_ptr<Plugin> plugin, void *recordPlace) {
    blocks_.push_back(std::make_unique<Block>(*this, name, std::move(plugin), recordPlace));
    return *blocks_.back();
}

Block::Block(Model &model, std::string name, std::shared_ptr<Plugin> plugin, void *recordPlace)
    : model_(model),
      index_(model.blocks().size()),
      name_(std::move(name)),
      path_(model.name() + "/" + name_),
      plugin_(std::move(plugin)),
      record_(recordPlace == nullptr ? ownRecord_ : *new (recordPlace) BlockRecord{}) {
    record_.fileName = plugin_->name().c_str();
    record_.path = path_.c_str();
    record_.root = &model.root();
    hostSide_.block = this;
    record_.hostInfo = &hostSide_.info;
    record_.extraMethods = &extraMethods_;
    record_.inputPortCountHook = InputPortCountHook;
    record_.inputPortCountArg = this;
    record_.outputPortCountHook = OutputPortCountHook;
    record_.outputPortCountArg = this;
    model.dataTypes().InstallIn(record_);
    hostSide_.info.setInputPortDimensionInfo = SetInputDimensionsService;
    hostSide_.info.setOutputPortDimensionInfo = SetOutputDimensionsService;
    hostSide_.info.hostCall = HostCallService;
    rtwRecord_.InstallIn(hostSide_.info);
}

Block::~Block() {
    for (mxArray *param : params_) mxDestroyArray(param);
}

void Block::AddParameter(mxArray *value) {
    params_.push_back(value);
    paramList_.push_back(value);
    paramAttributes_.push_back(0);
    record_.paramCount = static_cast<std::int32_t>(params_.size());
    record_.params = paramList_.data();
    record_.paramAttributes = paramAttributes_.data();
}

template <typename Body>
MethodOutcome Block::Call(const std::string &method, Body body, CallKind kind, double flag) {
    MethodOutcome outcome;
    outcome.method = method;
    outcome.kind = kind;
    outcome.flag = flag;
    BlockRecord &root = model_.root();
    root.errorStatus = nullptr;
    CallMonitor *monitor = model_.callMonitor();
    if (monitor != nullptr) monitor->CallBegins(index_, method, kind, flag, model_.step());
    // Memory the call makes persistent is held by the plug-in's file.
    platform::CallBoundary call(plugin_->file());
    try {
        body(call);
    } catch (const platform::MexError &error) {
        outcome.error = error.what();
        outcome.endedCall = true;
    } catch (const std::exception &error) {
        // A C++ exception a block lets out of its method ends the method as
        // mexErrMsgTxt would, with the exception's text.
        outcome.error = method + " let a C++ exception out: " + error.what();
        outcome.endedCall = true;
    } catch (...) {
        outcome.error = method + " let a C++ exception out (of a type that is no std::exception)";
        outcome.endedCall = true;
    }
    // The message may live in the call's memory: copy it before the call ends.
    if (!outcome.endedCall && root.errorStatus != nullptr) outcome.error = std::string(root.errorStatus);
    root.errorStatus = nullptr;
    call.End();
    outcome.memory = call.Memory();
    outcome.printed = platform::TakeTranscript();
    platform::TakeWarnings();
    if (monitor != nullptr) monitor->CallEnded(outcome);
    return outcome;
}

MethodOutcome Block::SizeQuery() {
    HostArrays args;
    mxArray *pointer = args.Add(mxCreateDoubleMatrix(2, 1, mxREAL));
    // The address goes over as a signed integer, as the real host writes it:
    // on a 32-bit target a record at or above 2 GiB arrives negative.
    mxGetPr(pointer)[0] = static_cast<double>(reinterpret_cast<std::intptr_t>(&record_));
    mxGetPr(pointer)[1] = static_cast<double>(kRecordVersion);
    const mxArray *prhs[4] = {args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)), pointer,
                              args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)), args.Add(mxCreateDoubleScalar(0.0))};
    mxArray *result = nullptr;
    MethodOutcome outcome = Call(
        "mdlInitializeSizes",
        [&](platform::CallBoundary &call) {
            mxArray *plhs[1] = {nullptr};
            plugin_->entry()(1, plhs, 4, prhs);
            if (plhs[0] == nullptr) return;
            call.Keep(plhs[0]);
            result = plhs[0];
        },
        CallKind::kSizeQuery);
    outcome.kind = CallKind::kSizeQuery;
    // The vector is the host's once the call has returned. It is read only
    // when it is what the host reads; anything else is the host's error.
    sizesAnswerProblem_ = SizesAnswerProblem(result);
    if (!sizesAnswerProblem_) {
        const double *entries = mxGetPr(result);
        for (std::size_t i = 0; i < sizesVector_.size(); ++i) sizesVector_[i] = entries[i];
        sizeQueryDone_ = true;
    }
    if (result != nullptr) mxDestroyArray(result);
    return outcome;
}

MethodOutcome Block::CallFlag(double flag, const std::string &method) {
    HostArrays args;
    const mxArray *prhs[4] = {args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)), args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)),
                              args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)), args.Add(mxCreateDoubleScalar(flag))};
    MethodOutcome outcome = Call(
        method,
        [&](platform::CallBoundary &) {
            // The host hands its record over in the second left-hand slot.
            mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&record_)};
            plugin_->entry()(-1, plhs, 4, prhs);
        },
        CallKind::kFlag, flag);
    outcome.kind = CallKind::kFlag;
    outcome.flag = flag;
    return outcome;
}

MethodOutcome Block::SetPortDimensions(bool input, int port, const DimensionInfo &dims, Route route) {
    const std::string method = input ? "mdlSetInputPortDimensionInfo" : "mdlSetOutputPortDimensionInfo";
    const bool dimensionMethods = (record_.sizes[kSizeFlags] & kFlagsDimensionInfoMethods) != 0;
    if (route == Route::kFlags) {
        record_.sizes[kSizeCallArg] = port;
        hostSide_.info.callDims = &dims;
        hostSide_.info.callInt = dims.width;
        if (dimensionMethods) {
            return CallFlag(input ? kFlagSetInputPortDimensionInfo : kFlagSetOutputPortDimensionInfo, method);
        }
        return CallFlag(input ? kFlagSetInputPortWidth : kFlagSetOutputPortWidth,
                        input ? "mdlSetInputPortWidth" : "mdlSetOutputPortWidth");
    }
    const PortSizeSlot slot = input ? record_.inputPortSize : record_.outputPortSize;
    if (dimensionMethods) {
        return Call(method, [&](platform::CallBoundary &) {
            if (slot.dims != nullptr) slot.dims(&record_, port, &dims);
        });
    }
    return Call(input ? "mdlSetInputPortWidth" : "mdlSetOutputPortWidth", [&](platform::CallBoundary &) {
        if (slot.width != nullptr) slot.width(&record_, port, dims.width);
    });
}

MethodOutcome Block::SetInputPortDimensions(int port, const DimensionInfo &dims, Route route) {
    return SetPortDimensions(true, port, dims, route);
}

MethodOutcome Block::SetOutputPortDimensions(int port, const DimensionInfo &dims, Route route) {
    return SetPortDimensions(false, port, dims, route);
}

bool Block::HasPortSizeMethod(bool input) const {
    const PortSizeSlot &slot = input ? record_.inputPortSize : record_.outputPortSize;
    const bool dimensionMethods = (record_.sizes[kSizeFlags] & kFlagsDimensionInfoMethods) != 0;
    return dimensionMethods ? slot.dims != nullptr : slot.width != nullptr;
}

void Block::ResolvePortWidths(Route route, std::vector<MethodOutcome> &outcomes) {
    auto resolve = [&](bool input, int port, const std::map<int, std::int32_t> &widths) {
        auto it = widths.find(port);
        std::int32_t width = it == widths.end() ? 1 : it->second;
        // A block without a method for its ports' sizes is not called, on
        // either route: the host gives the port the width itself.
        if (!HasPortSizeMethod(input)) {
            if (input) {
                inputPorts_[static_cast<std::size_t>(port)].width = width;
            } else {
                outputPorts_[static_cast<std::size_t>(port)].width = width;
            }
            return;
        }
        DimensionInfo dims{width, 1, &width, nullptr};
        outcomes.push_back(SetPortDimensions(input, port, dims, route));
    };
    for (int port = 0; port < inputCount(); ++port) {
        if (inputPorts_[static_cast<std::size_t>(port)].width == -1) resolve(true, port, inputWidths_);
    }
    for (int port = 0; port < outputCount(); ++port) {
        if (outputPorts_[static_cast<std::size_t>(port)].width == -1) resolve(false, port, outputWidths_);
    }
}

void Block::PrepareSampleTimes() {
    const auto count = static_cast<std::size_t>(record_.sizes[kSizeNumSampleTimes] > 0 ? record_.sizes[kSizeNumSampleTimes] : 0);
    sampleTimes_.assign(count, 0.0);
    offsetTimes_.assign(count, 0.0);
    record_.sampleTimes = sampleTimes_.empty() ? nullptr : sampleTimes_.data();
    record_.offsetTimes = offsetTimes_.empty() ? nullptr : offsetTimes_.data();
    const std::int32_t width = outputCount() > 0 ? outputPorts_[0].width : 0;
    // A few entries past output port 0, so that a block marking an element
    // past the port (or marking one without an output port) is seen by the
    // check, not by whatever memory lies after the list.
    callSystemOutputWidth_ = static_cast<std::size_t>(width > 0 ? width : 0);
    callSystemOutputs_.assign(callSystemOutputWidth_ + kCallSystemOutputGuard, 0);
    record_.callSystemOutputs = callSystemOutputs_.data();
}

void Block::AllocateOutputBuffers() {
    outputBuffers_.assign(outputPorts_.size(), {});
    for (std::size_t port = 0; port < outputPorts_.size(); ++port) {
        OutputPortRecord &output = outputPorts_[port];
        const std::int32_t bytes = model_.dataTypes().Size(output.dataTypeId);
        if (output.width > 0 && bytes > 0) {
            outputBuffers_[port].assign(static_cast<std::size_t>(output.width) * static_cast<std::size_t>(bytes), 0xAA);
            output.signal = outputBuffers_[port].data();
        } else {
            output.signal = nullptr;
        }
    }
}

MethodOutcome Block::InitializeSampleTimes(Route route) {
    PrepareSampleTimes();
    if (route == Route::kFlags) return CallFlag(kFlagInitializeSampleTimes, "mdlInitializeSampleTimes");
    return Call("mdlInitializeSampleTimes", [&](platform::CallBoundary &) {
        if (record_.mdlInitializeSampleTimes != nullptr) record_.mdlInitializeSampleTimes(&record_);
    });
}

MethodOutcome Block::Outputs(std::int32_t tid, Route route) {
    if (route == Route::kFlags) {
        record_.sizes[kSizeCallArg] = tid;
        return CallFlag(kFlagOutputs, "mdlOutputs");
    }
    return Call("mdlOutputs", [&](platform::CallBoundary &) {
        if (record_.mdlOutputs != nullptr) record_.mdlOutputs(&record_, tid);
    });
}

MethodOutcome Block::Terminate(Route route) {
    if (route == Route::kFlags) return CallFlag(kFlagTerminate, "mdlTerminate");
    return Call("mdlTerminate", [&](platform::CallBoundary &) {
        if (record_.mdlTerminate != nullptr) record_.mdlTerminate(&record_);
    });
}

std::optional<std::string> SizesAnswerProblem(const mxArray *answer) {
    if (answer == nullptr) return "the size query returned no sizes vector";
    const std::string wanted = ", not a full real double vector of " + std::to_string(kSizeWordCount) + " elements";
    std::string kind = mxIsSparse(answer) ? "sparse " : "";
    if (mxIsComplex(answer)) kind += "complex ";
    const std::string what = "the size query returned a " + Shape(answer) + " " + kind + mxGetClassName(answer) + " array";
    if (mxIsSparse(answer) || mxIsComplex(answer) || !mxIsDouble(answer)) return what + wanted;
    const mwSize *dims = mxGetDimensions(answer);
    const bool vector = mxGetNumberOfDimensions(answer) == 2 && (dims[0] == 1 || dims[1] == 1);
    if (!vector || mxGetNumberOfElements(answer) != static_cast<std::size_t>(kSizeWordCount) || mxGetPr(answer) == nullptr) {
        return what + wanted;
    }
    return std::nullopt;
}

std::optional<std::string> SampleTimeProblem(std::int32_t index, double period, double offset, std::int32_t count) {
    bool accepted = false;
    if (period == -1.0) {
        accepted = (offset == 0.0 || offset == 1.0) && count == 1;
    } else if (period == 0.0) {
        accepted = offset == 0.0 || offset == 1.0;
    } else if (period == -2.0) {
        accepted = offset == 0.0;
    } else if (period > 0.0 && std::isfinite(period)) {
        accepted = offset >= 0.0 && offset < period;
    }
    if (accepted) return std::nullopt;
    std::string message = "sample time " + std::to_string(index) + " is " + Number(period) + " with offset " +
                          Number(offset) + ", which is no sample time the host accepts";
    if (period == -1.0 && (offset == 0.0 || offset == 1.0)) {
        message += " (an inherited sample time must be the block's only one)";
    } else {
        message += " (inherited -1 or continuous 0 with offset 0 or 1, variable -2 with offset 0, or a finite "
                   "period above 0 with an offset from 0 up to the period)";
    }
    return message;
}

std::optional<std::string> Block::CheckSizes() const {
    if (sizesAnswerProblem_) return sizesAnswerProblem_;
    const std::int32_t declared = record_.sizes[kSizeNumParams];
    if (declared != -1 && declared != record_.paramCount) {
        return "the block declares " + Count(declared, "dialog parameter") + ", but is given " +
               std::to_string(record_.paramCount);
    }
    if (auto problem = PortCountProblem("input", inputCount(), registeredInputs_)) return problem;
    if (auto problem = PortCountProblem("output", outputCount(), registeredOutputs_)) return problem;
    const DataTypeTable &types = model_.dataTypes();
    if (auto problem = PortProblem("input", inputPorts_, inputCount(), types)) return problem;
    return PortProblem("output", outputPorts_, outputCount(), types);
}

std::optional<std::string> Block::CheckPortWidthsResolved() const {
    auto unresolved = [](const char *direction, int port, std::int32_t width) -> std::optional<std::string> {
        if (width >= 0) return std::nullopt;
        return std::string(direction) + " port " + std::to_string(port) + " still has width " + std::to_string(width) +
               " after the port-size methods: its width was never resolved";
    };
    for (int port = 0; port < inputCount(); ++port) {
        if (auto problem = unresolved("input", port, inputPorts_[static_cast<std::size_t>(port)].width)) return problem;
    }
    for (int port = 0; port < outputCount(); ++port) {
        if (auto problem = unresolved("output", port, outputPorts_[static_cast<std::size_t>(port)].width)) return problem;
    }
    return std::nullopt;
}

std::optional<std::string> Block::CheckSampleTimes() const {
    const auto count = static_cast<std::int32_t>(sampleTimes_.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (auto problem = SampleTimeProblem(i, sampleTimes_[at], offsetTimes_[at], count)) return problem;
    }
    for (std::size_t i = callSystemOutputWidth_; i < callSystemOutputs_.size(); ++i) {
        if (callSystemOutputs_[i] == 0) continue;
        if (outputCount() == 0) {
            return "function-call output element " + std::to_string(i) + " is marked, but the block has no output port";
        }
        return "function-call output element " + std::to_string(i) + " is marked, but output port 0 has " +
               Count(static_cast<long>(callSystemOutputWidth_), "element");
    }
    return std::nullopt;
}

std::int32_t Block::InputPortCountHook(void *block, std::int32_t count) {
    auto &self = *static_cast<Block *>(block);
    return RegisterPorts(self.record_, self.inputPorts_, count, kSizeNumInputPorts, self.record_.inputPorts,
                         self.registeredInputs_);
}

std::int32_t Block::OutputPortCountHook(void *block, std::int32_t count) {
    auto &self = *static_cast<Block *>(block);
    return RegisterPorts(self.record_, self.outputPorts_, count, kSizeNumOutputPorts, self.record_.outputPorts,
                         self.registeredOutputs_);
}

// The host's dimension service: takes the width of a port it has and keeps
// the sizes the block handed over.
template <typename Port>
std::int32_t TakeDimensions(std::vector<Port> &ports, std::map<int, std::vector<std::int32_t>> &kept, std::int32_t port,
                            const DimensionInfo *dims) {
    if (port < 0 || static_cast<std::size_t>(port) >= ports.size()) return 0;
    ports[static_cast<std::size_t>(port)].width = dims->width;
    const std::int32_t count = dims->dims != nullptr && dims->numDims > 0 ? dims->numDims : 0;
    kept[port].assign(dims->dims, dims->dims + count);
    return 1;
}

Block &Block::BlockOf(BlockRecord *record) {
    static_assert(std::is_standard_layout_v<HostSide>, "the host information must be the first member");
    return *reinterpret_cast<HostSide *>(record->hostInfo)->block;
}

std::int32_t Block::SetInputDimensionsService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    Block &self = BlockOf(record);
    return TakeDimensions(self.inputPorts_, self.inputDims_, port, dims);
}

std::int32_t Block::SetOutputDimensionsService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    Block &self = BlockOf(record);
    return TakeDimensions(self.outputPorts_, self.outputDims_, port, dims);
}

void Block::HostCallService(BlockRecord *record, std::int32_t code, std::int32_t argument, void *result) {
    Block &self = BlockOf(record);
    self.hostRequests_.push_back(HostRequest{code, argument});
    if (code == 20) *static_cast<std::int32_t *>(result) = self.hostIntAnswer_;
    if (code == 21) *static_cast<double *>(result) = self.hostRealAnswer_;
}

}  // namespace kestovar::sim

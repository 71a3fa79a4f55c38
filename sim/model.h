// The simulated host's models and blocks. A model has one root BlockRecord,
// shared by all its blocks, on which the plug-ins hang the model-wide
// registry; each block has its own record, HostInfo and method tables, its
// ports and its dialog parameters, and is driven as the real host drives it:
// the size query through mexFunction, then the methods through the installed
// slots or through the flag protocol. Every method is one call into the
// plug-in, with the root's errorStatus read before the call's memory goes.
#ifndef KESTOVAR_SIM_MODEL_H
#define KESTOVAR_SIM_MODEL_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/block_record.h"
#include "platform/runtime.h"
#include "sim/data_types.h"
#include "sim/guarded_buffer.h"
#include "sim/plugin.h"
#include "sim/rtw_writer.h"

namespace kestovar::sim {

enum class Route {
    kSlots,  // call the methods the size query installed in the record
    kFlags   // call mexFunction with a negative left-hand count and the method's flag
};

// How the host reached the plug-in.
enum class CallKind {
    kSizeQuery,  // mexFunction with the record-pointer vector
    kSlot,       // a method slot the size query installed
    kFlag,       // mexFunction with a negative left-hand count and a flag
    kHostCheck   // no call: the host's check of what the method before it left
};

// What one call into a plug-in gave.
struct MethodOutcome {
    std::string method;
    CallKind kind = CallKind::kSlot;
    double flag = 0.0;                 // the flag of a call through the flag protocol
    std::optional<std::string> error;  // the root's errorStatus, or the text of mexErrMsgTxt
    bool endedCall = false;            // the call ended through mexErrMsgTxt
    std::string printed;               // mexPrintf and warnings during the call
    platform::CallMemoryRecord memory; // the runtime's record of the call's memory
};

// A host call made through hostCall: request code and argument.
struct HostRequest {
    std::int32_t code;
    std::int32_t argument;
};

class Model;
class Block;

// The host's built-in blocks a model may place without a plug-in: a
// constant, a ground and a terminator. The host sets their ports itself,
// calls no method of theirs and computes their outputs.
enum class BuiltinKind { kNone, kConstant, kGround, kTerminator };

// "constant", "ground", "terminator" ("" for a plug-in's block).
const char *BuiltinName(BuiltinKind kind);

// A constant's value as the host outputs it: its data type, complexity and
// dimensions, and the bytes of the signal in the host's element order
// (column by column; real and imaginary parts of an element side by side).
struct ConstantValue {
    std::int32_t dataTypeId = kTypeDouble;
    bool complex = false;
    std::vector<std::int32_t> dims{1};  // [n] for a scalar or a vector, [rows, columns] for a matrix
    std::vector<unsigned char> bytes;
};

// The methods of the model compile and of the simulation loop beyond the
// size query, the port sizes, the sample times, the outputs and terminate.
// Each is reached through its slot, or on the flag route by its flag where it
// has one (mdlStart and mdlUpdate have none: they are called through their
// slots on both routes).
enum class HostMethod {
    kInputFrameData,
    kDefaultDimensions,
    kInputSampleTime,
    kOutputSampleTime,
    kInputDataType,
    kOutputDataType,
    kDefaultDataTypes,
    kInputComplexity,
    kOutputComplexity,
    kDefaultComplexity,
    kWorkWidths,
    kStart,
    kUpdate
};

// The method's name, as messages and reports give it.
const char *HostMethodName(HostMethod method);

// Told of every call into a plug-in, before and after it: a worker process
// marks the call in progress for its supervisor and adds to the outcome what
// the call printed straight to the standard output or error.
class CallMonitor {
public:
    virtual ~CallMonitor() = default;
    virtual void CallBegins(std::size_t block, const std::string &method, CallKind kind, double flag, int step) = 0;
    virtual void CallEnded(MethodOutcome &outcome) = 0;
};

class Block {
public:
    // The block's record lives in the block, or at `recordPlace` when given:
    // writable memory of at least sizeof(BlockRecord) bytes, suitably
    // aligned, that outlives the block (a test places records at chosen
    // addresses so).
    Block(Model &model, std::string name, std::shared_ptr<Plugin> plugin, void *recordPlace = nullptr);
    // A built-in block; a constant outputs `value`.
    Block(Model &model, std::string name, BuiltinKind kind, ConstantValue value = {});
    ~Block();
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    std::size_t index() const { return index_; }  // among the model's blocks
    const Plugin &plugin() const { return *plugin_; }  // a plug-in's block only
    BuiltinKind builtin() const { return builtin_; }
    bool isBuiltin() const { return builtin_ != BuiltinKind::kNone; }
    // The plug-in's name, or the built-in block's.
    std::string pluginName() const;
    Model &model() { return model_; }
    BlockRecord &record() { return record_; }
    const BlockRecord &record() const { return record_; }
    HostInfo &hostInfo() { return hostInfo_; }
    ExtraMethods &extraMethods() { return extraMethods_; }

    // Dialog parameters: the block takes ownership of the array.
    void AddParameter(mxArray *value);
    // Width the host resolves a port of width -1 to (default 1).
    void ResolveInputWidth(int port, std::int32_t width) { inputWidths_[port] = width; }
    void ResolveOutputWidth(int port, std::int32_t width) { outputWidths_[port] = width; }
    // The width the model proposes for a port that no line decides.
    std::optional<std::int32_t> ProposedWidth(bool input, int port) const {
        const auto &widths = input ? inputWidths_ : outputWidths_;
        const auto found = widths.find(port);
        return found == widths.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }

    // Driving, one call into the plug-in each.
    MethodOutcome SizeQuery();
    MethodOutcome SetInputPortDimensions(int port, const DimensionInfo &dims, Route route);
    MethodOutcome SetOutputPortDimensions(int port, const DimensionInfo &dims, Route route);
    MethodOutcome InitializeSampleTimes(Route route);
    MethodOutcome Outputs(std::int32_t tid, Route route);
    MethodOutcome Terminate(Route route);
    // The compile's and the loop's further methods: whether the record's
    // slot holds one, and one call of it (a port method with the port and
    // its integer argument; a sample-time method with the time and offset).
    bool HasMethod(HostMethod method) const;
    MethodOutcome CallPortMethod(HostMethod method, int port, std::int32_t value, Route route);
    MethodOutcome CallPortTimeMethod(HostMethod method, int port, double time, double offset, Route route);
    MethodOutcome CallBlockMethod(HostMethod method, Route route);

    // A built-in block's ports and sample time, set by the host in place of
    // a size query.
    void SetUpBuiltin();
    // A method call by flag; the caller sets callArg and the HostInfo arguments.
    MethodOutcome CallFlag(double flag, const std::string &method);

    // The host's side of the protocol, used between the methods above. Ports
    // of width -1 get the width the model gives them (default 1) through the
    // block's port-size method, or from the host when the block has none.
    void ResolvePortWidths(Route route, std::vector<MethodOutcome> &outcomes);
    // Whether the size query installed a port-size method for one direction,
    // of the kind bit 0 of the flags names.
    bool HasPortSizeMethod(bool input) const;
    void PrepareSampleTimes();
    void AllocateOutputBuffers();
    // The host's side of the compile: a port as the host sets it where the
    // block has no method for it, and a port's dimensions (those the block
    // handed to the dimension service, else one dimension of its width).
    InputPortRecord &inputPort(int port) { return inputPorts_[static_cast<std::size_t>(port)]; }
    OutputPortRecord &outputPort(int port) { return outputPorts_[static_cast<std::size_t>(port)]; }
    std::vector<std::int32_t> PortDims(bool input, int port) const;
    void SetPortDims(bool input, int port, const std::vector<std::int32_t> &dims);
    // The sample time the host resolved for a block of one inherited sample
    // time (or of none), written into its table; and what it resolved.
    void SetResolvedSampleTime(double period, double offset);
    std::optional<std::pair<double, double>> resolvedSampleTime() const { return resolvedSampleTime_; }
    // The signal each input reads: the buffer of the output that drives it,
    // or, with none, a ground of the port's own type and width.
    void ConnectInput(int port, const GuardedBuffer *source);
    const GuardedBuffer *outputBuffer(int port) const {
        return static_cast<std::size_t>(port) < outputBuffers_.size() ? &outputBuffers_[static_cast<std::size_t>(port)] : nullptr;
    }
    // The work vectors as the size words declare them after mdlSetWorkWidths.
    // Gives the rule the block broke, or nothing.
    std::optional<std::string> AllocateWorkVectors();
    // Whether an input without direct feedthrough is made unreadable during
    // mdlOutputs (on by default).
    void SetFeedthroughCheck(bool on) { feedthroughCheck_ = on; }
    // A constant's or a ground's outputs, as the host computes them.
    void ComputeBuiltinOutputs();
    // The end of the model's compile: from now on the block's ports keep
    // their widths, data types and direct feedthrough; a later method that
    // changes one is that method's error, and the host puts it back.
    void MarkCompiled();

    // The host's checks between the methods, each made where the host makes
    // it; each gives the first rule the block breaks, as the message the host
    // reports, or nothing. After the size query: the sizes answer, the
    // parameter count, the port counts against what the port-count hooks
    // registered, and every port's width and data type.
    std::optional<std::string> CheckSizes() const;
    // After the port-size methods: every port's width is resolved.
    std::optional<std::string> CheckPortWidthsResolved() const;
    // After the sample-time method: every sample time is one the host
    // accepts, and function-call outputs are marked within output port 0 only.
    std::optional<std::string> CheckSampleTimes() const;

    // Results, as the plug-in left them.
    const std::array<double, kSizeWordCount> &sizesVector() const { return sizesVector_; }
    bool sizeQueryDone() const { return sizeQueryDone_; }
    // The ports the host made room for through the port-count hooks: the
    // host's own counts, never the size words the block may rewrite.
    int inputCount() const { return static_cast<int>(inputPorts_.size()); }
    int outputCount() const { return static_cast<int>(outputPorts_.size()); }
    const std::vector<InputPortRecord> &inputPorts() const { return inputPorts_; }
    const std::vector<OutputPortRecord> &outputPorts() const { return outputPorts_; }
    std::vector<double> sampleTimes() const { return Elements<double>(sampleTimes_, sampleTimes_.size() / sizeof(double)); }
    std::vector<double> offsetTimes() const { return Elements<double>(offsetTimes_, offsetTimes_.size() / sizeof(double)); }
    // The marks of output port 0's elements (the host's buffer holds a few
    // more, to see a mark set past the port).
    std::vector<std::int32_t> callSystemOutputs() const {
        return Elements<std::int32_t>(callSystemOutputs_, callSystemOutputWidth_);
    }
    std::size_t callSystemOutputCount() const { return callSystemOutputWidth_; }
    // The bytes of each output port's buffer (none for a port without a
    // signal), filled with 0xAA before the first step.
    std::vector<std::vector<unsigned char>> outputBuffers() const {
        std::vector<std::vector<unsigned char>> bytes(outputBuffers_.size());
        std::transform(outputBuffers_.begin(), outputBuffers_.end(), bytes.begin(),
                       [](const GuardedBuffer &buffer) { return buffer.Bytes(); });
        return bytes;
    }
    // Dimensions the block handed to the host's dimension services, by port.
    const std::map<int, std::vector<std::int32_t>> &inputDimensions() const { return inputDims_; }
    const std::map<int, std::vector<std::int32_t>> &outputDimensions() const { return outputDims_; }
    const std::vector<HostRequest> &hostRequests() const { return hostRequests_; }
    RtwRecord &rtwRecord() { return rtwRecord_; }

    // Answers of hostCall to requests 20 and 21.
    void SetHostCallAnswers(std::int32_t intAnswer, double realAnswer) {
        hostIntAnswer_ = intAnswer;
        hostRealAnswer_ = realAnswer;
    }

private:
    BuiltinKind builtin_ = BuiltinKind::kNone;
    ConstantValue constant_;
    std::optional<std::pair<double, double>> resolvedSampleTime_;
    bool feedthroughCheck_ = true;
    // Per input: the buffer it reads (null while unconnected), its ground,
    // and its copy before a call, to see a block write into its input.
    std::vector<const GuardedBuffer *> inputSources_;
    std::vector<GuardedBuffer> inputGrounds_;
    std::vector<SealedRegion> sealedInputs_;
    std::vector<std::vector<unsigned char>> inputCopies_;
    GuardedBuffer realWork_;
    GuardedBuffer intWork_;
    GuardedBuffer pointerWork_;
    const GuardedBuffer *InputBuffer(std::size_t port) const;
    void CopyInputs();
    std::optional<std::string> InputWriteProblem(const std::string &method);
    void SealInputs(bool sealed);

    std::int32_t hostIntAnswer_ = 0;
    double hostRealAnswer_ = 0.0;

    // The record's links that every block has: its name, path, root, host
    // information and method table; and the block known as live.
    void LinkRecord(const char *fileName);

    template <typename Body>
    MethodOutcome Call(const std::string &method, Body body, CallKind kind = CallKind::kSlot, double flag = 0.0);
    // The host's checks after every call into the plug-in but the size
    // query: what a service refused during the call, the size words' port
    // counts, the compiled ports, and the error status's text.
    std::optional<std::string> CheckAfterCall(const std::string &method, CallKind kind);
    // A rule the block broke in a host service during the current call; the
    // first one becomes the call's error.
    void NoteProblem(std::string problem);
    // The block whose call is in progress, when `record` is its record; else
    // the rule is noted on that block (if any) and the answer is null.
    static Block *Caller(const BlockRecord *record, const char *service);
    static Block *PortCountCaller(void *block, bool input, std::int32_t count);
    MethodOutcome SetPortDimensions(bool input, int port, const DimensionInfo &dims, Route route);

    static std::int32_t InputPortCountHook(void *block, std::int32_t count);
    static std::int32_t OutputPortCountHook(void *block, std::int32_t count);
    static std::int32_t SetInputDimensionsService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims);
    static std::int32_t SetOutputDimensionsService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims);
    static void HostCallService(BlockRecord *record, std::int32_t code, std::int32_t argument, void *result);
    static std::int32_t RegisterDataTypeService(void *context, const char *name);
    static std::int32_t SetDataTypeSizeService(void *context, std::int32_t id, std::int32_t bytes);
    static std::int32_t GetDataTypeSizeService(void *context, std::int32_t id);
    static std::int32_t SetDataTypeZeroService(void *context, std::int32_t id, const void *zero);
    static const void *GetDataTypeZeroService(void *context, std::int32_t id);
    // The model's type table, when `context` is the one the host handed out.
    static DataTypeTable *TableOf(void *context, const char *service);

    Model &model_;
    std::size_t index_;
    std::string name_;
    std::string path_;
    std::shared_ptr<Plugin> plugin_;
    BlockRecord ownRecord_{};
    BlockRecord &record_;
    // The block's host information. A host service receives only the
    // record, and finds its block as the one whose call is in progress,
    // refusing any record but that block's own.
    HostInfo hostInfo_{};
    ExtraMethods extraMethods_{};
    std::vector<mxArray *> params_;
    std::vector<const mxArray *> paramList_;
    std::vector<std::uint32_t> paramAttributes_;
    std::vector<InputPortRecord> inputPorts_;
    std::vector<OutputPortRecord> outputPorts_;
    template <typename T>
    static std::vector<T> Elements(const GuardedBuffer &buffer, std::size_t count) {
        std::vector<T> values(count);
        if (count > 0) std::memcpy(values.data(), buffer.data(), count * sizeof(T));
        return values;
    }
    // What the host hands the block to write, each guarded.
    std::vector<GuardedBuffer> outputBuffers_;
    GuardedBuffer sampleTimes_;
    GuardedBuffer offsetTimes_;
    GuardedBuffer callSystemOutputs_;  // output port 0's width, then the entries the host's check reads
    std::size_t callSystemOutputWidth_ = 0;
    // The last count each port-count hook took, or -1 while it has taken none.
    std::int32_t registeredInputs_ = -1;
    std::int32_t registeredOutputs_ = -1;
    // What was wrong with the size query's answer, when it was not a sizes vector.
    std::optional<std::string> sizesAnswerProblem_;
    std::optional<std::string> callProblem_;  // the first rule broken in a service during the call
    // The ports as the compile left them.
    struct CompiledPort {
        std::int32_t width;
        std::int32_t dataTypeId;
        std::int32_t directFeedThrough;
    };
    std::vector<CompiledPort> compiledInputs_;
    std::vector<CompiledPort> compiledOutputs_;
    bool compiled_ = false;
    std::map<int, std::int32_t> inputWidths_;
    std::map<int, std::int32_t> outputWidths_;
    std::map<int, std::vector<std::int32_t>> inputDims_;
    std::map<int, std::vector<std::int32_t>> outputDims_;
    std::vector<HostRequest> hostRequests_;
    std::array<double, kSizeWordCount> sizesVector_{};
    bool sizeQueryDone_ = false;
    RtwRecord rtwRecord_;
};

// What is wrong with the answer of a size query, or nothing when it is what
// the host reads: a full, real double vector of 38 elements. `answer` may be
// null (no answer).
std::optional<std::string> SizesAnswerProblem(const mxArray *answer);

// Why the host refuses sample time `index` of a block that declares `count`
// sample times, or nothing when the pair is one of the documented forms:
// inherited (-1, offset 0 or 1; the block's only sample time), continuous
// (0, offset 0 or 1), variable (-2, offset 0), or discrete (a finite period
// above 0 with an offset from 0 up to, not including, the period).
std::optional<std::string> SampleTimeProblem(std::int32_t index, double period, double offset, std::int32_t count);

class Model {
public:
    explicit Model(std::string name);
    ~Model();
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    const std::string &name() const { return name_; }
    BlockRecord &root() { return root_; }
    DataTypeTable &dataTypes() { return dataTypes_; }
    const DataTypeTable &dataTypes() const { return dataTypes_; }
    // `recordPlace` as for Block's constructor.
    Block &AddBlock(const std::string &name, std::shared_ptr<Plugin> plugin, void *recordPlace = nullptr);
    const std::vector<std::unique_ptr<Block>> &blocks() const { return blocks_; }

    // Told of every call into the model's plug-ins (none by default).
    void SetCallMonitor(CallMonitor *monitor) { callMonitor_ = monitor; }
    CallMonitor *callMonitor() const { return callMonitor_; }
    // The output step the host is in, from 1; 0 outside the steps.
    void SetStep(int step) { step_ = step; }
    int step() const { return step_; }
    // Each buffer a block writes is made against an inaccessible page.
    void SetGuardPages(bool on) { guardPages_ = on; }
    bool guardPages() const { return guardPages_; }
    Block &AddBuiltin(const std::string &name, BuiltinKind kind, ConstantValue value = {});
    // Room for `count` more blocks, made at once.
    void Reserve(std::size_t count);

private:
    bool guardPages_ = false;
    CallMonitor *callMonitor_ = nullptr;
    int step_ = 0;
    std::string name_;
    BlockRecord root_{};
    DataTypeTable dataTypes_;
    std::vector<std::unique_ptr<Block>> blocks_;
};

// The flag of each method of the protocol.
enum MethodFlag : int {
    kFlagInitializeSampleTimes = 101,
    kFlagOutputs = 104,
    kFlagTerminate = 107,
    kFlagSetInputPortWidth = 115,
    kFlagSetOutputPortWidth = 116,
    kFlagSetInputPortDimensionInfo = 126,
    kFlagSetOutputPortDimensionInfo = 127,
    kFlagSetWorkWidths = 111,
    kFlagSetInputPortDataType = 113,
    kFlagSetOutputPortDataType = 114,
    kFlagSetInputPortComplexSignal = 120,
    kFlagSetOutputPortComplexSignal = 121,
    kFlagSetInputPortSampleTime = 122,
    kFlagSetOutputPortSampleTime = 123,
    kFlagSetInputPortFrameData = 128,
    kFlagSetDefaultPortDimensionInfo = 131,
    kFlagSetDefaultPortDataTypes = 132,
    kFlagSetDefaultPortComplexSignals = 133
};

}  // namespace kestovar::sim

#endif

// The simulated host's models and blocks, their host services and the
// driving of the method protocol.
#include "sim/model.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/runtime.h"

namespace kestovar::sim {

namespace {

// The most the host makes room for: ports of one direction, sample times,
// and the bytes of one signal. A block that asks for more is refused with a
// message, never with a failed allocation.
constexpr std::int32_t kMaxPorts = 65536;
// PrepareSampleTimes applies the same limit as CheckSizes: a count outside 1 to 65536 gets zero
// elements there, so calling it for a block that failed the check does not lead to a huge or
// negative size.
constexpr std::int32_t kMaxSampleTimes = 65536;
// 268435456 bytes, which is 33554432 doubles. The limit also holds for each work vector and for
// the function-call marks. It is 64 bits wide because it is compared with products of a 32-bit
// width and an element size, which can exceed 32 bits.
constexpr std::int64_t kMaxSignalBytes = std::int64_t{256} * 1024 * 1024;
// The most dimensions a port description may have: a signal of more than
// two needs the block to allow it, which these records cannot say.
constexpr std::int32_t kMaxDims = 2;
// The longest error status the host reads, and how far below the host's
// own frame a text counts as lying on the stack of a method that returned.
constexpr std::size_t kMaxErrorStatus = 4096;
// 1 MiB. ErrorStatusProblem takes an address less than this far below the frame mark in
// Block::Call as stack memory of the finished method. Heap and static addresses normally lie
// further away or above, so they go on to the text check.
constexpr std::uintptr_t kStackReach = std::uintptr_t{1} << 20;

// Entries of the function-call list past output port 0's elements.
constexpr std::size_t kCallSystemOutputGuard = 16;

// The block whose method the host is calling: a host service reaches its
// block through this, never through a pointer the plug-in could rewrite.
Block *callingBlock = nullptr;

// Every live block by its address and its record's, and every live model's
// type table: outside a call (a test driving a record by hand), a service
// takes the block its argument names only when the host made that block.
std::unordered_map<const void *, Block *> &LiveBlocks() {
    // Built on first use, so a block created while other files' statics are still being set up
    // finds the map ready. The map holds two entries per block, put in by LinkRecord and taken out
    // by the destructor. No lock is taken, so blocks have to be made, driven and destroyed without
    // overlapping threads.
    static std::unordered_map<const void *, Block *> blocks;
    return blocks;
}

// Holds the address of each model's dataTypes_ from the Model constructor to its destructor.
// TableOf asks here before it casts a context that arrives outside a call.
std::unordered_set<const void *> &LiveTables() {
    static std::unordered_set<const void *> tables;
    return tables;
}

// The address is only compared as a key and never followed, so a pointer to a destroyed block, or
// one that was never a block, gives null instead of being read. A hit may have come from the
// block's own address or from its record's; Caller and PortCountCaller check which of the two it
// was.
Block *LiveBlock(const void *address) {
    const auto found = LiveBlocks().find(address);
    return found == LiveBlocks().end() ? nullptr : found->second;
}

const char *PortDirection(bool input) { return input ? "input" : "output"; }

// Why the host does not read the error status a method left, or nothing when
// it is text it can copy: not on the stack of a method that has returned
// (below the host's own frame), ended within the length the host reads, and
// of printable characters, line ends and tabs (bytes from 0x80 up are taken
// as parts of UTF-8 characters).
std::optional<std::string> ErrorStatusProblem(const std::string &method, const char *status, const char *hostFrame) {
    // The addresses are compared as integers, because ordering pointers into unrelated objects
    // with < has no specified result. The test takes the stack to grow downwards: with the frame
    // mark at 0x7ff00000, a message at 0x7feffff0 is 16 bytes below and is refused without being
    // read.
    const auto at = reinterpret_cast<std::uintptr_t>(status);
    const auto frame = reinterpret_cast<std::uintptr_t>(hostFrame);
    // The order of the two tests matters: the subtraction is unsigned, so for an address above the
    // frame it would wrap to a huge number.
    if (at < frame && frame - at < kStackReach) {
        return method + " set an error status on the stack of a method that has returned; the message must stay "
                        "valid after the method returns";
    }
    // The terminator has to be among the first 4096 bytes, so the longest accepted text has 4095
    // characters. An empty text passes at once, and Block::Call then records an error with an
    // empty message, which is not the same as no error.
    for (std::size_t i = 0; i < kMaxErrorStatus; ++i) {
        // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative,
        // fall below 0x20 and be refused as a control character.
        const auto c = static_cast<unsigned char>(status[i]);
        if (c == 0) return std::nullopt;
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            char hex[8] = "?";
            if (std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(c)) < 0) hex[1] = '\0';
            return method + " set an error status that is no text (byte " + hex + " at " + std::to_string(i) + ")";
        }
    }
    return method + " set an error status of more than " + std::to_string(kMaxErrorStatus) +
           " bytes without an end; the message must be text that ends";
}

// "2x3": dimensions as words.
std::string DimsText(const std::int32_t *dims, std::int32_t count) {
    // The separator goes in front of each size but the first, so {2, 3} gives "2x3", {5} gives "5"
    // and a count of 0 gives an empty text. TakeDimensions calls this after it has limited the
    // count and checked that the sizes are there.
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) text += (i > 0 ? "x" : "") + std::to_string(dims[i]);
    return text;
}

// Seventeen significant digits tell any two doubles apart, so a message shows why a value just off
// a limit was refused; 0.1 appears as 0.10000000000000001. The longest such text has 24
// characters, which fits the buffer with its end.
std::string Number(double value) {
    char text[32];
    if (std::snprintf(text, sizeof text, "%.17g", value) < 0) return "?";
    return text;
}

// Only exactly 1 takes the singular: "1 port", "0 ports", "-1 ports". Callers hand over declared
// counts before they are known to be valid, so negative numbers have to print too.
std::string Count(long count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// "38-by-1", "2-by-3-by-4": an array's dimensions as words.
std::string Shape(const mxArray *array) {
    // MATLAB arrays have at least two dimensions, so even an empty matrix gives a full text such
    // as "0-by-0". The cast to unsigned long long picks one overload of to_string whatever integer
    // type mwSize is.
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
    // Indexes the port list without a bounds check, so the count has to match the list; CheckSizes
    // settles the port counts first for that reason. Widths of -1 and 0 pass. The lowest port with
    // a problem decides the message, and its width is looked at before its type.
    for (std::int32_t port = 0; port < count; ++port) {
        const Port &record = ports[static_cast<std::size_t>(port)];
        if (record.width < -1) {
            return std::string(direction) + " port " + std::to_string(port) + " has width " + std::to_string(record.width) +
                   "; a port's width is -1 (sized later) or more";
        }
        const std::int32_t type = record.dataTypeId;
        // An unknown id is caught by its empty name before the size is asked for. Otherwise it
        // would be reported as a registered type whose size is missing, which would point the
        // block's author at the wrong mistake.
        if (type != kTypeInherited && types.Name(type).empty()) {
            return std::string(direction) + " port " + std::to_string(port) + " has data type id " + std::to_string(type) +
                   ", which is neither a built-in type (0 to 8), nor -1 (inherited), nor a type registered in this model";
        }
        if (type != kTypeInherited && types.Size(type) <= 0) {
            return std::string(direction) + " port " + std::to_string(port) + " has data type '" + types.Name(type) +
                   "' (id " + std::to_string(type) + "), whose size was never set; a registered type gets its size in "
                   "mdlInitializeSizes, before a port uses it";
        }
    }
    return std::nullopt;
}

// The port-count words of the size query against what the hook registered.
std::optional<std::string> PortCountProblem(const char *direction, std::int32_t declared, std::int32_t registered) {
    // A negative registered count stands for a hook that never took a count, as RegisterPorts
    // stores only 0 or more. A block with no ports of a direction may therefore leave the hook
    // alone: declared 0 and never registered is fine, while declared 2 and never registered is a
    // problem.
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
    // Owns the arrays given to Add and destroys them when the scope ends. SizeQuery and CallFlag
    // declare it before they call the plug-in, so the right-hand arguments outlive the whole call,
    // its checks included. An array the plug-in returns is not put here; SizeQuery destroys that
    // one itself.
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

// The root record points at name_ and at itself, and the set of live tables holds the address of
// dataTypes_. Records of the blocks point into the model as well, so a model has to stay at one
// address for its whole life.
Model::Model(std::string name) : name_(std::move(name)) {
    root_.fileName = "";
    root_.path = name_.c_str();
    root_.root = &root_;
    LiveTables().insert(&dataTypes_);
}

// The blocks go first, while root_ and dataTypes_, which their records point at, still exist.
// Afterwards the table's address is withdrawn, so a context kept by a plug-in no longer counts as
// live.
Model::~Model() {
    blocks_.clear();
    LiveTables().erase(&dataTypes_);
}

// Only a hint that spares repeated growth when many blocks follow; adding more blocks than
// announced works too. The blocks sit behind unique_ptr, so growth of the list never moves a
// block, and the references AddBlock and AddBuiltin return stay valid as long as the block is in
// the model.
void Model::Reserve(std::size_t count) {
    blocks_.reserve(blocks_.size() + count);
    // Each block is known by its address and its record's.
    LiveBlocks().reserve(LiveBlocks().size() + 2 * count);
}

// The block is built before it is appended, and its constructor takes the current length of the
// list as its index: the first block gets 0, the second 1. The block still lacks its ports;
// SetUpBuiltin registers them.
Block &Model::AddBuiltin(const std::string &name, BuiltinKind kind, ConstantValue value) {
    blocks_.push_back(std::make_unique<Block>(*this, name, kind, std::move(value)));
    return *blocks_.back();
}

// The names are string literals and so last for the whole program. That is needed because
// LinkRecord stores the bare pointer in the record.
const char *BuiltinName(BuiltinKind kind) {
    switch (kind) {
    case BuiltinKind::kConstant: return "constant";
    case BuiltinKind::kGround: return "ground";
    case BuiltinKind::kTerminator: return "terminator";
    case BuiltinKind::kNone: break;
    }
    return "";
}

namespace {

// Each further method: its name and its flag (0 where none reaches it).
struct HostMethodInfo {
    const char *name;
    int flag;
};

// Ties each method to the name used in outcomes and messages and to its flag. The call functions
// ask here first and take the flag route only when the flag is not 0.
HostMethodInfo InfoOf(HostMethod method) {
    switch (method) {
    case HostMethod::kInputFrameData: return {"mdlSetInputPortFrameData", kFlagSetInputPortFrameData};
    case HostMethod::kDefaultDimensions: return {"mdlSetDefaultPortDimensionInfo", kFlagSetDefaultPortDimensionInfo};
    case HostMethod::kInputSampleTime: return {"mdlSetInputPortSampleTime", kFlagSetInputPortSampleTime};
    case HostMethod::kOutputSampleTime: return {"mdlSetOutputPortSampleTime", kFlagSetOutputPortSampleTime};
    case HostMethod::kInputDataType: return {"mdlSetInputPortDataType", kFlagSetInputPortDataType};
    case HostMethod::kOutputDataType: return {"mdlSetOutputPortDataType", kFlagSetOutputPortDataType};
    case HostMethod::kDefaultDataTypes: return {"mdlSetDefaultPortDataTypes", kFlagSetDefaultPortDataTypes};
    case HostMethod::kInputComplexity: return {"mdlSetInputPortComplexSignal", kFlagSetInputPortComplexSignal};
    case HostMethod::kOutputComplexity: return {"mdlSetOutputPortComplexSignal", kFlagSetOutputPortComplexSignal};
    case HostMethod::kDefaultComplexity: return {"mdlSetDefaultPortComplexSignals", kFlagSetDefaultPortComplexSignals};
    case HostMethod::kWorkWidths: return {"mdlSetWorkWidths", kFlagSetWorkWidths};
    // With flag 0, mdlStart and mdlUpdate are called through their record pointers even when the
    // caller asks for Route::kFlags.
    case HostMethod::kStart: return {"mdlStart", 0};
    case HostMethod::kUpdate: return {"mdlUpdate", 0};
    }
    return {"", 0};
}

}  // namespace

const char *HostMethodName(HostMethod method) { return InfoOf(method).name; }

// The new block's index is the length of the list before it is appended. A null recordPlace makes
// the block use its own record; otherwise the record is built in the caller's memory, for instance
// to give it a particular address.
Block &Model::AddBlock(const std::string &name, std::shared_ptr<Plugin> plugin, void *recordPlace) {
    blocks_.push_back(std::make_unique<Block>(*this, name, std::move(plugin), recordPlace));
    return *blocks_.back();
}

// Shared by the two port-count hooks and SetUpBuiltin. It makes a fresh list of default port
// records and points the block's record at it. The count goes to two places: the size word, which
// the plug-in can rewrite, and `registered`, which the host keeps to compare with. The result is 1
// when the count was taken and 0 when it was refused.
template <typename Port>
std::int32_t RegisterPorts(BlockRecord &record, std::vector<Port> &ports, std::int32_t count, int countWord,
                           Port *&list, std::int32_t &registered) {
    // A refusal leaves the record, the list and the registered count as they were. The upper limit
    // is not tested here; PortCountCaller does that before a hook gets this far.
    if (count < 0) return 0;
    registered = count;
    record.sizes[countWord] = count;
    record.sizes[kSizeFlags] |= kFlagsPortCountsSet;
    // Has to come before data() is taken, as assign may move the storage. Registering again drops
    // all that was set on the earlier ports, and port pointers the plug-in fetched before are no
    // longer valid.
    ports.assign(static_cast<std::size_t>(count), Port{});
    list = count > 0 ? ports.data() : nullptr;
    return 1;
}

// The record is either the block's own or one built with placement new at recordPlace. In the
// second case the memory belongs to the caller: it has to be aligned and large enough for a
// BlockRecord and has to outlive the block, whose destructor still uses the record's address and
// does not release the memory. The path joins model and block name, as in "model/gain".
Block::Block(Model &model, std::string name, std::shared_ptr<Plugin> plugin, void *recordPlace)
    : model_(model),
      index_(model.blocks().size()),
      name_(std::move(name)),
      path_(model.name() + "/" + name_),
      plugin_(std::move(plugin)),
      record_(recordPlace == nullptr ? ownRecord_ : *new (recordPlace) BlockRecord{}) {
    LinkRecord(plugin_->name().c_str());
    // The hooks are plain function pointers and so carry no block of their own. The argument
    // beside each one is the block's address, which the plug-in hands back and PortCountCaller
    // compares with the block being called.
    record_.inputPortCountHook = InputPortCountHook;
    record_.inputPortCountArg = this;
    record_.outputPortCountHook = OutputPortCountHook;
    record_.outputPortCountArg = this;
    // The data-type services get this address back as their context, and TableOf compares it with
    // the model's table before any service uses it.
    record_.dataTypeContext = &model.dataTypes();
    record_.registerDataType = RegisterDataTypeService;
    record_.setDataTypeSize = SetDataTypeSizeService;
    record_.getDataTypeSize = GetDataTypeSizeService;
    record_.setDataTypeZero = SetDataTypeZeroService;
    record_.getDataTypeZero = GetDataTypeZeroService;
    // Unlike the port-count hooks, these services are handed the block's record, not the block;
    // Caller finds the block that belongs to it.
    hostInfo_.setInputPortDimensionInfo = SetInputDimensionsService;
    hostInfo_.setOutputPortDimensionInfo = SetOutputDimensionsService;
    hostInfo_.hostCall = HostCallService;
    rtwRecord_.InstallIn(hostInfo_);
}

// A built-in block has no plug-in and gets none of the hooks or services. Call asks plugin_ for
// its file, so the method calls are not meant for such a block: SetUpBuiltin stands in for its
// size query and ComputeBuiltinOutputs for mdlOutputs.
Block::Block(Model &model, std::string name, BuiltinKind kind, ConstantValue value)
    : builtin_(kind),
      constant_(std::move(value)),
      model_(model),
      index_(model.blocks().size()),
      name_(std::move(name)),
      path_(model.name() + "/" + name_),
      record_(ownRecord_) {
    LinkRecord(BuiltinName(kind));
}

// The record gets bare pointers to the block's own path, host information and extra methods and to
// the model's root, so the block cannot be moved once linked. The file name is kept as a pointer
// too and has to live as long as the record. Both addresses are entered because the hooks name a
// block by its own address and the services by its record's.
void Block::LinkRecord(const char *fileName) {
    record_.fileName = fileName;
    record_.path = path_.c_str();
    record_.root = &model_.root();
    record_.hostInfo = &hostInfo_;
    record_.extraMethods = &extraMethods_;
    LiveBlocks()[this] = this;
    LiveBlocks()[&record_] = this;
}

std::string Block::pluginName() const { return isBuiltin() ? std::string(BuiltinName(builtin_)) : plugin_->name(); }

// Takes out both entries LinkRecord made, so a late service call with either address finds
// nothing. The parameters are destroyed from params_, the host's own list, not from the list the
// record shows to the plug-in.
Block::~Block() {
    LiveBlocks().erase(this);
    LiveBlocks().erase(&record_);
    for (mxArray *param : params_) mxDestroyArray(param);
}

// Takes ownership of the array; the destructor frees it. The value is kept twice: the record shows
// paramList_ to the plug-in, while params_ stays with the host, so a plug-in that rewrites the
// visible list does not change what is freed.
void Block::AddParameter(mxArray *value) {
    params_.push_back(value);
    paramList_.push_back(value);
    paramAttributes_.push_back(0);
    // The pointers are set anew each time because push_back may move the vectors. A parameter
    // should be added before the size query, so that the plug-in sees the full count and list
    // there.
    record_.paramCount = static_cast<std::int32_t>(params_.size());
    record_.params = paramList_.data();
    record_.paramAttributes = paramAttributes_.data();
}

// The frame around each plug-in method. It clears the old error status, notes the calling block,
// copies the inputs and runs the body. What the body throws becomes the outcome's error. Then the
// error status is read, the record, buffers and inputs are checked and repaired, and the call's
// memory is closed. A body that finds no method to call goes through the same steps and gives an
// outcome without an error of its own.
template <typename Body>
MethodOutcome Block::Call(const std::string &method, Body body, CallKind kind, double flag) {
    MethodOutcome outcome;
    outcome.method = method;
    outcome.kind = kind;
    outcome.flag = flag;
    BlockRecord &root = model_.root();
    // A message left from earlier would otherwise be taken for this method's failure.
    root.errorStatus = nullptr;
    CallMonitor *monitor = model_.callMonitor();
    if (monitor != nullptr) monitor->CallBegins(index_, method, kind, flag, model_.step());
    // Drops a note that a service made outside a call, so that it is not blamed on this method.
    callProblem_.reset();
    // The previous value is kept and put back afterwards, so a call made while another block's
    // method is running does not leave that block without its services.
    Block *const outerBlock = callingBlock;
    callingBlock = this;
    // A mark of the host's own frame: a method's frames lie below it.
    volatile char frame = 0;
    // Memory the call makes persistent is held by the plug-in's file; the
    // label names the call where an array it released is used again.
    platform::CallBoundary call(plugin_->file());
    // The step is named once it is above 0: "mdlOutputs, step 3" during the run, just "mdlStart"
    // before it.
    call.SetLabel(model_.step() > 0 ? method + ", step " + std::to_string(model_.step()) : method);
    // Has to be done before the body runs, because InputWriteProblem finds a write by comparing
    // each input with this copy.
    CopyInputs();
    try {
        body(call);
    } catch (const platform::MexError &error) {
        // A MEX error's text is kept word for word, without the prefix the two handlers below add
        // for other exceptions. In all three cases endedCall is set, which also keeps the error
        // status from being read afterwards.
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
    // Reached after a normal return and after any exception alike, as the handlers above let none
    // through. From here on, services again work for the outer block, if there is one.
    callingBlock = outerBlock;
    // The message may live in the call's memory: copy it before the call
    // ends, once the host knows it is text that is still valid.
    auto add = [&outcome](const std::string &problem) {
        // Appends instead of replacing, so the method's own message stays first: "bad gain;
        // mdlStart wrote past the real work vector (2 elements)".
        outcome.error = outcome.error ? *outcome.error + "; " + problem : problem;
    };
    // A method that threw did not finish, and the exception already gives the reason, so a status
    // it may have set before is ignored.
    if (!outcome.endedCall && root.errorStatus != nullptr) {
        if (auto problem = ErrorStatusProblem(method, root.errorStatus, const_cast<const char *>(&frame))) {
            add(*problem);
        } else {
            outcome.error = std::string(root.errorStatus);
        }
    }
    // Both checks run even when an error is already known, because they do more than report: they
    // put back the record's links, the port counts, the compiled ports and the input signals.
    if (auto problem = CheckAfterCall(method, kind)) add(*problem);
    if (auto problem = InputWriteProblem(method)) add(*problem);
    // The message may lie in memory that goes away with the call, so the pointer is cleared before
    // End. Its text has been copied by now.
    root.errorStatus = nullptr;
    call.End();
    outcome.memory = call.Memory();
    outcome.printed = platform::TakeTranscript();
    platform::TakeWarnings();
    if (monitor != nullptr) monitor->CallEnded(outcome);
    return outcome;
}

// Calls the plug-in's entry with one left-hand side and four arguments: an empty matrix, the
// record's address with the record version, another empty matrix and flag 0. The plug-in fills in
// the record during the call and returns the size words as a vector. CheckSizes later judges both.
MethodOutcome Block::SizeQuery() {
    HostArrays args;
    // Address and version travel as two doubles. A double holds whole numbers up to 2^53 exactly,
    // so a 48-bit address comes through without loss.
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
            // No answer leaves result null, and SizesAnswerProblem turns that into a message. The
            // same happens when the method throws, since result is set only after a normal return.
            if (plhs[0] == nullptr) return;
            // Takes the answer out of the memory the call releases at its end; it is read and
            // destroyed after Call has returned.
            call.Keep(plhs[0]);
            result = plhs[0];
        },
        CallKind::kSizeQuery);
    outcome.kind = CallKind::kSizeQuery;
    // The vector is the host's once the call has returned. It is read only
    // when it is what the host reads; anything else is the host's error.
    sizesAnswerProblem_ = SizesAnswerProblem(result);
    // Only a well-formed answer counts as a finished size query. From then on, CheckAfterCall
    // holds the block to its port counts; without it that check stays off and CheckSizes reports
    // the stored problem.
    if (!sizesAnswerProblem_) {
        const double *entries = mxGetPr(result);
        for (std::size_t i = 0; i < sizesVector_.size(); ++i) sizesVector_[i] = entries[i];
        sizeQueryDone_ = true;
    }
    // A refused answer is still an array the host owns, so it is destroyed in either case.
    if (result != nullptr) mxDestroyArray(result);
    return outcome;
}

// The route that calls each method through the plug-in's single entry, with the flag as the fourth
// argument. Further arguments of a method do not fit there: callers put them into the record's
// call-argument word and the host information before they come here.
MethodOutcome Block::CallFlag(double flag, const std::string &method) {
    HostArrays args;
    const mxArray *prhs[4] = {args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)), args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)),
                              args.Add(mxCreateDoubleMatrix(0, 0, mxREAL)), args.Add(mxCreateDoubleScalar(flag))};
    MethodOutcome outcome = Call(
        method,
        [&](platform::CallBoundary &) {
            // The host hands its record over in the second left-hand slot.
            mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&record_)};
            // A left-hand count of -1 sets a flag call apart from the size query, which passes 1.
            // The second slot holds the record itself, not an array, so nothing may treat it as
            // one.
            plugin_->entry()(-1, plhs, 4, prhs);
        },
        CallKind::kFlag, flag);
    outcome.kind = CallKind::kFlag;
    outcome.flag = flag;
    return outcome;
}

// Proposes a size for one port. The block's flag word decides whether it gets a full description
// or only a width, and the route decides whether that goes through flags or the record's pointers.
// The description is handed over by address, so it has to live until the call returns.
MethodOutcome Block::SetPortDimensions(bool input, int port, const DimensionInfo &dims, Route route) {
    const std::string method = input ? "mdlSetInputPortDimensionInfo" : "mdlSetOutputPortDimensionInfo";
    // Says which of the slot's two pointers the block filled in. Reading the other one would call
    // a function with the wrong arguments, so HasPortSizeMethod goes by the same bit.
    const bool dimensionMethods = (record_.sizes[kSizeFlags] & kFlagsDimensionInfoMethods) != 0;
    if (route == Route::kFlags) {
        // On the flag route the port and the proposed size are left where the plug-in's side can
        // fetch them. The width is stored beside the description, so both kinds of method find
        // what they need.
        record_.sizes[kSizeCallArg] = port;
        hostInfo_.callDims = &dims;
        hostInfo_.callInt = dims.width;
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

// Gives a size to each port whose width is still -1. The proposed width comes from the test's map,
// or is 1 for a port the map does not name. Only real method calls add to the outcomes; a width
// the host sets itself adds none.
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
        // A one-dimensional description: a width of 4 becomes 4 elements in the single dimension
        // 4. It points at the local variable, which is enough because the call has returned before
        // that goes away.
        DimensionInfo dims{width, 1, &width, nullptr};
        outcomes.push_back(SetPortDimensions(input, port, dims, route));
    };
    // Inputs come before outputs, and each width is read only when its turn comes. A block that
    // sets its output's width while it handles its input is therefore not asked about that output
    // again.
    for (int port = 0; port < inputCount(); ++port) {
        if (inputPorts_[static_cast<std::size_t>(port)].width == -1) resolve(true, port, inputWidths_);
    }
    for (int port = 0; port < outputCount(); ++port) {
        if (outputPorts_[static_cast<std::size_t>(port)].width == -1) resolve(false, port, outputWidths_);
    }
}

// The bytes of a port's signal, or -1 when its width or data type gives none.
std::int64_t SignalBytes(std::int32_t width, std::int32_t typeSize) {
    // The product is formed in 64 bits, so a large width cannot overflow: 3 doubles give 24, a
    // width of 0 gives 0, and a width of -1 or a type without a size gives -1.
    return width >= 0 && typeSize > 0 ? std::int64_t{width} * typeSize : -1;
}

// Makes the lists that mdlInitializeSampleTimes writes into, so it has to run before that method.
// The port widths should be settled by then, since the length of the mark list follows from output
// port 0.
void Block::PrepareSampleTimes() {
    // The count was checked after the size query; a block that failed the
    // check gets no sample times.
    const std::int32_t declared = record_.sizes[kSizeNumSampleTimes];
    // A declared 0 (inherited) or -1 (port-based) also ends as zero elements, so such a block gets
    // no place to write sample times.
    const auto count = static_cast<std::size_t>(declared > 0 && declared <= kMaxSampleTimes ? declared : 0);
    const bool pages = model_.guardPages();
    sampleTimes_ = GuardedBuffer(count * sizeof(double), 0, pages, "the sample times (" + Count(static_cast<long>(count), "element") + ")");
    offsetTimes_ = GuardedBuffer(count * sizeof(double), 0, pages, "the offset times (" + Count(static_cast<long>(count), "element") + ")");
    record_.sampleTimes = static_cast<double *>(sampleTimes_.place());
    record_.offsetTimes = static_cast<double *>(offsetTimes_.place());
    const std::int32_t width = outputCount() > 0 ? outputPorts_[0].width : 0;
    // A few entries past output port 0, so that a block marking an element
    // past the port (or marking one without an output port) is seen by the
    // check, not by whatever memory lies after the list. A width the host
    // refused makes no list.
    const std::int64_t markBytes = SignalBytes(width, static_cast<std::int32_t>(sizeof(std::int32_t)));
    // With 4 elements on port 0 the list has 4 + 16 = 20 marks. The width without the 16 is kept,
    // because CheckSampleTimes uses it to tell marks of real elements from marks past the port.
    callSystemOutputWidth_ = markBytes > 0 && markBytes <= kMaxSignalBytes ? static_cast<std::size_t>(width) : 0;
    callSystemOutputs_ = GuardedBuffer((callSystemOutputWidth_ + kCallSystemOutputGuard) * sizeof(std::int32_t), 0, pages,
                                       "the function-call marks (" +
                                           Count(static_cast<long>(callSystemOutputWidth_), "element") +
                                           " of output port 0, and 16 more the host reads)");
    record_.callSystemOutputs = static_cast<std::int32_t *>(callSystemOutputs_.place());
}

// Needs the final width, data type and complexity of each output. The old buffers are dropped
// first, so pointers to them, such as an input's connection, have to be set again afterwards.
void Block::AllocateOutputBuffers() {
    outputBuffers_.clear();
    outputBuffers_.resize(outputPorts_.size());
    for (std::size_t port = 0; port < outputPorts_.size(); ++port) {
        OutputPortRecord &output = outputPorts_[port];
        const std::int32_t bytes = model_.dataTypes().Size(output.dataTypeId);
        // A complex signal holds a real and an imaginary part per element.
        const bool complex = output.complexSignal == 1;
        // Three complex doubles take 3 * 8 * 2 = 48 bytes. Only a complexity of exactly 1 doubles
        // the size; inherited (-1) counts as real. A width or type that gives no size makes the
        // result negative, and the port then gets no buffer and a null signal.
        const std::int64_t signal = SignalBytes(output.width, bytes) * (complex ? 2 : 1);
        if (signal > 0 && signal <= kMaxSignalBytes) {
            outputBuffers_[port] = GuardedBuffer(static_cast<std::size_t>(signal), 0xAA, model_.guardPages(),
                                                 "output port " + std::to_string(port) + " (" +
                                                     Count(output.width, "element") + " of " + (complex ? "complex " : "") +
                                                     model_.dataTypes().Name(output.dataTypeId) + ")");
            output.signal = outputBuffers_[port].data();
        } else {
            output.signal = nullptr;
        }
    }
}

// The lists are made anew on both routes, so what an earlier run wrote is gone. On the pointer
// route a block without the method keeps them as PrepareSampleTimes filled them, with zeros.
MethodOutcome Block::InitializeSampleTimes(Route route) {
    PrepareSampleTimes();
    if (route == Route::kFlags) return CallFlag(kFlagInitializeSampleTimes, "mdlInitializeSampleTimes");
    return Call("mdlInitializeSampleTimes", [&](platform::CallBoundary &) {
        if (record_.mdlInitializeSampleTimes != nullptr) record_.mdlInitializeSampleTimes(&record_);
    });
}

MethodOutcome Block::Outputs(std::int32_t tid, Route route) {
    // An input the block reads without direct feedthrough may not be
    // computed yet: during mdlOutputs it points at memory no call may touch.
    SealInputs(true);
    MethodOutcome outcome;
    if (route == Route::kFlags) {
        // The flag call has no argument for the task id, so it travels in the same size word that
        // holds the port for the port methods.
        record_.sizes[kSizeCallArg] = tid;
        outcome = CallFlag(kFlagOutputs, "mdlOutputs");
    } else {
        outcome = Call("mdlOutputs", [&](platform::CallBoundary &) {
            if (record_.mdlOutputs != nullptr) record_.mdlOutputs(&record_, tid);
        });
    }
    // Reached even if the method threw, because Call turns that into an outcome. Copying and
    // comparing the inputs within Call goes through InputBuffer, not through the signal pointers,
    // so the sealed pointers do not get in its way.
    SealInputs(false);
    return outcome;
}

// Looks at the pointers the plug-in put into its record and the extra methods, so the answer means
// something only after the size query.
bool Block::HasMethod(HostMethod method) const {
    switch (method) {
    case HostMethod::kInputFrameData: return extraMethods_.mdlSetInputPortFrameData != nullptr;
    case HostMethod::kDefaultDimensions: return extraMethods_.mdlSetDefaultPortDimensionInfo != nullptr;
    case HostMethod::kInputSampleTime: return record_.mdlSetInputPortSampleTime != nullptr;
    case HostMethod::kOutputSampleTime: return record_.mdlSetOutputPortSampleTime != nullptr;
    case HostMethod::kInputDataType: return record_.mdlSetInputPortDataType != nullptr;
    case HostMethod::kOutputDataType: return record_.mdlSetOutputPortDataType != nullptr;
    case HostMethod::kDefaultDataTypes: return extraMethods_.mdlSetDefaultPortDataTypes != nullptr;
    case HostMethod::kInputComplexity: return record_.mdlSetInputPortComplexSignal != nullptr;
    case HostMethod::kOutputComplexity: return record_.mdlSetOutputPortComplexSignal != nullptr;
    case HostMethod::kDefaultComplexity: return extraMethods_.mdlSetDefaultPortComplexSignals != nullptr;
    case HostMethod::kWorkWidths: return record_.mdlSetWorkWidths != nullptr;
    case HostMethod::kStart: return record_.mdlStart != nullptr;
    case HostMethod::kUpdate: return record_.mdlUpdate != nullptr;
    }
    return false;
}

// For the methods that take a port and one integer. On the flag route the port and the value go
// into the record and the host information; otherwise the block's own pointer is called with them.
MethodOutcome Block::CallPortMethod(HostMethod method, int port, std::int32_t value, Route route) {
    const HostMethodInfo info = InfoOf(method);
    if (route == Route::kFlags && info.flag != 0) {
        record_.sizes[kSizeCallArg] = port;
        hostInfo_.callInt = value;
        return CallFlag(info.flag, info.name);
    }
    PortIntMethod slot = nullptr;
    switch (method) {
    case HostMethod::kInputFrameData: slot = extraMethods_.mdlSetInputPortFrameData; break;
    case HostMethod::kInputDataType: slot = record_.mdlSetInputPortDataType; break;
    case HostMethod::kOutputDataType: slot = record_.mdlSetOutputPortDataType; break;
    case HostMethod::kInputComplexity: slot = record_.mdlSetInputPortComplexSignal; break;
    case HostMethod::kOutputComplexity: slot = record_.mdlSetOutputPortComplexSignal; break;
    // A method of another shape leaves the slot null, and the call below then runs without
    // reaching the plug-in.
    default: break;
    }
    return Call(info.name, [&](platform::CallBoundary &) {
        if (slot != nullptr) slot(&record_, port, value);
    });
}

// Serves the two sample-time methods only: whatever is not kInputSampleTime is sent to the output
// port's pointer.
MethodOutcome Block::CallPortTimeMethod(HostMethod method, int port, double time, double offset, Route route) {
    const HostMethodInfo info = InfoOf(method);
    if (route == Route::kFlags && info.flag != 0) {
        record_.sizes[kSizeCallArg] = port;
        hostInfo_.callSampleTime = time;
        hostInfo_.callOffsetTime = offset;
        return CallFlag(info.flag, info.name);
    }
    PortTimeMethod slot = method == HostMethod::kInputSampleTime ? record_.mdlSetInputPortSampleTime
                                                                 : record_.mdlSetOutputPortSampleTime;
    return Call(info.name, [&](platform::CallBoundary &) {
        if (slot != nullptr) slot(&record_, port, time, offset);
    });
}

// For the methods that take nothing but the record. The slot is read from the record at each call,
// so it is the pointer the plug-in last put there.
MethodOutcome Block::CallBlockMethod(HostMethod method, Route route) {
    const HostMethodInfo info = InfoOf(method);
    if (route == Route::kFlags && info.flag != 0) return CallFlag(info.flag, info.name);
    BlockMethod slot = nullptr;
    switch (method) {
    case HostMethod::kDefaultDimensions: slot = extraMethods_.mdlSetDefaultPortDimensionInfo; break;
    case HostMethod::kDefaultDataTypes: slot = extraMethods_.mdlSetDefaultPortDataTypes; break;
    case HostMethod::kDefaultComplexity: slot = extraMethods_.mdlSetDefaultPortComplexSignals; break;
    case HostMethod::kWorkWidths: slot = record_.mdlSetWorkWidths; break;
    case HostMethod::kStart: slot = record_.mdlStart; break;
    case HostMethod::kUpdate: slot = record_.mdlUpdate; break;
    default: break;
    }
    return Call(info.name, [&](platform::CallBoundary &) {
        if (slot != nullptr) slot(&record_);
    });
}

// Does for a built-in block what the size query and mdlInitializeSampleTimes do for a plug-in.
// Constant and ground have one output and no input, the terminator one input and no output.
// RegisterPorts is called directly, as there is no plug-in to go through the hooks.
void Block::SetUpBuiltin() {
    const bool source = builtin_ != BuiltinKind::kTerminator;
    RegisterPorts(record_, inputPorts_, source ? 0 : 1, kSizeNumInputPorts, record_.inputPorts, registeredInputs_);
    RegisterPorts(record_, outputPorts_, source ? 1 : 0, kSizeNumOutputPorts, record_.outputPorts, registeredOutputs_);
    record_.sizes[kSizeNumSampleTimes] = 1;
    record_.sizes[kSizeNumParams] = record_.paramCount;
    if (builtin_ == BuiltinKind::kConstant) {
        OutputPortRecord &out = outputPorts_[0];
        // The dimensions {2, 3} give a width of 6, and no dimensions give 1, a scalar. The product
        // is formed in 64 bits but stored in 32, so a constant has to have fewer than 2^31
        // elements.
        std::int64_t width = 1;
        for (const std::int32_t d : constant_.dims) width *= d;
        out.width = static_cast<std::int32_t>(width);
        out.dataTypeId = constant_.dataTypeId;
        out.complexSignal = constant_.complex ? 1 : 0;
        outputDims_[0] = constant_.dims;
    } else if (builtin_ == BuiltinKind::kGround) {
        OutputPortRecord &out = outputPorts_[0];
        // A ground knows nothing about its signal by itself: width, type and complexity stay
        // inherited until the model settles them.
        out.width = -1;
        out.dataTypeId = kTypeInherited;
        out.complexSignal = -1;
    } else {
        InputPortRecord &in = inputPorts_[0];
        in.width = -1;
        in.dataTypeId = kTypeInherited;
        in.complexSignal = -1;
        in.directFeedThrough = 0;
    }
    // The sample-time count of 1 set above is what gives the list room for the one period copied
    // below. For a constant, the width has to be set by now too, since it decides the length of
    // the mark list.
    PrepareSampleTimes();
    // A constant and a ground hold their value for ever: the host gives
    // them the constant sample time (inf); a terminator inherits.
    const double period = source ? HUGE_VAL : -1.0;
    std::memcpy(sampleTimes_.data(), &period, sizeof period);
    // There is no answer to read, so the kept copy of the size words is filled from the record,
    // and the block counts as queried like any other.
    for (std::size_t i = 0; i < sizesVector_.size(); ++i) sizesVector_[i] = record_.sizes[i];
    sizeQueryDone_ = true;
}

// The width is what counts; the kept dimensions are used only while they still describe it. With
// {2, 3} kept, a width of 6 gives {2, 3}, but if a width method has since set 8, the answer is
// {8}.
std::vector<std::int32_t> Block::PortDims(bool input, int port) const {
    const auto &kept = input ? inputDims_ : outputDims_;
    const auto found = kept.find(port);
    const std::int32_t width = input ? inputPorts_[static_cast<std::size_t>(port)].width
                                     : outputPorts_[static_cast<std::size_t>(port)].width;
    if (found != kept.end() && !found->second.empty()) {
        std::int64_t elements = 1;
        for (const std::int32_t d : found->second) elements *= d;
        if (elements == width) return found->second;
    }
    return {width};
}

// Sets the size from the host's side without calling the block. Width and dimensions are written
// together, so PortDims finds them in agreement. An empty list means a width of 1, and the product
// has to fit 32 bits.
void Block::SetPortDims(bool input, int port, const std::vector<std::int32_t> &dims) {
    std::int64_t width = 1;
    for (const std::int32_t d : dims) width *= d;
    const auto w = static_cast<std::int32_t>(width);
    if (input) {
        inputPorts_[static_cast<std::size_t>(port)].width = w;
        inputDims_[port] = dims;
    } else {
        outputPorts_[static_cast<std::size_t>(port)].width = w;
        outputDims_[port] = dims;
    }
}

// The pair is always remembered, but reaches the record's lists only if they have a first element.
// A block that declared 0 or -1 sample times has none, and writing there would go past the buffer.
void Block::SetResolvedSampleTime(double period, double offset) {
    resolvedSampleTime_ = std::make_pair(period, offset);
    if (sampleTimes_.size() >= sizeof(double) && offsetTimes_.size() >= sizeof(double)) {
        std::memcpy(sampleTimes_.data(), &period, sizeof period);
        std::memcpy(offsetTimes_.data(), &offset, sizeof offset);
    }
}

// A connected source goes before the ground. The result is null for a port that was never set up,
// and it may be a buffer of no bytes, so callers ask empty() before they read.
const GuardedBuffer *Block::InputBuffer(std::size_t port) const {
    if (port < inputSources_.size() && inputSources_[port] != nullptr) return inputSources_[port];
    return port < inputGrounds_.size() ? &inputGrounds_[port] : nullptr;
}

// Sets where an input reads from, either another buffer or, for a null source, a ground made here.
// The size is worked out from the port's width, type and complexity, so those have to be final. A
// source is kept by address and has to stay in place while the port is connected.
void Block::ConnectInput(int port, const GuardedBuffer *source) {
    const auto at = static_cast<std::size_t>(port);
    // The three lists run parallel to the ports, so each port has an entry even before its own
    // turn comes; CopyInputs and SealInputs go through them by index.
    inputSources_.resize(inputPorts_.size(), nullptr);
    inputGrounds_.resize(inputPorts_.size());
    sealedInputs_.resize(inputPorts_.size());
    InputPortRecord &input = inputPorts_[at];
    const DataTypeTable &types = model_.dataTypes();
    const std::int32_t typeSize = types.Size(input.dataTypeId);
    const std::int64_t complexFactor = input.complexSignal == 1 ? 2 : 1;
    const std::int64_t bytes = SignalBytes(input.width, typeSize) * complexFactor;
    inputSources_[at] = source;
    if (source == nullptr && bytes > 0 && bytes <= kMaxSignalBytes) {
        // A ground of the port's own type: the type's zero in every element.
        inputGrounds_[at] = GuardedBuffer(static_cast<std::size_t>(bytes), 0, model_.guardPages(),
                                          "the ground of input port " + std::to_string(port));
        const void *zero = types.Zero(input.dataTypeId);
        if (zero != nullptr) {
            // Copies the type's own zero once per element, which matters for a registered type
            // whose zero is not all zero bits. A complex port has two parts per element and gets
            // it in both. The step cannot be 0, because a size of 0 gives no ground in the first
            // place.
            for (std::int64_t i = 0; i + typeSize <= bytes; i += typeSize) {
                std::memcpy(inputGrounds_[at].data() + i, zero, static_cast<std::size_t>(typeSize));
            }
        }
    }
    const GuardedBuffer *read = InputBuffer(at);
    input.signal = read != nullptr ? read->data() : nullptr;
    // A built-in block reads nothing in its outputs; a plug-in's block gets
    // the check where the system gives the region (without it, none).
    if (feedthroughCheck_ && !isBuiltin() && input.directFeedThrough == 0 && read != nullptr && !read->empty()) {
        try {
            sealedInputs_[at] = SealedRegion(read->size(), "read input port " + std::to_string(port) +
                                                               ", which it declares without direct feedthrough: its "
                                                               "signal may not be computed yet when mdlOutputs runs");
        } catch (const std::bad_alloc &) {
            sealedInputs_[at] = SealedRegion();
        }
    }
}

// Changes only the signal pointers, not the signals. A port without a region, be it one with
// direct feedthrough or one whose region could not be made, keeps its pointer throughout.
void Block::SealInputs(bool sealed) {
    for (std::size_t port = 0; port < sealedInputs_.size(); ++port) {
        if (sealedInputs_[port].place() == nullptr) continue;
        const GuardedBuffer *read = InputBuffer(port);
        inputPorts_[port].signal = sealed ? sealedInputs_[port].place() : (read != nullptr ? read->data() : nullptr);
    }
}

// Runs before each method, not just mdlOutputs, as no method may write to an input. The copies are
// taken byte by byte, so the comparison does not depend on the data type and finds a changed NaN
// as well.
void Block::CopyInputs() {
    inputCopies_.resize(inputSources_.size());
    for (std::size_t port = 0; port < inputSources_.size(); ++port) {
        const GuardedBuffer *read = InputBuffer(port);
        if (read == nullptr || read->empty()) continue;
        inputCopies_[port].assign(read->data(), read->data() + read->size());
    }
}

// Compares each input with its copy and restores the ones that differ. Only the first is reported,
// but the loop goes on so that the others are restored too. If two ports read one source,
// restoring it for the lower port makes the higher one match again, and the write is reported
// once.
std::optional<std::string> Block::InputWriteProblem(const std::string &method) {
    std::optional<std::string> problem;
    for (std::size_t port = 0; port < inputSources_.size() && port < inputCopies_.size(); ++port) {
        const GuardedBuffer *read = InputBuffer(port);
        // A copy of another size belongs to a buffer the port had before, so it says nothing about
        // the present one.
        if (read == nullptr || read->empty() || inputCopies_[port].size() != read->size()) continue;
        if (std::memcmp(read->data(), inputCopies_[port].data(), read->size()) == 0) continue;
        // The signal is put back as it was, for the other blocks that read it.
        std::memcpy(read->data(), inputCopies_[port].data(), read->size());
        if (!problem) {
            problem = method + " wrote into input port " + std::to_string(port) +
                      ", whose signal the host hands it to read only";
        }
    }
    return problem;
}

// Makes the three work vectors from the size words as they stand after mdlSetWorkWidths, which may
// still change the counts. The buffers start zeroed. A refused vector does not stop the others;
// the first refusal is the one returned.
std::optional<std::string> Block::AllocateWorkVectors() {
    // Puts each count's word beside its element size and its buffer, so one loop handles all three
    // vectors. The buffer is held by reference, so assigning to it changes the block's member.
    struct Work {
        int word;
        const char *what;
        std::size_t element;
        GuardedBuffer &buffer;
    };
    const Work works[] = {{kSizeNumRWork, "real work", sizeof(double), realWork_},
                          {kSizeNumIWork, "integer work", sizeof(std::int32_t), intWork_},
                          {kSizeNumPWork, "pointer work", sizeof(void *), pointerWork_}};
    // A count of -1 (sized dynamically) is the width of the signal passing
    // through the block: its first input's, else its first output's.
    const std::int32_t through = inputCount() > 0 ? inputPorts_[0].width : outputCount() > 0 ? outputPorts_[0].width : -1;
    std::optional<std::string> problem;
    for (const Work &work : works) {
        std::int32_t count = record_.sizes[work.word];
        // With a first input of width 5, a real work count of -1 becomes 5 elements, or 40 bytes.
        // If that width is itself unresolved, the count stays negative and is refused below.
        if (count == -1 && through >= 0) count = through;
        const std::int64_t bytes = std::int64_t{count} * static_cast<std::int64_t>(work.element);
        if (count < 0 || bytes > kMaxSignalBytes) {
            if (!problem) {
                problem = "the size words declare " + std::to_string(count) + " " + work.what +
                          " elements after mdlSetWorkWidths; a work vector has from 0 elements up to " +
                          std::to_string(kMaxSignalBytes) + " bytes";
            }
            work.buffer = GuardedBuffer();
            continue;
        }
        work.buffer = GuardedBuffer(static_cast<std::size_t>(bytes), 0, model_.guardPages(),
                                    std::string("the ") + work.what + " vector (" + Count(count, "element") + ")");
    }
    // Done after the loop, when the buffers have their final places. The assignment also replaces
    // pointers to the vectors of an earlier run.
    record_.realWork = static_cast<double *>(realWork_.place());
    record_.intWork = static_cast<std::int32_t *>(intWork_.place());
    record_.pointerWork = static_cast<void **>(pointerWork_.place());
    return problem;
}

// A terminator has no output buffer and leaves at the first line. A constant is copied only if its
// bytes fill the buffer exactly, so a mismatch never reads or writes past either one. A ground is
// cleared first, then gets the type's zero in each element if the type has one.
void Block::ComputeBuiltinOutputs() {
    if (outputBuffers_.empty() || outputBuffers_[0].empty()) return;
    GuardedBuffer &out = outputBuffers_[0];
    if (builtin_ == BuiltinKind::kConstant && constant_.bytes.size() == out.size()) {
        std::memcpy(out.data(), constant_.bytes.data(), out.size());
    } else if (builtin_ == BuiltinKind::kGround) {
        std::memset(out.data(), 0, out.size());
        const std::int32_t type = outputPorts_[0].dataTypeId;
        const std::int32_t typeSize = model_.dataTypes().Size(type);
        const void *zero = model_.dataTypes().Zero(type);
        if (zero != nullptr && typeSize > 0) {
            for (std::size_t i = 0; i + static_cast<std::size_t>(typeSize) <= out.size(); i += static_cast<std::size_t>(typeSize)) {
                std::memcpy(out.data() + i, zero, static_cast<std::size_t>(typeSize));
            }
        }
    }
}

MethodOutcome Block::Terminate(Route route) {
    if (route == Route::kFlags) return CallFlag(kFlagTerminate, "mdlTerminate");
    return Call("mdlTerminate", [&](platform::CallBoundary &) {
        if (record_.mdlTerminate != nullptr) record_.mdlTerminate(&record_);
    });
}

// The description is put together before any test, so each refusal can say what did come back,
// such as "a 1-by-3 complex double array". The data pointer is looked at only after the kind is
// known to be full, real and double.
std::optional<std::string> SizesAnswerProblem(const mxArray *answer) {
    if (answer == nullptr) return "the size query returned no sizes vector";
    const std::string wanted = ", not a full real double vector of " + std::to_string(kSizeWordCount) + " elements";
    std::string kind = mxIsSparse(answer) ? "sparse " : "";
    if (mxIsComplex(answer)) kind += "complex ";
    const std::string what = "the size query returned a " + Shape(answer) + " " + kind + mxGetClassName(answer) + " array";
    if (mxIsSparse(answer) || mxIsComplex(answer) || !mxIsDouble(answer)) return what + wanted;
    const mwSize *dims = mxGetDimensions(answer);
    // Rows and columns are both taken. The dimension count is tested first, then the two sizes.
    const bool vector = mxGetNumberOfDimensions(answer) == 2 && (dims[0] == 1 || dims[1] == 1);
    if (!vector || mxGetNumberOfElements(answer) != static_cast<std::size_t>(kSizeWordCount) || mxGetPr(answer) == nullptr) {
        return what + wanted;
    }
    return std::nullopt;
}

// Judges one pair against the number of sample times the block has. The special periods are
// compared exactly, as they are codes and not measurements. NaN equals none of them and fails the
// range test too, so it is refused.
std::optional<std::string> SampleTimeProblem(std::int32_t index, double period, double offset, std::int32_t count) {
    bool accepted = false;
    if (period == -1.0) {
        // Inheriting is allowed only for a block's single sample time: -1 with offset 0 passes
        // when the count is 1 and fails when it is 2.
        accepted = (offset == 0.0 || offset == 1.0) && count == 1;
    } else if (period == 0.0) {
        accepted = offset == 0.0 || offset == 1.0;
    } else if (period == -2.0) {
        accepted = offset == 0.0;
    } else if (period > 0.0 && std::isfinite(period)) {
        // The offset has to stay below the period: period 0.1 with offset 0.05 is accepted, with
        // offset 0.1 it is not. An infinite period is refused from a block.
        accepted = offset >= 0.0 && offset < period;
    }
    if (accepted) return std::nullopt;
    std::string message = "sample time " + std::to_string(index) + " is " + Number(period) + " with offset " +
                          Number(offset) + ", which is no sample time the host accepts";
    // With a valid offset, the count is the only reason left for refusing -1, so the message names
    // that instead of listing the general rules.
    if (period == -1.0 && (offset == 0.0 || offset == 1.0)) {
        message += " (an inherited sample time must be the block's only one)";
    } else {
        message += " (inherited -1 or continuous 0 with offset 0 or 1, variable -2 with offset 0, or a finite "
                   "period above 0 with an offset from 0 up to the period)";
    }
    return message;
}

// The checks build on each other, and the first failure ends them. Without a usable answer nothing
// else is worth telling. The port counts have to agree before PortProblem goes through the ports
// by index.
std::optional<std::string> Block::CheckSizes() const {
    if (sizesAnswerProblem_) return sizesAnswerProblem_;
    const std::int32_t declared = record_.sizes[kSizeNumParams];
    // A declared -1 leaves the number of parameters open, so any number is accepted; otherwise 2
    // declared and 3 given is a problem.
    if (declared != -1 && declared != record_.paramCount) {
        return "the block declares " + Count(declared, "dialog parameter") + ", but is given " +
               std::to_string(record_.paramCount);
    }
    if (auto problem = PortCountProblem("input", record_.sizes[kSizeNumInputPorts], registeredInputs_)) return problem;
    if (auto problem = PortCountProblem("output", record_.sizes[kSizeNumOutputPorts], registeredOutputs_)) return problem;
    const std::int32_t sampleTimeCount = record_.sizes[kSizeNumSampleTimes];
    if (sampleTimeCount < -1 || sampleTimeCount > kMaxSampleTimes) {
        return "the block declares " + Count(sampleTimeCount, "sample time") +
               "; the count is a positive integer, 0 (inherited) or -1 (port-based), at most " +
               std::to_string(kMaxSampleTimes);
    }
    const DataTypeTable &types = model_.dataTypes();
    if (auto problem = PortProblem("input", inputPorts_, inputCount(), types)) return problem;
    return PortProblem("output", outputPorts_, outputCount(), types);
}

// Meant to follow ResolvePortWidths. The size query may leave a width at -1, but here it is an
// error, because buffers are about to be made from it. The message tells a width left at -1 from
// one set to another negative number.
std::optional<std::string> Block::CheckPortWidthsResolved() const {
    const DataTypeTable &types = model_.dataTypes();
    auto unresolved = [&types](const char *direction, int port, std::int32_t width,
                               std::int32_t type) -> std::optional<std::string> {
        const std::string which = std::string(direction) + " port " + std::to_string(port);
        if (width == -1) return which + " still has width -1 after the port-size methods: its width was never resolved";
        if (width < 0) {
            return which + " has width " + std::to_string(width) +
                   " after the port-size methods; a resolved width is 0 or more";
        }
        const std::int64_t bytes = SignalBytes(width, types.Size(type));
        // For doubles, a width of 33554432 gives exactly the limit and passes; one element more is
        // refused. A type without a size gives -1 bytes and is not judged here.
        if (bytes > kMaxSignalBytes) {
            return which + " has width " + std::to_string(width) + " of " + types.Name(type) + ", " +
                   std::to_string(bytes) + " bytes, more than the host makes room for in one signal (" +
                   std::to_string(kMaxSignalBytes) + ")";
        }
        return std::nullopt;
    };
    for (int port = 0; port < inputCount(); ++port) {
        const InputPortRecord &p = inputPorts_[static_cast<std::size_t>(port)];
        if (auto problem = unresolved("input", port, p.width, p.dataTypeId)) return problem;
    }
    for (int port = 0; port < outputCount(); ++port) {
        const OutputPortRecord &p = outputPorts_[static_cast<std::size_t>(port)];
        if (auto problem = unresolved("output", port, p.width, p.dataTypeId)) return problem;
    }
    return std::nullopt;
}

// Takes the picture of the ports that CheckAfterCall compares with after each later method. It
// belongs after all sizing: a method that settled a width after this point would be reported and
// undone. Calling it again replaces the picture. Outputs have no feedthrough, so they get a 0 that
// is never compared.
void Block::MarkCompiled() {
    compiledInputs_.clear();
    for (const InputPortRecord &p : inputPorts_) compiledInputs_.push_back({p.width, p.dataTypeId, p.directFeedThrough});
    compiledOutputs_.clear();
    for (const OutputPortRecord &p : outputPorts_) compiledOutputs_.push_back({p.width, p.dataTypeId, 0});
    compiled_ = true;
}

// A compiled port's attribute the method changed, named, with the port put
// back as it was compiled.
template <typename Port>
std::optional<std::string> CompiledPortProblem(const std::string &method, bool input, int port, Port &record,
                                               std::int32_t width, std::int32_t type, std::int32_t *feedthrough,
                                               std::int32_t compiledFeedthrough) {
    const std::string which = std::string(PortDirection(input)) + " port " + std::to_string(port);
    std::optional<std::string> problem;
    // Keeps the first difference only. A port compiled with width 3 and now 5 gives "mdlStart
    // changed input port 0's width from 3 to 5 after the model was compiled".
    auto changed = [&](const char *what, std::int32_t now, std::int32_t was) {
        if (!problem && now != was) {
            problem = method + " changed " + which + "'s " + what + " from " + std::to_string(was) + " to " +
                      std::to_string(now) + " after the model was compiled";
        }
    };
    changed("width", record.width, width);
    changed("data type", record.dataTypeId, type);
    if (feedthrough != nullptr) changed("direct feedthrough", *feedthrough, compiledFeedthrough);
    // Restored whether or not something changed and whether or not it was the difference reported,
    // so the buffers made for the port keep fitting its attributes.
    record.width = width;
    record.dataTypeId = type;
    if (feedthrough != nullptr) *feedthrough = compiledFeedthrough;
    return problem;
}

// Looks at what the method did to the record and the buffers. The first finding becomes the text,
// but the steps go on after it, because most of them also repair something the host needs for its
// next call.
std::optional<std::string> Block::CheckAfterCall(const std::string &method, CallKind kind) {
    std::optional<std::string> problem;
    // A rule broken in a service comes first. Its note starts with a verb, so putting the method
    // in front makes a sentence: "mdlStart called the host's ...".
    if (callProblem_) problem = method + " " + *callProblem_;
    callProblem_.reset();
    // The record's links to the host's own data are the host's: a block that
    // points them elsewhere is told so, and they are put back.
    if (record_.hostInfo != &hostInfo_) {
        if (!problem) problem = method + " pointed its record's host information elsewhere; it is the host's";
        record_.hostInfo = &hostInfo_;
    }
    if (record_.root != &model_.root()) {
        if (!problem) problem = method + " pointed its record's root elsewhere; it is the host's";
        record_.root = &model_.root();
    }
    // Every buffer the host handed the block is checked for writes past it.
    auto guard = [&](GuardedBuffer &buffer) {
        // A buffer is named by the label it was made with, which says what it holds and how long
        // it is. The write itself is not undone.
        if (buffer.Breached() && !problem) problem = method + " wrote past " + buffer.label();
    };
    for (GuardedBuffer &buffer : outputBuffers_) guard(buffer);
    guard(sampleTimes_);
    guard(offsetTimes_);
    guard(callSystemOutputs_);
    guard(realWork_);
    guard(intWork_);
    guard(pointerWork_);
    // During the size query the block is still setting its port counts, so there is nothing yet to
    // hold it to. The same goes for a block whose answer was refused.
    if (kind == CallKind::kSizeQuery || !sizeQueryDone_) return problem;
    // The size words' port counts are the block's; the host keeps its own
    // and holds the block to them.
    for (const bool input : {true, false}) {
        const std::int32_t words = record_.sizes[input ? kSizeNumInputPorts : kSizeNumOutputPorts];
        const std::int32_t held = input ? inputCount() : outputCount();
        if (words != held && !problem) {
            problem = method + " changed the size words' " + PortDirection(input) + " port count from " +
                      std::to_string(held) + " to " + std::to_string(words);
        }
        // Written back in any case, so later code that reads the size words finds the host's count
        // even after a block changed them.
        record_.sizes[input ? kSizeNumInputPorts : kSizeNumOutputPorts] = held;
    }
    // Before MarkCompiled a method may still change widths and types; that is what the port-size
    // and data-type methods are for.
    if (!compiled_) return problem;
    for (std::size_t i = 0; i < inputPorts_.size() && i < compiledInputs_.size(); ++i) {
        const CompiledPort &was = compiledInputs_[i];
        auto changed = CompiledPortProblem(method, true, static_cast<int>(i), inputPorts_[i], was.width, was.dataTypeId,
                                           &inputPorts_[i].directFeedThrough, was.directFeedThrough);
        // The comparison above has already run for the port and restored it; only the message
        // depends on there being no earlier problem. Skipping the call instead would leave later
        // ports changed.
        if (!problem) problem = std::move(changed);
    }
    for (std::size_t i = 0; i < outputPorts_.size() && i < compiledOutputs_.size(); ++i) {
        const CompiledPort &was = compiledOutputs_[i];
        auto changed = CompiledPortProblem(method, false, static_cast<int>(i), outputPorts_[i], was.width,
                                           was.dataTypeId, nullptr, 0);
        if (!problem) problem = std::move(changed);
    }
    return problem;
}

// Checks what mdlInitializeSampleTimes left in the lists: first each period with its offset, then
// the function-call marks. It needs the lists from PrepareSampleTimes and stops at the first
// problem.
std::optional<std::string> Block::CheckSampleTimes() const {
    const std::vector<double> periods = sampleTimes();
    const std::vector<double> offsets = offsetTimes();
    const auto count = static_cast<std::int32_t>(periods.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (auto problem = SampleTimeProblem(i, periods[at], offsets[at], count)) return problem;
    }
    const std::vector<std::int32_t> marks = Elements<std::int32_t>(callSystemOutputs_, callSystemOutputWidth_ + kCallSystemOutputGuard);
    // Elements that port 0 really has may be marked 0 or 1. Any other number means the block wrote
    // something else into the list.
    for (std::size_t i = 0; i < callSystemOutputWidth_; ++i) {
        const std::int32_t mark = marks[i];
        if (mark != 0 && mark != 1) {
            return "function-call output element " + std::to_string(i) + " is marked " + std::to_string(mark) +
                   "; a mark is 0 or 1";
        }
    }
    // None of the 16 further entries belongs to an element, so any value but 0 is a mark past the
    // port. With 2 elements, a mark at index 2 is reported; without an output port even index 0
    // lies here, and the message says so.
    for (std::size_t i = callSystemOutputWidth_; i < marks.size(); ++i) {
        if (marks[i] == 0) continue;
        if (outputCount() == 0) {
            return "function-call output element " + std::to_string(i) + " is marked, but the block has no output port";
        }
        return "function-call output element " + std::to_string(i) + " is marked, but output port 0 has " +
               Count(static_cast<long>(callSystemOutputWidth_), "element");
    }
    return std::nullopt;
}

// Keeps the first broken rule of a call, since later ones often follow from it. The text has to
// start with a verb in the past tense, as CheckAfterCall puts the method's name in front.
void Block::NoteProblem(std::string problem) {
    if (!callProblem_) callProblem_ = std::move(problem);
}

// Finds the block a service works for. Within a call it is the block being called, and the record
// has to be that block's own; another block's record is refused and noted against the caller, not
// the owner. Outside a call the record has to belong to a live block.
Block *Block::Caller(const BlockRecord *record, const char *service) {
    Block *self = callingBlock;
    if (self == nullptr) {
        Block *named = LiveBlock(record);
        // The map also knows blocks by their own address, so a hit alone does not prove the
        // argument is a record. The second test makes sure of it.
        return named != nullptr && &named->record_ == record ? named : nullptr;
    }
    if (record != &self->record_) {
        self->NoteProblem(std::string("called the host's ") + service + " with a record that is not its own");
        return nullptr;
    }
    return self;
}

// The block a port-count hook serves: the one in a call, when `block` is
// the argument the host put beside the hook, and `count` a number of ports
// the host makes room for; else the rule is noted and the answer is null.
Block *Block::PortCountCaller(void *block, bool input, std::int32_t count) {
    Block *self = callingBlock != nullptr ? callingBlock : LiveBlock(block);
    if (self == nullptr) return nullptr;
    const std::string direction = PortDirection(input);
    if (block != self) {
        self->NoteProblem("called the host's " + direction +
                          " port-count hook with an argument that is not the one the host gave");
        return nullptr;
    }
    // Tested before RegisterPorts makes any port records, so an absurd count leads to a message
    // and not to a huge list. Negative counts pass here and are refused by RegisterPorts.
    if (count > kMaxPorts) {
        self->NoteProblem("registered " + std::to_string(count) + " " + direction +
                          " ports; the host makes room for at most " + std::to_string(kMaxPorts));
        return nullptr;
    }
    return self;
}

// Called by the plug-in through a plain function pointer, so it is static and gets its block as an
// argument. It returns 1 when the ports were registered and 0 when not, and a refusal leaves
// earlier ports as they were.
std::int32_t Block::InputPortCountHook(void *block, std::int32_t count) {
    Block *self = PortCountCaller(block, true, count);
    if (self == nullptr) return 0;
    return RegisterPorts(self->record_, self->inputPorts_, count, kSizeNumInputPorts, self->record_.inputPorts,
                         self->registeredInputs_);
}

std::int32_t Block::OutputPortCountHook(void *block, std::int32_t count) {
    Block *self = PortCountCaller(block, false, count);
    if (self == nullptr) return 0;
    return RegisterPorts(self->record_, self->outputPorts_, count, kSizeNumOutputPorts, self->record_.outputPorts,
                         self->registeredOutputs_);
}

// Finds the type table a service works on. Within a call the context has to be the table of the
// calling block's model. Outside a call any live model's table will do, and the cast is made only
// once the address is known to be one.
DataTypeTable *Block::TableOf(void *context, const char *service) {
    Block *self = callingBlock;
    if (self == nullptr) {
        return LiveTables().count(context) > 0 ? static_cast<DataTypeTable *>(context) : nullptr;
    }
    if (context != &self->model_.dataTypes()) {
        self->NoteProblem(std::string("called the host's ") + service +
                          " with a context that is not the one the host put in its record");
        return nullptr;
    }
    return &self->model_.dataTypes();
}

// A registered name is a MATLAB identifier of at most 31 characters: a
// letter, then letters, digits and underscores.
bool IsTypeName(const char *name) {
    // The cast to unsigned char is needed because isalpha is undefined for negative values other
    // than EOF, which a signed char above 0x7F would give.
    if (name == nullptr || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    std::size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        const auto c = static_cast<unsigned char>(name[length]);
        // Index 31 is the 32nd character, so a name of 31 characters ends just in time and passes.
        // The loop also stops there, so a name without an end is not read any further.
        if (length >= 31 || (!std::isalnum(c) && c != '_')) return false;
    }
    return true;
}

// The name is checked before it reaches the table. Outside a call there is no method to blame, so
// a bad name is refused there without a note.
std::int32_t Block::RegisterDataTypeService(void *context, const char *name) {
    DataTypeTable *types = TableOf(context, "data-type registration");
    if (types == nullptr) return kTypeInvalid;
    if (!IsTypeName(name)) {
        // Only the name's beginning is quoted: the block may hand anything.
        std::string shown;
        for (std::size_t i = 0; name != nullptr && name[i] != '\0' && i < 40; ++i) shown += name[i];
        // The 41st character is read only when 40 were found before any end, so the read stays
        // within the text. A name of exactly 40 characters is quoted whole; a longer one ends in
        // "...".
        const bool cut = name != nullptr && shown.size() == 40 && name[40] != '\0';
        if (callingBlock != nullptr) {
            callingBlock->NoteProblem("registered a data type named '" + shown + (cut ? "...'" : "'") +
                                      ", which is no identifier of at most 31 characters");
        }
        return kTypeInvalid;
    }
    return types->Register(name);
}

// Returns 1 if the size was taken and 0 if not, so the plug-in cannot tell a wrong context from a
// size the table refused. For a wrong context within a call, TableOf has left a note.
std::int32_t Block::SetDataTypeSizeService(void *context, std::int32_t id, std::int32_t bytes) {
    DataTypeTable *types = TableOf(context, "data-type size service");
    return types != nullptr && types->SetSize(id, bytes) ? 1 : 0;
}

std::int32_t Block::GetDataTypeSizeService(void *context, std::int32_t id) {
    DataTypeTable *types = TableOf(context, "data-type size service");
    return types == nullptr ? -1 : types->Size(id);
}

std::int32_t Block::SetDataTypeZeroService(void *context, std::int32_t id, const void *zero) {
    DataTypeTable *types = TableOf(context, "data-type zero service");
    return types != nullptr && types->SetZero(id, zero) ? 1 : 0;
}

const void *Block::GetDataTypeZeroService(void *context, std::int32_t id) {
    DataTypeTable *types = TableOf(context, "data-type zero service");
    return types == nullptr ? nullptr : types->Zero(id);
}

// The host's dimension service: takes the width of a port it has and keeps
// the sizes the block handed over, when they describe the width. Gives the
// rule the block broke, or nothing.
template <typename Port>
std::optional<std::string> TakeDimensions(bool input, std::vector<Port> &ports,
                                          std::map<int, std::vector<std::int32_t>> &kept, std::int32_t port,
                                          const DimensionInfo *dims) {
    // Each refusal comes before anything is stored, so a bad description leaves the port's width
    // and dimensions as they were. The caller has to have checked the port number, because the
    // list is indexed without a test.
    const std::string which = std::string(PortDirection(input)) + " port " + std::to_string(port);
    if (dims == nullptr) return "handed the host's dimension service no description for " + which;
    // A dimension count of 0 or less means that only the width is given; the sizes are then not
    // looked at.
    const std::int32_t count = dims->numDims > 0 ? dims->numDims : 0;
    if (count > kMaxDims) {
        return "handed " + which + " " + std::to_string(count) +
               " dimensions; a signal of more than 2 needs the block to allow it, which it cannot here";
    }
    if (count > 0 && dims->dims == nullptr) return "handed " + which + " " + std::to_string(count) + " dimensions and no sizes";
    // A width of -1 has no number of elements to compare with, so only a known width is checked:
    // {2, 3} fits a width of 6, while a width of 5 is refused with "2x3 (6 elements)".
    if (count > 0 && dims->width >= 0) {
        std::int64_t elements = 1;
        for (std::int32_t i = 0; i < count; ++i) elements *= dims->dims[i];
        if (elements != dims->width) {
            return "handed " + which + " the dimensions " + DimsText(dims->dims, count) + " (" + std::to_string(elements) +
                   " elements) for a width of " + std::to_string(dims->width) +
                   "; the width is the number of elements the dimensions hold";
        }
    }
    // With no dimensions given, the assignment below empties the kept list, so dimensions from an
    // earlier call do not stay beside the new width. PortDims then answers with the width alone.
    ports[static_cast<std::size_t>(port)].width = dims->width;
    kept[port].assign(dims->dims, dims->dims + count);
    return std::nullopt;
}

// A port the block does not have, as the block's error, or nothing.
std::optional<std::string> MissingPort(bool input, std::int32_t port, int count) {
    // Has to run before TakeDimensions, which uses the port as an index. A block with 1 port
    // accepts only port 0; both -1 and 1 are refused.
    if (port >= 0 && port < count) return std::nullopt;
    const std::string direction = PortDirection(input);
    return "handed the host's dimension service " + direction + " port " + std::to_string(port) +
           ", which the block does not have (it has " + Count(count, (direction + " port").c_str()) + ")";
}

// Called by the plug-in to set an input's size. Each step can refuse: the record, the port, then
// the description. A refusal returns 0 and, within a call, leaves a note that becomes part of the
// method's error, even if the plug-in ignores the 0.
std::int32_t Block::SetInputDimensionsService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    Block *self = Caller(record, "input dimension service");
    if (self == nullptr) return 0;
    // A port the block does not have is refused, as a failed request, and
    // the block is told.
    if (auto missing = MissingPort(true, port, self->inputCount())) {
        self->NoteProblem(std::move(*missing));
        return 0;
    }
    auto problem = TakeDimensions(true, self->inputPorts_, self->inputDims_, port, dims);
    if (problem) self->NoteProblem(std::move(*problem));
    return problem ? 0 : 1;
}

// The same steps for an output, with the output ports and their kept dimensions. A plug-in may
// call it while it handles an input's size, and ResolvePortWidths then finds the output already
// settled.
std::int32_t Block::SetOutputDimensionsService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    Block *self = Caller(record, "output dimension service");
    if (self == nullptr) return 0;
    if (auto missing = MissingPort(false, port, self->outputCount())) {
        self->NoteProblem(std::move(*missing));
        return 0;
    }
    auto problem = TakeDimensions(false, self->outputPorts_, self->outputDims_, port, dims);
    if (problem) self->NoteProblem(std::move(*problem));
    return problem ? 0 : 1;
}

void Block::HostCallService(BlockRecord *record, std::int32_t code, std::int32_t argument, void *result) {
    Block *caller = Caller(record, "hostCall service");
    if (caller == nullptr) return;
    Block &self = *caller;
    // Each request from an accepted record is kept in order, whatever its code, so a test can see
    // what the block asked for.
    self.hostRequests_.push_back(HostRequest{code, argument});
    // Codes 20 and 21 get an answer, so the plug-in has to pass room for a 32-bit integer or a
    // double respectively. For other codes the result pointer is not used.
    if (code == 20) *static_cast<std::int32_t *>(result) = self.hostIntAnswer_;
    if (code == 21) *static_cast<double *>(result) = self.hostRealAnswer_;
}

}  // namespace kestovar::sim

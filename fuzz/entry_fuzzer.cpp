// Fuzzes the plug-in entry, mexFunction, compiled here with one block
// definition. Each input decodes to a host record and a sequence of calls:
// size queries from the prompt (the second argument anything but a record-
// pointer vector) and from the host (the vector addressing the record), with
// left- and right-hand counts and arguments of every class, shape and value,
// sparse arrays among them,
// and method calls by flag on the host's record, whose method slots hold
// probes, nothing, or what a size query installed.
//
// Every call must end in a sizes vector, a method's effect or one of the
// entry's exact messages, as worked out here from the arguments; the host's
// record must hold exactly what the call may write and nothing else; nothing
// may be printed but the warning that shows a prompt call's size-method
// error, and the call's memory must all be released.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/block_definition.h"
#include "host/dispatch.h"
#include "host/entry.h"
#include "platform/runtime.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

namespace {

using kestovar::fuzz::Fail;
using kestovar::fuzz::Format;
using kestovar::fuzz::FuzzInput;
using kestovar::fuzz::Show;
namespace platform = kestovar::platform;

constexpr bool kReplyBlock = KESTOVAR_FUZZ_REPLY_BLOCK != 0;
const std::string kBlockName = KESTOVAR_BLOCK_NAME;
const std::string kLabel = "MEX level2 S-function \"" + kBlockName + "\"";
constexpr double kMarker = 5200229.0;
constexpr int kWords = 38;
constexpr std::uint32_t kOptions = 0x22201120u;

// ---------------------------------------------------------------------------
// Method slots, and probes that record how they were called.

enum Slot : int {
    kSlotInitializeSizes,
    kSlotInputPortSize,
    kSlotOutputPortSize,
    kSlotSetInputPortDataType,
    kSlotSetOutputPortDataType,
    kSlotInitializeSampleTimes,
    kSlotSetInputPortSampleTime,
    kSlotSetOutputPortSampleTime,
    kSlotSetWorkWidths,
    kSlotCheckParameters,
    kSlotGetTimeOfNextVarHit,
    kSlotOutputs,
    kSlotZeroCrossings,
    kSlotTerminate,
    kSlotSetInputPortComplexSignal,
    kSlotSetOutputPortComplexSignal,
    kSlotFrameData,
    kSlotDefaultDimensions,
    kSlotDefaultDataTypes,
    kSlotDefaultComplexSignals,
    kSlotCount
};

enum class Args { kRecord, kPortInt, kPortDims, kPortTime, kOutputs };

struct ProbeCall {
    int slot;
    Args args;
    BlockRecord *record;
    std::int32_t port = 0;
    std::int32_t value = 0;
    double time = 0.0;
    double offset = 0.0;
    const DimensionInfo *dims = nullptr;
    // What the host requests gave, for the methods that make them.
    std::int32_t hostInt = 0;
    double hostReal = 0.0;
};

std::vector<ProbeCall> probeCalls;

// The slots whose probes also make the two generic host requests, as a block
// method of the tool chain may.
constexpr bool MakesHostRequests(int slot) { return slot == kSlotSetWorkWidths || slot == kSlotCheckParameters; }

// The argument a probe passes to HostRequestInt: the port number of the call.
std::int32_t HostRequestArgument(const BlockRecord *record) { return record->sizes[kSizeCallArg]; }

template <int S>
void ProbeRecord(BlockRecord *record) {
    ProbeCall call{S, Args::kRecord, record};
    if constexpr (MakesHostRequests(S)) {
        call.hostInt = HostRequestInt(record, HostRequestArgument(record));
        call.hostReal = HostRequestReal(record);
    }
    probeCalls.push_back(call);
}
template <int S>
void ProbePortInt(BlockRecord *record, std::int32_t port, std::int32_t value) {
    probeCalls.push_back({S, Args::kPortInt, record, port, value});
}
template <int S>
void ProbePortDims(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    probeCalls.push_back({S, Args::kPortDims, record, port, 0, 0.0, 0.0, dims});
}
template <int S>
void ProbePortTime(BlockRecord *record, std::int32_t port, double time, double offset) {
    probeCalls.push_back({S, Args::kPortTime, record, port, 0, time, offset});
}
template <int S>
void ProbeOutputs(BlockRecord *record, std::int32_t tid) {
    probeCalls.push_back({S, Args::kOutputs, record, 0, tid});
}

// ---------------------------------------------------------------------------
// The host: a model root, the block's record with its HostInfo and extra
// method table, port-count hooks and dimension services that record their
// calls, and the memory the block may write (port lists, sample times,
// function-call outputs), each allocated to its exact size.

struct HookCall {
    bool input;
    void *arg;
    std::int32_t count;
    bool taken;
    void *list;  // the list the hook made, or null
};

struct ServiceCall {
    bool input;
    BlockRecord *record;
    std::int32_t port;
    const DimensionInfo *dims;
};

constexpr std::int32_t kMaxResolvedWidth = 8;

struct Host {
    BlockRecord root{};
    BlockRecord record{};
    HostInfo info{};
    ExtraMethods extra{};
    std::string fileName;
    std::vector<const mxArray *> params;
    std::unique_ptr<std::uint32_t[]> paramAttributes;
    std::vector<std::unique_ptr<InputPortRecord[]>> inputLists;
    std::vector<std::unique_ptr<OutputPortRecord[]>> outputLists;
    std::unique_ptr<double[]> sampleTimes{new double[1]};
    std::unique_ptr<double[]> offsetTimes{new double[1]};
    std::unique_ptr<std::int32_t[]> callSystemOutputs{new std::int32_t[kMaxResolvedWidth]};
    InputPortRecord inputTemplate{};   // what the host puts in a new input port record
    OutputPortRecord outputTemplate{};
    bool refuseHooks = false;
    std::vector<HookCall> hookCalls;
    std::vector<ServiceCall> serviceCalls;
    std::int32_t serviceResult = 1;
    // The host's hostCall: whether it answers requests 20 and 21 (or leaves
    // the result as it found it), and the requests it received.
    bool hostCallAnswers = false;
    struct HostRequest {
        BlockRecord *record;
        std::int32_t code;
        std::int32_t argument;
    };
    std::vector<HostRequest> hostRequests;
    DimensionInfo callDims{};
    std::int32_t callDimSizes[6] = {};
};

Host *host = nullptr;

std::int32_t PortCountHook(void *arg, std::int32_t count, bool input) {
    HookCall call{input, arg, count, false, nullptr};
    if (!host->refuseHooks && count >= 0) {
        call.taken = true;
        BlockRecord &r = host->record;
        r.sizes[input ? kSizeNumInputPorts : kSizeNumOutputPorts] = count;
        if (count > 0) {
            const auto n = static_cast<std::size_t>(count);
            if (input) {
                host->inputLists.emplace_back(new InputPortRecord[n]);
                for (std::size_t i = 0; i < n; ++i) host->inputLists.back()[i] = host->inputTemplate;
                r.inputPorts = host->inputLists.back().get();
                call.list = r.inputPorts;
            } else {
                host->outputLists.emplace_back(new OutputPortRecord[n]);
                for (std::size_t i = 0; i < n; ++i) host->outputLists.back()[i] = host->outputTemplate;
                r.outputPorts = host->outputLists.back().get();
                call.list = r.outputPorts;
            }
        }
    }
    host->hookCalls.push_back(call);
    return call.taken ? 1 : 0;
}

std::int32_t InputPortCountHook(void *arg, std::int32_t count) { return PortCountHook(arg, count, true); }
std::int32_t OutputPortCountHook(void *arg, std::int32_t count) { return PortCountHook(arg, count, false); }

std::int32_t InputDimensionService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    host->serviceCalls.push_back({true, record, port, dims});
    return host->serviceResult;
}

std::int32_t OutputDimensionService(BlockRecord *record, std::int32_t port, const DimensionInfo *dims) {
    host->serviceCalls.push_back({false, record, port, dims});
    return host->serviceResult;
}

// The host's answers to the generic requests, taken from the call's other
// arguments so that they change from call to call.
std::int32_t HostIntAnswer(const Host &h) { return h.info.callInt * 65599 + 7; }
double HostRealAnswer(const Host &h) { return h.info.callOffsetTime - 0.5; }

void HostCallService(BlockRecord *record, std::int32_t code, std::int32_t argument, void *result) {
    host->hostRequests.push_back({record, code, argument});
    if (!host->hostCallAnswers) return;
    if (code == 20) *static_cast<std::int32_t *>(result) = HostIntAnswer(*host);
    if (code == 21) *static_cast<double *>(result) = HostRealAnswer(*host);
}

// Fills the method slots: each empty or a probe. Both port-size slots follow
// bit 0 of the flags word (dimension-info probes when set, width probes when
// clear), as a host keeps them.
void DecodeSlots(FuzzInput &in, BlockRecord &r, ExtraMethods &extra) {
    const std::uint32_t present = in.U32();
    auto has = [&](int slot) { return (present >> slot & 1u) != 0; };
    const bool dimensionMethods = (r.sizes[kSizeFlags] & 1) != 0;
    r.mdlInitializeSizes = has(kSlotInitializeSizes) ? ProbeRecord<kSlotInitializeSizes> : nullptr;
    r.inputPortSize.width = nullptr;
    r.outputPortSize.width = nullptr;
    if (has(kSlotInputPortSize)) {
        if (dimensionMethods) r.inputPortSize.dims = ProbePortDims<kSlotInputPortSize>;
        else r.inputPortSize.width = ProbePortInt<kSlotInputPortSize>;
    }
    if (has(kSlotOutputPortSize)) {
        if (dimensionMethods) r.outputPortSize.dims = ProbePortDims<kSlotOutputPortSize>;
        else r.outputPortSize.width = ProbePortInt<kSlotOutputPortSize>;
    }
    r.mdlSetInputPortDataType = has(kSlotSetInputPortDataType) ? ProbePortInt<kSlotSetInputPortDataType> : nullptr;
    r.mdlSetOutputPortDataType = has(kSlotSetOutputPortDataType) ? ProbePortInt<kSlotSetOutputPortDataType> : nullptr;
    r.mdlInitializeSampleTimes =
        has(kSlotInitializeSampleTimes) ? ProbeRecord<kSlotInitializeSampleTimes> : nullptr;
    r.mdlSetInputPortSampleTime =
        has(kSlotSetInputPortSampleTime) ? ProbePortTime<kSlotSetInputPortSampleTime> : nullptr;
    r.mdlSetOutputPortSampleTime =
        has(kSlotSetOutputPortSampleTime) ? ProbePortTime<kSlotSetOutputPortSampleTime> : nullptr;
    r.mdlSetWorkWidths = has(kSlotSetWorkWidths) ? ProbeRecord<kSlotSetWorkWidths> : nullptr;
    r.mdlCheckParameters = has(kSlotCheckParameters) ? ProbeRecord<kSlotCheckParameters> : nullptr;
    r.mdlGetTimeOfNextVarHit = has(kSlotGetTimeOfNextVarHit) ? ProbeRecord<kSlotGetTimeOfNextVarHit> : nullptr;
    r.mdlOutputs = has(kSlotOutputs) ? ProbeOutputs<kSlotOutputs> : nullptr;
    r.mdlZeroCrossings = has(kSlotZeroCrossings) ? ProbeRecord<kSlotZeroCrossings> : nullptr;
    r.mdlTerminate = has(kSlotTerminate) ? ProbeRecord<kSlotTerminate> : nullptr;
    r.mdlSetInputPortComplexSignal =
        has(kSlotSetInputPortComplexSignal) ? ProbePortInt<kSlotSetInputPortComplexSignal> : nullptr;
    r.mdlSetOutputPortComplexSignal =
        has(kSlotSetOutputPortComplexSignal) ? ProbePortInt<kSlotSetOutputPortComplexSignal> : nullptr;
    extra.mdlSetInputPortFrameData = has(kSlotFrameData) ? ProbePortInt<kSlotFrameData> : nullptr;
    extra.mdlSetDefaultPortDimensionInfo = has(kSlotDefaultDimensions) ? ProbeRecord<kSlotDefaultDimensions> : nullptr;
    extra.mdlSetDefaultPortDataTypes = has(kSlotDefaultDataTypes) ? ProbeRecord<kSlotDefaultDataTypes> : nullptr;
    extra.mdlSetDefaultPortComplexSignals =
        has(kSlotDefaultComplexSignals) ? ProbeRecord<kSlotDefaultComplexSignals> : nullptr;
}

std::string DecodeFileName(FuzzInput &in) {
    switch (in.Below(12)) {
    case 0: return "kestovar_sfun_ccp_sec_req_daq";
    case 1: return "kestovar_sfun_ccp_sec_rep_daq";
    case 2: {
        std::string upper = kBlockName;
        for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return upper;
    }
    case 3: return kBlockName.substr(0, kBlockName.size() - 1);
    case 4: return kBlockName + "x";
    case 5: return "";
    case 6: return std::string(300, 'n') + "%s%d";  // longer than the message area
    case 7: return "simulink_only_sfcn";
    case 8: return in.Text(40);
    default: return kBlockName;
    }
}

// The record's dialog parameter count and attribute words; the size method
// looks only at the count and the first word.
void DecodeParameters(FuzzInput &in, Host &h) {
    const std::uint8_t choice = in.Byte();
    const int count = choice < 200 ? 1 : static_cast<int>(choice % 4);
    h.record.paramCount = count;
    h.params.assign(static_cast<std::size_t>(count), nullptr);
    h.record.params = count > 0 ? h.params.data() : nullptr;
    h.paramAttributes.reset(count > 0 ? new std::uint32_t[static_cast<std::size_t>(count)] : nullptr);
    for (int i = 0; i < count; ++i) h.paramAttributes[static_cast<std::size_t>(i)] = in.U32();
    h.record.paramAttributes = h.paramAttributes.get();
}

void DecodeSizeWords(FuzzInput &in, BlockRecord &r) {
    const std::size_t changes = in.Below(8);
    for (std::size_t i = 0; i < changes; ++i) {
        const std::size_t word = in.Below(kWords);
        r.sizes[word] = in.I32();
    }
}

void SetUpHost(FuzzInput &in, Host &h) {
    h.root.root = &h.root;
    h.root.path = "model";
    h.root.fileName = "";
    BlockRecord &r = h.record;
    h.fileName = DecodeFileName(in);
    r.fileName = h.fileName.c_str();
    r.path = "model/block";
    r.root = &h.root;
    r.hostInfo = &h.info;
    r.extraMethods = &h.extra;
    r.inputPortCountHook = InputPortCountHook;
    r.inputPortCountArg = &h;
    r.outputPortCountHook = OutputPortCountHook;
    r.outputPortCountArg = &h;
    r.sampleTimes = h.sampleTimes.get();
    r.offsetTimes = h.offsetTimes.get();
    r.callSystemOutputs = h.callSystemOutputs.get();
    h.sampleTimes[0] = 0.25;
    h.offsetTimes[0] = 0.75;
    for (std::int32_t i = 0; i < kMaxResolvedWidth; ++i) h.callSystemOutputs[i] = 7;
    DecodeParameters(in, h);
    DecodeSizeWords(in, r);
    DecodeSlots(in, r, h.extra);
    const std::uint8_t services = in.Byte();
    h.info.setInputPortDimensionInfo = (services & 1u) != 0 ? InputDimensionService : nullptr;
    h.info.setOutputPortDimensionInfo = (services & 2u) != 0 ? OutputDimensionService : nullptr;
    h.refuseHooks = (services & 0xF0u) == 0xF0u;
    h.serviceResult = static_cast<std::int32_t>(services >> 2 & 3u);
    h.info.hostCall = (services & 0x10u) != 0 ? HostCallService : nullptr;
    h.hostCallAnswers = (services & 0x20u) != 0;
    h.inputTemplate.width = in.I32();
    h.inputTemplate.directFeedThrough = in.I32();
    h.inputTemplate.dataTypeId = in.I32();
    h.inputTemplate.attributes = in.U32();
    h.inputTemplate.hostReserved0 = 0x1234;
    h.outputTemplate.width = in.I32();
    h.outputTemplate.dataTypeId = in.I32();
    h.outputTemplate.attributes = in.U32();
    h.outputTemplate.hostReserved0 = 0x4321;
    h.info.callDims = &h.callDims;
    h.callDims.dims = h.callDimSizes;
}

// ---------------------------------------------------------------------------
// Arrays of every class, shape and value, with what the oracle needs to know
// about each, taken from how it was built.

struct ArrayFacts {
    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;  // stores only its nonzero elements; the facts below are the full array's
    std::size_t m = 1;
    std::size_t n = 1;
    std::size_t count = 1;
    bool numeric = false;
    long double first = 0.0L;  // the first real element, exactly, when numeric and not empty
    double element0 = 0.0;     // the first two elements of a real double array with two or more
    double element1 = 0.0;
};

const double kDoublePool[] = {
    -0.0, 0.5, -0.5, 0.9, 1.5, -1.0, -2.0, -3.0, 2.5, 3.7, 101.9, 133.5, 100.5, -101.0, 1.0e300, -1.0e300,
    HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""), 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0,
    2147483647.5, -2147483648.5, 4294967296.0, 4294967297.0, 2147483749.0, 4294967397.0, -4294967195.0,
    9007199254740993.0, 9223372036854775808.0, 1.8446744073709552e19, 5200229.0, 5200229.5, 5200228.0,
    4.9406564584124654e-324, 2.2250738585072014e-308, 1.0e-10, 0.1, -0.1, 1.0e15, 3.0e9, -3.0e9};
constexpr std::size_t kDoublePoolSize = sizeof kDoublePool / sizeof kDoublePool[0];

double DecodeDouble(FuzzInput &in) {
    const std::uint8_t c = in.Byte();
    if (c < 140) return static_cast<double>(c);  // 0 to 139: every flag and small count
    if (c < 140 + kDoublePoolSize) return kDoublePool[c - 140];
    return in.RawDouble();
}

// The value of `size` little-endian bytes as a signed or unsigned integer.
long double IntegerOf(const std::uint8_t *bytes, std::size_t size, bool isSigned) {
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < size; ++i) raw |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    if (!isSigned || size == 0) return static_cast<long double>(raw);
    const std::uint64_t signBit = std::uint64_t{1} << (8 * size - 1);
    if ((raw & signBit) == 0) return static_cast<long double>(raw);
    // Negative: -(2^(8 size) - raw), formed without overflow.
    const std::uint64_t magnitude = size == 8 ? ~raw + 1 : (signBit << 1) - raw;
    return -static_cast<long double>(magnitude);
}

struct NumericClass {
    mxClassID id;
    std::size_t size;
    bool isSigned;
    bool floating;
};

const NumericClass kNumericClasses[] = {
    {mxDOUBLE_CLASS, 8, true, true}, {mxSINGLE_CLASS, 4, true, true}, {mxINT8_CLASS, 1, true, false},
    {mxUINT8_CLASS, 1, false, false}, {mxINT16_CLASS, 2, true, false}, {mxUINT16_CLASS, 2, false, false},
    {mxINT32_CLASS, 4, true, false}, {mxUINT32_CLASS, 4, false, false}, {mxINT64_CLASS, 8, true, false},
    {mxUINT64_CLASS, 8, false, false}};

const NumericClass &ClassInfo(mxClassID id) {
    for (const NumericClass &c : kNumericClasses) {
        if (c.id == id) return c;
    }
    Fail("not a numeric class");
}

// One element's bytes for a numeric class: a small integer, a value from the
// pool, or raw bytes.
void DecodeElement(FuzzInput &in, const NumericClass &c, std::uint8_t *out) {
    if (c.id == mxDOUBLE_CLASS) {
        const double v = DecodeDouble(in);
        std::memcpy(out, &v, 8);
        return;
    }
    const std::uint8_t choice = in.Byte();
    if (c.id == mxSINGLE_CLASS) {
        const float pool[] = {-0.0f, 0.5f, -1.0f, 101.9f, HUGE_VALF, -HUGE_VALF, std::nanf(""), 2147483648.0f,
                              -2147483648.0f, 3.0e38f, 1.0e-45f, 5200229.0f};
        float v;
        if (choice < 140) v = static_cast<float>(choice);
        else if (choice < 140 + sizeof pool / sizeof pool[0]) v = pool[choice - 140];
        else {
            in.Bytes(out, 4);
            return;
        }
        std::memcpy(out, &v, 4);
        return;
    }
    std::int64_t v;
    if (choice < 140) v = choice;
    else if (choice < 200) v = -static_cast<std::int64_t>(choice - 139);
    else {
        in.Bytes(out, c.size);
        return;
    }
    for (std::size_t i = 0; i < c.size; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

long double ValueOf(const NumericClass &c, const std::uint8_t *bytes) {
    if (c.id == mxDOUBLE_CLASS) {
        double d;
        std::memcpy(&d, bytes, 8);
        return d;
    }
    if (c.id == mxSINGLE_CLASS) {
        float f;
        std::memcpy(&f, bytes, 4);
        return f;
    }
    return IntegerOf(bytes, c.size, c.isSigned);
}

// Dimensions: mostly 1-by-1, else one to four dimensions of 0 to 3 each.
std::vector<mwSize> DecodeDimensions(FuzzInput &in) {
    const std::uint8_t shape = in.Byte();
    if (shape < 128) return {1, 1};
    const std::size_t count = 1 + (shape & 3u);
    const std::uint8_t sizes = in.Byte();
    std::vector<mwSize> dims;
    for (std::size_t i = 0; i < count; ++i) dims.push_back(sizes >> (2 * i) & 3u);
    return dims;
}

// The array's rows, columns (all dimensions after the first) and element
// count, as the array interface gives them.
void SetShapeFacts(const std::vector<mwSize> &dims, ArrayFacts *facts) {
    facts->m = dims[0];
    facts->n = 1;
    for (std::size_t i = 1; i < dims.size(); ++i) facts->n *= dims[i];
    facts->count = facts->m * facts->n;
}

mxArray *NumericArray(FuzzInput &in, mxClassID id, bool complex, const std::vector<mwSize> &dims, ArrayFacts *facts) {
    const NumericClass &c = ClassInfo(id);
    mxArray *array = mxCreateNumericArray(dims.size(), dims.data(), id, complex ? mxCOMPLEX : mxREAL);
    SetShapeFacts(dims, facts);
    facts->classId = id;
    facts->complex = complex;
    facts->numeric = true;
    auto *real = static_cast<std::uint8_t *>(mxGetData(array));
    auto *imag = static_cast<std::uint8_t *>(mxGetImagData(array));
    for (std::size_t i = 0; i < facts->count; ++i) {
        DecodeElement(in, c, real + i * c.size);
        if (complex) DecodeElement(in, c, imag + i * c.size);
    }
    if (facts->count > 0) facts->first = ValueOf(c, real);
    if (id == mxDOUBLE_CLASS && facts->count >= 2) {
        std::memcpy(&facts->element0, real, 8);
        std::memcpy(&facts->element1, real + 8, 8);
    }
    return array;
}

// A sparse double (or logical) array of up to 3-by-3: each element stored or
// zero, with room for up to two more elements than it stores. The facts are
// those of the full array it stands for.
mxArray *SparseArray(FuzzInput &in, bool logical, mwSize m, mwSize n, ArrayFacts *facts) {
    std::vector<double> full(m * n, 0.0);
    mwSize stored = 0;
    for (double &value : full) {
        if (!in.Bit()) continue;
        value = logical ? 1.0 : DecodeDouble(in);
        if (value != 0.0) ++stored;
    }
    const mwSize nzmax = stored + in.Below(3);
    mxArray *array = logical ? mxCreateSparseLogicalMatrix(m, n, nzmax) : mxCreateSparse(m, n, nzmax, mxREAL);
    mwIndex *ir = mxGetIr(array);
    mwIndex *jc = mxGetJc(array);
    auto *data = static_cast<std::uint8_t *>(mxGetData(array));
    mwIndex k = 0;
    for (mwSize j = 0; j < n; ++j) {
        jc[j] = k;
        for (mwSize i = 0; i < m; ++i) {
            const double value = full[j * m + i];
            if (value == 0.0) continue;
            if (logical) data[k] = 1;
            else std::memcpy(data + 8 * k, &value, 8);
            ir[k++] = i;
        }
    }
    jc[n] = k;
    *facts = ArrayFacts{};
    facts->classId = logical ? mxLOGICAL_CLASS : mxDOUBLE_CLASS;
    facts->sparse = true;
    facts->m = m;
    facts->n = n;
    facts->count = m * n;
    facts->numeric = !logical;
    if (facts->count > 0) facts->first = full[0];
    if (facts->count >= 2) {
        facts->element0 = full[0];
        facts->element1 = full[1];
    }
    return array;
}

mxArray *DecodeSparse(FuzzInput &in, ArrayFacts *facts) {
    const bool logical = in.Byte() >= 200;
    const mwSize m = in.Below(4);
    return SparseArray(in, logical, m, in.Below(4), facts);
}

mxArray *DecodeArray(FuzzInput &in, ArrayFacts *facts, int depth = 0) {
    *facts = ArrayFacts{};
    const std::uint8_t kind = in.Byte() % 20;
    if (kind < 14 || kind == 19) {
        static const mxClassID ids[] = {mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,
                                        mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,
                                        mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS,
                                        mxINT64_CLASS,  mxUINT64_CLASS};
        const mxClassID id = kind == 19 ? mxDOUBLE_CLASS : ids[kind];
        const bool complex = kind == 4 || (kind >= 5 && kind != 19 && in.Byte() >= 240);
        return NumericArray(in, id, complex, DecodeDimensions(in), facts);
    }
    const std::vector<mwSize> dims = DecodeDimensions(in);
    SetShapeFacts(dims, facts);
    switch (kind) {
    case 14: {
        facts->classId = mxLOGICAL_CLASS;
        mxArray *array = mxCreateLogicalArray(dims.size(), dims.data());
        in.Bytes(mxGetData(array), facts->count);
        return array;
    }
    case 15: {
        facts->classId = mxCHAR_CLASS;
        mxArray *array = mxCreateCharArray(dims.size(), dims.data());
        in.Bytes(mxGetData(array), facts->count * sizeof(mxChar));
        return array;
    }
    case 16: {
        facts->classId = mxCELL_CLASS;
        mxArray *array = mxCreateCellArray(dims.size(), dims.data());
        for (std::size_t i = 0; i < facts->count; ++i) {
            if (depth > 0 || !in.Bit()) continue;
            ArrayFacts inner;
            mxSetCell(array, i, DecodeArray(in, &inner, depth + 1));
        }
        return array;
    }
    case 17: {
        facts->classId = mxSTRUCT_CLASS;
        const char *names[] = {"a", "b"};
        return mxCreateStructMatrix(facts->m, facts->n, static_cast<int>(in.Below(3)), names);
    }
    default: {
        const mxClassID others[] = {mxUNKNOWN_CLASS, mxVOID_CLASS, mxFUNCTION_CLASS, mxOPAQUE_CLASS, mxOBJECT_CLASS};
        const std::size_t other = in.Below(7);
        if (other >= 5) return DecodeSparse(in, facts);
        facts->classId = others[other];
        facts->m = facts->n = facts->count = 1;
        return platform::CreateArrayOfClass(facts->classId);
    }
    }
}

double AddressOf(const BlockRecord &record) {
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(&record));
}

constexpr bool k32BitTarget = sizeof(void *) == 4;

// The record's address in its signed form, as the host writes it. On a
// 32-bit target a record at or above 2 GiB then reads negative and still
// names the record; on a 64-bit target both forms are the same number.
double SignedAddressOf(const BlockRecord &record) {
    return static_cast<double>(reinterpret_cast<std::intptr_t>(&record));
}

// A near miss of the address that names nothing on any target: its negative
// on 64 bits; on 32 bits, where a negative value may name an address, the
// address plus 2^32, beyond the unsigned range.
double MissedAddressOf(const BlockRecord &record) {
    return k32BitTarget ? AddressOf(record) + 4294967296.0 : -AddressOf(record);
}

// Negative, and below the lowest value that names an address on 32 bits.
constexpr double kNoAddress = -2147483649.0;

mxArray *DoubleColumn(std::initializer_list<double> values, std::size_t rows, std::size_t cols, ArrayFacts *facts) {
    mxArray *array = mxCreateDoubleMatrix(rows, cols, mxREAL);
    std::size_t i = 0;
    for (double v : values) {
        if (i < rows * cols) mxGetPr(array)[i] = v;
        ++i;
    }
    *facts = ArrayFacts{};
    facts->m = rows;
    facts->n = cols;
    facts->count = rows * cols;
    facts->numeric = true;
    if (facts->count > 0) facts->first = mxGetPr(array)[0];
    if (facts->count >= 2) {
        facts->element0 = mxGetPr(array)[0];
        facts->element1 = mxGetPr(array)[1];
    }
    return array;
}

// A sparse double array of the first rows * cols values (column order),
// storing the nonzero ones.
mxArray *SparseOfValues(std::initializer_list<double> values, mwSize rows, mwSize cols, ArrayFacts *facts) {
    std::vector<double> full(values);
    full.resize(rows * cols, 0.0);
    mxArray *array = platform::CreateSparseFromFull(rows, cols, full.data());
    *facts = ArrayFacts{};
    facts->sparse = true;
    facts->m = rows;
    facts->n = cols;
    facts->count = rows * cols;
    facts->numeric = true;
    if (facts->count > 0) facts->first = full[0];
    if (facts->count >= 2) {
        facts->element0 = full[0];
        facts->element1 = full[1];
    }
    return array;
}

// The second right-hand argument: the record-pointer vector, a near miss of
// one, or any array. An arbitrary array that looks like the vector is made to
// address the host's record, since nothing else may be dereferenced.
mxArray *DecodeSecondArgument(FuzzInput &in, const Host &h, ArrayFacts *facts) {
    const double address = AddressOf(h.record);
    const std::uint8_t mode = in.Byte();
    if (mode < 96) {
        const std::size_t cols = 1 + in.Below(3);
        // Either form of the address, as a host may write it.
        const double named = (mode & 1) != 0 ? SignedAddressOf(h.record) : address;
        mxArray *array = DoubleColumn({named, kMarker}, 2, cols, facts);
        for (std::size_t i = 2; i < 2 * cols; ++i) mxGetPr(array)[i] = DecodeDouble(in);
        return array;
    }
    if (mode < 176) {
        switch (in.Below(16)) {
        case 0: return DoubleColumn({address, kMarker + 0.5}, 2, 1, facts);
        case 1: return DoubleColumn({address, kMarker, 0.0}, 3, 1, facts);
        case 2: return DoubleColumn({address, kMarker}, 1, 2, facts);
        case 3: return DoubleColumn({}, 2, 0, facts);
        case 4: return DoubleColumn({0.0, kMarker}, 2, 1, facts);
        case 5: return DoubleColumn({MissedAddressOf(h.record), kMarker}, 2, 1, facts);
        case 6: return DoubleColumn({std::nan(""), kMarker}, 2, 1, facts);
        case 7: return DoubleColumn({HUGE_VAL, kMarker}, 2, 1, facts);
        case 8: return DoubleColumn({0.5, kMarker}, 2, 1, facts);
        case 9: return DoubleColumn({9223372036854775808.0, kMarker}, 2, 1, facts);
        case 10: return DoubleColumn({kNoAddress, kMarker, address, kMarker}, 2, 2, facts);
        case 11: {
            mxArray *array = mxCreateDoubleMatrix(2, 1, mxCOMPLEX);
            mxGetPr(array)[0] = address;
            mxGetPr(array)[1] = kMarker;
            *facts = ArrayFacts{};
            facts->complex = true;
            facts->m = 2;
            facts->count = 2;
            facts->element0 = address;
            facts->element1 = kMarker;
            return array;
        }
        default: {
            // The vector's values in a sparse array, which stores only its
            // nonzero elements: [0; marker] stores the marker alone.
            const std::size_t pick = in.Below(6);
            if (pick >= 4) {
                const std::size_t cols = 1 + in.Below(2);
                const double first = pick == 4 ? 0.0 : address;
                return SparseOfValues({first, kMarker, address, kMarker}, 2, cols, facts);
            }
            // The marker in an array of another numeric class.
            const mxClassID ids[] = {mxSINGLE_CLASS, mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS};
            const mxClassID id = ids[pick];
            mxArray *array = mxCreateNumericMatrix(2, 1, id, mxREAL);
            auto *data = static_cast<std::uint8_t *>(mxGetData(array));
            const NumericClass &c = ClassInfo(id);
            const float f[2] = {1.0f, 5200229.0f};
            const std::int64_t v[2] = {1, 5200229};
            for (int i = 0; i < 2; ++i) {
                if (id == mxSINGLE_CLASS) std::memcpy(data + 4 * i, &f[i], 4);
                else std::memcpy(data + c.size * static_cast<std::size_t>(i), &v[i], c.size);
            }
            *facts = ArrayFacts{};
            facts->classId = id;
            facts->m = 2;
            facts->count = 2;
            facts->numeric = true;
            facts->first = 1.0L;
            return array;
        }
        }
    }
    mxArray *array = DecodeArray(in, facts);
    if (facts->classId == mxDOUBLE_CLASS && !facts->complex && !facts->sparse && facts->m == 2 && facts->n >= 1 &&
        facts->element1 == kMarker) {
        mxGetPr(array)[0] = address;
        facts->element0 = address;
        facts->first = address;
    }
    return array;
}

// Whether the second argument addresses the host's record: a real, full
// double array of exactly two rows whose second element is the marker and
// whose first is the record's address in either form. Any other first
// element cannot be an address, and a sparse array is never the host's
// vector: the call is taken as one from the prompt.
bool AddressesHostRecord(const ArrayFacts &facts, const Host &h) {
    return facts.classId == mxDOUBLE_CLASS && !facts.complex && !facts.sparse && facts.m == 2 && facts.n >= 1 &&
           facts.element1 == kMarker &&
           (facts.element0 == AddressOf(h.record) || facts.element0 == SignedAddressOf(h.record));
}

// FLAG: mostly 0, else a scalar from the pool, else a sparse array of up to
// 1-by-2, else any array.
mxArray *DecodeFlag(FuzzInput &in, ArrayFacts *facts) {
    const std::uint8_t mode = in.Byte();
    if (mode < 128) return DoubleColumn({0.0}, 1, 1, facts);
    if (mode >= 248) return SparseArray(in, mode >= 254, 1, 1 + in.Below(2), facts);
    if (mode < 200) {
        const double pool[] = {-0.0, 0.5, -0.5, 1.0, 3.0, -1.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 2147483648.0,
                               -2147483648.0, 2147483647.0, -2147483649.0, 4294967296.0, 1.0e300, 1.0e-300};
        return DoubleColumn({pool[in.Below(sizeof pool / sizeof pool[0])]}, 1, 1, facts);
    }
    return DecodeArray(in, facts);
}

// The flag of a method call: mostly one of the protocol's flags, sometimes
// in a sparse array of up to 2-by-2.
mxArray *DecodeMethodFlag(FuzzInput &in, ArrayFacts *facts) {
    const std::uint8_t mode = in.Byte();
    if (mode < 160) return DoubleColumn({100.0 + static_cast<double>(in.Below(35))}, 1, 1, facts);
    if (mode >= 248) {
        if (mode < 252) return SparseOfValues({100.0 + static_cast<double>(in.Below(35))}, 1, 1, facts);
        const mwSize m = 1 + in.Below(2);
        return SparseArray(in, mode == 255, m, 1 + in.Below(2), facts);
    }
    if (mode < 200) {
        const double pool[] = {101.9, 133.99, 100.99, -101.0, 0.0, -0.0, std::nan(""), HUGE_VAL, -HUGE_VAL,
                               2147483648.0 + 101.0, 4294967296.0 + 104.0, -4294967296.0 + 104.0, 1.0e300};
        return DoubleColumn({pool[in.Below(sizeof pool / sizeof pool[0])]}, 1, 1, facts);
    }
    return DecodeArray(in, facts);
}

// ---------------------------------------------------------------------------
// One call into the plug-in, as the host makes it.

struct Outcome {
    std::optional<std::string> ended;  // the text of mexErrMsgTxt
    bool vector = false;               // plhs[0] held a 38-by-1 real double array
    double entries[kWords] = {};
    std::string shape;                 // of plhs[0], when it was something else
    bool extraResults = false;         // a left-hand slot other than the first was written
    std::vector<std::string> warnings; // from mexWarnMsgTxt, in order
};

// A snapshot of everything the host owns that a call may read or write.
struct HostSnapshot {
    BlockRecord root;
    BlockRecord record;
    HostInfo info;
    ExtraMethods extra;
    std::vector<std::uint32_t> paramAttributes;
    std::vector<InputPortRecord> inputs;    // the current input list, two records when present
    std::vector<OutputPortRecord> outputs;  // the current output list, one record when present
    double sampleTime;
    double offsetTime;
    std::vector<std::int32_t> callSystemOutputs;
};

std::size_t InputListLength() { return kReplyBlock ? 2 : 0; }
std::size_t OutputListLength() { return kReplyBlock ? 0 : 1; }

HostSnapshot Snapshot(const Host &h) {
    HostSnapshot s;
    std::memcpy(&s.root, &h.root, sizeof s.root);
    std::memcpy(&s.record, &h.record, sizeof s.record);
    std::memcpy(&s.info, &h.info, sizeof s.info);
    std::memcpy(&s.extra, &h.extra, sizeof s.extra);
    for (int i = 0; i < h.record.paramCount; ++i) s.paramAttributes.push_back(h.paramAttributes[static_cast<std::size_t>(i)]);
    if (h.record.inputPorts != nullptr) s.inputs.assign(h.record.inputPorts, h.record.inputPorts + InputListLength());
    if (h.record.outputPorts != nullptr) {
        s.outputs.assign(h.record.outputPorts, h.record.outputPorts + OutputListLength());
    }
    s.sampleTime = h.sampleTimes[0];
    s.offsetTime = h.offsetTimes[0];
    s.callSystemOutputs.assign(h.callSystemOutputs.get(), h.callSystemOutputs.get() + kMaxResolvedWidth);
    return s;
}

bool SameBytes(const void *a, const void *b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

template <typename T>
bool SameRecords(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && (a.empty() || SameBytes(a.data(), b.data(), a.size() * sizeof(T)));
}

// Compares the host's state with what the call may have left; `errorStatus`
// is the root's expected message (null: none).
void CheckHost(const Host &h, const HostSnapshot &expected, const char *errorStatus, const std::string &what) {
    const HostSnapshot got = Snapshot(h);
    const char *status = h.root.errorStatus;
    if ((status == nullptr) != (errorStatus == nullptr) ||
        (status != nullptr && std::strcmp(status, errorStatus) != 0)) {
        Fail(what + ": errorStatus " + Show(status) + ", expected " + Show(errorStatus));
    }
    BlockRecord root = got.root;
    root.errorStatus = expected.root.errorStatus;
    if (!SameBytes(&root, &expected.root, sizeof root)) Fail(what + ": the root record changed");
    if (!SameBytes(&got.record, &expected.record, sizeof got.record)) {
        for (std::size_t i = 0; i < sizeof got.record; ++i) {
            if (reinterpret_cast<const unsigned char *>(&got.record)[i] !=
                reinterpret_cast<const unsigned char *>(&expected.record)[i]) {
                Fail(what + Format(": the block record differs from the expected one at byte %zu (size words end at %zu)",
                                   i, offsetof(BlockRecord, sizes) + sizeof got.record.sizes));
            }
        }
    }
    if (!SameBytes(&got.info, &expected.info, sizeof got.info)) Fail(what + ": the HostInfo changed");
    if (!SameBytes(&got.extra, &expected.extra, sizeof got.extra)) Fail(what + ": the extra method table changed");
    if (got.paramAttributes != expected.paramAttributes) Fail(what + ": parameter attribute words differ");
    if (!SameRecords(got.inputs, expected.inputs)) Fail(what + ": input port records differ");
    if (!SameRecords(got.outputs, expected.outputs)) Fail(what + ": output port records differ");
    if (std::memcmp(&got.sampleTime, &expected.sampleTime, sizeof(double)) != 0 ||
        std::memcmp(&got.offsetTime, &expected.offsetTime, sizeof(double)) != 0) {
        Fail(what + Format(": sample time %g offset %g, expected %g and %g", got.sampleTime, got.offsetTime,
                           expected.sampleTime, expected.offsetTime));
    }
    if (got.callSystemOutputs != expected.callSystemOutputs) Fail(what + ": function-call outputs differ");
}

// Runs mexFunction inside one call boundary with arguments built by `build`
// (inside the call, as the host's arguments are), and reads the result
// before the call's memory is released. Afterwards nothing may be printed
// but the call's warnings (which the caller checks), and nothing of the call
// may remain.
template <typename Build>
Outcome Call(int nlhs, int nrhs, mxArray *secondResult, Build build, const std::string &what) {
    Outcome outcome;
    const std::size_t blocks = platform::LiveBlockCount();
    const std::size_t arrays = platform::LiveArrayCount();
    platform::TakeTranscript();
    probeCalls.clear();
    host->hookCalls.clear();
    host->serviceCalls.clear();
    host->hostRequests.clear();
    host->root.errorStatus = nullptr;
    {
        platform::CallBoundary call;
        mxArray *plhs[4] = {nullptr, secondResult, nullptr, nullptr};
        const mxArray *prhs[8] = {};
        build(prhs);
        try {
            mexFunction(nlhs, plhs, nrhs, prhs);
        } catch (const platform::MexError &error) {
            outcome.ended = error.what();
        }
        if (plhs[0] != nullptr) {
            const mxArray *v = plhs[0];
            if (mxGetClassID(v) == mxDOUBLE_CLASS && !mxIsComplex(v) && mxGetNumberOfDimensions(v) == 2 &&
                mxGetM(v) == kWords && mxGetN(v) == 1) {
                outcome.vector = true;
                std::memcpy(outcome.entries, mxGetPr(v), sizeof outcome.entries);
            } else {
                outcome.shape = Format("%s %zu-by-%zu", mxGetClassName(v), mxGetM(v), mxGetN(v));
            }
        }
        outcome.extraResults = plhs[1] != secondResult || plhs[2] != nullptr || plhs[3] != nullptr;
    }
    const std::string printed = platform::TakeTranscript();
    outcome.warnings = platform::TakeWarnings();
    std::string warned;
    for (const std::string &warning : outcome.warnings) warned += "Warning: " + warning + "\n";
    if (printed != warned) Fail(what + ": printed \"" + Show(printed) + "\"");
    if (platform::LiveBlockCount() != blocks || platform::LiveArrayCount() != arrays) {
        Fail(what + Format(": %zu blocks and %zu arrays live after the call, %zu and %zu before",
                           platform::LiveBlockCount(), platform::LiveArrayCount(), blocks, arrays));
    }
    return outcome;
}

// ---------------------------------------------------------------------------
// Size queries.

// The FLAG check: a real numeric 1-by-1 array whose value is an integer in
// the 32-bit range. Gives the integer.
std::optional<long double> IntegerFlag(const ArrayFacts &flag) {
    if (flag.count != 1 || flag.complex || !flag.numeric) return std::nullopt;
    const long double v = flag.first;
    if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
    if (v < -2147483648.0L || v > 2147483647.0L) return std::nullopt;
    return v;
}

std::uint32_t Unsigned(std::int32_t word) {
    std::uint32_t u;
    std::memcpy(&u, &word, sizeof u);
    return u;
}

std::int32_t Signed(std::uint32_t word) {
    std::int32_t s;
    std::memcpy(&s, &word, sizeof s);
    return s;
}

// The sizes vector that a record's size words give.
void VectorOf(const std::int32_t *words, double *entries) {
    for (int i = 0; i < kWords; ++i) {
        const bool isUnsigned = (i >= kSizeChecksum0 && i < kSizeChecksum0 + 4) || i == kSizeOptions;
        entries[i] = isUnsigned ? static_cast<double>(Unsigned(words[i])) : static_cast<double>(words[i]);
    }
}

void CheckVector(const Outcome &outcome, const double *expected, const std::string &what) {
    if (outcome.ended) Fail(what + ": ended with \"" + Show(*outcome.ended) + "\", expected a sizes vector");
    if (!outcome.vector) Fail(what + ": no 38-by-1 sizes vector (" + outcome.shape + ")");
    for (int i = 0; i < kWords; ++i) {
        if (std::memcmp(&outcome.entries[i], &expected[i], sizeof(double)) != 0) {
            Fail(what + Format(": sizes vector entry %d is %.17g, expected %.17g", i, outcome.entries[i], expected[i]));
        }
    }
    if (outcome.extraResults) Fail(what + ": a left-hand slot other than the first was written");
}

void CheckEnded(const Outcome &outcome, const std::string &message, const std::string &what) {
    if (!outcome.ended) Fail(what + ": returned, expected the message \"" + Show(message) + "\"");
    if (*outcome.ended != message) {
        Fail(what + ": ended with \"" + Show(*outcome.ended) + "\", expected \"" + Show(message) + "\"");
    }
    if (outcome.vector || !outcome.shape.empty() || outcome.extraResults) Fail(what + ": left a result behind");
    if (!outcome.warnings.empty()) Fail(what + ": gave a warning");
}

// The prompt's record as the block's size method leaves it, as a vector.
void CommandLineVector(int nrhs, double *entries) {
    std::int32_t words[kWords] = {};
    words[kSizeNumParams] = 1;
    words[kSizeVersion] = kRecordVersion;
    const int paramCount = nrhs > 4 ? nrhs - 4 : 0;
    if (paramCount == 1) {
        words[kSizeNumSampleTimes] = 1;
        words[kSizeNumInputPorts] = kReplyBlock ? 2 : 0;
        words[kSizeNumOutputPorts] = kReplyBlock ? 0 : 1;
        words[kSizeFlags] = 2;  // the prompt record's hooks ran
        words[kSizeOptions] = static_cast<std::int32_t>(kOptions);
    }
    words[kSizeOptions] = Signed(Unsigned(words[kSizeOptions]) | 0x2000u);
    VectorOf(words, entries);
}

void CheckHookCalls(const Host &h, bool expectCalls, const std::string &what) {
    if (!expectCalls) {
        if (!h.hookCalls.empty()) Fail(what + ": a port-count hook of the host was called");
        return;
    }
    const std::int32_t inputCount = kReplyBlock ? 2 : 0;
    const std::int32_t outputCount = kReplyBlock ? 0 : 1;
    if (h.hookCalls.size() != 2 || !h.hookCalls[0].input || h.hookCalls[1].input ||
        h.hookCalls[0].count != inputCount || h.hookCalls[1].count != outputCount ||
        h.hookCalls[0].arg != &h || h.hookCalls[1].arg != &h) {
        Fail(what + Format(": %zu port-count hook calls, expected the input hook with %d and then the output hook with %d, "
                           "each with the host's argument",
                           h.hookCalls.size(), inputCount, outputCount));
    }
}

std::uint32_t WithField(std::uint32_t word, std::uint32_t mask, std::uint32_t value) {
    return (word & ~mask) | (value & mask);
}

// What a host size query must leave in the host's record.
HostSnapshot ExpectedAfterHostQuery(const Host &h, const HostSnapshot &before) {
    HostSnapshot e = before;
    BlockRecord &r = e.record;
    r.mdlInitializeSizes = kPluginBlock.mdlInitializeSizes;
    r.inputPortSize.dims = kPluginBlock.mdlSetInputPortDimensionInfo;
    r.outputPortSize.dims = kPluginBlock.mdlSetOutputPortDimensionInfo;
    r.mdlInitializeSampleTimes = kPluginBlock.mdlInitializeSampleTimes;
    r.mdlGetTimeOfNextVarHit = DefaultTimeOfNextVarHit;
    r.mdlOutputs = kPluginBlock.mdlOutputs;
    r.mdlZeroCrossings = DefaultZeroCrossings;
    r.mdlTerminate = kPluginBlock.mdlTerminate;
    r.sizes[kSizeFlags] |= 1;
    r.sizes[kSizeVersion] = kRecordVersion;
    r.sizes[kSizeNumParams] = 1;
    if (before.record.paramCount == 1) {
        e.paramAttributes[0] = WithField(e.paramAttributes[0], 0x7u, 0x1u);
        r.sizes[kSizeNumSampleTimes] = 1;
        for (int word : {kSizeNumContStates, kSizeNumDiscStates, kSizeNumIWork, kSizeNumRWork, kSizeNumPWork,
                         kSizeNumModes, kSizeNumNonsampledZCs}) {
            r.sizes[word] = 0;
        }
        // The host's hooks, as they were called: a taken count is the host's
        // to record, and a new list holds the host's new port records.
        for (const HookCall &call : h.hookCalls) {
            if (!call.taken) continue;
            r.sizes[call.input ? kSizeNumInputPorts : kSizeNumOutputPorts] = call.count;
            if (call.list == nullptr) continue;
            if (call.input) {
                r.inputPorts = static_cast<InputPortRecord *>(call.list);
                e.inputs.assign(InputListLength(), h.inputTemplate);
            } else {
                r.outputPorts = static_cast<OutputPortRecord *>(call.list);
                e.outputs.assign(OutputListLength(), h.outputTemplate);
            }
        }
        if (kReplyBlock) {
            for (InputPortRecord &port : e.inputs) {
                port.width = 1;
                port.directFeedThrough = 1;
                port.attributes = WithField(port.attributes, 0x6u, 0x2u) | 0x1u | 0x20u | 0x40u;
                port.dataTypeId = kTypeUint32;
            }
        } else {
            for (OutputPortRecord &port : e.outputs) {
                port.width = -1;
                port.attributes = WithField(port.attributes, 0x3u, 0x1u) | 0x40u | 0x80u;
                port.dataTypeId = kTypeDouble;
            }
        }
        r.sizes[kSizeOptions] = static_cast<std::int32_t>(kOptions);
    }
    r.sizes[kSizeOptions] = Signed(Unsigned(r.sizes[kSizeOptions]) | 0x2000u);
    return e;
}

void SizeQuery(FuzzInput &in, Host &h, std::size_t index) {
    const int lhsChoices[] = {0, 1, 1, 1, 1, 1, 2, 3};
    const int rhsChoices[] = {0, 1, 2, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 7, 8};
    const int nlhs = lhsChoices[in.Below(8)];
    const int nrhs = rhsChoices[in.Below(16)];
    ArrayFacts second;
    ArrayFacts flag;
    const HostSnapshot before = Snapshot(h);
    const std::string what = Format("call %zu, size query with %d left and %d right", index, nlhs, nrhs);

    const Outcome outcome = Call(
        nlhs, nrhs, nullptr,
        [&](const mxArray **prhs) {
            for (int i = 0; i < nrhs; ++i) {
                ArrayFacts facts;
                if (i == 1) prhs[i] = DecodeSecondArgument(in, h, &second);
                else if (i == 3) prhs[i] = DecodeFlag(in, &flag);
                else prhs[i] = DecodeArray(in, &facts);
            }
        },
        what);

    // The argument checks, in their order; each ends the call with its message.
    if (nrhs < 4) {
        CheckEnded(outcome, kLabel + " must be called with at least 4 right hand arguments", what);
        CheckHost(h, before, nullptr, what);
        return;
    }
    if (nlhs > 1) {
        CheckEnded(outcome, kLabel + " called with too many left hand arguments", what);
        CheckHost(h, before, nullptr, what);
        return;
    }
    const std::optional<long double> flagValue = IntegerFlag(flag);
    if (!flagValue) {
        CheckEnded(outcome, "The 4th right hand argument, FLAG, passed to " + kLabel + " must be an integer", what);
        CheckHost(h, before, nullptr, what);
        return;
    }
    if (*flagValue != 0.0L) {
        CheckEnded(outcome, "Invalid flag passed to " + kLabel, what);
        CheckHost(h, before, nullptr, what);
        return;
    }

    double expected[kWords];
    if (!AddressesHostRecord(second, h)) {
        // From the prompt: the block runs on a record of the plug-in's own,
        // and the host's record is not touched.
        CommandLineVector(nrhs, expected);
        CheckVector(outcome, expected, what + " from the prompt");
        // The size method's error is shown at the prompt as a warning.
        const std::vector<std::string> warnings =
            nrhs == 5 ? std::vector<std::string>{} : std::vector<std::string>{"Incorrect parameter count\n"};
        if (outcome.warnings != warnings) Fail(what + ": the prompt's warnings are not the size method's error");
        CheckHost(h, before, nullptr, what + " from the prompt");
        CheckHookCalls(h, false, what);
        if (!probeCalls.empty() || !h.serviceCalls.empty()) Fail(what + ": a host method or service was called");
        return;
    }

    if (h.fileName != kBlockName) {
        const std::string message = "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME " +
                                    kBlockName + "\", whereas name of the S-function MEX file is \"" + h.fileName +
                                    "\". The source needs to be updated";
        CheckEnded(outcome, kestovar::fuzz::Cut(message, kEntryMessageSize), what + " on the host's record");
        CheckHost(h, before, nullptr, what + " with a mismatched name");
        CheckHookCalls(h, false, what);
        return;
    }

    const HostSnapshot after = ExpectedAfterHostQuery(h, before);
    VectorOf(after.record.sizes, expected);
    CheckVector(outcome, expected, what + " on the host's record");
    // With the host's record the host reports the error; nothing is warned.
    if (!outcome.warnings.empty()) Fail(what + ": gave a warning on the host's record");
    CheckHost(h, after, before.record.paramCount == 1 ? nullptr : "Incorrect parameter count\n",
              what + " on the host's record");
    CheckHookCalls(h, before.record.paramCount == 1, what);
    if (!probeCalls.empty() || !h.serviceCalls.empty()) Fail(what + ": a host method or service was called");
}

// ---------------------------------------------------------------------------
// Method calls by flag.

const char kInvalidFlag[] = "Invalid flag encountered in simulink";

struct FlagExpectation {
    const char *message = nullptr;
    std::optional<ProbeCall> probe;
    std::optional<ServiceCall> service;
    bool sampleTimes = false;
};

const char *SlotName(int slot, bool width) {
    switch (slot) {
    case kSlotInputPortSize: return width ? "mdlSetInputPortWidth" : "mdlSetInputPortDimensionInfo";
    case kSlotOutputPortSize: return width ? "mdlSetOutputPortWidth" : "mdlSetOutputPortDimensionInfo";
    case kSlotSetInputPortDataType: return "mdlSetInputPortDataType";
    case kSlotSetOutputPortDataType: return "mdlSetOutputPortDataType";
    case kSlotSetInputPortSampleTime: return "mdlSetInputPortSampleTime";
    case kSlotSetOutputPortSampleTime: return "mdlSetOutputPortSampleTime";
    case kSlotSetWorkWidths: return "mdlSetWorkWidths";
    case kSlotCheckParameters: return "mdlCheckParameters";
    case kSlotSetInputPortComplexSignal: return "mdlSetInputPortComplexSignal";
    case kSlotSetOutputPortComplexSignal: return "mdlSetOutputPortComplexSignal";
    case kSlotFrameData: return "mdlSetInputPortFrameData";
    case kSlotDefaultDimensions: return "mdlSetDefaultPortDimensionInfo";
    case kSlotDefaultDataTypes: return "mdlSetDefaultPortDataTypes";
    case kSlotDefaultComplexSignals: return "mdlSetDefaultPortComplexSignals";
    default: return "?";
    }
}

// A slot holds nothing, its probe, or (the port-size slots after a size
// query) the block's dimension method; `method` is what it holds.
template <typename Method>
void ExpectSlot(FlagExpectation &e, Method method, Method probe, int slot, bool width, ProbeCall call) {
    static std::string messages[kSlotCount][2];
    if (method == nullptr) {
        std::string &text = messages[slot][width ? 1 : 0];
        text = std::string("Unexpected call to ") + SlotName(slot, width);
        e.message = text.c_str();
        return;
    }
    if (method != probe) Fail(Format("slot %d holds neither nothing nor its probe", slot));
    e.probe = call;
}

// The block's dimension guard: three or more dimensions are refused;
// otherwise the description goes to the host's service when it offers one.
void ExpectGuard(FlagExpectation &e, const Host &h, bool input) {
    const DimensionInfo *dims = h.info.callDims;
    if (dims->numDims > 2) {
        e.message = "3-D and higher dimensions not supported";
        return;
    }
    const PortDimensionService service = input ? h.info.setInputPortDimensionInfo : h.info.setOutputPortDimensionInfo;
    if (service != nullptr) e.service = ServiceCall{input, const_cast<BlockRecord *>(&h.record), h.record.sizes[kSizeCallArg], dims};
}

FlagExpectation ExpectFlag(long double flag, const Host &h) {
    FlagExpectation e;
    const BlockRecord &r = h.record;
    auto *record = const_cast<BlockRecord *>(&r);
    const std::int32_t port = r.sizes[kSizeCallArg];
    const std::int32_t value = h.info.callInt;
    const bool dimensionMethods = (r.sizes[kSizeFlags] & 1) != 0;
    const int f = flag >= 101.0L && flag < 134.0L ? static_cast<int>(flag) : 0;
    auto portInt = [&](int slot) { return ProbeCall{slot, Args::kPortInt, record, port, value}; };
    auto onlyRecord = [&](int slot) {
        ProbeCall call{slot, Args::kRecord, record};
        if (MakesHostRequests(slot) && h.info.hostCall != nullptr && h.hostCallAnswers) {
            call.hostInt = HostIntAnswer(h);
            call.hostReal = HostRealAnswer(h);
        }
        return call;
    };
    switch (f) {
    case 101: e.sampleTimes = true; break;
    case 103:
        e.message = "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
                    "mdlGetTimeOfNextVarHit routine";
        break;
    case 104: case 107: break;  // the block's outputs and terminate methods do nothing
    case 108:
        e.message = "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings "
                    "routine";
        break;
    case 111:
        ExpectSlot<BlockMethod>(e, r.mdlSetWorkWidths, ProbeRecord<kSlotSetWorkWidths>, kSlotSetWorkWidths, false,
                                onlyRecord(kSlotSetWorkWidths));
        break;
    case 112:
        ExpectSlot<BlockMethod>(e, r.mdlCheckParameters, ProbeRecord<kSlotCheckParameters>, kSlotCheckParameters, false,
                                onlyRecord(kSlotCheckParameters));
        break;
    case 113:
        ExpectSlot<PortIntMethod>(e, r.mdlSetInputPortDataType, ProbePortInt<kSlotSetInputPortDataType>,
                                  kSlotSetInputPortDataType, false, portInt(kSlotSetInputPortDataType));
        break;
    case 114:
        ExpectSlot<PortIntMethod>(e, r.mdlSetOutputPortDataType, ProbePortInt<kSlotSetOutputPortDataType>,
                                  kSlotSetOutputPortDataType, false, portInt(kSlotSetOutputPortDataType));
        break;
    case 115:
        ExpectSlot<PortIntMethod>(e, dimensionMethods ? nullptr : r.inputPortSize.width,
                                  ProbePortInt<kSlotInputPortSize>, kSlotInputPortSize, true,
                                  portInt(kSlotInputPortSize));
        break;
    case 116:
        ExpectSlot<PortIntMethod>(e, dimensionMethods ? nullptr : r.outputPortSize.width,
                                  ProbePortInt<kSlotOutputPortSize>, kSlotOutputPortSize, true,
                                  portInt(kSlotOutputPortSize));
        break;
    case 120:
        ExpectSlot<PortIntMethod>(e, r.mdlSetInputPortComplexSignal, ProbePortInt<kSlotSetInputPortComplexSignal>,
                                  kSlotSetInputPortComplexSignal, false, portInt(kSlotSetInputPortComplexSignal));
        break;
    case 121:
        ExpectSlot<PortIntMethod>(e, r.mdlSetOutputPortComplexSignal, ProbePortInt<kSlotSetOutputPortComplexSignal>,
                                  kSlotSetOutputPortComplexSignal, false, portInt(kSlotSetOutputPortComplexSignal));
        break;
    case 122:
    case 123: {
        const int slot = f == 122 ? kSlotSetInputPortSampleTime : kSlotSetOutputPortSampleTime;
        const PortTimeMethod method = f == 122 ? r.mdlSetInputPortSampleTime : r.mdlSetOutputPortSampleTime;
        const PortTimeMethod probe =
            f == 122 ? ProbePortTime<kSlotSetInputPortSampleTime> : ProbePortTime<kSlotSetOutputPortSampleTime>;
        ExpectSlot<PortTimeMethod>(e, method, probe, slot, false,
                                   ProbeCall{slot, Args::kPortTime, record, port, 0, h.info.callSampleTime,
                                             h.info.callOffsetTime});
        break;
    }
    case 126:
    case 127: {
        const bool input = f == 126;
        const int slot = input ? kSlotInputPortSize : kSlotOutputPortSize;
        const PortDimsMethod method = !dimensionMethods ? nullptr : input ? r.inputPortSize.dims : r.outputPortSize.dims;
        const PortDimsMethod blockMethod =
            input ? kPluginBlock.mdlSetInputPortDimensionInfo : kPluginBlock.mdlSetOutputPortDimensionInfo;
        if (method != nullptr && method == blockMethod) {
            ExpectGuard(e, h, input);
            break;
        }
        ExpectSlot<PortDimsMethod>(e, method, input ? ProbePortDims<kSlotInputPortSize> : ProbePortDims<kSlotOutputPortSize>,
                                   slot, false,
                                   ProbeCall{slot, Args::kPortDims, record, port, 0, 0.0, 0.0, h.info.callDims});
        break;
    }
    case 128:
        ExpectSlot<PortIntMethod>(e, h.extra.mdlSetInputPortFrameData, ProbePortInt<kSlotFrameData>, kSlotFrameData,
                                  false, portInt(kSlotFrameData));
        break;
    case 131:
        ExpectSlot<BlockMethod>(e, h.extra.mdlSetDefaultPortDimensionInfo, ProbeRecord<kSlotDefaultDimensions>,
                                kSlotDefaultDimensions, false, onlyRecord(kSlotDefaultDimensions));
        break;
    case 132:
        ExpectSlot<BlockMethod>(e, h.extra.mdlSetDefaultPortDataTypes, ProbeRecord<kSlotDefaultDataTypes>,
                                kSlotDefaultDataTypes, false, onlyRecord(kSlotDefaultDataTypes));
        break;
    case 133:
        ExpectSlot<BlockMethod>(e, h.extra.mdlSetDefaultPortComplexSignals, ProbeRecord<kSlotDefaultComplexSignals>,
                                kSlotDefaultComplexSignals, false, onlyRecord(kSlotDefaultComplexSignals));
        break;
    default: e.message = kInvalidFlag; break;  // outside 101 to 133, and the flags no method answers
    }
    return e;
}

bool SameProbeCall(const ProbeCall &a, const ProbeCall &b) {
    return a.slot == b.slot && a.args == b.args && a.record == b.record && a.port == b.port && a.value == b.value &&
           std::memcmp(&a.time, &b.time, sizeof(double)) == 0 &&
           std::memcmp(&a.offset, &b.offset, sizeof(double)) == 0 && a.dims == b.dims && a.hostInt == b.hostInt &&
           std::memcmp(&a.hostReal, &b.hostReal, sizeof(double)) == 0;
}

// The flag of a method call: the first real element of a numeric array,
// truncated toward zero; anything that gives no 32-bit integer is no flag.
long double MethodFlag(int nrhs, const ArrayFacts &flag) {
    if (nrhs < 4 || !flag.numeric || flag.count == 0 || !std::isfinite(flag.first)) return 0.0L;
    const long double t = std::trunc(flag.first);
    return t >= -2147483648.0L && t <= 2147483647.0L ? t : 0.0L;
}

// The host's part before a method: the call's arguments in HostInfo and the
// port number in callArg, the width it resolved output 0 to, a port list for
// a request block's sample-time method.
void PrepareMethodCall(FuzzInput &in, Host &h) {
    BlockRecord &r = h.record;
    const std::int32_t ports[] = {-2, 0, 1, 3, -1};
    const std::uint8_t portChoice = in.Byte();
    r.sizes[kSizeCallArg] = portChoice < 250 ? ports[portChoice % 5] : in.I32();
    h.info.callInt = static_cast<std::int32_t>(in.Byte()) - 16;
    h.info.callSampleTime = DecodeDouble(in);
    h.info.callOffsetTime = DecodeDouble(in);
    const std::int32_t dimensionCounts[] = {2, 1, 2, 3, 0, -1, 4, 2};
    h.callDims.numDims = dimensionCounts[in.Below(8)];
    h.callDims.width = in.I32();
    for (std::int32_t &size : h.callDimSizes) size = static_cast<std::int32_t>(in.Byte() % 8);
    if (!kReplyBlock) {
        if (r.outputPorts == nullptr) {
            h.outputLists.emplace_back(new OutputPortRecord[1]);
            h.outputLists.back()[0] = h.outputTemplate;
            r.outputPorts = h.outputLists.back().get();
        }
        const std::int32_t widths[] = {1, 4, 0, -1, 8, 2, 3, 1};
        r.outputPorts[0].width = widths[in.Below(8)];
    }
}

void MethodCall(FuzzInput &in, Host &h, std::size_t index) {
    PrepareMethodCall(in, h);
    const int nlhs = -1 - static_cast<int>(in.Below(3));
    const int rhsChoices[] = {4, 4, 4, 4, 4, 5, 6, 8, 4, 4, 3, 0};
    const int nrhs = rhsChoices[in.Below(12)];
    ArrayFacts flag;
    const HostSnapshot before = Snapshot(h);
    const std::string what = Format("call %zu, method call with %d left and %d right", index, nlhs, nrhs);

    const Outcome outcome = Call(
        nlhs, nrhs, reinterpret_cast<mxArray *>(&h.record),
        [&](const mxArray **prhs) {
            for (int i = 0; i < nrhs; ++i) {
                ArrayFacts facts;
                prhs[i] = i == 3 ? DecodeMethodFlag(in, &flag) : DecodeArray(in, &facts);
            }
        },
        what);

    const long double flagValue = MethodFlag(nrhs, flag);
    const std::string withFlag = what + Format(" and flag %.17Lg", flagValue);
    if (outcome.ended) Fail(withFlag + ": ended with \"" + Show(*outcome.ended) + "\"");
    if (!outcome.warnings.empty()) Fail(withFlag + ": gave a warning");
    if (outcome.vector || !outcome.shape.empty() || outcome.extraResults) Fail(withFlag + ": set a left-hand result");

    const FlagExpectation e = ExpectFlag(flagValue, h);
    HostSnapshot after = before;
    if (e.sampleTimes) {
        after.sampleTime = -1.0;
        after.offsetTime = 1.0;
        if (!kReplyBlock) {
            for (std::int32_t i = 0; i < h.record.outputPorts[0].width; ++i) after.callSystemOutputs[static_cast<std::size_t>(i)] = 1;
        }
    }
    CheckHost(h, after, e.message, withFlag);
    if (e.probe) {
        if (probeCalls.size() != 1 || !SameProbeCall(probeCalls[0], *e.probe)) {
            Fail(withFlag + Format(": %zu method calls, expected one of slot %d with the host's arguments",
                                   probeCalls.size(), e.probe->slot));
        }
    } else if (!probeCalls.empty()) {
        Fail(withFlag + Format(": called the method in slot %d", probeCalls[0].slot));
    }
    if (e.service) {
        const ServiceCall &s = *e.service;
        if (h.serviceCalls.size() != 1 || h.serviceCalls[0].input != s.input || h.serviceCalls[0].record != s.record ||
            h.serviceCalls[0].port != s.port || h.serviceCalls[0].dims != s.dims) {
            Fail(withFlag + Format(": %zu dimension service calls, expected one with the host's description",
                                   h.serviceCalls.size()));
        }
    } else if (!h.serviceCalls.empty()) {
        Fail(withFlag + ": called a dimension service");
    }
    if (!h.hookCalls.empty()) Fail(withFlag + ": called a port-count hook");
    // A probe that asks the host asks through hostCall, once for each request.
    const bool asked = e.probe && MakesHostRequests(e.probe->slot) && h.info.hostCall != nullptr;
    if (asked) {
        if (h.hostRequests.size() != 2 || h.hostRequests[0].record != &h.record || h.hostRequests[0].code != 20 ||
            h.hostRequests[0].argument != HostRequestArgument(&h.record) || h.hostRequests[1].record != &h.record ||
            h.hostRequests[1].code != 21 || h.hostRequests[1].argument != 0) {
            Fail(withFlag + Format(": %zu host requests, expected request 20 with the port number, then 21 with 0",
                                   h.hostRequests.size()));
        }
    } else if (!h.hostRequests.empty()) {
        Fail(withFlag + ": made a host request");
    }
}

// The host changes its record between calls: new method slots (with bit 0
// of the flags word to match), dialog parameters, file name or size words.
void EditHost(FuzzInput &in, Host &h) {
    BlockRecord &r = h.record;
    const std::uint8_t what = in.Byte();
    if ((what & 1u) != 0) {
        r.sizes[kSizeFlags] = (r.sizes[kSizeFlags] & ~1) | (in.Bit() ? 1 : 0);
        DecodeSlots(in, r, h.extra);
    }
    if ((what & 2u) != 0) DecodeParameters(in, h);
    if ((what & 4u) != 0) {
        h.fileName = DecodeFileName(in);
        r.fileName = h.fileName.c_str();
    }
    if ((what & 8u) != 0) {
        DecodeSizeWords(in, r);
        // Bit 0 of the flags word says what the port-size slots hold; a host keeps the two in step.
        const bool dims = (r.sizes[kSizeFlags] & 1) != 0;
        const bool blockDims = r.inputPortSize.dims == kPluginBlock.mdlSetInputPortDimensionInfo ||
                               r.inputPortSize.dims == ProbePortDims<kSlotInputPortSize> ||
                               r.outputPortSize.dims == kPluginBlock.mdlSetOutputPortDimensionInfo ||
                               r.outputPortSize.dims == ProbePortDims<kSlotOutputPortSize>;
        const bool widthMethods = r.inputPortSize.width == ProbePortInt<kSlotInputPortSize> ||
                                  r.outputPortSize.width == ProbePortInt<kSlotOutputPortSize>;
        if ((dims && widthMethods) || (!dims && blockDims)) {
            r.inputPortSize.width = nullptr;
            r.outputPortSize.width = nullptr;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput in(data, size);
    Host h;
    host = &h;
    SetUpHost(in, h);
    for (std::size_t index = 0; index < 12 && !in.exhausted(); ++index) {
        const std::uint8_t kind = in.Byte() % 8;
        if (kind < 4) SizeQuery(in, h, index);
        else if (kind < 7) MethodCall(in, h, index);
        else EditHost(in, h);
    }
    host = nullptr;
    return 0;
}

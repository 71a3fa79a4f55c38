// The plug-in's entry and the size query.
#include "host/entry.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/array_values.h"
#include "host/block_definition.h"
#include "host/dispatch.h"
#include "support/text_area.h"

#if defined(__GNUC__)
#define KESTOVAR_EXPORT __attribute__((visibility("default")))
#else
#define KESTOVAR_EXPORT
#endif

namespace {

// The values of element 0 of the record-pointer vector that name an address.
// The host writes its record's address as a signed integer, so on a 32-bit
// target a record at or above 2 GiB arrives negative: there the signed form
// (-2^31 to -1) and the unsigned form (2^31 to 2^32 - 1) of the upper half
// are both taken. On a 64-bit target only 1 to 2^63 - 1 are (the bound below
// is the largest double under 2^63; user-space addresses lie far below it).
#if UINTPTR_MAX == UINT32_MAX
constexpr double kLowestAddressValue = -2147483648.0;
constexpr double kHighestAddressValue = 4294967295.0;
#else
constexpr double kLowestAddressValue = 1.0;
constexpr double kHighestAddressValue = 9223372036854774784.0;
#endif

// Only this name skips the file-name check.
const char kUncheckedBlockName[] = "simulink_only_sfcn";

// Formats an argument message into the entry's text area and ends the call.
void EndCall(const char *format, ...) KESTOVAR_FORMAT_CHECK(1, 2);
void EndCall(const char *format, ...) {
    char message[kEntryMessageSize];
    va_list args;
    va_start(args, format);
    FormatTextV(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgTxt(message);
}

// FLAG must be a real numeric 1-by-1 array holding an integer; gives it.
// mxGetScalar reads the one element by its class. The element count and
// mxGetScalar are used because a runtime that keeps arguments in its own form
// (as Octave does) answers them without building dimensions or data. A
// 1-by-1 sparse double is taken like the full one: mxGetScalar gives its
// first stored element, or 0 when it stores none, which is its one element.
int ReadSizeQueryFlag(const mxArray *argument, int32_t *flag) {
    if (argument == nullptr) return 0;
    if (mxGetNumberOfElements(argument) != 1 || mxIsComplex(argument) || !mxIsNumeric(argument)) return 0;
    const double value = mxGetScalar(argument);
    if (!TruncateToInt32(value, flag)) return 0;
    return static_cast<double>(*flag) == value;  // a fraction is not an integer
}

void SetSizeBits(BlockRecord *record, int word, uint32_t bits) {
    const uint32_t value = static_cast<uint32_t>(record->sizes[word]) | bits;
    std::memcpy(&record->sizes[word], &value, sizeof value);
}

double UnsignedSizeWord(const BlockRecord *record, int word) {
    return static_cast<double>(static_cast<uint32_t>(record->sizes[word]));
}

// Puts `method` into `slot` when the block has it.
template <typename Method>
void InstallOptional(Method &slot, Method method) {
    if (method != nullptr) slot = method;
}

// The optional methods of the block definition, where it brings any.
void InstallOptionalMethods(BlockRecord *record, const BlockOptionalMethods &methods) {
    InstallOptional(record->mdlSetInputPortDataType, methods.mdlSetInputPortDataType);
    InstallOptional(record->mdlSetOutputPortDataType, methods.mdlSetOutputPortDataType);
    InstallOptional(record->mdlSetInputPortSampleTime, methods.mdlSetInputPortSampleTime);
    InstallOptional(record->mdlSetOutputPortSampleTime, methods.mdlSetOutputPortSampleTime);
    InstallOptional(record->mdlSetWorkWidths, methods.mdlSetWorkWidths);
    InstallOptional(record->mdlSetInputPortComplexSignal, methods.mdlSetInputPortComplexSignal);
    InstallOptional(record->mdlSetOutputPortComplexSignal, methods.mdlSetOutputPortComplexSignal);
    InstallOptional(record->mdlStart, methods.mdlStart);
    InstallOptional(record->mdlUpdate, methods.mdlUpdate);
    if (record->extraMethods != nullptr) {
        ExtraMethods &extra = *record->extraMethods;
        InstallOptional(extra.mdlSetInputPortFrameData, methods.mdlSetInputPortFrameData);
        InstallOptional(extra.mdlSetDefaultPortDimensionInfo, methods.mdlSetDefaultPortDimensionInfo);
        InstallOptional(extra.mdlSetDefaultPortDataTypes, methods.mdlSetDefaultPortDataTypes);
        InstallOptional(extra.mdlSetDefaultPortComplexSignals, methods.mdlSetDefaultPortComplexSignals);
    }
}

void InstallMethods(BlockRecord *record) {
    const BlockOptionalMethods *optional = kPluginBlock.optionalMethods;
    // A block that sizes its ports by width, and not by dimension info,
    // gets its width methods in the two port-size slots and bit 0 clear.
    const bool widthMethods = optional != nullptr &&
                              (optional->mdlSetInputPortWidth != nullptr || optional->mdlSetOutputPortWidth != nullptr) &&
                              kPluginBlock.mdlSetInputPortDimensionInfo == nullptr &&
                              kPluginBlock.mdlSetOutputPortDimensionInfo == nullptr;
    record->mdlInitializeSizes = kPluginBlock.mdlInitializeSizes;
    if (widthMethods) {
        record->inputPortSize.width = optional->mdlSetInputPortWidth;
        record->outputPortSize.width = optional->mdlSetOutputPortWidth;
    } else {
        record->inputPortSize.dims = kPluginBlock.mdlSetInputPortDimensionInfo;
        SetSizeBits(record, kSizeFlags, kFlagsDimensionInfoMethods);
        record->outputPortSize.dims = kPluginBlock.mdlSetOutputPortDimensionInfo;
        SetSizeBits(record, kSizeFlags, kFlagsDimensionInfoMethods);
    }
    record->mdlInitializeSampleTimes = kPluginBlock.mdlInitializeSampleTimes;
    record->mdlGetTimeOfNextVarHit = DefaultTimeOfNextVarHit;
    record->mdlOutputs = kPluginBlock.mdlOutputs;
    record->mdlZeroCrossings = DefaultZeroCrossings;
    record->mdlTerminate = kPluginBlock.mdlTerminate;
    if (optional != nullptr) InstallOptionalMethods(record, *optional);
}

static_assert(std::is_standard_layout<PromptRecordBlock>::value && offsetof(PromptRecordBlock, record) == 0,
              "the record's address is the block's");

constexpr size_t RoundUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

constexpr size_t kParamsOffset = RoundUp(sizeof(PromptRecordBlock), alignof(const mxArray *));

int32_t InputPortCountHook(void *record, int32_t count);
int32_t OutputPortCountHook(void *record, int32_t count);

// The block of a record that CreateCommandLineRecord made, or null for any
// other record. The prompt path marks the record it makes by installing its
// own hooks, which nothing else can name, with that very record as their
// argument; a copy of such a record, or a host's record, carries other hooks
// or another argument. Only the record's own fields are read, so a record of
// any layout is safe to ask about, and each prompt record of nested calls
// answers for itself.
PromptRecordBlock *PromptBlockOf(BlockRecord *record) {
    if (record->inputPortCountHook != InputPortCountHook || record->inputPortCountArg != record ||
        record->outputPortCountHook != OutputPortCountHook || record->outputPortCountArg != record) {
        return nullptr;
    }
    return static_cast<PromptRecordBlock *>(static_cast<void *>(record));
}

// Registers `count` ports of one direction: the count word, bit 1 of the
// flags, and a new zero-filled list when the count is above 0: the prompt
// record's reserve the first time the count fits it, otherwise (and for a
// record with no reserve) a block of its own.
template <typename PortRecord>
int32_t SetPortCount(BlockRecord *record, int32_t count, int countWord, PortRecord **list, PortRecord *reserve,
                     int32_t *reserveTaken) {
    if (count < 0) return 0;
    PortRecord *ports = *list;
    if (count > 0 && reserve != nullptr && count <= kPromptPortReserve && *reserveTaken == 0) {
        ports = reserve;
        *reserveTaken = 1;
    } else if (count > 0) {
        ports = static_cast<PortRecord *>(mxCalloc(static_cast<size_t>(count), sizeof(PortRecord)));
        if (ports == nullptr) return 0;
    }
    record->sizes[countWord] = count;
    SetSizeBits(record, kSizeFlags, kFlagsPortCountsSet);
    *list = ports;
    return 1;
}

int32_t InputPortCountHook(void *record, int32_t count) {
    return SetInputPortCount(static_cast<BlockRecord *>(record), count);
}

int32_t OutputPortCountHook(void *record, int32_t count) {
    return SetOutputPortCount(static_cast<BlockRecord *>(record), count);
}

}  // namespace

extern "C" KESTOVAR_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nlhs < 0) {
        DispatchMethodCall(nlhs, plhs, nrhs, prhs);
        return;
    }
    RunSizeQuery(nlhs, plhs, nrhs, prhs);
}

BlockRecord *HostRecordFromArgument(const mxArray *argument) {
    // The host hands its record over in a full array. A sparse one holds
    // only its stored elements, so element 1 may not exist at all: it is
    // never a record-pointer vector, and the call is a command-line call.
    if (argument == nullptr || mxIsSparse(argument) || !mxIsDouble(argument) || mxIsComplex(argument)) return nullptr;
    if (mxGetM(argument) != 2 || mxGetN(argument) < 1) return nullptr;
    const double *elements = mxGetPr(argument);
    if (elements == nullptr || elements[1] != static_cast<double>(kRecordVersion)) return nullptr;
    // Only a nonzero whole number within the range of address values is
    // turned back into a pointer; anything else is not a host's record.
    const double address = elements[0];
    if (!(address >= kLowestAddressValue && address <= kHighestAddressValue) || address == 0.0 ||
        std::trunc(address) != address) {
        return nullptr;
    }
    // Every accepted value is exact as a 64-bit integer; on a 32-bit target
    // the conversion to uintptr_t takes the signed form modulo 2^32, so -1
    // and 4294967295 both name 0xffffffff. The host's protocol hands its
    // record over as a number; there is no other way back to the pointer.
    const auto value = static_cast<uintptr_t>(static_cast<int64_t>(address));
    return reinterpret_cast<BlockRecord *>(value);  // NOLINT(performance-no-int-to-ptr)
}

void RunSizeQuery(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const char *label = kPluginBlock.label;
    if (nrhs < 4) {
        EndCall("%s must be called with at least 4 right hand arguments", label);
        return;
    }
    if (nlhs > 1) {
        EndCall("%s called with too many left hand arguments", label);
        return;
    }
    int32_t flag = 0;
    if (!ReadSizeQueryFlag(prhs[3], &flag)) {
        EndCall("The 4th right hand argument, FLAG, passed to %s must be an integer", label);
        return;
    }
    if (flag != 0) {
        EndCall("Invalid flag passed to %s", label);
        return;
    }

    BlockRecord *record = HostRecordFromArgument(prhs[1]);
    const bool promptRecord = record == nullptr;
    if (record != nullptr) {
        const char *fileName = record->fileName == nullptr ? "" : record->fileName;
        if (std::strcmp(kPluginBlock.name, kUncheckedBlockName) != 0 && std::strcmp(fileName, kPluginBlock.name) != 0) {
            EndCall("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", whereas name of "
                    "the S-function MEX file is \"%s\". The source needs to be updated",
                    kPluginBlock.name, fileName);
            return;
        }
        InstallMethods(record);
    } else {
        record = CreateCommandLineRecord(nrhs, prhs);
        // Without memory for the record there is nothing to query; the call
        // returns no result and the runtime reports the missing output.
        if (record == nullptr) return;
    }

    record->sizes[kSizeVersion] = kRecordVersion;
    // A definition without a size method declares nothing; the query still
    // answers with the record's words.
    if (kPluginBlock.mdlInitializeSizes != nullptr) kPluginBlock.mdlInitializeSizes(record);
    // With a host record the host reports the size method's error. At the
    // prompt nothing else would: the message is shown as a warning with the
    // entry's own identifier, and the sizes are returned all the same. The
    // text goes through "%s", never as a format of its own.
    if (promptRecord && record->errorStatus != nullptr) {
        mexWarnMsgIdAndTxt(KESTOVAR_SIZE_QUERY_WARNING_ID, "%s", record->errorStatus);
    }

    // The record is complete, option bit included, before the vector is
    // made: a vector that cannot be had leaves no record half-declared. The
    // vector's words are the same, since entry 23 is written again below.
    SetSizeBits(record, kSizeOptions, 0x2000u);
    mxArray *sizes = mxCreateDoubleMatrix(kSizesVectorLength, 1, mxREAL);
    if (sizes == nullptr) return;
    plhs[0] = sizes;
    double *entries = mxGetPr(sizes);
    for (int i = 0; i < kSizesVectorLength; ++i) entries[i] = record->sizes[i];
    for (int i = 0; i < 4; ++i) entries[kSizeChecksum0 + i] = UnsignedSizeWord(record, kSizeChecksum0 + i);
    entries[kSizeOptions] = UnsignedSizeWord(record, kSizeOptions);
}

BlockRecord *CreateCommandLineRecord(int nrhs, const mxArray *prhs[]) {
    const size_t count = nrhs > 4 ? static_cast<size_t>(nrhs) - 4 : 0;
    const size_t perParameter = sizeof(const mxArray *) + sizeof(uint32_t);
    if (count > (SIZE_MAX - kParamsOffset - alignof(uint32_t)) / perParameter) return nullptr;
    const size_t attributesOffset = RoundUp(kParamsOffset + count * sizeof(const mxArray *), alignof(uint32_t));
    const size_t size = attributesOffset + count * sizeof(uint32_t);
    // mxCalloc's blocks are aligned for any type, so every offset above is too.
    void *memory = mxCalloc(1, size);
    if (memory == nullptr) return nullptr;  // the call returns without a record
    auto *block = static_cast<PromptRecordBlock *>(memory);
    auto *bytes = static_cast<unsigned char *>(memory);
    BlockRecord *record = &block->record;
    block->hostInfo.mode = 1;
    record->hostInfo = &block->hostInfo;
    record->root = record;
    record->fileName = kPluginBlock.name;
    record->path = kPluginBlock.name;
    record->paramCount = static_cast<int32_t>(count);
    if (count > 0) {
        record->params = static_cast<const mxArray **>(static_cast<void *>(bytes + kParamsOffset));
        // One zero attribute word per parameter supplied, so that the size
        // method can set the word of each parameter it expects.
        record->paramAttributes = static_cast<uint32_t *>(static_cast<void *>(bytes + attributesOffset));
        for (size_t i = 0; i < count; ++i) record->params[i] = prhs[4 + i];
    }
    record->inputPortCountHook = InputPortCountHook;
    record->inputPortCountArg = record;
    record->outputPortCountHook = OutputPortCountHook;
    record->outputPortCountArg = record;
    return record;
}

int32_t SetInputPortCount(BlockRecord *record, int32_t count) {
    PromptRecordBlock *block = PromptBlockOf(record);
    return SetPortCount(record, count, kSizeNumInputPorts, &record->inputPorts,
                        block != nullptr ? block->inputs : nullptr, block != nullptr ? &block->inputsTaken : nullptr);
}

int32_t SetOutputPortCount(BlockRecord *record, int32_t count) {
    PromptRecordBlock *block = PromptBlockOf(record);
    return SetPortCount(record, count, kSizeNumOutputPorts, &record->outputPorts,
                        block != nullptr ? block->outputs : nullptr, block != nullptr ? &block->outputsTaken : nullptr);
}

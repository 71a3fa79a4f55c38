// kestovar_probe: a test-only MEX file for Octave that keeps one model between
// calls and lets a script reach every operation of the block-support library,
// and the record writers, one operation per call:
//
//   [result, errorText] = kestovar_probe(operation, inputs...)
//
// The model is a root record and named block records, each with its path
// text, host information, port records and signal buffers, all taken from the
// runtime's allocator and made persistent. The probe plays the host: it clears
// the root's errorStatus before each operation and copies the message out
// before the call returns, since message buffers go with the call. It also
// offers the host services the library uses (dimension setters, data-type
// table, record writers), which record what they were handed.
//
// Conventions for the inputs: a block is named by text ("root" is the root
// record); a text input given as [] (or any non-character array) is a null
// text; where an array may be null, {} stands for null, a cell {x} of one
// element for x, and any other array for itself. Records come back as structures, null as []; pointers only as uint64
// addresses, for identity checks, never to be passed back in.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/block_record.h"
#include "host/matlab.h"
#include "host/rtw_writers.h"
#include "support/data_ref.h"
#include "support/data_types.h"
#include "support/error_status.h"
#include "support/fault_status.h"
#include "support/faults.h"
#include "support/io_definition.h"
#include "support/names.h"
#include "support/parameters.h"
#include "support/registry.h"
#include "support/struct_list.h"
#include "support/target_definition.h"
#include "support/text_area.h"

namespace {

// The root takes one of these slots, so a script can add 15 named blocks before NewRecord ends the
// call. The table has a fixed length, and pointers into it therefore stay good while blocks are
// added.
constexpr int kMaxBlocks = 16;
// Each record has this many input and output ports. PortArg checks a script's port number against
// it, and its error text spells out the range as 0 or 1, so a change here needs a change there.
constexpr int kPortCount = 2;
// Room for four elements of 8 bytes, the largest element size the host's type table accepts.
// OpFillOutputWithZero depends on this size to decide whether a port's width fits its buffer.
constexpr size_t kSignalBytes = 32;
// Terminator included, so a name has at most 63 characters. OpBlock refuses a longer one instead
// of letting it be cut, because two names cut to the same text could no longer be told apart by
// BlockArg.
constexpr size_t kBlockNameSize = 64;
// Used for error messages and for the fixed part of a writer entry. Longer text is cut by the
// formatter, while the values of an entry are appended to a std::string afterwards and have no
// such limit.
constexpr size_t kUsageSize = 512;
constexpr int kMaxRecordedDims = 4;
// Nine places go to the built-in types, which leaves 15 for types registered through
// RegisterDataType. A full table makes that service answer kTypeInvalid.
constexpr int kMaxDataTypes = 24;
constexpr size_t kDataTypeNameSize = 32;
// The most bytes a type of the host may have: it bounds SetDataTypeSize and the zero value stored
// in each entry. The copies into and out of that value use the entry's size, which is kept within
// this limit.
constexpr size_t kZeroSize = 8;
// Bound to the switch in OpRtwWorkVect, which spells out one variadic call for each number of
// pairs. A larger value here needs further cases there.
constexpr int kMaxWorkVectPairs = 4;
// Signal buffers are filled with this before a block writes to them. A zero written later shows up
// against it, which it would not do in a buffer that was cleared.
constexpr uint8_t kSignalFill = 0xFF;
constexpr uint8_t kStoreFill = 0xA5;
constexpr char kRootName[] = "root";
constexpr char kModelName[] = "model";
constexpr char kProbeFileName[] = "kestovar_probe";

// What a host dimension service last received for one port.
struct RecordedDims {
    // Counts accepted calls only; a call that RecordDims refuses leaves the whole record as it
    // was. A script can tell from it whether a setter reached the host at all.
    int32_t calls;
    int32_t width;
    int32_t numDims;
    // Tells a description that came without a size list from one whose sizes were zero, since
    // sizes holds zeros in both cases.
    int32_t hadSizes;
    // Holds the first four sizes and zeros after them. numDims keeps the number the caller gave,
    // even when it is larger than this array.
    int32_t sizes[kMaxRecordedDims];
};

// The probe's host-side view of one record; the record itself is persistent
// memory of the runtime, this bookkeeping is the host's.
struct HostSide {
    // The key by which SideOf finds this entry. The entry owns the record: FreeRecord releases it
    // when the model is dropped, and sideCount going back to 0 then retires the entry.
    BlockRecord *record;
    char name[kBlockNameSize];
    RecordedDims input[kPortCount];
    RecordedDims output[kPortCount];
};

// The host's data type table: ids 0 to 8 built in, registered ones after.
struct DataTypeEntry {
    char name[kDataTypeNameSize];
    int32_t size; // -1 while unknown
    // Set for the built-in types from the start, and for a registered type once a zero value was
    // stored. Until then GetDataTypeZero answers null, although the bytes of zero are cleared
    // already.
    int32_t hasZero;
    unsigned char zero[kZeroSize];
};

// Entries 0 to sideCount - 1 are in use. They are added at the end and dropped all together, so a
// block keeps its place for as long as the model lives.
HostSide sides[kMaxBlocks]; // sides[0] is the root once the model exists
int sideCount = 0;
DataTypeEntry dataTypes[kMaxDataTypes];
int dataTypeCount = 0;
// Every record's rtwWriterContext points at this vector, so the entries of all blocks land in one
// list in the order they were written. OpRtwEntries hands the list over and empties it.
std::vector<std::string> rtwEntries;
// Compared with the root's userData to tell the probe's own block from a registry of the library.
// Only memory that matches may be freed by the probe; null means nothing is hung there.
void *probeUserData = nullptr; // a foreign block the probe hung on the root's userData
// Stays true after the model is dropped, so a model rebuilt by reset does not register the exit
// function again.
bool exitHookSet = false;

// Null before the first model is built and again between DropModel and EnsureModel. Operations run
// after EnsureModel and may use the result unchecked, but a pointer kept across a reset would
// refer to freed memory.
BlockRecord *Root() { return sideCount > 0 ? sides[0].record : nullptr; }

// Declared apart from its definition because GCC does not take a format attribute in this place on
// a definition. The format is argument 1 and the checked values start at argument 2.
[[noreturn]] void Fail(const char *format, ...) KESTOVAR_FORMAT_CHECK(1, 2);
void Fail(const char *format, ...) {
    // The message is complete and va_end has run before mexErrMsgTxt is called, because that call
    // does not come back. The buffer can be on the stack, as the text is only needed until the
    // runtime has taken it over.
    char message[kUsageSize];
    va_list args;
    va_start(args, format);
    FormatTextV(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgTxt(message);
    std::abort(); // not reached: the runtime ends the call
}

// Zero-filled memory of the runtime that outlives the call. Without mexMakeMemoryPersistent the
// runtime would release it when the MEX call returns, and the model would be left with dangling
// pointers. The caller owns it and must release it with mxFree. Fields that NewRecord does not set
// are null or 0 because of mxCalloc.
template <typename T>
T *Persistent(size_t count) {
    T *memory = static_cast<T *>(mxCalloc(count, sizeof(T)));
    if (memory == nullptr) Fail("out of memory");
    mexMakeMemoryPersistent(memory);
    return memory;
}

// Copies the terminator too, so an empty text takes one byte. The source may be a text of this
// call or a temporary string, such as the path built in OpBlock, because nothing refers to it
// afterwards.
char *PersistentText(const char *text) {
    char *copy = Persistent<char>(std::strlen(text) + 1);
    std::memcpy(copy, text, std::strlen(text) + 1);
    return copy;
}

// Searches by address, not by name, as the host services receive only the record. Null means the
// record is not part of the present model; RecordDims refuses such a record.
HostSide *SideOf(const BlockRecord *record) {
    for (int i = 0; i < sideCount; ++i) {
        if (sides[i].record == record) return &sides[i];
    }
    return nullptr;
}

// ---- host services ----------------------------------------------------------

int32_t RecordDims(BlockRecord *record, int32_t port, const DimensionInfo *info, bool input) {
    // Checks everything before it changes anything, so a refused call, answered with 0, leaves
    // both the record and the recording untouched. For a 2 by 3 matrix with its size list, the
    // recording becomes width 6, numDims 2, hadSizes 1 and sizes 2, 3, 0, 0.
    HostSide *side = SideOf(record);
    if (side == nullptr || port < 0 || port >= kPortCount || info == nullptr) return 0;
    RecordedDims &seen = input ? side->input[port] : side->output[port];
    seen.calls += 1;
    seen.width = info->width;
    seen.numDims = info->numDims;
    seen.hadSizes = info->dims != nullptr;
    // Clears the sizes of the previous call first. A vector set after a matrix would otherwise
    // still show the matrix's second size.
    std::memset(seen.sizes, 0, sizeof seen.sizes);
    for (int i = 0; info->dims != nullptr && i < info->numDims && i < kMaxRecordedDims; ++i) {
        seen.sizes[i] = info->dims[i];
    }
    // The host resolves the port's width from the description.
    if (input) record->inputPorts[port].width = info->width;
    else record->outputPorts[port].width = info->width;
    return 1;
}

// The host's service type has no argument for the direction, so each direction needs a function of
// its own around RecordDims.
int32_t SetInputDims(BlockRecord *record, int32_t port, const DimensionInfo *info) {
    return RecordDims(record, port, info, true);
}
int32_t SetOutputDims(BlockRecord *record, int32_t port, const DimensionInfo *info) {
    return RecordDims(record, port, info, false);
}

// Every type service except RegisterDataType finds its entry through here. The context must be the
// table that NewRecord put into the record, which shows that the library hands the host's context
// back unchanged. Ids run from 0 to dataTypeCount - 1; anything else gives null, and the services
// turn that into their own failure value.
DataTypeEntry *TypeEntry(void *context, int32_t id) {
    if (context != dataTypes || id < 0 || id >= dataTypeCount) return nullptr;
    return &dataTypes[id];
}

int32_t RegisterDataType(void *context, const char *name) {
    if (context != dataTypes || name == nullptr) return kTypeInvalid;
    // Registering a name a second time gives the id it already has and changes neither its size
    // nor its zero value. Several blocks can therefore register the same type and share one entry.
    for (int32_t id = 0; id < dataTypeCount; ++id) {
        if (std::strcmp(dataTypes[id].name, name) == 0) return id;
    }
    // A name of 32 or more characters is refused, not cut: a cut name would not match the full one
    // in the search above, and each registration would then take another entry.
    if (dataTypeCount == kMaxDataTypes || std::strlen(name) >= kDataTypeNameSize) return kTypeInvalid;
    DataTypeEntry &entry = dataTypes[dataTypeCount];
    std::memset(&entry, 0, sizeof entry);
    CopyText(entry.name, sizeof entry.name, name);
    // The size is unknown until SetDataTypeSize is called, and SetDataTypeZero refuses the type
    // until then. The order a caller must keep is register, set the size, set the zero value.
    entry.size = -1;
    // Gives the index of the entry just filled and then counts it, so the first registered type
    // gets id 9, right after the built-in ids 0 to 8.
    return dataTypeCount++;
}

int32_t SetDataTypeSize(void *context, int32_t id, int32_t bytes) {
    DataTypeEntry *entry = TypeEntry(context, id);
    // Built-in types keep their sizes: ids up to kTypeBoolean are refused. For the others, 1 to 8
    // bytes are accepted, which keeps the later copies into the entry's zero value within its
    // array.
    if (entry == nullptr || id <= kTypeBoolean || bytes < 1 || bytes > static_cast<int32_t>(kZeroSize)) return 0;
    entry->size = bytes;
    return 1;
}

int32_t GetDataTypeSize(void *context, int32_t id) {
    const DataTypeEntry *entry = TypeEntry(context, id);
    return entry != nullptr ? entry->size : -1;
}

int32_t SetDataTypeZero(void *context, int32_t id, const void *zero) {
    DataTypeEntry *entry = TypeEntry(context, id);
    // A known size is required because it decides how many bytes are read from the caller. The
    // size is -1 for a type that was only registered, and turned into a size_t that would be an
    // enormous count.
    if (entry == nullptr || entry->size < 1 || zero == nullptr) return 0;
    std::memcpy(entry->zero, zero, static_cast<size_t>(entry->size));
    entry->hasZero = 1;
    return 1;
}

const void *GetDataTypeZero(void *context, int32_t id) {
    const DataTypeEntry *entry = TypeEntry(context, id);
    // The pointer leads into the table itself, so it stays valid when more types are registered,
    // but the bytes behind it change when the zero value is set again or the table is reset.
    return entry != nullptr && entry->hasZero ? entry->zero : nullptr;
}

// Starts the table anew with the built-in types only; types registered for an earlier model are
// gone and their ids can be given to other names. The index in both lists is the data type id, so
// their order must follow the ids.
void ResetDataTypes() {
    static const char *const kBuiltIn[] = {"double", "single", "int8",  "uint8",  "int16",
                                           "uint16", "int32",  "uint32", "boolean"};
    static const int32_t kSizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
    // Clearing the whole table also supplies the zero values of the built-in types, since all
    // bytes zero means 0 for each of them. The loop therefore only has to set hasZero.
    std::memset(dataTypes, 0, sizeof dataTypes);
    for (int id = 0; id <= kTypeBoolean; ++id) {
        CopyText(dataTypes[id].name, kDataTypeNameSize, kBuiltIn[id]);
        dataTypes[id].size = kSizes[id];
        dataTypes[id].hasZero = 1;
    }
    dataTypeCount = kTypeBoolean + 1;
}

// Adds no quotation marks. Its use is to make a null text visible as (null) in an entry, where an
// empty text stays empty, and to give the formatter a text it can print with %s.
std::string Quoted(const char *text) { return text != nullptr ? std::string(text) : std::string("(null)"); }

int32_t WriteText(void *context, const char *text) {
    // The context is the rtwEntries vector that NewRecord stored in the host information. The text
    // is copied into the entry, so the caller's buffer may be reused at once. The answer 1 reports
    // success; the writers of the probe have no failing case.
    static_cast<std::vector<std::string> *>(context)->push_back("text " + Quoted(text));
    return 1;
}

// Puts a space before each number, so 1 and 0.5 give " 1 0.5" and the result can be appended
// directly to a label. Seventeen significant digits are enough to read back the same double. A
// null pointer or a count of 0 gives an empty text.
std::string Doubles(const double *values, int32_t count) {
    std::string text;
    char number[64];
    for (int32_t i = 0; values != nullptr && i < count; ++i) {
        text += FormatText(number, sizeof number, " %.17g", values[i]);
    }
    return text;
}

// One line per entry: code, name, data-type word and counts, then the value
// for the codes whose value the probe knows how to read (doubles, texts,
// int32 numbers, and split doubles as "re" and "im" parts).
int32_t WriteNameValue(void *context, int32_t type, const char *name, const void *value, int32_t dataType,
                       int32_t count1, int32_t count2) {
    // Only the fixed part of the entry goes through this buffer and may be cut; values are
    // appended to the string after it. With a null value the entry ends after the counts, and
    // likewise for a code or type not handled below.
    char line[kUsageSize];
    FormatText(line, sizeof line, "name-value %d %s type %d counts %d %d", static_cast<int>(type),
               Quoted(name).c_str(), static_cast<int>(dataType), static_cast<int>(count1), static_cast<int>(count2));
    std::string entry(line);
    // The data-type word holds the type and, as a separate bit, whether the value is complex.
    // Taking that bit away lets real and complex doubles pass the same test; the bit itself is
    // looked at again for the imaginary part.
    const bool doubles = (dataType & ~kRtwComplexBit) == kTypeDouble;
    if (value != nullptr) {
        if (type == kRtwValueTextItem) {
            entry += " = " + Quoted(static_cast<const char *>(value));
        } else if (type == kRtwValueNumber) {
            entry += Doubles(static_cast<const double *>(value), 1);
        } else if (type == kRtwValueVector) {
            entry += Doubles(static_cast<const double *>(value), count1);
        } else if (type == kRtwValueSplitVector && doubles) {
            // A split value keeps the real and the imaginary part in two arrays of count1 doubles
            // each. The imaginary array is read only when the complex bit is set. Real parts 1, 2
            // with imaginary parts 3, 4 give " re 1 2 im 3 4".
            const auto *split = static_cast<const SplitValue *>(value);
            entry += " re" + Doubles(static_cast<const double *>(split->real), count1);
            if ((dataType & kRtwComplexBit) != 0) entry += " im" + Doubles(static_cast<const double *>(split->imag), count1);
        } else if (type == kRtwValueTypedNumber && dataType == kTypeInt32) {
            int32_t integer = 0;
            // Copied byte by byte because value is an untyped pointer: this reads the integer
            // without assuming that it is aligned for an int32_t.
            std::memcpy(&integer, value, sizeof integer);
            char number[32];
            entry += FormatText(number, sizeof number, " = %d", static_cast<int>(integer));
        }
    }
    static_cast<std::vector<std::string> *>(context)->push_back(entry);
    return 1;
}

int32_t WriteParameter(void *context, int32_t type, const char *name, const char *text, const void *value,
                       int32_t dataType, int32_t rows, int32_t columns) {
    // Name and text may both be null and then appear as (null). As in WriteNameValue, the numbers
    // are appended outside the fixed buffer, here rows times columns of them in the order they lie
    // in memory.
    char line[kUsageSize];
    FormatText(line, sizeof line, "parameter %d %s %s type %d size %d %d", static_cast<int>(type),
               Quoted(name).c_str(), Quoted(text).c_str(), static_cast<int>(dataType), static_cast<int>(rows),
               static_cast<int>(columns));
    std::string entry(line);
    if (type == kRtwValueVector || type == kRtwValueMatrix) {
        entry += Doubles(static_cast<const double *>(value), rows * columns);
    }
    static_cast<std::vector<std::string> *>(context)->push_back(entry);
    return 1;
}

// Switches the dimension and data-type services of one record together. Null pointers stand for a
// host that does not offer them, which lets a script see how the library behaves then. The record
// writers set in NewRecord are not touched and stay available.
void SetServices(BlockRecord *record, bool on) {
    HostInfo *info = record->hostInfo;
    info->setInputPortDimensionInfo = on ? SetInputDims : nullptr;
    info->setOutputPortDimensionInfo = on ? SetOutputDims : nullptr;
    record->registerDataType = on ? RegisterDataType : nullptr;
    record->setDataTypeSize = on ? SetDataTypeSize : nullptr;
    record->getDataTypeSize = on ? GetDataTypeSize : nullptr;
    record->setDataTypeZero = on ? SetDataTypeZero : nullptr;
    record->getDataTypeZero = on ? GetDataTypeZero : nullptr;
}

// ---- the model ----------------------------------------------------------------

BlockRecord *NewRecord(const char *name, const char *path) {
    // Checked before anything is allocated, so a full table costs no memory. The new entry is
    // added to the table only at the end, when the record is complete.
    if (sideCount == kMaxBlocks) Fail("no room for block '%s'", name);
    BlockRecord *record = Persistent<BlockRecord>(1);
    record->fileName = kProbeFileName;
    // The record gets its own persistent copy, which FreeRecord releases. fileName above needs
    // none, because it points at a constant of this file.
    record->path = PersistentText(path);
    // The first record of a model finds no root and becomes its own; each later one points at the
    // first. This works only because the record is entered into the table further down, after this
    // line.
    record->root = Root() != nullptr ? Root() : record;
    record->hostInfo = Persistent<HostInfo>(1);
    record->hostInfo->writeRtwText = WriteText;
    record->hostInfo->writeRtwNameValue = WriteNameValue;
    record->hostInfo->writeRtwParameter = WriteParameter;
    record->hostInfo->rtwWriterContext = &rtwEntries;
    record->inputPorts = Persistent<InputPortRecord>(kPortCount);
    record->outputPorts = Persistent<OutputPortRecord>(kPortCount);
    // Ports start out unresolved, with width -1 and an inherited type, until set_port or one of
    // the library's setters gives them values. Output ports also get a signal buffer with the
    // recognizable fill; input ports have none.
    for (int port = 0; port < kPortCount; ++port) {
        record->inputPorts[port].width = -1;
        record->inputPorts[port].dataTypeId = kTypeInherited;
        record->outputPorts[port].width = -1;
        record->outputPorts[port].dataTypeId = kTypeInherited;
        record->outputPorts[port].signal = Persistent<unsigned char>(kSignalBytes);
        std::memset(record->outputPorts[port].signal, kSignalFill, kSignalBytes);
    }
    // The same table for every block, so a type registered through one block is known to all
    // others. TypeEntry and RegisterDataType compare the context with this pointer.
    record->dataTypeContext = dataTypes;
    SetServices(record, true);

    HostSide &side = sides[sideCount++];
    // The slot may have served an earlier model. Clearing it puts the recorded calls and sizes
    // back to zero before the new block is used.
    std::memset(&side, 0, sizeof side);
    side.record = record;
    CopyText(side.name, sizeof side.name, name);
    return record;
}

// Releases inner memory before the structure that points to it: the signal pointers are read from
// outputPorts, so they must go before that array, and the record itself goes last. The type table
// and the file name are not allocated and are left alone. The root's userData is DropModel's
// concern.
void FreeRecord(BlockRecord *record) {
    for (int port = 0; port < kPortCount; ++port) mxFree(record->outputPorts[port].signal);
    mxFree(record->outputPorts);
    mxFree(record->inputPorts);
    mxFree(record->hostInfo);
    mxFree(const_cast<char *>(record->path));
    mxFree(record);
}

// Releases the probe's own records. What the library still holds on the
// root is left to the runtime and reported, so that a script which leaves
// something behind is seen.
void DropModel() {
    // Without a model there is nothing to do, so the exit function can run at any time, also right
    // after a file was loaded and never built a model.
    BlockRecord *root = Root();
    if (root == nullptr) return;
    // The probe's own block is released here, and userData is set to null so that the test below
    // does not take the block for a registry and read a count out of it.
    if (root->userData != nullptr && root->userData == probeUserData) {
        mxFree(probeUserData);
        root->userData = nullptr;
    }
    probeUserData = nullptr;
    if (root->userData != nullptr) {
        const auto *registry = static_cast<const DataReferenceRoot *>(root->userData);
        mexPrintf("kestovar_probe: the model is dropped while its registry holds %u entries\n",
                  static_cast<unsigned>(registry->Count));
    }
    // Goes from the newest block back to the root, so the record that the others name as their
    // root is freed last. Setting sideCount to 0 afterwards is what makes Root() null and lets
    // EnsureModel build a new model.
    for (int i = sideCount - 1; i >= 0; --i) FreeRecord(sides[i].record);
    sideCount = 0;
    rtwEntries.clear();
}

void AtExit() { DropModel(); }

// Runs before every operation and returns at once when a model exists, which is how blocks and
// registry entries carry over from one call to the next. A new model starts with the built-in
// types only and a single block, the root.
void EnsureModel() {
    if (Root() != nullptr) return;
    if (!exitHookSet) {
        mexAtExit(AtExit);
        exitHookSet = true;
    }
    ResetDataTypes();
    NewRecord(kRootName, kModelName);
}

// ---- inputs -------------------------------------------------------------------

// Texts read from the inputs. Octave does not release what mxArrayToString
// gives with the call (unlike mxMalloc), so the probe frees them when the
// call ends, however it ends (an error ends it by unwinding).
std::vector<char *> callTexts;

// A guard whose destructor frees what ReadText collected during the call. One object in
// mexFunction covers the normal end and an end by an error. It cannot be copied, because the end
// of a copy would free texts that are still in use.
struct CallTexts {
    CallTexts() = default;
    CallTexts(const CallTexts &) = delete;
    CallTexts &operator=(const CallTexts &) = delete;
    ~CallTexts() {
        for (char *text : callTexts) mxFree(text);
        // The list outlives the call, so the freed pointers must leave it; the next call would
        // free them a second time otherwise.
        callTexts.clear();
    }
};

// The text is good until the end of the call and must not be kept or freed by an operation. Null
// means the array could not be converted; it is not entered in the list, and the caller decides
// what it means.
const char *ReadText(const mxArray *array) {
    char *text = mxArrayToString(array);
    if (text != nullptr) callTexts.push_back(text);
    return text;
}

// The inputs of one call without the operation's name, so values[0] is the first input after it.
// The arrays belong to the caller and are only read; operation serves the error messages.
struct Args {
    const char *operation;
    int count;
    const mxArray *const *values;
};

// Indices count from 0 while messages count from 1, so a missing values[0] is reported as input 1.
// The table's minimum usually catches this earlier, but operations with optional inputs still pass
// through this check.
const mxArray *Arg(const Args &args, int i) {
    if (i >= args.count) Fail("%s: input %d is missing", args.operation, i + 1);
    return args.values[i];
}

// A character array as text; any other array is the null text.
const char *TextArg(const Args &args, int i) {
    // Two cases that both lack a text are kept apart: an array that is not of characters is a
    // deliberate null and is passed on, whereas a character array that cannot be converted ends
    // the call.
    const mxArray *value = Arg(args, i);
    if (!mxIsChar(value)) return nullptr;
    const char *text = ReadText(value);
    if (text == nullptr) Fail("%s: input %d cannot be read as text", args.operation, i + 1);
    return text;
}

// For inputs where a null makes no sense to the probe itself, such as a block's name that is about
// to be compared with strcmp. An empty character array still counts as text.
const char *RequiredTextArg(const Args &args, int i) {
    const char *text = TextArg(args, i);
    if (text == nullptr) Fail("%s: input %d must be text", args.operation, i + 1);
    return text;
}

double NumberArg(const Args &args, int i) {
    const mxArray *value = Arg(args, i);
    // A logical scalar is accepted as well, so true reads as 1. Empty arrays, arrays of several
    // elements, texts and complex values end the call.
    if (mxGetNumberOfElements(value) != 1 || !(mxIsNumeric(value) || mxIsLogical(value)) || mxIsComplex(value)) {
        Fail("%s: input %d must be a real scalar", args.operation, i + 1);
    }
    return mxGetScalar(value);
}

int32_t IntArg(const Args &args, int i) {
    const double value = NumberArg(args, i);
    // The range test is written as a negation so that NaN, for which each comparison is false, is
    // refused too. It comes first because converting a double outside the range of int64_t is
    // undefined. The second test finds fractions: 2.5 becomes 2, which differs from 2.5.
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != static_cast<double>(static_cast<int64_t>(value))) {
        Fail("%s: input %d must be a 32-bit integer", args.operation, i + 1);
    }
    return static_cast<int32_t>(value);
}

uint32_t UnsignedArg(const Args &args, int i) {
    const double value = NumberArg(args, i);
    // Same scheme as IntArg, with a range from 0 to 4294967295. The detour through int64_t holds
    // that whole range, which a 32-bit signed integer would not.
    if (!(value >= 0.0 && value <= 4294967295.0) || value != static_cast<double>(static_cast<int64_t>(value))) {
        Fail("%s: input %d must be an unsigned 32-bit integer", args.operation, i + 1);
    }
    return static_cast<uint32_t>(value);
}

// Operations index the port arrays with this result directly, and those arrays have kPortCount
// elements, so the check here is what keeps them within bounds.
int32_t PortArg(const Args &args, int i) {
    const int32_t port = IntArg(args, i);
    if (port < 0 || port >= kPortCount) Fail("%s: port %d is not 0 or 1", args.operation, port);
    return port;
}

// The result is never null: an unknown name ends the call through Fail, which does not return.
// Names are unique within a model because OpBlock refuses a name that is already there, so the
// first match is the only one.
BlockRecord *BlockArg(const Args &args, int i) {
    const char *name = RequiredTextArg(args, i);
    for (int k = 0; k < sideCount; ++k) {
        if (std::strcmp(sides[k].name, name) == 0) return sides[k].record;
    }
    Fail("%s: no block '%s'", args.operation, name);
}

// {} gives null, {x} gives x (the cell's element); any other array stands
// for itself, as Octave hands it over.
const mxArray *MaybeArrayArg(const Args &args, int i) {
    // The cell is a wrapper that lets a script express null, which a plain array cannot. {} gives
    // null, {5} gives the array 5, and {[]} gives an empty array that is not null. A cell with two
    // or more elements is no wrapper and is handed on as it is.
    const mxArray *value = Arg(args, i);
    if (!mxIsCell(value) || mxGetNumberOfElements(value) > 1) return value;
    return mxGetNumberOfElements(value) == 0 ? nullptr : mxGetCell(value, 0);
}

// ---- results ------------------------------------------------------------------

mxArray *Number(double value) { return mxCreateDoubleScalar(value); }
// An empty 0 by 0 matrix stands for null or for an operation without a result.
mxArray *Nothing() { return mxCreateDoubleMatrix(0, 0, mxREAL); }
// A null text becomes an empty one, so the difference is lost here. Operations that need to show
// it test the pointer first and answer with Nothing() instead.
mxArray *Text(const char *text) { return mxCreateString(text != nullptr ? text : ""); }
mxArray *Flag(bool value) { return mxCreateLogicalScalar(value); }

// A uint64 keeps every bit of a pointer, where a double is exact only up to 2^53 and two different
// addresses might then compare equal. Null comes back as 0.
mxArray *Address(const void *pointer) {
    mxArray *result = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    const uint64_t address = reinterpret_cast<uintptr_t>(pointer);
    std::memcpy(mxGetData(result), &address, sizeof address);
    return result;
}

// With a count of 0 the result is a 1 by 0 array and the copy is left out, so data may be null in
// that case.
mxArray *Bytes(const void *data, size_t count) {
    mxArray *result = mxCreateNumericMatrix(1, static_cast<mwSize>(count), mxUINT8_CLASS, mxREAL);
    if (count > 0) std::memcpy(mxGetData(result), data, count);
    return result;
}

mxArray *Integers(const int32_t *values, int count) {
    mxArray *result = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
    for (int i = 0; i < count; ++i) mxGetPr(result)[i] = values[i];
    return result;
}

// One field on its way into a structure. The name must last until Record has run, and the value
// passes to the structure.
struct Field {
    const char *name;
    mxArray *value;
};

// Creates the structure with all names at once and then fills it. mxSetField stores the array
// itself, not a copy, so each value must be a new array that nothing else owns. The fields appear
// in the order in which they are listed.
mxArray *Record(std::initializer_list<Field> fields) {
    std::vector<const char *> names;
    for (const Field &field : fields) names.push_back(field.name);
    mxArray *result = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    for (const Field &field : fields) mxSetField(result, 0, field.name, field.value);
    return result;
}

mxArray *PathOf(const BlockRecord *record) { return Text(record != nullptr ? record->path : nullptr); }

// ---- records as structures ----------------------------------------------------

mxArray *DataRefResult(const DataRefRecord *record) {
    // The value is duplicated because the result goes to the script and is released with it, while
    // the record's own array must remain. valueAddress gives the address of the original, so a
    // script can check whether the stored array was replaced.
    if (record == nullptr) return Nothing();
    return Record({{"address", Address(record)},
                   {"owner", Address(record->owner)},
                   {"ownerPath", PathOf(record->owner)},
                   {"storageClass", Number(record->storageClass)},
                   {"aux1", Number(record->aux1)},
                   {"aux2", Number(record->aux2)},
                   {"hasValue", Flag(record->value != nullptr)},
                   {"valueAddress", Address(record->value)},
                   {"value", record->value != nullptr ? mxDuplicateArray(record->value) : Nothing()}});
}

mxArray *IODefinitionResult(const IODefinition *definition) {
    if (definition == nullptr) return Nothing();
    return Record({{"address", Address(definition)},
                   {"owner", Address(definition->owner)},
                   {"ownerPath", PathOf(definition->owner)},
                   {"usesVarDec", Number(definition->usesVarDec)},
                   {"shareable", Number(definition->shareable)},
                   {"behavior", Text(definition->behavior)},
                   {"resource", Text(definition->resource)}});
}

mxArray *TargetResult(const TargetDefinition *definition) {
    if (definition == nullptr) return Nothing();
    return Record({{"address", Address(definition)},
                   {"owner", Address(definition->owner)},
                   {"ownerPath", PathOf(definition->owner)},
                   {"kind", Number(definition->kind)}});
}

// The fault pointers are given as addresses and not expanded. A script compares them with the
// address field of a FaultResult to see which definition is meant, and 0 means none.
mxArray *ManagerResult(const FaultManager *manager) {
    if (manager == nullptr) return Nothing();
    return Record({{"address", Address(manager)},
                   {"lastSuspectedSet", Address(manager->lastSuspectedSet)},
                   {"lastSuspectedCleared", Address(manager->lastSuspectedCleared)},
                   {"lastActiveSet", Address(manager->lastActiveSet)},
                   {"lastActiveCleared", Address(manager->lastActiveCleared)},
                   {"lastOccurredSet", Address(manager->lastOccurredSet)},
                   {"first", Address(manager->first)},
                   {"count", Number(manager->count)}});
}

mxArray *FaultResult(const FaultDefinition *definition) {
    if (definition == nullptr) return Nothing();
    // Filled before the structure is built, then owned by it. A null text in the definition shows
    // as an empty one here.
    mxArray *texts = mxCreateCellMatrix(1, kFaultTextCount);
    for (int i = 0; i < kFaultTextCount; ++i) mxSetCell(texts, i, Text(definition->texts[i]));
    return Record({{"address", Address(definition)},
                   {"name", Text(definition->name)},
                   {"blockPath", Text(definition->blockPath)},
                   {"mode", Number(definition->mode)},
                   {"suspected", Number(definition->suspected)},
                   {"active", Number(definition->active)},
                   {"occurred", Number(definition->occurred)},
                   {"texts", texts},
                   {"textBytes", Bytes(definition->textBytes, kFaultTextCount)},
                   {"presentCount", Number(definition->presentCount)},
                   {"windowCount", Number(definition->windowCount)},
                   {"presentThreshold", Number(definition->presentThreshold)},
                   {"windowThreshold", Number(definition->windowThreshold)},
                   {"auxValue", Number(definition->auxValue)},
                   {"manager", Address(definition->manager)},
                   {"next", Address(definition->next)}});
}

mxArray *InstanceResult(const StructInstance *instance) {
    if (instance == nullptr) return Nothing();
    return Record({{"address", Address(instance)},
                   {"name", Text(instance->name)},
                   {"index", Number(instance->index)},
                   {"spare", Number(instance->spare)},
                   {"data", Address(instance->data)},
                   {"prev", Address(instance->prev)},
                   {"next", Address(instance->next)}});
}

mxArray *DeclarationResult(const StructDeclaration *declaration) {
    if (declaration == nullptr) return Nothing();
    return Record({{"address", Address(declaration)},
                   {"name", Text(declaration->name)},
                   {"isFirst", Number(declaration->isFirst)},
                   {"first", Address(declaration->first)},
                   {"last", Address(declaration->last)},
                   {"prev", Address(declaration->prev)},
                   {"next", Address(declaration->next)}});
}

mxArray *RecordedDimsResult(const RecordedDims &seen) {
    // Sizes are listed only when numDims is from 1 to 4, since the recording holds no more. For a
    // negative or larger number the list is empty, while numDims still shows what the host was
    // told.
    return Record({{"calls", Number(seen.calls)},
                   {"width", Number(seen.width)},
                   {"numDims", Number(seen.numDims)},
                   {"hadSizes", Flag(seen.hadSizes != 0)},
                   {"sizes", Integers(seen.sizes, seen.numDims > 0 && seen.numDims <= kMaxRecordedDims ? seen.numDims : 0)}});
}

mxArray *PortResult(BlockRecord *record, bool input, int32_t port) {
    // Taken to be non-null, which holds for a record that came from BlockArg, as that function
    // finds records in the same table.
    const HostSide *side = SideOf(record);
    if (input) {
        return Record({{"width", Number(record->inputPorts[port].width)},
                       {"dataTypeId", Number(record->inputPorts[port].dataTypeId)},
                       {"dims", RecordedDimsResult(side->input[port])}});
    }
    // The whole buffer of 32 bytes is returned, whatever the port's width. A script can see which
    // bytes a block changed and also that those after its last element still hold 0xFF.
    return Record({{"width", Number(record->outputPorts[port].width)},
                   {"dataTypeId", Number(record->outputPorts[port].dataTypeId)},
                   {"dims", RecordedDimsResult(side->output[port])},
                   {"signal", Bytes(record->outputPorts[port].signal, kSignalBytes)}});
}

const DataReferenceRoot *LiveRegistry(const BlockRecord *root) {
    const auto *registry = static_cast<const DataReferenceRoot *>(root->userData);
    // The order of the tests matters. The null test precedes any reading, and the probe's own
    // block is ruled out by its address, since its first word is chosen by the script and may
    // equal the magic number. Only then is the number itself read.
    if (registry == nullptr || root->userData == probeUserData || registry->MagicNumber != kRegistryMagicNumber) {
        return nullptr;
    }
    return registry;
}

// ---- operations: the model ----------------------------------------------------

mxArray *OpBlock(const Args &args) {
    const char *name = RequiredTextArg(args, 0);
    for (int k = 0; k < sideCount; ++k) {
        if (std::strcmp(sides[k].name, name) == 0) Fail("block: '%s' exists", name);
    }
    if (std::strlen(name) >= kBlockNameSize) Fail("block: the name is too long");
    // Without a second input the path is made from the model's name: a block called gain gets
    // model/gain. A path given by the script is taken as it stands, and it need not be unique.
    std::string path = args.count > 1 ? std::string(RequiredTextArg(args, 1)) : std::string(kModelName) + "/" + name;
    return Address(NewRecord(name, path.c_str()));
}

mxArray *OpAddress(const Args &args) { return Address(BlockArg(args, 0)); }

mxArray *OpUserData(const Args &args) { return Address(BlockArg(args, 0)->userData); }

mxArray *OpRegistry(const Args &) {
    const DataReferenceRoot *registry = LiveRegistry(Root());
    // Without a registry the raw userData address is still reported, so a script can tell an empty
    // root, address 0, from one that carries the foreign block.
    if (registry == nullptr) return Record({{"present", Flag(false)}, {"address", Address(Root()->userData)}});
    return Record({{"present", Flag(true)},
                   {"address", Address(registry)},
                   {"count", Number(registry->Count)},
                   {"deleting", Number(registry->Deleting)},
                   {"head", Address(registry->head)}});
}

mxArray *OpReset(const Args &) {
    // Freeing the root while the registry hangs on it would leave its entries without an owner, so
    // the script has to remove them first. The probe's own foreign block is no obstacle; DropModel
    // frees it.
    if (Root()->userData != nullptr && Root()->userData != probeUserData) {
        Fail("reset: the registry still holds entries; release them first");
    }
    DropModel();
    // Builds the new root at once because mexFunction reads Root() after the operation. All
    // earlier blocks are gone, and addresses a script noted before the reset no longer mean
    // anything.
    EnsureModel();
    return Number(1);
}

mxArray *OpForeignUserData(const Args &args) {
    const uint32_t word = UnsignedArg(args, 0);
    // Refuses to replace a pointer that is already there, as the registry or an earlier foreign
    // block could then no longer be reached or released.
    if (Root()->userData != nullptr) Fail("foreign_user_data: the root's userData is in use");
    // Four words, of which the script chooses the first and the others are zero. This lets a
    // script put something on the root that is not a registry and watch how the library treats it.
    probeUserData = Persistent<uint32_t>(4);
    static_cast<uint32_t *>(probeUserData)[0] = word;
    Root()->userData = probeUserData;
    return Address(probeUserData);
}

mxArray *OpClearUserData(const Args &) {
    // Frees the block only while the root still points to it. If the library has put something
    // else there, the call ends and nothing is changed.
    if (probeUserData == nullptr || Root()->userData != probeUserData) {
        Fail("clear_user_data: the root's userData is not the probe's");
    }
    mxFree(probeUserData);
    probeUserData = nullptr;
    Root()->userData = nullptr;
    return Number(1);
}

// ---- operations: the registry -------------------------------------------------

mxArray *OpAdd(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    // The fourth input is either the name of a block, whose record becomes the entry's data, or a
    // non-character array such as [] for null data. A text that names no block ends the call
    // before anything is added.
    BlockRecord *data = mxIsChar(Arg(args, 3)) ? BlockArg(args, 3) : nullptr;
    return Number(AddDataReference(block, TextArg(args, 1), TextArg(args, 2), data));
}

mxArray *OpFind(const Args &args) {
    return Address(FindDataReference(BlockArg(args, 0), TextArg(args, 1), TextArg(args, 2)));
}

mxArray *OpRemove(const Args &args) {
    return Number(RemoveDataReference(BlockArg(args, 0), TextArg(args, 1), TextArg(args, 2)));
}

mxArray *OpFirst(const Args &args) { return Address(FirstDataReference(BlockArg(args, 0))); }

// The entries newest first, walked from FirstDataReference through next.
mxArray *OpEntries(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    // Looks at the root of the given block, where the registry hangs, and takes the number of
    // entries from it, because a structure array needs its size when it is created.
    const DataReferenceRoot *registry = LiveRegistry(block->root);
    const uint32_t count = registry != nullptr ? registry->Count : 0;
    const char *names[] = {"type", "name", "data", "address"};
    mxArray *result = mxCreateStructMatrix(1, count, 4, names);
    const DataReference *entry = FirstDataReference(block);
    // Bounded by the count as well as by the end of the list. A list longer than its count cannot
    // write past the array, and a shorter one leaves the remaining elements with empty fields.
    for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = entry->next) {
        mxSetField(result, i, "type", Text(entry->Type));
        mxSetField(result, i, "name", Text(entry->Name));
        mxSetField(result, i, "data", Address(entry->Data));
        mxSetField(result, i, "address", Address(entry));
    }
    return result;
}

mxArray *OpClaim(const Args &args) {
    return Number(ClaimDataReference(BlockArg(args, 0), TextArg(args, 1), TextArg(args, 2), TextArg(args, 3)));
}

mxArray *OpDump(const Args &args) {
    DumpDataReferences(BlockArg(args, 0));
    return Nothing();
}

// Formats the text into a fresh message buffer and reports it for the root.
mxArray *OpMessage(const Args &args) {
    // Goes the way a block's own error goes: the message sits in a buffer from AllocErrorMessage,
    // is set on the root, and mexFunction then copies it into the second result. The text passes
    // through %s, so percent signs in it are not read as a format. The length returned is the
    // length after the cut to the buffer.
    char *message = AllocErrorMessage();
    FormatText(message, kErrorMessageSize, "%s", RequiredTextArg(args, 0));
    SetErrorStatus(Root(), message);
    return Number(static_cast<double>(std::strlen(message)));
}

// ---- operations: names and data references ------------------------------------

mxArray *OpCheckIdentifier(const Args &args) {
    return Number(CheckIdentifier(BlockArg(args, 0), TextArg(args, 1), IntArg(args, 2)));
}

mxArray *OpAddVarDec(const Args &args) { return Number(AddVarDec(BlockArg(args, 0), TextArg(args, 1))); }

mxArray *OpRemoveVarDec(const Args &args) { return Number(RemoveVarDec(BlockArg(args, 0), TextArg(args, 1))); }

mxArray *OpCreateDataRef(const Args &args) {
    // All inputs are read and checked before the library is called, so a wrong one leaves the
    // registry as it was. The order in which C++ evaluates them is not fixed; with two wrong
    // inputs, either may be the one reported.
    return DataRefResult(CreateDataRef(BlockArg(args, 0), TextArg(args, 1), MaybeArrayArg(args, 2), IntArg(args, 3),
                                       IntArg(args, 4), IntArg(args, 5)));
}

mxArray *OpSetDataRefValue(const Args &args) {
    return DataRefResult(SetDataRefValue(BlockArg(args, 0), TextArg(args, 1), MaybeArrayArg(args, 2)));
}

mxArray *OpGetDataRef(const Args &args) { return DataRefResult(GetDataRef(BlockArg(args, 0), TextArg(args, 1))); }

mxArray *OpDeleteDataRef(const Args &args) { return Number(DeleteDataRef(BlockArg(args, 0), TextArg(args, 1))); }

mxArray *OpStorageClass(const Args &args) { return Number(StorageClassFromString(TextArg(args, 0))); }

mxArray *OpShapeClass(const Args &args) { return Number(ShapeClassFromString(TextArg(args, 0))); }

mxArray *OpShapeClassOf(const Args &args) { return Number(ShapeClassOfArray(Arg(args, 0))); }

mxArray *OpShapeClassNames(const Args &) {
    // ShapeClassNames is read for the indices 0 to 3, and the index in the cell is the class
    // number plus one, as a script counts from 1.
    mxArray *result = mxCreateCellMatrix(1, 4);
    for (int i = 0; i < 4; ++i) mxSetCell(result, i, Text(ShapeClassNames[i]));
    return result;
}

// ---- operations: I/O and target definitions -----------------------------------

mxArray *OpAddIODefinition(const Args &args) {
    // The name may be null, so that a script can see how the library answers that; resource and
    // behavior must be texts. The two flags follow in the order shareable, then usesVarDec.
    return IODefinitionResult(AddIODefinition(BlockArg(args, 0), TextArg(args, 1), RequiredTextArg(args, 2),
                                              RequiredTextArg(args, 3), IntArg(args, 4), IntArg(args, 5)));
}

mxArray *OpFindIODefinition(const Args &args) {
    return IODefinitionResult(FindIODefinition(BlockArg(args, 0), TextArg(args, 1)));
}

mxArray *OpCheckIOReference(const Args &args) {
    return Number(CheckIODefinitionReference(BlockArg(args, 0), TextArg(args, 1), RequiredTextArg(args, 2),
                                             IntArg(args, 3), IntArg(args, 4)));
}

mxArray *OpRemoveIODefinition(const Args &args) {
    return Number(RemoveIODefinition(BlockArg(args, 0), TextArg(args, 1)));
}

mxArray *OpAddTarget(const Args &args) { return TargetResult(AddTargetDefinition(BlockArg(args, 0), IntArg(args, 1))); }

mxArray *OpFindTarget(const Args &args) {
    return TargetResult(FindTargetDefinition(BlockArg(args, 0), IntArg(args, 1)));
}

mxArray *OpRemoveTarget(const Args &args) { return Number(RemoveTargetDefinition(BlockArg(args, 0))); }

mxArray *OpTargetKind(const Args &args) { return Number(GetTargetKind(BlockArg(args, 0))); }

mxArray *OpCheckPlacement(const Args &args) { return Number(CheckTargetPlacement(BlockArg(args, 0), IntArg(args, 1))); }

// ---- operations: faults -------------------------------------------------------

FaultDefinition *FaultArg(const Args &args, BlockRecord *block, int i) {
    // Fetches the definition from the registry under the type fault_def, so the operations that
    // change one can work on the live record. The cast is right only as long as the library stores
    // its definitions under that type. An unknown name ends the call, so callers need no null
    // test.
    const char *name = RequiredTextArg(args, i);
    auto *definition = static_cast<FaultDefinition *>(FindDataReference(block, "fault_def", name));
    if (definition == nullptr) Fail("%s: no fault definition '%s'", args.operation, name);
    return definition;
}

mxArray *OpGetFaultManager(const Args &args) { return ManagerResult(GetFaultManager(BlockArg(args, 0))); }

mxArray *OpFindFaultManager(const Args &args) { return ManagerResult(FindFaultManager(BlockArg(args, 0))); }

mxArray *OpRemoveFaultManager(const Args &args) { return Number(RemoveFaultManager(BlockArg(args, 0))); }

// texts: {} for none, or four texts; bytes: [] for none, or four values.
mxArray *OpAddFaultDefinition(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const mxArray *textsArg = Arg(args, 6);
    const mxArray *bytesArg = Arg(args, 7);
    const char *texts[kFaultTextCount] = {};
    // Exactly kFaultTextCount elements count as texts. The only other form allowed is an empty
    // cell; an empty matrix [] is not a cell and is refused.
    const bool hasTexts = mxIsCell(textsArg) && mxGetNumberOfElements(textsArg) == kFaultTextCount;
    if (!(hasTexts || (mxIsCell(textsArg) && mxIsEmpty(textsArg)))) {
        Fail("add_fault_definition: texts must be {} or four texts");
    }
    for (int i = 0; hasTexts && i < kFaultTextCount; ++i) {
        const mxArray *text = mxGetCell(textsArg, i);
        // An element of a cell can be unset, which mxGetCell gives as null, so that is tested
        // before the type. An element that is no text ends the call instead of passing a null
        // inside the list.
        texts[i] = text != nullptr && mxIsChar(text) ? ReadText(text) : nullptr;
        if (texts[i] == nullptr) Fail("add_fault_definition: text %d is not text", i + 1);
    }
    uint8_t bytes[kFaultTextCount] = {};
    const bool hasBytes = !mxIsEmpty(bytesArg);
    // The class is checked besides the count because the values are copied as raw bytes: four
    // doubles would have the right count but the wrong bytes.
    if (hasBytes && (mxGetClassID(bytesArg) != mxUINT8_CLASS || mxGetNumberOfElements(bytesArg) != kFaultTextCount)) {
        Fail("add_fault_definition: bytes must be [] or four uint8 values");
    }
    if (hasBytes) std::memcpy(bytes, mxGetData(bytesArg), sizeof bytes);
    // Missing texts or bytes are passed as null pointers and not as lists of nulls or zeros, so
    // the library can tell that they were not given.
    return FaultResult(AddFaultDefinition(block, TextArg(args, 1), IntArg(args, 2), UnsignedArg(args, 3),
                                          UnsignedArg(args, 4), IntArg(args, 5), hasTexts ? texts : nullptr,
                                          hasBytes ? bytes : nullptr));
}

mxArray *OpFindFaultDefinition(const Args &args) {
    return FaultResult(FindFaultDefinition(BlockArg(args, 0), TextArg(args, 1)));
}

// Every definition from NextFaultDefinition(null) on, newest first.
mxArray *OpFaultWalk(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    // Collected first because the cell needs its size when it is created. The limit of 1000 ends
    // the walk even if the list should run in a circle.
    std::vector<const FaultDefinition *> walked;
    for (const FaultDefinition *d = NextFaultDefinition(block, nullptr); d != nullptr && walked.size() < 1000;
         d = NextFaultDefinition(block, d)) {
        walked.push_back(d);
    }
    mxArray *result = mxCreateCellMatrix(1, static_cast<mwSize>(walked.size()));
    for (size_t i = 0; i < walked.size(); ++i) mxSetCell(result, static_cast<mwIndex>(i), FaultResult(walked[i]));
    return result;
}

mxArray *OpFault(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    return FaultResult(FaultArg(args, block, 1));
}

mxArray *OpSetSuspected(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    FaultDefinition *definition = FaultArg(args, block, 1);
    // Writes the flag straight into the live record without an update, so active and occurred keep
    // their values until update_fault_status is called. The cast keeps the low eight bits only: 1
    // stays 1, and 256 would become 0.
    definition->suspected = static_cast<uint8_t>(IntArg(args, 2));
    return FaultResult(definition);
}

mxArray *OpSetFaultMode(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    FaultDefinition *definition = FaultArg(args, block, 1);
    definition->mode = IntArg(args, 2);
    return FaultResult(definition);
}

mxArray *OpUpdateFaultStatus(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    FaultDefinition *definition = FaultArg(args, block, 1);
    // Advances the definition by one step with the suspected flag it already has. The result shows
    // the counters and flags after that step.
    UpdateFaultStatus(definition);
    return FaultResult(definition);
}

// One sample: the suspected flag set, then one update.
mxArray *OpFaultSample(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    FaultDefinition *definition = FaultArg(args, block, 1);
    // The flag must be set before the update, because the update is what evaluates it. Calling
    // this once per sample lets a script play a sequence such as 1, 1, 0 and read the counters
    // after each step.
    definition->suspected = static_cast<uint8_t>(IntArg(args, 2));
    UpdateFaultStatus(definition);
    return FaultResult(definition);
}

mxArray *OpRemoveFaultDefinition(const Args &args) {
    return Number(RemoveFaultDefinition(BlockArg(args, 0), TextArg(args, 1)));
}

mxArray *OpAddFaultAction(const Args &args) {
    AddFaultAction(BlockArg(args, 0), TextArg(args, 1));
    return Nothing();
}

mxArray *OpRemoveFaultAction(const Args &args) {
    return Number(RemoveFaultAction(BlockArg(args, 0), TextArg(args, 1)));
}

// The path copy an action's entry holds, read through the registry.
mxArray *OpFaultActionPath(const Args &args) {
    const auto *path = static_cast<const char *>(FindDataReference(BlockArg(args, 0), "fault_action",
                                                                   RequiredTextArg(args, 1)));
    // No entry gives [], whereas an entry with an empty path gives an empty text, so a script can
    // tell the two apart.
    return path != nullptr ? Text(path) : Nothing();
}

// ---- operations: the structure list -------------------------------------------

mxArray *OpAddStructInstance(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const char *dataName = RequiredTextArg(args, 4);
    // The instance must refer to a data reference that already exists, so create_data_ref comes
    // before this operation. The entry is fetched by its registry type data_ref, which is what
    // makes the cast to DataRefRecord right.
    auto *data = static_cast<DataRefRecord *>(FindDataReference(block, "data_ref", dataName));
    if (data == nullptr) Fail("add_struct_instance: no data reference '%s'", dataName);
    return InstanceResult(AddStructInstance(block, TextArg(args, 1), TextArg(args, 2), TextArg(args, 3), data));
}

mxArray *OpFindStructDeclaration(const Args &args) {
    return DeclarationResult(FindStructDeclaration(BlockArg(args, 0), TextArg(args, 1)));
}

mxArray *OpPrintStructList(const Args &args) {
    PrintStructList(BlockArg(args, 0));
    return Nothing();
}

mxArray *OpFreeStructList(const Args &args) {
    FreeStructList(BlockArg(args, 0));
    return Nothing();
}

// The whole list, read through the registry: declarations, their containers
// and their instances, each level in order.
mxArray *OpStructList(const Args &args) {
    // Read from the registry directly, so the walk sees the links as they are. Null means that no
    // list exists yet or that it was freed, and the answer is then [].
    const auto *list = static_cast<const StructList *>(FindDataReference(BlockArg(args, 0), "structs", "structList"));
    if (list == nullptr) return Nothing();
    const char *declarationFields[] = {"name", "isFirst", "address", "containers"};
    const char *containerFields[] = {"name", "count", "storageClass", "address", "instances"};
    const char *instanceFields[] = {"name", "index", "data", "address"};
    // At each of the three levels the nodes are first gathered into a vector, since a structure
    // array is created with a fixed number of elements. Its order is that of the next links, so
    // the script sees the list's own order.
    std::vector<const StructDeclaration *> declarations;
    for (const StructDeclaration *d = list->first; d != nullptr; d = d->next) declarations.push_back(d);
    mxArray *declarationArray = mxCreateStructMatrix(1, static_cast<mwSize>(declarations.size()), 4, declarationFields);
    for (size_t di = 0; di < declarations.size(); ++di) {
        const StructDeclaration *d = declarations[di];
        std::vector<const StructContainer *> containers;
        for (const StructContainer *k = d->first; k != nullptr; k = k->next) containers.push_back(k);
        mxArray *containerArray = mxCreateStructMatrix(1, static_cast<mwSize>(containers.size()), 5, containerFields);
        for (size_t ki = 0; ki < containers.size(); ++ki) {
            const StructContainer *k = containers[ki];
            std::vector<const StructInstance *> instances;
            for (const StructInstance *i = k->first; i != nullptr; i = i->next) instances.push_back(i);
            // The field counts given here and in the two calls above, 4, 5 and 4, must match the
            // lengths of the name lists. A container without instances gives a 1 by 0 array, not a
            // missing field.
            mxArray *instanceArray = mxCreateStructMatrix(1, static_cast<mwSize>(instances.size()), 4, instanceFields);
            for (size_t ii = 0; ii < instances.size(); ++ii) {
                const auto index = static_cast<mwIndex>(ii);
                mxSetField(instanceArray, index, "name", Text(instances[ii]->name));
                mxSetField(instanceArray, index, "index", Number(instances[ii]->index));
                mxSetField(instanceArray, index, "data", Address(instances[ii]->data));
                mxSetField(instanceArray, index, "address", Address(instances[ii]));
            }
            const auto index = static_cast<mwIndex>(ki);
            mxSetField(containerArray, index, "name", Text(k->name));
            mxSetField(containerArray, index, "count", Number(k->count));
            mxSetField(containerArray, index, "storageClass", Number(k->storageClass));
            mxSetField(containerArray, index, "address", Address(k));
            // The finished array of instances passes to its container, as the containers do to
            // their declaration below. Each array has one owner, and releasing the outer structure
            // releases everything.
            mxSetField(containerArray, index, "instances", instanceArray);
        }
        const auto index = static_cast<mwIndex>(di);
        mxSetField(declarationArray, index, "name", Text(d->name));
        mxSetField(declarationArray, index, "isFirst", Number(d->isFirst));
        mxSetField(declarationArray, index, "address", Address(d));
        mxSetField(declarationArray, index, "containers", containerArray);
    }
    return Record({{"address", Address(list)},
                   {"hasDeclarations", Number(list->hasDeclarations)},
                   {"declarations", declarationArray}});
}

// ---- operations: data types and ports ------------------------------------------

mxArray *OpClassToType(const Args &args) { return Number(ArrayClassToDataType(Arg(args, 0))); }

mxArray *OpTypeToClass(const Args &args) { return Number(DataTypeToArrayClass(IntArg(args, 0))); }

// The value stored one byte past an aligned address, into a buffer filled
// with 0xA5: the nine bytes from there come back, so both what was written
// and what was left alone can be seen.
mxArray *OpStoreAs(const Args &args) {
    // The 16 bytes leave room for an 8-byte value at offset 1, and the alignment makes that offset
    // certain to be odd. A 2-byte type changes the first two bytes returned and leaves seven at
    // 0xA5; an 8-byte type leaves just the ninth.
    alignas(8) unsigned char buffer[16];
    std::memset(buffer, kStoreFill, sizeof buffer);
    StoreAsDataType(NumberArg(args, 0), buffer + 1, IntArg(args, 1));
    return Bytes(buffer + 1, 9);
}

// The bytes given, placed one byte past an aligned address, read as the type.
mxArray *OpReadAs(const Args &args) {
    const mxArray *bytes = Arg(args, 0);
    // At most 8 bytes are taken, so the copy ends at offset 8 of the 16-byte buffer. If a script
    // gives fewer bytes than the type needs, the rest are read as zero.
    if (mxGetClassID(bytes) != mxUINT8_CLASS || mxGetNumberOfElements(bytes) > 8) {
        Fail("read_as: input 1 must be at most 8 uint8 values");
    }
    alignas(8) unsigned char buffer[16] = {};
    std::memcpy(buffer + 1, mxGetData(bytes), mxGetNumberOfElements(bytes));
    return Number(ReadAsDouble(buffer + 1, IntArg(args, 1)));
}

// Gives true for an input port. Any other text than the two words ends the call, so a misspelt
// direction cannot be taken for an output.
bool DirectionArg(const Args &args, int i) {
    const char *direction = RequiredTextArg(args, i);
    if (std::strcmp(direction, "input") == 0) return true;
    if (std::strcmp(direction, "output") == 0) return false;
    Fail("%s: direction must be 'input' or 'output'", args.operation);
}

// Sets a port record as the host would before handing it to a block: width,
// type, and for an output port a signal buffer filled with 0xFF.
mxArray *OpSetPort(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const bool input = DirectionArg(args, 1);
    const int32_t port = PortArg(args, 2);
    const int32_t width = IntArg(args, 3);
    const int32_t type = IntArg(args, 4);
    if (input) {
        block->inputPorts[port].width = width;
        block->inputPorts[port].dataTypeId = type;
    } else {
        block->outputPorts[port].width = width;
        block->outputPorts[port].dataTypeId = type;
        // Restores the fill on each call, so writes from an earlier operation are not mistaken for
        // those of the next one. The width is stored as given; whether it fits the buffer is
        // looked at by the operation that writes.
        std::memset(block->outputPorts[port].signal, kSignalFill, kSignalBytes);
    }
    return PortResult(block, input, port);
}

mxArray *OpPort(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const bool input = DirectionArg(args, 1);
    return PortResult(block, input, PortArg(args, 2));
}

mxArray *OpFillOutputWithZero(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t port = PortArg(args, 1);
    // Reckons with 8 bytes an element whatever the port's type: width 4 gives 32 and passes, width
    // 5 gives 40 and ends the call. A width of -1, an unresolved port, passes this test and
    // reaches the library.
    if (block->outputPorts[port].width * 8 > static_cast<int32_t>(kSignalBytes)) {
        Fail("fill_output_with_zero: the port is wider than its buffer");
    }
    FillOutputWithZero(block, port);
    return PortResult(block, false, port);
}

using ArrayPortSetter = void (*)(BlockRecord *, int32_t, const mxArray *);

// Shared body of the six operations below, which differ in the library function alone. The input
// flag has to agree with the setter, since it chooses which port is reported; with the wrong one
// the answer would show a port that was not touched.
mxArray *RunArrayPortSetter(const Args &args, ArrayPortSetter setter, bool input) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t port = PortArg(args, 1);
    setter(block, port, Arg(args, 2));
    return PortResult(block, input, port);
}

mxArray *OpSetInputShape(const Args &args) { return RunArrayPortSetter(args, SetInputShapeFromArray, true); }
mxArray *OpSetOutputShape(const Args &args) { return RunArrayPortSetter(args, SetOutputShapeFromArray, false); }
mxArray *OpSetInputType(const Args &args) { return RunArrayPortSetter(args, SetInputTypeFromArray, true); }
mxArray *OpSetOutputType(const Args &args) { return RunArrayPortSetter(args, SetOutputTypeFromArray, false); }
mxArray *OpSetInputFrom(const Args &args) { return RunArrayPortSetter(args, SetInputFromArray, true); }
mxArray *OpSetOutputFrom(const Args &args) { return RunArrayPortSetter(args, SetOutputFromArray, false); }

// Callers pass the setter's call as the last argument. Arguments are evaluated before the body
// runs, so the port is read here after the setter has changed it.
mxArray *PortSetterResult(BlockRecord *block, bool input, int32_t port, int32_t result) {
    return Record({{"result", Number(result)}, {"port", PortResult(block, input, port)}});
}

mxArray *OpSetInputMatrix(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t port = PortArg(args, 1);
    return PortSetterResult(block, true, port, SetInputPortAsMatrix(block, port, IntArg(args, 2), IntArg(args, 3)));
}
mxArray *OpSetOutputMatrix(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t port = PortArg(args, 1);
    return PortSetterResult(block, false, port, SetOutputPortAsMatrix(block, port, IntArg(args, 2), IntArg(args, 3)));
}
mxArray *OpSetInputVector(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t port = PortArg(args, 1);
    return PortSetterResult(block, true, port, SetInputPortAsVector(block, port, IntArg(args, 2)));
}
mxArray *OpSetOutputVector(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t port = PortArg(args, 1);
    return PortSetterResult(block, false, port, SetOutputPortAsVector(block, port, IntArg(args, 2)));
}

mxArray *OpUnsizedDimensionInfo(const Args &) {
    // Reports the library's shared description for a size not yet known. The two pointers come as
    // addresses, which shows whether they are null.
    return Record({{"width", Number(UnsizedDimensionInfo.width)},
                   {"numDims", Number(UnsizedDimensionInfo.numDims)},
                   {"dims", Address(UnsizedDimensionInfo.dims)},
                   {"nextDims", Address(UnsizedDimensionInfo.nextDims)}});
}

mxArray *OpRegisterType(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const char *which = RequiredTextArg(args, 1);
    // The script names the type and the library does the registering through the block's services.
    // With the services off, it meets a host without a type table.
    if (std::strcmp(which, "reference_T") == 0) return Number(RegisterReferenceType(block));
    if (std::strcmp(which, "file_T") == 0) return Number(RegisterFileType(block));
    if (std::strcmp(which, "index_T") == 0) return Number(RegisterIndexType(block));
    if (std::strcmp(which, "fault_T") == 0) return Number(RegisterFaultType(block));
    Fail("register_type: no type '%s'", which);
}

// The host's table entry for a data type id.
mxArray *OpHostType(const Args &args) {
    // Reads the host's table without going through the services, so it also works while they are
    // off. The zero value is cut to the type's size: a 4-byte type shows 4 of the 8 bytes stored.
    // Without a zero value or a known size the field is [].
    const DataTypeEntry *entry = TypeEntry(dataTypes, IntArg(args, 0));
    if (entry == nullptr) return Nothing();
    return Record({{"name", Text(entry->name)},
                   {"size", Number(entry->size)},
                   {"zero", entry->hasZero && entry->size > 0 ? Bytes(entry->zero, static_cast<size_t>(entry->size))
                                                              : Nothing()}});
}

// Sets the host's zero value of a type (as many bytes as its size).
mxArray *OpSetHostZero(const Args &args) {
    DataTypeEntry *entry = TypeEntry(dataTypes, IntArg(args, 0));
    const mxArray *bytes = Arg(args, 1);
    // The null test comes first, as the later conditions read the entry. The number of bytes must
    // equal the size exactly, so a 4-byte type takes four values and neither three nor eight.
    if (entry == nullptr || entry->size < 1 || mxGetClassID(bytes) != mxUINT8_CLASS ||
        mxGetNumberOfElements(bytes) != static_cast<size_t>(entry->size)) {
        Fail("set_host_zero: a known type and as many uint8 values as its size");
    }
    // Changes the host's value behind the library's back, for built-in types as well. With a value
    // other than zero bytes, a script can tell whether an output was filled from the host's table
    // or just cleared.
    std::memcpy(entry->zero, mxGetData(bytes), static_cast<size_t>(entry->size));
    entry->hasZero = 1;
    return Number(1);
}

mxArray *OpServices(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const char *state = RequiredTextArg(args, 1);
    if (std::strcmp(state, "on") != 0 && std::strcmp(state, "off") != 0) {
        Fail("services: 'on' or 'off'");
    }
    // Affects the named block only; the other blocks and the root keep their own settings. It
    // lasts until it is switched again or the model is dropped.
    SetServices(block, std::strcmp(state, "on") == 0);
    return Nothing();
}

// ---- operations: parameter helpers ---------------------------------------------

mxArray *OpCheckAccessLevels(const Args &args) {
    return Number(CheckAccessLevels(BlockArg(args, 0), UnsignedArg(args, 1), UnsignedArg(args, 2)));
}

// The block's dialog parameters are this call's own inputs after the index,
// for this call only.
mxArray *OpGetStringParameter(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t index = IntArg(args, 1);
    // The parameters are a window into this call's input array: after the block and the index, the
    // inputs 'a' and 'b' make paramCount 2. The table demands at least two inputs, so the count
    // cannot become negative. An index beyond the count is passed on for the library to judge.
    block->params = const_cast<const mxArray **>(args.values + 2);
    block->paramCount = args.count - 2;
    const char *text = GetStringParameter(block, index);
    // The input array belongs to the call while the record lives on, so the pointer is taken back
    // before the operation returns.
    block->params = nullptr;
    block->paramCount = 0;
    return text != nullptr ? Text(text) : Nothing();
}

mxArray *OpCheckTable1D(const Args &args) { return Number(CheckTable1D(BlockArg(args, 0), Arg(args, 1))); }

mxArray *OpCheckTable2D(const Args &args) { return Number(CheckTable2D(BlockArg(args, 0), Arg(args, 1))); }

// With 'trap', a failing function call comes back as a failure instead of
// ending this call.
mxArray *OpMatlabVersion(const Args &args) {
    if (args.count > 0) {
        if (std::strcmp(RequiredTextArg(args, 0), "trap") != 0) Fail("matlab_version: 'trap' or nothing");
        // Has to be set before the library calls into the runtime. By default a failing function
        // called from a MEX file ends the whole call; with the flag set, control comes back to the
        // caller.
        mexSetTrapFlag(1);
    }
    return Number(GetMatlabVersion());
}

mxArray *OpCountListItems(const Args &args) { return Number(CountListItems(TextArg(args, 0))); }

// ---- operations: record writers ------------------------------------------------

mxArray *OpRtwText(const Args &args) { return Number(ssWriteRTWText(BlockArg(args, 0), RequiredTextArg(args, 1))); }

mxArray *OpRtwNumber(const Args &args) {
    const double value = NumberArg(args, 2);
    // The address of a local variable is enough here, because WriteNameValue turns the number into
    // text while the call runs and keeps no pointer to it.
    return Number(ssWriteRTWNameValuePair(BlockArg(args, 0), kRtwValueNumber, TextArg(args, 1), &value, kTypeDouble));
}

mxArray *OpRtwParamSettings(const Args &args) {
    // The count of 1 announces one group of arguments: the code, the name and the value. The
    // arguments are variadic, so their number and types must match that announcement exactly.
    return Number(ssWriteRTWParamSettings(BlockArg(args, 0), 1, kRtwValueNumber, TextArg(args, 1), NumberArg(args, 2)));
}

// An empty array gives a null pointer and a count of 0. The pointer leads into the input array and
// is good during the call only. Integers and logical values are refused, because their memory
// could not be read as doubles.
const double *DoublesArg(const Args &args, int i, int32_t *count) {
    const mxArray *values = Arg(args, i);
    if (!mxIsDouble(values) || mxIsComplex(values)) Fail("%s: input %d must be real doubles", args.operation, i + 1);
    *count = static_cast<int32_t>(mxGetNumberOfElements(values));
    return *count > 0 ? mxGetPr(values) : nullptr;
}

// real and imag: doubles of one length; imag [] for a real value.
mxArray *OpRtwSplitVector(const Args &args) {
    int32_t count = 0;
    int32_t imagCount = 0;
    const double *real = DoublesArg(args, 2, &count);
    const double *imag = DoublesArg(args, 3, &imagCount);
    // The complex bit follows from the presence of the imaginary part: [] gives a null pointer and
    // a plain double type. With an imaginary part, both lengths must agree, since one count serves
    // both arrays; 3 real and 2 imaginary values end the call.
    const int32_t word = imag != nullptr ? (kTypeDouble | kRtwComplexBit) : kTypeDouble;
    if (imag != nullptr && imagCount != count) Fail("rtw_split_vector: real and imaginary parts differ in length");
    return Number(ssWriteRTWSplitVect(BlockArg(args, 0), TextArg(args, 1), real, imag, word, count));
}

mxArray *OpRtwVector(const Args &args) {
    int32_t count = 0;
    const double *values = DoublesArg(args, 2, &count);
    // An empty array is passed on as a null pointer with length 0, so a script can see what entry
    // that leaves.
    return Number(ssWriteRTWNameValuePair(BlockArg(args, 0), kRtwValueVector, TextArg(args, 1), values, kTypeDouble,
                                          static_cast<int>(count)));
}

// One vector parameter entry.
mxArray *OpRtwParameters(const Args &args) {
    int32_t count = 0;
    const double *values = DoublesArg(args, 3, &count);
    // One entry, announced by the count of 1, followed by its code, name, text, values and length.
    // Both name and text may be null.
    return Number(ssWriteRTWParameters(BlockArg(args, 0), 1, kRtwValueVector, TextArg(args, 1), TextArg(args, 2),
                                       values, static_cast<int>(count)));
}

// names: a cell of up to four texts; widths: as many numbers.
mxArray *OpRtwWorkVect(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const char *kind = TextArg(args, 1);
    const mxArray *namesArg = Arg(args, 2);
    const mxArray *widthsArg = Arg(args, 3);
    const auto n = static_cast<int>(mxGetNumberOfElements(namesArg));
    // The limit on the names protects the two arrays below and guarantees that the switch has a
    // case for the count. The widths must be doubles, because they are read through mxGetPr.
    if (!mxIsCell(namesArg) || n > kMaxWorkVectPairs || !mxIsDouble(widthsArg) ||
        static_cast<int>(mxGetNumberOfElements(widthsArg)) != n) {
        Fail("rtw_work_vect: up to four names in a cell and as many widths");
    }
    const char *names[kMaxWorkVectPairs] = {};
    int widths[kMaxWorkVectPairs] = {};
    for (int i = 0; i < n; ++i) {
        const mxArray *name = mxGetCell(namesArg, i);
        // An element that is unset or no text becomes a null name and is passed on, unlike in
        // add_fault_definition, where it ends the call.
        names[i] = name != nullptr && mxIsChar(name) ? ReadText(name) : nullptr;
        widths[i] = static_cast<int>(mxGetPr(widthsArg)[i]);
    }
    // The number of arguments in a variadic call is fixed when the code is compiled, so each count
    // of pairs needs a call of its own. The count passed must equal the pairs that follow, as the
    // callee has no other way to know where to stop. The default case is 4.
    switch (n) {
    case 0: return Number(ssWriteRTWWorkVect(block, kind, 0));
    case 1: return Number(ssWriteRTWWorkVect(block, kind, 1, names[0], widths[0]));
    case 2: return Number(ssWriteRTWWorkVect(block, kind, 2, names[0], widths[0], names[1], widths[1]));
    case 3:
        return Number(
            ssWriteRTWWorkVect(block, kind, 3, names[0], widths[0], names[1], widths[1], names[2], widths[2]));
    default:
        return Number(ssWriteRTWWorkVect(block, kind, 4, names[0], widths[0], names[1], widths[1], names[2],
                                         widths[2], names[3], widths[3]));
    }
}

// What the writer services received since the last call of this operation.
mxArray *OpRtwEntries(const Args &) {
    mxArray *result = mxCreateCellMatrix(1, static_cast<mwSize>(rtwEntries.size()));
    for (size_t i = 0; i < rtwEntries.size(); ++i) mxSetCell(result, static_cast<mwIndex>(i), Text(rtwEntries[i].c_str()));
    // Emptied only after each entry was copied into the cell, so the next call starts with what is
    // written from now on. Entries of all blocks are given out together.
    rtwEntries.clear();
    return result;
}

mxArray *OpSetSizeWord(const Args &args) {
    BlockRecord *block = BlockArg(args, 0);
    const int32_t word = IntArg(args, 1);
    // The word is used as an index into the record's sizes, so a number outside 0 to
    // kSizeWordCount - 1 ends the call. The value itself is not checked.
    if (word < 0 || word >= kSizeWordCount) Fail("set_size_word: no size word %d", word);
    block->sizes[word] = IntArg(args, 2);
    return Nothing();
}

mxArray *OpBlockWarning(const Args &args) {
    ReportBlockWarning(BlockArg(args, 0), RequiredTextArg(args, 1));
    return Nothing();
}

mxArray *OpDataTypeIdOf(const Args &args) { return Number(DataTypeIdOfArray(Arg(args, 0))); }

// ---- the table ----------------------------------------------------------------

struct Operation {
    // The text a script gives as its first input, compared exactly and with case. It also goes
    // into Args, where the helpers use it to begin their error messages.
    const char *name;
    // Both bounds count the inputs after the operation's name. mexFunction checks them before the
    // function runs, so an operation may read its required inputs without looking at the count.
    int minInputs;
    int maxInputs;
    // Gives a new array that goes to the script as the first result, so it must not be null and
    // must not be an array the library still holds.
    mxArray *(*run)(const Args &);
    // The list of inputs shown when their number is wrong. It plays no part in reading them, so it
    // must be kept in step with the function by hand.
    const char *inputs;
};

// A new operation needs a function and a line here; nothing else refers to it. Names must be
// unique, because the search does not stop at a match and the last line with a name would win.
const Operation kOperations[] = {
    {"block", 1, 2, OpBlock, "name [path]"},
    {"address", 1, 1, OpAddress, "block"},
    {"user_data", 1, 1, OpUserData, "block"},
    {"registry", 0, 0, OpRegistry, ""},
    {"reset", 0, 0, OpReset, ""},
    {"foreign_user_data", 1, 1, OpForeignUserData, "firstWord"},
    {"clear_user_data", 0, 0, OpClearUserData, ""},

    {"add", 4, 4, OpAdd, "block type name dataBlock|[]"},
    {"find", 3, 3, OpFind, "block type name"},
    {"remove", 3, 3, OpRemove, "block type name"},
    {"first", 1, 1, OpFirst, "block"},
    {"entries", 1, 1, OpEntries, "block"},
    {"claim", 4, 4, OpClaim, "block type name message|[]"},
    {"dump", 1, 1, OpDump, "block"},
    {"message", 1, 1, OpMessage, "text"},

    {"check_identifier", 3, 3, OpCheckIdentifier, "block name report"},
    {"add_vardec", 2, 2, OpAddVarDec, "block name"},
    {"remove_vardec", 2, 2, OpRemoveVarDec, "block name"},

    {"create_data_ref", 6, 6, OpCreateDataRef, "block name value|{value}|{} storageClass aux1 aux2"},
    {"set_data_ref_value", 3, 3, OpSetDataRefValue, "block name value|{value}|{}"},
    {"get_data_ref", 2, 2, OpGetDataRef, "block name"},
    {"delete_data_ref", 2, 2, OpDeleteDataRef, "block name"},
    {"storage_class", 1, 1, OpStorageClass, "text"},
    {"shape_class", 1, 1, OpShapeClass, "text"},
    {"shape_class_of", 1, 1, OpShapeClassOf, "array"},
    {"shape_class_names", 0, 0, OpShapeClassNames, ""},

    {"add_io_definition", 6, 6, OpAddIODefinition, "block name resource behavior shareable usesVarDec"},
    {"find_io_definition", 2, 2, OpFindIODefinition, "block name"},
    {"check_io_reference", 5, 5, OpCheckIOReference, "block name behavior byVarDec shared"},
    {"remove_io_definition", 2, 2, OpRemoveIODefinition, "block name"},

    {"add_target_definition", 2, 2, OpAddTarget, "block kind"},
    {"find_target_definition", 2, 2, OpFindTarget, "block report"},
    {"remove_target_definition", 1, 1, OpRemoveTarget, "block"},
    {"target_kind", 1, 1, OpTargetKind, "block"},
    {"check_target_placement", 2, 2, OpCheckPlacement, "block maxKind"},

    {"get_fault_manager", 1, 1, OpGetFaultManager, "block"},
    {"find_fault_manager", 1, 1, OpFindFaultManager, "block"},
    {"remove_fault_manager", 1, 1, OpRemoveFaultManager, "block"},
    {"add_fault_definition", 8, 8, OpAddFaultDefinition, "block name mode presentThreshold windowThreshold aux texts bytes"},
    {"find_fault_definition", 2, 2, OpFindFaultDefinition, "block name"},
    {"fault_walk", 1, 1, OpFaultWalk, "block"},
    {"fault", 2, 2, OpFault, "block name"},
    {"set_suspected", 3, 3, OpSetSuspected, "block name flag"},
    {"set_fault_mode", 3, 3, OpSetFaultMode, "block name mode"},
    {"update_fault_status", 2, 2, OpUpdateFaultStatus, "block name"},
    {"fault_sample", 3, 3, OpFaultSample, "block name suspected"},
    {"remove_fault_definition", 2, 2, OpRemoveFaultDefinition, "block name"},
    {"add_fault_action", 2, 2, OpAddFaultAction, "block name"},
    {"remove_fault_action", 2, 2, OpRemoveFaultAction, "block name"},
    {"fault_action_path", 2, 2, OpFaultActionPath, "block name"},

    {"add_struct_instance", 5, 5, OpAddStructInstance, "block declaration container instance dataRefName"},
    {"find_struct_declaration", 2, 2, OpFindStructDeclaration, "block name"},
    {"print_struct_list", 1, 1, OpPrintStructList, "block"},
    {"free_struct_list", 1, 1, OpFreeStructList, "block"},
    {"struct_list", 1, 1, OpStructList, "block"},

    {"class_to_type", 1, 1, OpClassToType, "array"},
    {"type_to_class", 1, 1, OpTypeToClass, "id"},
    {"store_as", 2, 2, OpStoreAs, "value id"},
    {"read_as", 2, 2, OpReadAs, "bytes id"},
    {"set_port", 5, 5, OpSetPort, "block input|output port width dataTypeId"},
    {"port", 3, 3, OpPort, "block input|output port"},
    {"fill_output_with_zero", 2, 2, OpFillOutputWithZero, "block port"},
    {"set_input_shape", 3, 3, OpSetInputShape, "block port array"},
    {"set_output_shape", 3, 3, OpSetOutputShape, "block port array"},
    {"set_input_type", 3, 3, OpSetInputType, "block port array"},
    {"set_output_type", 3, 3, OpSetOutputType, "block port array"},
    {"set_input_from", 3, 3, OpSetInputFrom, "block port array"},
    {"set_output_from", 3, 3, OpSetOutputFrom, "block port array"},
    {"set_input_matrix", 4, 4, OpSetInputMatrix, "block port rows cols"},
    {"set_output_matrix", 4, 4, OpSetOutputMatrix, "block port rows cols"},
    {"set_input_vector", 3, 3, OpSetInputVector, "block port width"},
    {"set_output_vector", 3, 3, OpSetOutputVector, "block port width"},
    {"unsized_dimension_info", 0, 0, OpUnsizedDimensionInfo, ""},
    {"register_type", 2, 2, OpRegisterType, "block reference_T|file_T|index_T|fault_T"},
    {"host_type", 1, 1, OpHostType, "id"},
    {"set_host_zero", 2, 2, OpSetHostZero, "id bytes"},
    {"services", 2, 2, OpServices, "block on|off"},

    {"check_access_levels", 3, 3, OpCheckAccessLevels, "block readLevel writeLevel"},
    {"get_string_parameter", 2, 100, OpGetStringParameter, "block index params..."},
    {"check_table_1d", 2, 2, OpCheckTable1D, "block array"},
    {"check_table_2d", 2, 2, OpCheckTable2D, "block array"},
    {"matlab_version", 0, 1, OpMatlabVersion, "['trap']"},
    {"count_list_items", 1, 1, OpCountListItems, "text|[]"},

    {"rtw_text", 2, 2, OpRtwText, "block text"},
    {"rtw_number", 3, 3, OpRtwNumber, "block name value"},
    {"rtw_vector", 3, 3, OpRtwVector, "block name values"},
    {"rtw_param_settings", 3, 3, OpRtwParamSettings, "block name value"},
    {"rtw_split_vector", 4, 4, OpRtwSplitVector, "block name real imag|[]"},
    {"rtw_parameters", 4, 4, OpRtwParameters, "block name text values"},
    {"rtw_work_vect", 4, 4, OpRtwWorkVect, "block kind {names} widths"},
    {"rtw_entries", 0, 0, OpRtwEntries, ""},
    {"set_size_word", 3, 3, OpSetSizeWord, "block word value"},
    {"block_warning", 2, 2, OpBlockWarning, "block text"},
    {"data_type_id_of", 1, 1, OpDataTypeIdOf, "array"},
};

}  // namespace

// The one entry point, called by the runtime for each use of the probe. It finds the operation,
// checks the number of inputs, makes sure a model exists, runs the operation between two clearings
// of the root's error status, and hands out the result and the message. The visibility attribute
// keeps the symbol exported when the rest of the build is hidden, as the runtime looks it up by
// name.
extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
                                                                    const mxArray *prhs[]) {
    // Checked before any text is read, so nothing has to be freed when the call ends here.
    if (nrhs < 1 || !mxIsChar(prhs[0])) {
        mexErrMsgTxt("the first input names an operation");
        return;
    }
    if (nlhs > 2) {
        mexErrMsgTxt("at most two results (the operation's and the error text)");
        return;
    }
    // Must come before the first ReadText, so that its destructor also runs when the name is
    // unknown or the inputs are wrong. It is not used by name; its lifetime is its purpose.
    const CallTexts texts;
    const char *name = ReadText(prhs[0]);
    const Operation *operation = nullptr;
    for (const Operation &candidate : kOperations) {
        if (name != nullptr && std::strcmp(candidate.name, name) == 0) operation = &candidate;
    }
    if (operation == nullptr) Fail("no operation '%s'", name != nullptr ? name : "");
    // Steps over the operation's name, so a call with the name and two more inputs has a count of
    // 2, and values[0] is the first of those two.
    const Args args = {operation->name, nrhs - 1, prhs + 1};
    if (args.count < operation->minInputs || args.count > operation->maxInputs) {
        Fail("%s: inputs are %s", operation->name, operation->inputs);
    }

    // Placed after the checks, so a misspelt operation or a wrong number of inputs does not create
    // a model.
    EnsureModel();
    // A message left from an earlier operation would otherwise be reported for this one. A null
    // here after the run means that the operation raised no error, and the second result is then
    // an empty text.
    Root()->errorStatus = nullptr;
    mxArray *result = operation->run(args);
    // The message may lie in a buffer that goes with this call: copied now.
    // (Root() again: reset makes a new root.)
    mxArray *errorText = Text(Root()->errorStatus);
    // The record is persistent but the message buffer is not, so the pointer must not stay on the
    // root beyond this call.
    Root()->errorStatus = nullptr;
    // Set even when the caller asked for no result: the runtime provides room for one array in any
    // case and shows it as ans.
    plhs[0] = result;
    // The second place exists only if the caller asked for it, so writing there without the test
    // would go beyond the array. A copy nobody asked for is released at once.
    if (nlhs > 1) plhs[1] = errorText;
    else mxDestroyArray(errorText);
}

// Writers of code-generation record entries, the block warning and the data
// type id of an array.
#include "host/rtw_writers.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/error_status.h"
#include "support/text_area.h"

// Numbers arrive through variable argument lists as int; the services take int32_t.
static_assert(sizeof(int) == sizeof(int32_t), "int must be 32 bits wide");

namespace {

// Refuse puts the address of one of these arrays in the error status, which is read after the call
// has returned, so each needs static storage.
const char kNameValueTypeMessage[] = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWNameValuePair";
const char kNameValueNameMessage[] = "Invalid name passed to ssWriteRTWNameValuePair";
const char kNameValueCountMessage[] = "Invalid number of rows or columns passed to ssWriteRTWNameValuePair";
const char kNameValueNullMessage[] = "Invalid value (NULL) passed to ssWriteRTWNameValuePair";
const char kParametersTypeMessage[] = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWParameters";
const char kParametersArgumentsMessage[] = "Invalid arguments passed to ssWriteRTWParameters";
const char kParamSettingsTypeMessage[] = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWParamSettings";
const char kWorkVectNameMessage[] =
    "Invalid work vector name (vectName) passed to ssWriteRTWWorkVect (must be RWork, IWork, or PWork";
const char kWorkVectCountMessage[] = "nNames argument to ssWriteRTWWorkVect must be greater than 0";

// The count message of ssWriteRTWWorkVect; errorStatus points here after the
// call has returned, so it cannot live on the stack or in the call's memory.
char workVectMessage[kRtwWorkVectMessageSize];

// Has to agree with the int32_t whose address WriteInt32Entry passes: the id tells the writer how
// to read the bytes.
const int32_t kWorkVectDataType = kTypeInt32;

// The type codes that carry both a row and a column count; for these CheckAndWriteNameValue
// refuses a pair in which just one count is 0.
bool IsMatrixType(int type) {
    return type == kRtwValueMatrix || type == kRtwValueTypedMatrix || type == kRtwValueSplitMatrix;
}

// For these codes the value pointer leads to a SplitValue holding two pointers, not to the numbers
// themselves.
bool IsSplitType(int type) { return type == kRtwValueSplitVector || type == kRtwValueSplitMatrix; }

bool IsEmptyName(const char *name) { return name == nullptr || name[0] == '\0'; }

// Exactly one of the two counts is 0: neither a matrix nor an empty one.
bool OneCountZero(int32_t rows, int32_t columns) { return (rows == 0) != (columns == 0); }

// Returns 0, the writers' failure value, so that a caller can report and leave in one statement. A
// caller that has started a va_list must end it first.
int32_t Refuse(BlockRecord *record, const char *message) {
    SetErrorStatus(record, message);
    return 0;
}

// Steps of ssWriteRTWNameValuePair after its arguments have been read.
int32_t CheckAndWriteNameValue(BlockRecord *record, int type, const char *name, const void *value,
                               int32_t dataType, int32_t count1, int32_t count2) {
    // The checks run in the order name, counts, value, and the first that fails decides the
    // message. Nothing has reached the host for this entry at that point.
    if (IsEmptyName(name)) return Refuse(record, kNameValueNameMessage);
    // A 0 by 0 matrix passes and a 0 by 3 one is refused. For a vector the second count is still
    // the preset 1, so a length of 0 is accepted.
    if (count1 < 0 || count2 < 0 || (IsMatrixType(type) && OneCountZero(count1, count2))) {
        return Refuse(record, kNameValueCountMessage);
    }
    // With no elements a null value is acceptable. Testing the first count is enough, since a
    // matrix that got this far has either both counts 0 or neither.
    if (count1 != 0) {
        bool present = value != nullptr;
        if (present && IsSplitType(type)) {
            const SplitValue *split = static_cast<const SplitValue *>(value);
            // The real part is needed in any case, the imaginary part only when the data type has
            // its complex bit set; a real split value may leave imag null.
            present = split->real != nullptr && ((dataType & kRtwComplexBit) == 0 || split->imag != nullptr);
        }
        if (!present) return Refuse(record, kNameValueNullMessage);
    }
    HostInfo *info = record->hostInfo;
    return info->writeRtwNameValue(info->rtwWriterContext, type, name, value, dataType, count1, count2);
}

// The work-vector kinds and the size word each is compared with.
struct WorkVectKind {
    const char *name;
    int sizeWord;
};

// A further kind needs a row here and its name in kWorkVectNameMessage, which spells out the
// accepted names.
const WorkVectKind kWorkVectKinds[] = {
    {"RWork", kSizeNumRWork},
    {"IWork", kSizeNumIWork},
    {"PWork", kSizeNumPWork},
};

// The match is exact and case-sensitive, so "rwork" finds nothing. Null stands for both a null and
// an unknown name, and ssWriteRTWWorkVect refuses the two alike.
const WorkVectKind *FindWorkVectKind(const char *name) {
    if (name == nullptr) return nullptr;
    for (const WorkVectKind &kind : kWorkVectKinds) {
        if (std::strcmp(kind.name, name) == 0) return &kind;
    }
    return nullptr;
}

// The value handed on is the address of this function's own parameter, so it is good only until
// the call returns.
int32_t WriteInt32Entry(BlockRecord *record, const char *name, int32_t value) {
    return ssWriteRTWNameValuePair(record, kRtwValueTypedNumber, name, &value, kWorkVectDataType);
}

}  // namespace

// Needs a record whose hostInfo has writeRtwText installed. The host's result goes back unchanged;
// callers here take 1 as success.
int32_t ssWriteRTWText(BlockRecord *record, const char *text) {
    HostInfo *info = record->hostInfo;
    return info->writeRtwText(info->rtwWriterContext, text);
}

int32_t ssWriteRTWNameValuePair(BlockRecord *record, int type, const char *name, const void *value, ...) {
    // The code decides how many further arguments are read and of what type, so it has to be known
    // good before the first va_arg.
    if (type < 0 || type > kRtwValueTypeLast) return Refuse(record, kNameValueTypeMessage);
    int32_t dataType = 0;
    // Codes that carry no count describe one item, and the preset 1 makes CheckAndWriteNameValue
    // refuse a null value for them.
    int32_t count1 = 1;
    int32_t count2 = 1;
    va_list args;
    va_start(args, value);
    // The data type comes before the counts: a typed 2 by 3 matrix is passed as value, dataType,
    // 2, 3. Callers must keep this order, as the compiler cannot check it.
    switch (type) {
    case kRtwValueItemList: count1 = va_arg(args, int); break;
    case kRtwValueNumber:
    case kRtwValueTypedNumber: dataType = va_arg(args, int); break;
    case kRtwValueVector:
    case kRtwValueTypedVector:
    case kRtwValueSplitVector:
        dataType = va_arg(args, int);
        count1 = va_arg(args, int);
        break;
    case kRtwValueMatrix:
    case kRtwValueTypedMatrix:
    case kRtwValueSplitMatrix:
        dataType = va_arg(args, int);
        count1 = va_arg(args, int);
        count2 = va_arg(args, int);
        break;
    default: break;  // codes 0 and 1 take nothing further
    }
    // Ended before the checks, which can then return from any point without leaving the list open.
    va_end(args);
    return CheckAndWriteNameValue(record, type, name, value, dataType, count1, count2);
}

int32_t ssWriteRTWSplitVect(BlockRecord *record, const char *name, const void *real, const void *imag,
                            int32_t dataType, int32_t count) {
    // The pair lives on this stack frame, while the arrays it points to stay the caller's.
    const SplitValue split = {real, imag};
    return ssWriteRTWNameValuePair(record, kRtwValueSplitVector, name, &split, dataType, count);
}

int32_t ssWriteRTWSplitMatrix(BlockRecord *record, const char *name, const void *real, const void *imag,
                              int32_t dataType, int32_t rows, int32_t columns) {
    const SplitValue split = {real, imag};
    return ssWriteRTWNameValuePair(record, kRtwValueSplitMatrix, name, &split, dataType, rows, columns);
}

// Each entry goes to the host as soon as it is read, so a refusal further on leaves the earlier
// ones written. A count of 0 or less calls nothing and returns 1.
int32_t ssWriteRTWParameters(BlockRecord *record, int count, ...) {
    HostInfo *info = record->hostInfo;
    int32_t result = 1;
    va_list args;
    va_start(args, count);
    for (int entry = 0; entry < count; ++entry) {
        const int type = va_arg(args, int);
        const char *name = va_arg(args, const char *);
        const char *text = va_arg(args, const char *);
        const void *value = nullptr;
        SplitValue split = {nullptr, nullptr};
        int32_t dataType = 0;
        int32_t rows = 0;
        int32_t columns = 0;
        const bool vector = type == kRtwValueVector || type == kRtwValueTypedVector || type == kRtwValueSplitVector;
        const bool matrix = type == kRtwValueMatrix || type == kRtwValueTypedMatrix || type == kRtwValueSplitMatrix;
        // An unknown code gives no clue to how many arguments belong to the entry, so the list
        // cannot be read past it and the call ends here.
        if (!vector && !matrix) {
            va_end(args);
            return Refuse(record, kParametersTypeMessage);
        }
        // Each entry: the value (two pointers for a split value), the counts
        // (a vector's rows are its count, its columns 1, or 0 when empty), and
        // the data-type word, which codes 4 and 5 do not carry.
        if (type == kRtwValueSplitVector || type == kRtwValueSplitMatrix) {
            split.real = va_arg(args, const void *);
            split.imag = va_arg(args, const void *);
            value = &split;
        } else {
            value = va_arg(args, const void *);
        }
        rows = va_arg(args, int);
        // A vector of 5 becomes 5 by 1 and an empty one 0 by 0. Leaving the 1 in place for an
        // empty vector would make OneCountZero refuse it below.
        columns = vector ? (rows == 0 ? 0 : 1) : va_arg(args, int);
        if (type != kRtwValueVector && type != kRtwValueMatrix) dataType = va_arg(args, int);
        // A split value is handed on as it is; its parts are not looked into.
        if (IsEmptyName(name) || (value == nullptr && rows != 0) || rows < 0 || columns < 0 ||
            OneCountZero(rows, columns)) {
            va_end(args);
            return Refuse(record, kParametersArgumentsMessage);
        }
        result = info->writeRtwParameter(info->rtwWriterContext, type, name, text, value, dataType, rows, columns);
        // Just 0 stops the loop here; other results count as success, unlike in
        // ssWriteRTWParamSettings, which goes on only after a 1.
        if (result == 0) break;
    }
    va_end(args);
    return result;
}

int32_t ssWriteRTWParamSettings(BlockRecord *record, int count, ...) {
    // Returns 0 without writing a block or setting an error status.
    if (count <= 0) return 0;
    // Opens the block that the last line closes. When an entry fails in between, the function
    // returns at once and the closing brace is not written.
    int32_t result = ssWriteRTWText(record, "SFcnParamSettings {");
    if (result != 1) return result;
    va_list args;
    va_start(args, count);
    for (int entry = 0; entry < count; ++entry) {
        const int type = va_arg(args, int);
        const char *name = va_arg(args, const char *);
        // The data-type word comes last in each entry here, and goes first
        // among the further arguments of ssWriteRTWNameValuePair.
        switch (type) {
        case kRtwValueItem:
        case kRtwValueTextItem: {
            const void *value = va_arg(args, const void *);
            // No count follows for these two codes, so ssWriteRTWNameValuePair assumes one item
            // and refuses a null value.
            result = ssWriteRTWNameValuePair(record, type, name, value);
            break;
        }
        case kRtwValueItemList: {
            const void *value = va_arg(args, const void *);
            const int items = va_arg(args, int);
            result = ssWriteRTWNameValuePair(record, type, name, value, items);
            break;
        }
        case kRtwValueNumber: {
            // The number itself is in the argument list, as a double, whereas the writer wants an
            // address; hence the local copy.
            const double number = va_arg(args, double);
            result = ssWriteRTWNameValuePair(record, type, name, &number, 0);
            break;
        }
        case kRtwValueVector: {
            const void *value = va_arg(args, const void *);
            const int length = va_arg(args, int);
            // A plain vector entry has no data-type word, but ssWriteRTWNameValuePair reads one
            // first, so 0 fills its place. An entry ending in values, 4 is passed on as values, 0,
            // 4.
            result = ssWriteRTWNameValuePair(record, type, name, value, 0, length);
            break;
        }
        case kRtwValueMatrix: {
            const void *value = va_arg(args, const void *);
            const int rows = va_arg(args, int);
            const int columns = va_arg(args, int);
            result = ssWriteRTWNameValuePair(record, type, name, value, 0, rows, columns);
            break;
        }
        case kRtwValueTypedNumber: {
            const void *value = va_arg(args, const void *);
            const int dataType = va_arg(args, int);
            result = ssWriteRTWNameValuePair(record, type, name, value, dataType);
            break;
        }
        case kRtwValueTypedVector: {
            const void *value = va_arg(args, const void *);
            const int length = va_arg(args, int);
            const int dataType = va_arg(args, int);
            // The last two words change places: an entry ending in length 4 and then its data type
            // is passed on as data type, 4.
            result = ssWriteRTWNameValuePair(record, type, name, value, dataType, length);
            break;
        }
        case kRtwValueTypedMatrix: {
            const void *value = va_arg(args, const void *);
            const int rows = va_arg(args, int);
            const int columns = va_arg(args, int);
            const int dataType = va_arg(args, int);
            result = ssWriteRTWNameValuePair(record, type, name, value, dataType, rows, columns);
            break;
        }
        case kRtwValueSplitVector: {
            SplitValue split;
            split.real = va_arg(args, const void *);
            split.imag = va_arg(args, const void *);
            const int length = va_arg(args, int);
            const int dataType = va_arg(args, int);
            result = ssWriteRTWNameValuePair(record, type, name, &split, dataType, length);
            break;
        }
        case kRtwValueSplitMatrix: {
            SplitValue split;
            split.real = va_arg(args, const void *);
            split.imag = va_arg(args, const void *);
            const int rows = va_arg(args, int);
            const int columns = va_arg(args, int);
            const int dataType = va_arg(args, int);
            result = ssWriteRTWNameValuePair(record, type, name, &split, dataType, rows, columns);
            break;
        }
        default:
            va_end(args);
            return Refuse(record, kParamSettingsTypeMessage);
        }
        if (result != 1) {
            va_end(args);
            return result;
        }
    }
    va_end(args);
    return ssWriteRTWText(record, "}");
}

// Writes the number of names, then one block for each name and width pair with its running start
// index, and at the end compares the sum of the widths with the record's size word. For RWork,
// widths 3 and 2 get start indices 0 and 3, and the size word must be 5.
int32_t ssWriteRTWWorkVect(BlockRecord *record, const char *vectName, int nNames, ...) {
    const WorkVectKind *kind = FindWorkVectKind(vectName);
    if (kind == nullptr) return Refuse(record, kWorkVectNameMessage);
    if (nNames <= 0) return Refuse(record, kWorkVectCountMessage);
    const int32_t expected = record->sizes[kind->sizeWord];

    char text[kRtwWorkVectEntrySize];
    // The same text area serves each formatted name in turn, so a name is good only until the next
    // FormatText.
    int32_t result = WriteInt32Entry(record, FormatText(text, sizeof text, "Num%sDefines", kind->name), nNames);
    if (result != 1) return result;

    // The running start index is kept wide so that large widths cannot
    // overflow it; a start index that no longer fits the int32 entry ends the
    // layout, which can then no longer match the record's count.
    int64_t start = 0;
    va_list args;
    va_start(args, nNames);
    for (int pair = 0; pair < nNames && start >= INT32_MIN && start <= INT32_MAX; ++pair) {
        const char *name = va_arg(args, const char *);
        const int width = va_arg(args, int);
        result = ssWriteRTWText(record, FormatText(text, sizeof text, "%sDefine {", kind->name));
        // Each step runs only if the one before gave 1, so the first failing result is kept and
        // returned. A null or empty string for the name is handled by ssWriteRTWNameValuePair:
        // null is refused.
        if (result == 1) result = ssWriteRTWNameValuePair(record, kRtwValueTextItem, "Name", name);
        if (result == 1) result = WriteInt32Entry(record, "Width", width);
        if (result == 1) result = WriteInt32Entry(record, "StartIndex", static_cast<int32_t>(start));
        if (result == 1) result = ssWriteRTWText(record, "}");
        if (result != 1) {
            va_end(args);
            return result;
        }
        // With widths 2147483647 and 1 the sum becomes 2147483648, which fails the loop's range
        // test, so a third pair would not be read.
        start += width;
    }
    va_end(args);

    // The total is known only after the loop, so on a mismatch the entries have already been
    // written and the error status is what reports it.
    if (start != expected) {
        // The buffer is shared by all calls: a later mismatch overwrites the text that an earlier
        // error status points to.
        FormatText(workVectMessage, sizeof workVectMessage,
                   "Error in ssWriteRTWWorkVect.  The total number of %sDefines written to the .rtw file (= %lld), "
                   "should be equal to number of %s (= %d), registered in mdlInitializeSizes",
                   kind->name, static_cast<long long>(start), kind->name, static_cast<int>(expected));
        return Refuse(record, workVectMessage);
    }
    return 1;
}

void ReportBlockWarning(BlockRecord *record, const char *text) {
    // The path is put in front of the text when there is one. Without a path, or without memory
    // for the joined message, the bare text is still shown.
    if (record->path != nullptr) {
        // From the process heap: the area is released before this returns.
        const size_t size = std::strlen(text) + std::strlen(record->path) + 16;
        char *area = static_cast<char *>(std::malloc(size));
        if (area != nullptr) {
            mexWarnMsgTxt(FormatText(area, size, "block '%s': %s", record->path, text));
            std::free(area);
            return;
        }
    }
    mexWarnMsgTxt(text);
}

// Goes by the array's class alone, so a complex array gets the same id as a real one.
int32_t DataTypeIdOfArray(const mxArray *array) {
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: return kTypeDouble;
    case mxSINGLE_CLASS: return kTypeSingle;
    case mxINT8_CLASS: return kTypeInt8;
    // A runtime may mark logical arrays by a flag on the uint8 class; such an array is told apart
    // here and gets the boolean id.
    case mxUINT8_CLASS: return mxIsLogical(array) ? kTypeBoolean : kTypeUint8;
    case mxINT16_CLASS: return kTypeInt16;
    case mxUINT16_CLASS: return kTypeUint16;
    case mxINT32_CLASS: return kTypeInt32;
    case mxUINT32_CLASS: return kTypeUint32;
    default: return kTypeInvalid;  // logical (class 3) included: it is not mapped here
    }
}

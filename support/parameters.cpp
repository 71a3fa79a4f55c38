// Parameter value helpers of support/parameters.h.
#include "support/parameters.h"

#include "support/error_status.h"
#include "support/registry.h"
#include "support/text_area.h"

namespace {

const char kAccessLevels[] = "\nRead Level (%d) must be <= Write Level (%d) for proper access.";
const char kNoStringMemory[] = "Could not allocate memory for string parameter";
const char kNoStringMemoryPrinted[] = "Could not allocate memory for string parameter: %d\n";
const char kTable1D[] = "\nTable data must be a 1-D numeric vector with at least 2 values\n";
const char kTable1DTooLong[] = "\nTables with more than 128 indices are not supported\n";
const char kTable2D[] = "\nTable data must be a 2-D numeric matrix with at least 2 rows and 2 columns\n";
const char kTable2DTooLarge[] = "\nTables with more than 128 rows or columns are not supported\n";
const char kVersionFunction[] = "kestovar_matlab_version";

// Holds -1.0 from load; the last value MATLAB gave, for as long as the plug-in stays loaded.
double cachedVersion = -1.0;

// The parameter's character data when it is a two-dimensional character
// array of one or two rows, with its row count; null otherwise.
const mxChar *StringParameterChars(const BlockRecord *block, int32_t index, mwSize &rows) {
    if (block->params == nullptr || index < 0 || index >= block->paramCount) return nullptr;
    const mxArray *param = block->params[index];
    if (param == nullptr || !mxIsChar(param) || mxGetNumberOfDimensions(param) != 2) return nullptr;
    rows = mxGetDimensions(param)[0];
    if (rows != 1 && rows != 2) return nullptr;
    return static_cast<const mxChar *>(mxGetData(param));
}

// A version is a number: the result must have a first element, numeric or
// logical. mxGetScalar has nothing to read in an empty, cell or structure
// array (Octave's then ends the call, the stand-in gives 0).
bool HoldsNumber(const mxArray *result) {
    return result != nullptr && !mxIsEmpty(result) && (mxIsNumeric(result) || mxIsLogical(result));
}

// The first element (row 0, column 0) of a result that holds a number. A
// sparse result stores only its nonzero elements, where mxGetScalar gives the
// first of those, which need not be in row 0, column 0: it is read through
// the stored elements instead, so a sparse result gives what the full one would.
double FirstElement(const mxArray *result) {
    if (!mxIsSparse(result)) return mxGetScalar(result);
    const mwIndex *columnStarts = mxGetJc(result);
    const mwIndex *rows = mxGetIr(result);
    if (columnStarts == nullptr || rows == nullptr || columnStarts[1] == columnStarts[0] || rows[columnStarts[0]] != 0) {
        return 0.0;
    }
    return mxGetScalar(result);  // the first stored element is the one in row 0, column 0
}

// Table data is read by the tool chain's blocks as its full list of values;
// a sparse array holds only its nonzero ones, so it is not table data.
bool IsTableData(const mxArray *array) { return mxIsNumeric(array) && !mxIsSparse(array); }

}  // namespace

int32_t CheckAccessLevels(BlockRecord *block, uint32_t readLevel, uint32_t writeLevel) {
    const auto read = static_cast<uint8_t>(readLevel & 0xFF);
    const auto write = static_cast<uint8_t>(writeLevel & 0xFF);
    if (read <= write || write == 0) return 1;
    SetErrorStatus(block, FormatText(AllocErrorMessage(), kErrorMessageSize, kAccessLevels, static_cast<int>(read),
                                     static_cast<int>(write)));
    return 0;
}

char *GetStringParameter(BlockRecord *block, int32_t index) {
    mwSize rows = 0;
    const mxChar *chars = StringParameterChars(block, index, rows);
    if (chars != nullptr) {
        // Characters lie in column order: the first row's are every rows-th unit.
        const mxArray *param = block->params[index];
        const auto count = static_cast<size_t>(mxGetNumberOfElements(param) / rows);
        const auto cols = static_cast<size_t>(mxGetDimensions(param)[1]);
        auto *text = static_cast<unsigned char *>(mxMalloc(count + 1));
        if (text != nullptr) {
            size_t i = 0;
            for (; i < cols && i < count; ++i) {
                text[i] = static_cast<unsigned char>(static_cast<unsigned>(chars[i * static_cast<size_t>(rows)]) & 0xFFu);
            }
            text[i] = '\0';
            return reinterpret_cast<char *>(text);
        }
    }
    auto *empty = static_cast<char *>(mxMalloc(1));
    if (empty == nullptr) {
        SetErrorStatus(block, kNoStringMemory);
        mexPrintf(kNoStringMemoryPrinted, static_cast<int>(index));
        return nullptr;
    }
    empty[0] = '\0';
    return empty;
}

int32_t CheckTable1D(BlockRecord *block, const mxArray *array) {
    if (!IsTableData(array)) {
        SetErrorStatus(block, kTable1D);
        return 0;
    }
    const mwSize dimensions = mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    int32_t length = 0;
    if (dimensions == 1) {
        length = static_cast<int32_t>(mxGetNumberOfElements(array));
    } else if (dimensions == 2) {
        const auto rows = static_cast<int32_t>(dims[0]);
        const auto cols = static_cast<int32_t>(dims[1]);
        if (rows == 1) {
            length = cols;
        } else if (cols == 1) {
            length = rows;
        } else {
            SetErrorStatus(block, kTable1D);
            return 0;
        }
    }
    if (length < kTableMinimumLength) {
        SetErrorStatus(block, kTable1D);
        return 0;
    }
    if (length > kTableMaximumLength) {
        SetErrorStatus(block, kTable1DTooLong);
        return 0;
    }
    return 1;
}

int32_t CheckTable2D(BlockRecord *block, const mxArray *array) {
    if (!IsTableData(array) || mxGetNumberOfDimensions(array) != 2) {
        SetErrorStatus(block, kTable2D);
        return 0;
    }
    const mwSize *dims = mxGetDimensions(array);
    const auto rows = static_cast<int32_t>(dims[0]);
    const auto cols = static_cast<int32_t>(dims[1]);
    if (rows < kTableMinimumLength || cols < kTableMinimumLength) {
        SetErrorStatus(block, kTable2D);
        return 0;
    }
    if (rows > kTableMaximumLength || cols > kTableMaximumLength) {
        SetErrorStatus(block, kTable2DTooLarge);
        return 0;
    }
    return 1;
}

double GetMatlabVersion(void) {
    if (cachedVersion < 0.0) {
        // The result array is MATLAB's; it goes with the current call. One
        // without a number counts as a failed call.
        mxArray *result[1] = {nullptr};
        if (mexCallMATLAB(1, result, 0, nullptr, kVersionFunction) == 0 && HoldsNumber(result[0])) {
            cachedVersion = FirstElement(result[0]);
        }
    }
    return cachedVersion;
}

int32_t CountListItems(const char *text) {
    if (text == nullptr || text[0] == '\0') return 0;
    int32_t items = 1;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == ',') ++items;
    }
    return items;
}

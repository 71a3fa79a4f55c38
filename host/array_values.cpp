// Reading numbers from arrays by class, and defined conversions to int32.
#include "host/array_values.h"

#include <cmath>
#include <cstring>

namespace {

template <typename T>
double Element(const void *data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return static_cast<double>(value);
}

// The element in row 0, column 0 of a sparse double array: the first stored
// element when column 0 stores one in row 0, else 0. The data holds only the
// stored elements, so reading it as the full array would run past it.
int SparseFirstElement(const mxArray *array, double *value) {
    const mwIndex *columnStarts = mxGetJc(array);
    const mwIndex *rows = mxGetIr(array);
    const double *stored = mxGetPr(array);
    if (columnStarts == nullptr || rows == nullptr || stored == nullptr) return 0;
    *value = (columnStarts[1] > columnStarts[0] && rows[columnStarts[0]] == 0) ? stored[columnStarts[0]] : 0.0;
    return 1;
}

}  // namespace

int FirstElementAsDouble(const mxArray *array, double *value) {
    if (array == nullptr || !mxIsNumeric(array) || mxGetNumberOfElements(array) == 0) return 0;
    // Sparse arrays are double (a sparse logical array is not numeric).
    if (mxIsSparse(array)) return mxIsDouble(array) ? SparseFirstElement(array, value) : 0;
    const void *data = mxGetData(array);
    if (data == nullptr) return 0;
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: *value = Element<double>(data); return 1;
    case mxSINGLE_CLASS: *value = Element<float>(data); return 1;
    case mxINT8_CLASS: *value = Element<int8_t>(data); return 1;
    case mxUINT8_CLASS: *value = Element<uint8_t>(data); return 1;
    case mxINT16_CLASS: *value = Element<int16_t>(data); return 1;
    case mxUINT16_CLASS: *value = Element<uint16_t>(data); return 1;
    case mxINT32_CLASS: *value = Element<int32_t>(data); return 1;
    case mxUINT32_CLASS: *value = Element<uint32_t>(data); return 1;
    case mxINT64_CLASS: *value = Element<int64_t>(data); return 1;
    case mxUINT64_CLASS: *value = Element<uint64_t>(data); return 1;
    default: return 0;
    }
}

int TruncateToInt32(double value, int32_t *result) {
    // The comparisons are false for not-a-number, so it is refused here too.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    *result = static_cast<int32_t>(value);  // in range: truncation toward zero is defined
    return 1;
}

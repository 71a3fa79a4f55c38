/* Reading a number from a MATLAB array by its own class, and turning a double
 * into a 32-bit integer by a defined route (never converting a value outside
 * the target's range). */
#ifndef KESTOVAR_HOST_ARRAY_VALUES_H
#define KESTOVAR_HOST_ARRAY_VALUES_H

#include <stdint.h>

#include "host/matlab.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first real element of a numeric array, read by the array's class and
 * widened to a double; of a sparse array, the element in row 0, column 0,
 * read through the stored elements. 0 (and *value untouched) when the array
 * is null, not numeric or empty; 1 otherwise. */
int FirstElementAsDouble(const mxArray *array, double *value);

/* The value truncated toward zero, when that lies within the 32-bit signed
 * range: 1 and *result set. 0 for not-a-number, infinities and values out of
 * range. */
int TruncateToInt32(double value, int32_t *result);

#ifdef __cplusplus
}
#endif

#endif

/* Parameter value helpers: the access-level check, the reader of string
 * dialog parameters, the 1-D and 2-D table checks, the cached tool chain
 * version and the count of comma-separated items. Independent of the
 * registry; uses the MATLAB array interface, the block record and the error
 * message buffers. The cached version is the only state, one per plug-in. */
#ifndef KESTOVAR_SUPPORT_PARAMETERS_H
#define KESTOVAR_SUPPORT_PARAMETERS_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kTableMinimumLength = 2,  /* values, rows or columns a table needs at least */
    kTableMaximumLength = 128 /* and may have at most */
};

/* 1 when the read level (low 8 bits) is at most the write level (low 8
 * bits) or the write level is 0; otherwise 0 with a message in errorStatus. */
int32_t CheckAccessLevels(BlockRecord *block, uint32_t readLevel, uint32_t writeLevel);

/* The characters of dialog parameter index as an 8-bit text (the low 8 bits
 * of each): all of a 1-by-N character array, the first row of a 2-by-N one;
 * the empty text for anything else. Not persistent: released with the
 * current call, never freed by the caller. Null, with a message in
 * errorStatus, only when not even the empty text can be allocated. */
char *GetStringParameter(BlockRecord *block, int32_t index);

/* 1 when the array is a full numeric vector of 2 to 128 values; otherwise 0
 * with a message in errorStatus (a sparse array is refused as not numeric). */
int32_t CheckTable1D(BlockRecord *block, const mxArray *array);

/* 1 when the array is a two-dimensional full numeric matrix of 2 to 128 rows
 * and 2 to 128 columns; otherwise 0 with a message in errorStatus (a sparse
 * array is refused as not numeric). */
int32_t CheckTable2D(BlockRecord *block, const mxArray *array);

/* The tool chain's version number, asked of MATLAB while the cached value is
 * negative and cached once it is not; -1.0 until a call succeeds. The
 * result's first element is the version (of a sparse result too, read through
 * its stored elements). A result without a number (empty, cell, structure,
 * ...) counts as a failed call. */
double GetMatlabVersion(void);

/* Number of comma-separated items: 0 for null or the empty text, else 1 plus
 * the number of commas. */
int32_t CountListItems(const char *text);

#ifdef __cplusplus
}
#endif

#endif

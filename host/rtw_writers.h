/* Writers of a block's code-generation record entries: they check a block
 * definition's arguments, report misuse through the root's errorStatus and
 * hand each entry to one of the host's three writer services in the record's
 * hostInfo. Also a MATLAB warning that names the block, and the host data type
 * id of a MATLAB array. Uses the block record, the MATLAB array and warning
 * interface, the process heap, and support/error_status.h and
 * support/text_area.h.
 *
 * The writers call the services without testing that they are present: the
 * host offers them whenever it lets a block write its record. The only state
 * kept between calls is the message area of ssWriteRTWWorkVect.
 *
 * When a block may call the writers: in this version, from none of its
 * methods. No host method calls them: a block definition has no
 * code-generation method, and the host lets a block write its record only
 * in that method. The prompt record has no writer services at all, so a
 * writer called there calls a null service. (The simulated host installs
 * recording services in every record for its tests: a writer called from
 * mdlOutputs works there, and proves nothing for the host.)
 * ReportBlockWarning and DataTypeIdOfArray may be called from any method. */
#ifndef KESTOVAR_HOST_RTW_WRITERS_H
#define KESTOVAR_HOST_RTW_WRITERS_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Value-type codes: what an entry's value points to and which counts go with
 * it. How the host renders each code is the host's. */
enum RtwValueType {
    kRtwValueItem = 0,         /* one item */
    kRtwValueTextItem = 1,     /* one item, a text (the Name entries of the work-vector writer) */
    kRtwValueItemList = 2,     /* a list of items; count */
    kRtwValueNumber = 3,       /* one double */
    kRtwValueVector = 4,       /* doubles; count */
    kRtwValueMatrix = 5,       /* doubles; rows, columns */
    kRtwValueTypedNumber = 6,  /* one number of the data type given */
    kRtwValueTypedVector = 7,  /* numbers of the data type given; count */
    kRtwValueTypedMatrix = 8,  /* numbers of the data type given; rows, columns */
    kRtwValueSplitVector = 9,  /* a SplitValue; count */
    kRtwValueSplitMatrix = 10, /* a SplitValue; rows, columns */
    kRtwValueTypeLast = 10
};

/* Data-type word: a host data type id, with this bit set for a complex value. */
enum { kRtwComplexBit = 0x10000 };

/* Sizes of the writers' text areas. */
enum {
    kRtwWorkVectMessageSize = 200, /* the count message of ssWriteRTWWorkVect */
    kRtwWorkVectEntrySize = 40     /* "Num<kind>Defines" and "<kind>Define {" */
};

/* A complex value kept as two arrays: real parts, then imaginary parts (null
 * allowed when the data-type word has no complex bit). */
typedef struct SplitValue {
    const void *real;
    const void *imag;
} SplitValue;

/* Hands `text` to the host's writeRtwText and gives its result (1: written). */
int32_t ssWriteRTWText(BlockRecord *record, const char *text);

/* One name-value entry. The arguments after `value` depend on `type` and are
 * read as int: 2 count; 3 and 6 data-type word; 4, 7 and 9 data-type word,
 * count; 5, 8 and 10 data-type word, rows, columns; none for 0 and 1. Gives
 * the service's result (1: written), or 0 with a message in errorStatus when
 * the arguments are refused. */
int32_t ssWriteRTWNameValuePair(BlockRecord *record, int type, const char *name, const void *value, ...);

/* A split vector (code 9) or matrix (code 10) written through
 * ssWriteRTWNameValuePair; the same result. */
int32_t ssWriteRTWSplitVect(BlockRecord *record, const char *name, const void *real, const void *imag,
                            int32_t dataType, int32_t count);
int32_t ssWriteRTWSplitMatrix(BlockRecord *record, const char *name, const void *real, const void *imag,
                              int32_t dataType, int32_t rows, int32_t columns);

/* `count` parameter entries, each: code, name, text, then by code 4 value,
 * count; 5 value, rows, columns; 7 value, count, data-type word; 8 value,
 * rows, columns, data-type word; 9 real, imaginary, count, data-type word; 10
 * real, imaginary, rows, columns, data-type word (pointers as pointers,
 * numbers as int). Gives the last service result (1 when count is 0 or less);
 * stops at a service result of 0 and gives it; stops at a refused entry with
 * 0 and a message. Entries written before a stop stay written. */
int32_t ssWriteRTWParameters(BlockRecord *record, int count, ...);

/* "SFcnParamSettings {", `count` name-value entries, "}". Each entry: code,
 * name, then by code 0 and 1 value; 2 value, count; 3 a double; 4 value,
 * count; 5 value, rows, columns; 6 value, data-type word; 7 value, count,
 * data-type word; 8 value, rows, columns, data-type word; 9 real, imaginary,
 * count, data-type word; 10 real, imaginary, rows, columns, data-type word.
 * Gives the result of the closing text (1: written); 0 without a message when
 * count is 0 or less; a failing write's result or 0 with a message at once,
 * the brace left open. */
int32_t ssWriteRTWParamSettings(BlockRecord *record, int count, ...);

/* The layout of one work vector ("RWork", "IWork" or "PWork"): `nNames` pairs
 * of name (text) and width (int). Gives 1 when everything was written and the
 * widths add up to the record's count for the kind; a failing write's result
 * at once; 0 with a message otherwise. The count message lives in a static
 * area of the plug-in, replaced by the next such failure. */
int32_t ssWriteRTWWorkVect(BlockRecord *record, const char *vectName, int nNames, ...);

/* Issues `text` (not null) as a MATLAB warning, prefixed with the block's
 * path when the record has one. */
void ReportBlockWarning(BlockRecord *record, const char *text);

/* The host data type id of the array's class, or kTypeInvalid (-10) for a
 * class that has none. Prints nothing. */
int32_t DataTypeIdOfArray(const mxArray *array);

#ifdef __cplusplus
}
#endif

#endif

/* The C interface of the stand-in MATLAB array and MEX runtime: the array,
 * memory, printing, warning, error and call services a MEX plug-in uses,
 * declared from their documented contracts. As with the host's own runtime,
 * two shared libraries provide them: libmx the arrays and memory
 * (platform/runtime.cpp, which also holds the one per-process runtime state),
 * libmex the mex* functions (platform/mex.cpp). Hosts and tests control the
 * runtime through platform/runtime.h. Compiles as C and as C++. */
#ifndef KESTOVAR_PLATFORM_MEX_INTERFACE_H
#define KESTOVAR_PLATFORM_MEX_INTERFACE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* On Windows each library is a DLL: it exports its names while it is built
 * (CMake defines kestovar_mx_EXPORTS or kestovar_mex_EXPORTS then) and its
 * users, the other library included, import them. */
#if defined(_WIN32)
#if defined(kestovar_mx_EXPORTS)
#define KESTOVAR_MX_API __declspec(dllexport)
#else
#define KESTOVAR_MX_API __declspec(dllimport)
#endif
#if defined(kestovar_mex_EXPORTS)
#define KESTOVAR_MEX_API __declspec(dllexport)
#else
#define KESTOVAR_MEX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KESTOVAR_MX_API __attribute__((visibility("default")))
#define KESTOVAR_MEX_API __attribute__((visibility("default")))
#else
#define KESTOVAR_MX_API
#define KESTOVAR_MEX_API
#endif

#if defined(__GNUC__)
#define KESTOVAR_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KESTOVAR_PRINTF_FORMAT(fmt, args)
#endif

/* Link names. Since its 7.3 interface the host has two forms of every function
 * whose sizes or indices became mwSize or mwIndex: the large-array form, whose
 * link names end in _730 and whose sizes are size_t, and a compatibility form
 * with 32-bit int sizes (plain names in older hosts, names ending in _700 in
 * later ones). A plug-in binds the large-array form, as one built for the host
 * with its default settings does, so code above this header calls the
 * documented names and links the _730 ones. The list holds each function of
 * the host's so renamed that plug-ins or the stand-in may use, whether or not
 * the stand-in has it yet, so that one added later gets its link name here.
 * The other functions (mxGetM, mxGetN, mxMalloc, mxGetPr, the mxIs tests, the
 * mex functions) have one form and keep their plain names. libmx exports the
 * _730 names only; cmake/plugin_imports.txt lists every name a plug-in
 * imports. */
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
#define mxCreateNumericMatrix mxCreateNumericMatrix_730
#define mxCreateNumericArray mxCreateNumericArray_730
#define mxCreateLogicalMatrix mxCreateLogicalMatrix_730
#define mxCreateLogicalArray mxCreateLogicalArray_730
#define mxCreateCharArray mxCreateCharArray_730
#define mxCreateCellMatrix mxCreateCellMatrix_730
#define mxCreateCellArray mxCreateCellArray_730
#define mxCreateStructMatrix mxCreateStructMatrix_730
#define mxCreateStructArray mxCreateStructArray_730
#define mxGetCell mxGetCell_730
#define mxSetCell mxSetCell_730
#define mxGetDimensions mxGetDimensions_730
#define mxSetDimensions mxSetDimensions_730
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_730
#define mxGetString mxGetString_730
#define mxCreateSparse mxCreateSparse_730
#define mxCreateSparseLogicalMatrix mxCreateSparseLogicalMatrix_730
#define mxGetIr mxGetIr_730
#define mxGetJc mxGetJc_730
#define mxGetNzmax mxGetNzmax_730

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef uint16_t mxChar; /* characters are 16-bit units, stored in column order */
typedef unsigned char mxLogical;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS,
    mxOPAQUE_CLASS,
    mxOBJECT_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Creating arrays. Every array made during a call into a plug-in belongs to
 * that call unless it is made persistent or handed back as a result. */
KESTOVAR_MX_API mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
KESTOVAR_MX_API mxArray *mxCreateDoubleScalar(double value);
KESTOVAR_MX_API mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity complexity);
KESTOVAR_MX_API mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID classid,
                                               mxComplexity complexity);
KESTOVAR_MX_API mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n);
KESTOVAR_MX_API mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims);
KESTOVAR_MX_API mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims);
KESTOVAR_MX_API mxArray *mxCreateString(const char *text);
KESTOVAR_MX_API mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
KESTOVAR_MX_API mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims);
KESTOVAR_MX_API mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **fieldnames);
KESTOVAR_MX_API mxArray *mxDuplicateArray(const mxArray *array);
KESTOVAR_MX_API void mxDestroyArray(mxArray *array);

/* Reading arrays. The data of an empty array is null; mxGetPr gives null for
 * an array that is not double. mxGetScalar ends the call for an array without
 * a first element to read (empty, cell, structure). */
KESTOVAR_MX_API double *mxGetPr(const mxArray *array);
KESTOVAR_MX_API double *mxGetPi(const mxArray *array);
KESTOVAR_MX_API void *mxGetData(const mxArray *array);
KESTOVAR_MX_API void *mxGetImagData(const mxArray *array);
KESTOVAR_MX_API mwSize mxGetM(const mxArray *array);
KESTOVAR_MX_API mwSize mxGetN(const mxArray *array);
KESTOVAR_MX_API mwSize mxGetNumberOfDimensions(const mxArray *array);
KESTOVAR_MX_API const mwSize *mxGetDimensions(const mxArray *array);
KESTOVAR_MX_API size_t mxGetNumberOfElements(const mxArray *array);
KESTOVAR_MX_API size_t mxGetElementSize(const mxArray *array);
KESTOVAR_MX_API mxClassID mxGetClassID(const mxArray *array);
KESTOVAR_MX_API const char *mxGetClassName(const mxArray *array);
KESTOVAR_MX_API double mxGetScalar(const mxArray *array);
KESTOVAR_MX_API mxArray *mxGetCell(const mxArray *array, mwIndex index);
KESTOVAR_MX_API void mxSetCell(mxArray *array, mwIndex index, mxArray *value);
KESTOVAR_MX_API int mxGetNumberOfFields(const mxArray *array);

KESTOVAR_MX_API bool mxIsChar(const mxArray *array);
KESTOVAR_MX_API bool mxIsNumeric(const mxArray *array);
KESTOVAR_MX_API bool mxIsComplex(const mxArray *array);
KESTOVAR_MX_API bool mxIsEmpty(const mxArray *array);
KESTOVAR_MX_API bool mxIsCell(const mxArray *array);
KESTOVAR_MX_API bool mxIsStruct(const mxArray *array);
KESTOVAR_MX_API bool mxIsLogical(const mxArray *array);
KESTOVAR_MX_API bool mxIsDouble(const mxArray *array);

/* Sparse arrays: two-dimensional double or logical arrays in compressed
 * column form. The data (mxGetPr, mxGetData) holds nzmax stored elements,
 * mxGetIr their nzmax row indices, mxGetJc n + 1 column starts: the stored
 * elements of column j are those from jc[j] to jc[j + 1] - 1, and jc[n]
 * counts them all. mxGetM and mxGetN give the full shape, and
 * mxGetNumberOfElements m * n. A new sparse array stores nothing (jc all 0)
 * and has room for nzmax elements, at least 1. mxGetScalar of a sparse array
 * gives its first stored element, or 0 when it stores none. mxGetIr and
 * mxGetJc give null and mxGetNzmax 0 for an array that is not sparse. */
KESTOVAR_MX_API mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity complexity);
KESTOVAR_MX_API mxArray *mxCreateSparseLogicalMatrix(mwSize m, mwSize n, mwSize nzmax);
KESTOVAR_MX_API bool mxIsSparse(const mxArray *array);
KESTOVAR_MX_API mwIndex *mxGetIr(const mxArray *array);
KESTOVAR_MX_API mwIndex *mxGetJc(const mxArray *array);
KESTOVAR_MX_API mwSize mxGetNzmax(const mxArray *array);

/* Memory. Null on failure, and for a request of no bytes. A block not made
 * persistent is released when the current call into the plug-in returns. */
KESTOVAR_MX_API void *mxMalloc(size_t bytes);
KESTOVAR_MX_API void *mxCalloc(size_t count, size_t size);
KESTOVAR_MX_API void mxFree(void *block);
KESTOVAR_MEX_API void mexMakeMemoryPersistent(void *block);
KESTOVAR_MEX_API void mexMakeArrayPersistent(mxArray *array);

/* Output and control. mexErrMsgTxt ends the current call and does not return;
 * so does mexCallMATLAB when the function does not exist or does not give the
 * results asked for. */
KESTOVAR_MEX_API int mexPrintf(const char *format, ...) KESTOVAR_PRINTF_FORMAT(1, 2);
KESTOVAR_MEX_API void mexWarnMsgTxt(const char *text);
/* A warning with a message identifier ("component:mnemonic"), by which the
 * prompt lets a user silence it; the text is a printf-style format. */
KESTOVAR_MEX_API void mexWarnMsgIdAndTxt(const char *identifier, const char *format, ...) KESTOVAR_PRINTF_FORMAT(2, 3);
KESTOVAR_MEX_API void mexErrMsgTxt(const char *text);
KESTOVAR_MEX_API int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name);

#ifdef __cplusplus
}
#endif

#endif

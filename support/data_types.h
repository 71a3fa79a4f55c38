/* Data types and port shapes: MATLAB array classes to host data type ids and
 * back, doubles stored as and read from typed values in memory, output ports
 * filled with their type's zero, port widths, dimensions and types taken from
 * MATLAB arrays, and registration of the tool chain's own types reference_T,
 * file_T, index_T and fault_T. Uses the MATLAB array interface and the block
 * record's ports and host services only. */
#ifndef KESTOVAR_SUPPORT_DATA_TYPES_H
#define KESTOVAR_SUPPORT_DATA_TYPES_H

#include <stdint.h>

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the host a port's size is not fixed by the block: width and numDims
 * -1, no sizes. Never changed; the dimension setters start from a copy. */
extern const DimensionInfo UnsizedDimensionInfo;

/* The host data type id (0 to 8) of the array's class; -10 for any other
 * class, after printing "Unsupported type: <class name>". */
int32_t ArrayClassToDataType(const mxArray *array);

/* The MATLAB class of a host data type id 0 to 8; mxUNKNOWN_CLASS (0) for any
 * other id, silently. */
mxClassID DataTypeToArrayClass(int32_t id);

/* Writes value converted to type id at destination (any alignment): exactly
 * the type's size in bytes. Integers wrap through 32-bit conversions, never
 * saturate. An id outside 0 to 8 writes nothing and prints a diagnostic. */
void StoreAsDataType(double value, void *destination, int32_t id);

/* The value of type id at source (any alignment), exactly. An id outside 0
 * to 8 gives 0.0 and prints a diagnostic. */
double ReadAsDouble(const void *source, int32_t id);

/* Copies the host's zero of the output port's type into each of its width
 * elements. Nothing is written without a buffer, without the host's zero or
 * size service, or when the host knows no zero or size for the type. */
void FillOutputWithZero(BlockRecord *block, int32_t port);

/* Port width from a vector array directly; a matrix through the host's
 * dimension service; an empty, cell or structure array hands the host
 * UnsizedDimensionInfo; three or more dimensions do as well and leave a
 * message in errorStatus. */
void SetInputShapeFromArray(BlockRecord *block, int32_t port, const mxArray *array);
void SetOutputShapeFromArray(BlockRecord *block, int32_t port, const mxArray *array);

/* Port dataTypeId from the array's class (-10 for an unsupported class);
 * -1 (left to the host) for an empty, cell or structure array. */
void SetInputTypeFromArray(BlockRecord *block, int32_t port, const mxArray *array);
void SetOutputTypeFromArray(BlockRecord *block, int32_t port, const mxArray *array);

/* The shape, then the type, from the same array. */
void SetInputFromArray(BlockRecord *block, int32_t port, const mxArray *array);
void SetOutputFromArray(BlockRecord *block, int32_t port, const mxArray *array);

/* Hands the host a rows-by-cols description (width -1 when either is -1, or
 * when the product does not fit 32 bits). The host service's result, or 1
 * when the host offers no such service. */
int32_t SetInputPortAsMatrix(BlockRecord *block, int32_t port, int32_t rows, int32_t cols);
int32_t SetOutputPortAsMatrix(BlockRecord *block, int32_t port, int32_t rows, int32_t cols);

/* Hands the host a one-dimensional description of the width; results as above. */
int32_t SetInputPortAsVector(BlockRecord *block, int32_t port, int32_t width);
int32_t SetOutputPortAsVector(BlockRecord *block, int32_t port, int32_t width);

/* Registers the type with its size and zero value. The host's id, or -1 with
 * a message in errorStatus; a step that succeeded before a failing one is not
 * undone. */
int32_t RegisterReferenceType(BlockRecord *block);
int32_t RegisterFileType(BlockRecord *block);
int32_t RegisterIndexType(BlockRecord *block);
int32_t RegisterFaultType(BlockRecord *block);

#ifdef __cplusplus
}
#endif

#endif

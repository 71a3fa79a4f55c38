// A block with a memory error of its own, for the kit's memory-checking
// tests: each output step it takes a scratch array of four doubles from the
// heap and writes as many elements into it as its parameters say, one past
// the end when told to. The block's write is the only fault: with a count
// of 4 it is sound.
//   1. the allocator, a text: mxMalloc (freed with mxFree) or new (delete[]);
//   2. the count of elements written, a double scalar from 0 to 5.
// It has no ports; it prints the sum of what it wrote, so that each run shows
// the step was made.
#include <cstdint>
#include <cstring>

#include "host/block_definition.h"
#include "host/matlab.h"
#include "support/error_status.h"
#include "support/parameters.h"

#ifndef KESTOVAR_BLOCK_NAME
#error "KESTOVAR_BLOCK_NAME must name the plug-in"
#endif

namespace {

enum { kAllocatorParameter = 0, kCountParameter = 1, kParameterCount = 2 };
enum { kScratchElements = 4, kMaximumCount = kScratchElements + 1 };

// The count parameter when it is a double scalar from 0 to 5; -1 otherwise.
int32_t WriteCount(const BlockRecord *record) {
    const mxArray *array = record->params[kCountParameter];
    if (!mxIsDouble(array) || mxIsComplex(array) || mxGetNumberOfElements(array) != 1) return -1;
    const double count = mxGetScalar(array);
    if (!(count >= 0.0 && count <= kMaximumCount)) return -1;
    return static_cast<int32_t>(count);
}

// Writes `count` elements from the start of `scratch` and gives their sum.
// The writes go through a volatile pointer so that the optimizer keeps every
// one of them, the one past the end included.
double Fill(double *scratch, int32_t count) {
    volatile double *elements = scratch;
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        elements[i] = i + 1.0;
        sum += elements[i];
    }
    return sum;
}

void InitializeSizes(BlockRecord *record) {
    record->sizes[kSizeNumParams] = kParameterCount;
    if (record->paramCount != kParameterCount) {
        SetErrorStatus(record, "\nkit_overrun takes two parameters: the allocator and the count of elements written");
        return;
    }
    const char *allocator = GetStringParameter(record, kAllocatorParameter);
    if (allocator == nullptr) return;
    if (std::strcmp(allocator, "mxMalloc") != 0 && std::strcmp(allocator, "new") != 0) {
        SetErrorStatus(record, "\nkit_overrun allocator must be 'mxMalloc' or 'new'");
        return;
    }
    if (WriteCount(record) < 0) {
        SetErrorStatus(record, "\nkit_overrun count must be a double scalar from 0 to 5");
        return;
    }
    record->sizes[kSizeNumSampleTimes] = 1;
    record->inputPortCountHook(record->inputPortCountArg, 0);
    record->outputPortCountHook(record->outputPortCountArg, 0);
}

void InitializeSampleTimes(BlockRecord *record) {
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 0.0;
}

void Outputs(BlockRecord *record, int32_t tid) {
    (void)tid;
    const char *allocator = GetStringParameter(record, kAllocatorParameter);
    const int32_t count = WriteCount(record);
    if (allocator == nullptr || count < 0) return;
    double sum = 0.0;
    if (std::strcmp(allocator, "new") == 0) {
        double *scratch = new double[kScratchElements];
        sum = Fill(scratch, count);
        delete[] scratch;
    } else {
        auto *scratch = static_cast<double *>(mxMalloc(kScratchElements * sizeof(double)));
        if (scratch == nullptr) {
            SetErrorStatus(record, "\nkit_overrun has no memory for its scratch array");
            return;
        }
        sum = Fill(scratch, count);
        mxFree(scratch);
    }
    mexPrintf("kit_overrun %s wrote %d elements, sum %g\n", allocator, static_cast<int>(count), sum);
}

}  // namespace

extern "C" const BlockDefinition kPluginBlock = {
    KESTOVAR_BLOCK_NAME, KESTOVAR_BLOCK_LABEL(KESTOVAR_BLOCK_NAME),
    InitializeSizes,     InitializeSampleTimes,
    nullptr,             nullptr,
    Outputs,             nullptr,
    nullptr,
};

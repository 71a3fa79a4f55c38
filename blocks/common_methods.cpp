// Methods and declarations shared by the request and reply blocks.
#include "blocks/common_methods.h"

#include "support/error_status.h"

namespace {

// Fills in the parts of a block record that both blocks declare alike and filters the dimension
// descriptions on their way to the host. A size declaration calls DeclareParameterAndStates first
// and stops when it returns 0. The two port guards differ only in the host service they pick; a
// description with numDims of -1 passes the limit like one with two.
void GuardDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims, PortDimensionService service) {
    if (dims->numDims > 2) {
        SetErrorStatus(record, "3-D and higher dimensions not supported");
        return;
    }
    if (service != nullptr) service(record, port, dims);
}

}  // namespace

// Bits of value outside the mask are dropped: word 0x6, mask 0x3, value 0x1 gives 0x5.
uint32_t WithField(uint32_t word, uint32_t mask, uint32_t value) { return (word & ~mask) | (value & mask); }

int DeclareParameterAndStates(BlockRecord *record) {
    int32_t *sizes = record->sizes;
    // Stored before the comparison, so the expected count stays in sizes even when 0 is returned.
    sizes[kSizeNumParams] = 1;
    if (record->paramCount != sizes[kSizeNumParams]) {
        SetErrorStatus(record, "Incorrect parameter count\n");
        return 0;
    }
    if (record->paramAttributes != nullptr) record->paramAttributes[0] = WithField(record->paramAttributes[0], 0x7u, 0x1u);
    sizes[kSizeNumSampleTimes] = 1;
    sizes[kSizeNumContStates] = 0;
    sizes[kSizeNumDiscStates] = 0;
    sizes[kSizeNumIWork] = 0;
    sizes[kSizeNumRWork] = 0;
    sizes[kSizeNumPWork] = 0;
    sizes[kSizeNumModes] = 0;
    sizes[kSizeNumNonsampledZCs] = 0;
    return 1;
}

void SetInheritedSampleTime(BlockRecord *record) {
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 1.0;
}

void GuardInputPortDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims) {
    // Without hostInfo the service is null: three dimensions still set the error, fewer are
    // dropped silently.
    GuardDimensions(record, port, dims, record->hostInfo == nullptr ? nullptr : record->hostInfo->setInputPortDimensionInfo);
}

void GuardOutputPortDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims) {
    GuardDimensions(record, port, dims, record->hostInfo == nullptr ? nullptr : record->hostInfo->setOutputPortDimensionInfo);
}

void DoNothingOutputs(BlockRecord *record, int32_t tid) {
    (void)record;
    (void)tid;
}

void DoNothingTerminate(BlockRecord *record) { (void)record; }

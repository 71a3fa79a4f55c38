// A lookup-table block of the tool chain, built outside the project with its
// kit (CMakeLists.txt beside this file). Its two dialog parameters are the
// table's name and its values, a numeric vector of 2 to 128 elements. The
// block claims the name in the model-wide registry as its VarDec name when
// its sample time is set, so that no other block of the model can take it,
// and releases it when it terminates. It has no ports and one inherited
// sample time; each output step prints the table's size. Every failure is
// reported through the root record's errorStatus, with the library's
// messages.
#include <cstddef>

#include "host/block_definition.h"
#include "host/matlab.h"
#include "support/error_status.h"
#include "support/names.h"
#include "support/parameters.h"
#include "support/registry.h"

#ifndef KESTOVAR_BLOCK_NAME
#error "KESTOVAR_BLOCK_NAME must name the plug-in"
#endif

namespace {

enum { kNameParameter = 0, kValuesParameter = 1, kParameterCount = 2 };

// The table's name, a C identifier; null (with the message in errorStatus)
// when it is none. Released with the current call.
const char *TableName(BlockRecord *record) {
    const char *name = GetStringParameter(record, kNameParameter);
    if (name == nullptr || CheckIdentifier(record, name, 1) != 0) return nullptr;
    return name;
}

void InitializeSizes(BlockRecord *record) {
    record->sizes[kSizeNumParams] = kParameterCount;
    if (record->paramCount != kParameterCount) {
        SetErrorStatus(record, "\nkit_table takes two parameters: the table's name and its values");
        return;
    }
    if (TableName(record) == nullptr || CheckTable1D(record, record->params[kValuesParameter]) == 0) return;
    record->sizes[kSizeNumSampleTimes] = 1;
    record->inputPortCountHook(record->inputPortCountArg, 0);
    record->outputPortCountHook(record->outputPortCountArg, 0);
}

void InitializeSampleTimes(BlockRecord *record) {
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 0.0;
    const char *name = TableName(record);
    if (name != nullptr) AddVarDec(record, name);  // a name another block holds is reported
}

void PortDimensions(BlockRecord *record, int32_t port, const DimensionInfo *dims) {
    (void)record;
    (void)port;
    (void)dims;
}

void Outputs(BlockRecord *record, int32_t tid) {
    (void)tid;
    const char *name = TableName(record);
    if (name == nullptr) return;
    mexPrintf("table %s: %d values\n", name,
              static_cast<int>(mxGetNumberOfElements(record->params[kValuesParameter])));
}

// Releases the name only while this block holds it: after a refused claim
// the name is another block's, and the host still calls terminate.
void Terminate(BlockRecord *record) {
    const char *name = TableName(record);
    if (name != nullptr && FindDataReference(record, "vardec", name) == record) RemoveVarDec(record, name);
}

}  // namespace

extern "C" const BlockDefinition kPluginBlock = {
    KESTOVAR_BLOCK_NAME, KESTOVAR_BLOCK_LABEL(KESTOVAR_BLOCK_NAME),
    InitializeSizes,     InitializeSampleTimes,
    PortDimensions,      PortDimensions,
    Outputs,             Terminate,
    nullptr,
};

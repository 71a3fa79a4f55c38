// The tool chain's MATLAB functions for the stand-in runtime.
#include "sim/matlab_functions.h"

#include "platform/runtime.h"

// major.minor of the project version, given by the build as a number literal.
#ifndef KESTOVAR_TOOLCHAIN_VERSION
#error "KESTOVAR_TOOLCHAIN_VERSION must be defined by the build"
#endif

namespace kestovar::sim {

double ToolchainVersion() { return KESTOVAR_TOOLCHAIN_VERSION; }

void RegisterMatlabFunctions() {
    platform::RegisterFunction("kestovar_matlab_version", [](int nlhs, mxArray *plhs[], int, mxArray *[]) {
        if (nlhs > 1) return 1;  // one result only, as in MATLAB
        if (nlhs == 0) return 0;
        if (plhs == nullptr) return 1;  // no slot for the result
        plhs[0] = mxCreateDoubleScalar(ToolchainVersion());
        return plhs[0] != nullptr ? 0 : 1;
    });
}

}  // namespace kestovar::sim

// MATLAB functions of the tool chain that the simulated host offers to the
// plug-ins through the stand-in runtime's mexCallMATLAB, in place of the
// MATLAB-language files of matlab/.
#ifndef KESTOVAR_SIM_MATLAB_FUNCTIONS_H
#define KESTOVAR_SIM_MATLAB_FUNCTIONS_H

namespace kestovar::sim {

// The tool chain's version number: major.minor of the project version, the
// number kestovar_matlab_version.m returns.
double ToolchainVersion();

// Registers kestovar_matlab_version (no arguments, one result: the version as
// a 1-by-1 double) with the stand-in runtime.
void RegisterMatlabFunctions();

}  // namespace kestovar::sim

#endif

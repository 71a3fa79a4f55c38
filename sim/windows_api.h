// The one place the simulated host's own code takes in the Windows API: lean,
// and without the min and max macros that would break the standard library's
// names. Empty on other systems.
#ifndef KESTOVAR_SIM_WINDOWS_API_H
#define KESTOVAR_SIM_WINDOWS_API_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#endif

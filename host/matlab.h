/* The one include through which host/, blocks/ and support/ reach MATLAB's
 * arrays, memory, printing and errors.
 *
 * With KESTOVAR_SYSTEM_MEX defined the runtime's own <mex.h> is used (GNU
 * Octave's, or a MATLAB installation's); otherwise the declarations of our
 * stand-in runtime. Code above this header uses only the documented names and
 * types (mxArray, mwSize, mxChar, mxClassID and its enumerators), so the same
 * source compiles against either. Note that mxChar is 16 bits in the stand-in
 * and 8 bits in Octave. */
#ifndef KESTOVAR_HOST_MATLAB_H
#define KESTOVAR_HOST_MATLAB_H

#ifdef KESTOVAR_SYSTEM_MEX
#include <mex.h>
#else
#include "platform/mex_interface.h"
#endif

#endif

/*
 * IxDbg: the library's only diagnostic output, a 16-bit printf to the
 * debugger. Level 0 is a detail message, dropped before any formatting.
 */
#ifndef IXCAM_API_TRACE_H
#define IXCAM_API_TRACE_H

#include <cstdint>

#include <ixplatform/win32.h>

void IxDbg(int32_t level, const WCHAR *format, ...);

#endif

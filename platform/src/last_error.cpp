/*
 * GetLastError and SetLastError: one error code per thread, as on Windows,
 * so that a failing call on one thread never disturbs another's code.
 */
#include "internal.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError(void) { return lastError; }

extern "C" void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

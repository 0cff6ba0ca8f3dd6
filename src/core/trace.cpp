/*
 * IxDbg: 16-bit printf to the debugger output.
 *
 * Detail messages (level 0) cost one comparison. A message is measured first
 * and formatted into a local buffer when it fits, into a heap buffer of its
 * exact size otherwise; the measuring pass works on a copy of the argument
 * list, so the formatting pass still sees every argument.
 */
#include "core/trace.h"

#include <cstdarg>

#include "core/device.h"

namespace {
constexpr size_t kLocalChars = 512;
}

void IxDbg(int32_t level, const WCHAR *format, ...)
{
    if (level == 0) return;

    va_list args;
    va_start(args, format);

    va_list counting;
    va_copy(counting, args);
    int count = _vscwprintf(format, counting);
    va_end(counting);
    if (count < 0) {
        va_end(args);
        return;
    }

    size_t size = static_cast<size_t>(count) + 1;
    WCHAR local[kLocalChars];
    WCHAR *buffer = local;
    if (size > kLocalChars) {
        buffer = static_cast<WCHAR *>(ixAlloc(size * sizeof(WCHAR)));
        if (buffer == nullptr) {
            va_end(args);
            OutputDebugStringW(IX_W("IxDbg: Memory Allocation Error!\n"));
            return;
        }
    }

    int written = vswprintf_s(buffer, size, format, args);
    va_end(args);
    if (written >= 0) OutputDebugStringW(buffer);

    if (buffer != local) ixFree(buffer);
}

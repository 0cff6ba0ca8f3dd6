/*
 * OutputDebugStringW: the text goes to the sink a host installed, or nowhere,
 * as on a machine without a debugger attached.
 */
#include "internal.h"

namespace ixplat {
namespace {

std::mutex sinkLock;
ixplat_debug_sink sinkFunction = nullptr;
void *sinkContext = nullptr;

}  // namespace

void debugOutputReset() { ixplat_set_debug_sink(nullptr, nullptr); }

}  // namespace ixplat

using namespace ixplat;

extern "C" void ixplat_set_debug_sink(ixplat_debug_sink sink, void *context) {
    std::lock_guard<std::mutex> guard(sinkLock);
    sinkFunction = sink;
    sinkContext = sink ? context : nullptr;
}

extern "C" void OutputDebugStringW(LPCWSTR lpOutputString) {
    IXPLAT_FAULT("OutputDebugStringW", );
    if (!lpOutputString) return;
    ixplat_debug_sink sink;
    void *context;
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        sink = sinkFunction;
        context = sinkContext;
    }
    /* Called outside the lock: a sink may itself change the sink. */
    if (sink) sink(lpOutputString, context);
}

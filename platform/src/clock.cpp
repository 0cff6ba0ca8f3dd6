/*
 * The performance counter: the monotonic clock in 100 ns counts (10 MHz), or
 * a counter a test installed with ixplat_set_clock. A frequency of 0 stands
 * for a machine without a performance counter.
 */
#include "internal.h"

#include <chrono>

namespace ixplat {
namespace {

constexpr int64_t MONOTONIC_FREQUENCY = 10000000;

struct Clock {
    int64_t (*counter)(void *) = nullptr;
    int64_t frequency = MONOTONIC_FREQUENCY;
    void *context = nullptr;
};

std::mutex clockLock;
Clock clockState;

Clock current() {
    std::lock_guard<std::mutex> guard(clockLock);
    return clockState;
}

}  // namespace

void clockReset() {
    std::lock_guard<std::mutex> guard(clockLock);
    clockState = Clock();
}

}  // namespace ixplat

using namespace ixplat;

extern "C" void ixplat_set_clock(int64_t (*counter)(void *context), int64_t frequency, void *context) {
    std::lock_guard<std::mutex> guard(clockLock);
    clockState.counter = counter;
    clockState.context = counter ? context : nullptr;
    /* The monotonic clock keeps its own rate; only "none" (0) overrides it. */
    clockState.frequency = counter ? frequency : (frequency == 0 ? 0 : MONOTONIC_FREQUENCY);
}

extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount) {
    if (lpPerformanceCount) lpPerformanceCount->QuadPart = 0;
    IXPLAT_FAULT("QueryPerformanceCounter", FALSE);
    if (!lpPerformanceCount) return fail(ERROR_INVALID_PARAMETER, FALSE);
    Clock c = current();
    if (c.counter) {
        lpPerformanceCount->QuadPart = c.counter(c.context);
    } else {
        auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, MONOTONIC_FREQUENCY>>>(
            std::chrono::steady_clock::now().time_since_epoch());
        lpPerformanceCount->QuadPart = ticks.count();
    }
    return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency) {
    if (lpFrequency) lpFrequency->QuadPart = 0;
    IXPLAT_FAULT("QueryPerformanceFrequency", FALSE);
    if (!lpFrequency) return fail(ERROR_INVALID_PARAMETER, FALSE);
    Clock c = current();
    lpFrequency->QuadPart = c.frequency;
    return c.frequency != 0 ? TRUE : fail(ERROR_NOT_SUPPORTED, FALSE);
}

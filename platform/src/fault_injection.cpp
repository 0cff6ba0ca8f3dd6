/*
 * Fault injection by call name, in the manner of SQLite's fault-injection
 * hooks: a rule lets `skip` calls of one function pass, fails the next
 * `count`, and then lets every call pass again. ixplat_reset puts every hook
 * of the library back to its default.
 *
 * Every win32.h call asks here first, so the common case (no rule at all) is
 * two atomic loads. The same entry point can hold a thread: a stall rule
 * blocks the thread that makes the chosen call until the test lets it go,
 * which lets a test keep a lock held by the library for as long as it needs.
 */
#include "internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>

namespace ixplat {
namespace {

struct Rule {
    uint32_t skip = 0;
    uint32_t count = 0;
    uint32_t error = 0;
    uint64_t calls = 0;
};

std::mutex rulesLock;
std::map<std::string, Rule> rules;
std::atomic<bool> anyRule{false};

/* The one stall rule and the thread it holds. */
struct Stall {
    std::string function;
    uint32_t skip = 0;
    uint64_t calls = 0;
    bool armed = false;
    bool holding = false;  /* a thread waits inside the call */
    uint64_t releases = 0; /* bumped by each release; the held thread waits for a change */
};

std::mutex stallLock;
std::condition_variable stallChanged;
Stall stall;
std::atomic<bool> anyStall{false};

void stallPoint(const char *function) {
    std::unique_lock<std::mutex> guard(stallLock);
    if (!stall.armed || stall.function != function) return;
    if (stall.calls++ < stall.skip) return;
    stall.armed = false;
    anyStall = false;
    stall.holding = true;
    const uint64_t release = stall.releases;
    stallChanged.notify_all();
    stallChanged.wait(guard, [&] { return stall.releases != release; });
    stall.holding = false;
}

void stallReset() {
    std::lock_guard<std::mutex> guard(stallLock);
    stall.armed = false;
    anyStall = false;
    ++stall.releases;
    stallChanged.notify_all();
}

}  // namespace

bool faultHit(const char *function, DWORD *error) {
    if (anyStall.load(std::memory_order_acquire)) stallPoint(function);
    if (!anyRule.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> guard(rulesLock);
    auto it = rules.find(function);
    if (it == rules.end()) return false;
    Rule &r = it->second;
    uint64_t n = r.calls++;
    if (n < r.skip || n - r.skip >= r.count) return false;
    *error = r.error;
    return true;
}

void faultReset() {
    std::lock_guard<std::mutex> guard(rulesLock);
    rules.clear();
    anyRule = false;
}

}  // namespace ixplat

using namespace ixplat;

extern "C" void ixplat_fail_call(const char *function, uint32_t skip, uint32_t count, uint32_t error) {
    if (!function) {
        faultReset();
        return;
    }
    std::lock_guard<std::mutex> guard(rulesLock);
    if (count == 0) {
        rules.erase(function);
    } else {
        Rule r;
        r.skip = skip;
        r.count = count;
        r.error = error;
        rules[function] = r;
    }
    anyRule = !rules.empty();
}

extern "C" uint64_t ixplat_call_count(const char *function) {
    if (!function) return 0;
    std::lock_guard<std::mutex> guard(rulesLock);
    auto it = rules.find(function);
    return it == rules.end() ? 0 : it->second.calls;
}

extern "C" void ixplat_stall_call(const char *function, uint32_t skip) {
    if (!function) return;
    std::lock_guard<std::mutex> guard(stallLock);
    stall.function = function;
    stall.skip = skip;
    stall.calls = 0;
    stall.armed = true;
    anyStall = true;
}

extern "C" int ixplat_wait_stalled(uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(stallLock);
    return stallChanged.wait_for(guard, std::chrono::milliseconds(milliseconds), [] { return stall.holding; }) ? 1 : 0;
}

extern "C" void ixplat_release_stall(void) { stallReset(); }

extern "C" void ixplat_reset(void) {
    stallReset();
    debugOutputReset();
    clockReset();
    heapReset();
    faultReset();
    usbReset();
    ixplat_set_usb_discovery(-1);
}

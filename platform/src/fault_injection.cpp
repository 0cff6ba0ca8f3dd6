/*
 * Fault injection by call name, in the manner of SQLite's fault-injection
 * hooks: a rule lets `skip` calls of one function pass, fails the next
 * `count`, and then lets every call pass again. ixplat_reset puts every hook
 * of the library back to its default.
 *
 * Every win32.h call asks here first, so the common case (no rule at all) is
 * one atomic load.
 */
#include "internal.h"

#include <atomic>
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

}  // namespace

bool faultHit(const char *function, DWORD *error) {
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

extern "C" void ixplat_reset(void) {
    debugOutputReset();
    clockReset();
    heapReset();
    faultReset();
}

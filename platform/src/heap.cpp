/*
 * The process heap over malloc. Each block carries a small header with its
 * size (so that HeapReAlloc can zero the grown part under HEAP_ZERO_MEMORY)
 * and a tag that tells a live block from a freed or foreign pointer.
 *
 * Allocation failures for tests: ixplat_fail_allocations opens a window of
 * failing calls after a number of successful ones; HeapAlloc and HeapReAlloc
 * both count, and ixplat_allocation_count tells how many calls there were. The
 * counters are atomics, so any thread may allocate.
 */
#include "internal.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace ixplat {
namespace {

constexpr uint64_t LIVE_TAG = 0x4958484541504C56ull; /* "IXHEAPLV" */
constexpr uint64_t DEAD_TAG = 0x4958484541504446ull;

struct alignas(alignof(std::max_align_t)) BlockHeader {
    size_t size;
    uint64_t tag;
};

std::atomic<uint64_t> allocationsSeen{0};
std::atomic<uint64_t> allocationCalls{0};
std::atomic<uint64_t> failSkip{0};
std::atomic<uint64_t> failCount{0};
std::atomic<int64_t> liveBlocks{0};
int processHeap; /* its address is the one heap handle */

/* True when this allocation falls into the failure window. */
bool allocationFails() {
    ++allocationCalls;
    uint64_t count = failCount.load();
    if (count == 0) return false;
    uint64_t n = allocationsSeen.fetch_add(1);
    uint64_t skip = failSkip.load();
    return n >= skip && n - skip < count;
}

BlockHeader *headerOf(LPVOID p) { return reinterpret_cast<BlockHeader *>(p) - 1; }

}  // namespace

void heapReset() {
    failCount = 0;
    failSkip = 0;
    allocationsSeen = 0;
    allocationCalls = 0;
}

}  // namespace ixplat

using namespace ixplat;

extern "C" void ixplat_fail_allocations(uint32_t skip, uint32_t count) {
    failCount = 0; /* closed while the window moves */
    allocationsSeen = 0;
    failSkip = skip;
    failCount = count;
}

extern "C" int64_t ixplat_live_allocations(void) { return liveBlocks.load(); }

extern "C" uint64_t ixplat_allocation_count(void) { return allocationCalls.load(); }

extern "C" HANDLE GetProcessHeap(void) {
    IXPLAT_FAULT("GetProcessHeap", nullptr);
    return &processHeap;
}

extern "C" LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    (void)hHeap;
    IXPLAT_FAULT("HeapAlloc", nullptr);
    if (allocationFails() || dwBytes > SIZE_MAX - sizeof(BlockHeader))
        return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPVOID>(nullptr));
    /* calloc, not malloc and memset: a large block comes as fresh zero pages
     * from the system, and only the pages the caller touches cost anything. */
    void *block = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, sizeof(BlockHeader) + dwBytes)
                                                : std::malloc(sizeof(BlockHeader) + dwBytes);
    auto *h = static_cast<BlockHeader *>(block);
    if (!h) return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPVOID>(nullptr));
    h->size = dwBytes;
    h->tag = LIVE_TAG;
    ++liveBlocks;
    return h + 1;
}

extern "C" LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
    (void)hHeap;
    IXPLAT_FAULT("HeapReAlloc", nullptr);
    if (!lpMem || headerOf(lpMem)->tag != LIVE_TAG) return fail(ERROR_INVALID_PARAMETER, static_cast<LPVOID>(nullptr));
    if (allocationFails() || dwBytes > SIZE_MAX - sizeof(BlockHeader))
        return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPVOID>(nullptr));
    BlockHeader *old = headerOf(lpMem);
    size_t oldSize = old->size;
    /* On failure the old block stays as it was, as HeapReAlloc promises. */
    auto *h = static_cast<BlockHeader *>(std::realloc(old, sizeof(BlockHeader) + dwBytes));
    if (!h) return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPVOID>(nullptr));
    h->size = dwBytes;
    if ((dwFlags & HEAP_ZERO_MEMORY) && dwBytes > oldSize)
        std::memset(reinterpret_cast<unsigned char *>(h + 1) + oldSize, 0, dwBytes - oldSize);
    return h + 1;
}

extern "C" BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
    (void)hHeap;
    (void)dwFlags;
    IXPLAT_FAULT("HeapFree", FALSE);
    if (!lpMem) return TRUE;
    BlockHeader *h = headerOf(lpMem);
    if (h->tag != LIVE_TAG) return fail(ERROR_INVALID_PARAMETER, FALSE);
    h->tag = DEAD_TAG;
    --liveBlocks;
    std::free(h);
    return TRUE;
}

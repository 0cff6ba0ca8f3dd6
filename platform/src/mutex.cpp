/*
 * Windows mutexes: owned by the thread that acquired them, recursive, waited
 * for with a time-out in milliseconds. Built from a std::mutex guarding the
 * owner's thread id and the recursion count, and a condition variable that
 * wakes a waiter when the count drops to zero.
 */
#include "internal.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace ixplat {
namespace {

struct MutexObject : HandleObject {
    MutexObject() : HandleObject(HandleKind::Mutex) {}
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    uint32_t recursion = 0;
};

}  // namespace
}  // namespace ixplat

using namespace ixplat;

extern "C" HANDLE CreateMutexW(SECURITY_ATTRIBUTES *lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
    (void)lpMutexAttributes;
    IXPLAT_FAULT("CreateMutexW", nullptr);
    /* Named mutexes would be shared between processes; only unnamed ones exist here. */
    if (lpName) return fail(ERROR_NOT_SUPPORTED, static_cast<HANDLE>(nullptr));
    auto m = std::make_shared<MutexObject>();
    if (bInitialOwner) {
        m->owner = std::this_thread::get_id();
        m->recursion = 1;
    }
    SetLastError(ERROR_SUCCESS);
    return handleInsert(std::move(m));
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    IXPLAT_FAULT("WaitForSingleObject", WAIT_TIMEOUT);
    auto m = handleGet<MutexObject>(hHandle, HandleKind::Mutex);
    if (!m) return fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m->lock);
    if (m->recursion != 0 && m->owner == self) {
        ++m->recursion;
        return WAIT_OBJECT_0;
    }
    auto free = [&] { return m->recursion == 0; };
    if (dwMilliseconds == INFINITE) {
        m->released.wait(guard, free);
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
        if (!m->released.wait_until(guard, deadline, free)) return WAIT_TIMEOUT;
    }
    m->owner = self;
    m->recursion = 1;
    return WAIT_OBJECT_0;
}

extern "C" BOOL ReleaseMutex(HANDLE hMutex) {
    IXPLAT_FAULT("ReleaseMutex", FALSE);
    auto m = handleGet<MutexObject>(hMutex, HandleKind::Mutex);
    if (!m) return fail(ERROR_INVALID_HANDLE, FALSE);
    {
        std::lock_guard<std::mutex> guard(m->lock);
        if (m->recursion == 0 || m->owner != std::this_thread::get_id()) return fail(ERROR_NOT_OWNER, FALSE);
        if (--m->recursion != 0) return TRUE;
        m->owner = std::thread::id();
    }
    m->released.notify_one();
    return TRUE;
}

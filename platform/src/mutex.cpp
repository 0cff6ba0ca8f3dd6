/*
 * Windows mutexes: owned by the thread that acquired them, recursive, waited
 * for with a time-out in milliseconds. Built from a std::mutex guarding the
 * owner's thread id, the recursion count and a queue of waiting threads, and a
 * condition variable that wakes them.
 *
 * As with a Windows mutex, releasing it while others wait hands it to the
 * longest waiter at once: the releasing thread cannot take it straight back,
 * so a thread that loops on wait and release cannot starve another waiter.
 */
#include "internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

namespace ixplat {
namespace {

struct MutexObject : HandleObject {
    MutexObject() : HandleObject(HandleKind::Mutex) {}
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    uint32_t recursion = 0;
    std::deque<std::thread::id> waiters; /* oldest first */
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
    if (m->recursion == 0 && m->waiters.empty()) {
        m->owner = self;
        m->recursion = 1;
        return WAIT_OBJECT_0;
    }
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;

    /* Queue up; a release hands the mutex over by making us the owner. */
    m->waiters.push_back(self);
    auto granted = [&] { return m->recursion != 0 && m->owner == self; };
    if (dwMilliseconds == INFINITE) {
        m->released.wait(guard, granted);
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
        if (!m->released.wait_until(guard, deadline, granted)) {
            m->waiters.erase(std::find(m->waiters.begin(), m->waiters.end(), self));
            return WAIT_TIMEOUT;
        }
    }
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
        if (m->waiters.empty()) return TRUE;
        m->owner = m->waiters.front();
        m->waiters.pop_front();
        m->recursion = 1;
    }
    m->released.notify_all();
    return TRUE;
}

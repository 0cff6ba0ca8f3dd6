// Windows mutexes: ownership by thread, recursion, time-outs.
#include <gtest/gtest.h>

#include <thread>

#include <ixplatform/win32.h>

namespace {

TEST(PlatformMutex, OwnedRecursiveAndTimedOutElsewhere) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive

    DWORD waited = 0, releaseError = 0;
    BOOL released = TRUE;
    std::thread other([&] {
        waited = WaitForSingleObject(m, 20);
        released = ReleaseMutex(m);
        releaseError = GetLastError();
    });
    other.join();
    EXPECT_EQ(waited, WAIT_TIMEOUT);
    EXPECT_FALSE(released);
    EXPECT_EQ(releaseError, ERROR_NOT_OWNER);

    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    std::thread taker([&] { waited = WaitForSingleObject(m, INFINITE); });
    taker.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // the exited thread still owns it
    EXPECT_TRUE(CloseHandle(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PlatformMutex, InitialOwnerBlocksOthersUntilReleased) {
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    DWORD waited = 0;
    std::thread waiter([&] { waited = WaitForSingleObject(m, INFINITE); ReleaseMutex(m); });
    EXPECT_TRUE(ReleaseMutex(m));
    waiter.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(m));
}

}  // namespace

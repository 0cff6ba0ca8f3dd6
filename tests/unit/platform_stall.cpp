// The hooks that hold a thread inside a call and count calls and allocations.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

namespace {

class PlatformStall : public ::testing::Test {
protected:
    void SetUp() override { ixplat_reset(); }
    void TearDown() override { ixplat_reset(); }
};

TEST_F(PlatformStall, HeldThreadKeepsItsMutexUntilReleased) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(m, nullptr);
    // The second ReleaseMutex is held before it releases anything.
    ixplat_stall_call("ReleaseMutex", 1);
    EXPECT_EQ(ixplat_wait_stalled(0), 0);
    BOOL released = FALSE;
    std::thread holder([&] {
        ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        ASSERT_TRUE(ReleaseMutex(m));
        released = ReleaseMutex(m);
    });
    ASSERT_EQ(ixplat_wait_stalled(10000), 1);
    EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);
    ixplat_release_stall();
    holder.join();
    EXPECT_TRUE(released);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // the rule fired once
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(ixplat_wait_stalled(0), 0);
    EXPECT_TRUE(CloseHandle(m));
}

TEST_F(PlatformStall, CallAndAllocationCounts) {
    EXPECT_EQ(ixplat_call_count("CreateMutexW"), 0u);  // no rule, no count
    ixplat_fail_call("CreateMutexW", UINT32_MAX, 1, ERROR_GEN_FAILURE);
    HANDLE a = CreateMutexW(nullptr, FALSE, nullptr), b = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(ixplat_call_count("CreateMutexW"), 2u);
    CloseHandle(a);
    CloseHandle(b);

    HANDLE heap = GetProcessHeap();
    const uint64_t before = ixplat_allocation_count();
    ixplat_fail_allocations(1, 1);
    void *p = HeapAlloc(heap, 0, 8);
    EXPECT_EQ(HeapReAlloc(heap, 0, p, 64), nullptr);  // failed calls count too
    EXPECT_EQ(ixplat_allocation_count(), before + 2);
    HeapFree(heap, 0, p);
    ixplat_reset();
    EXPECT_EQ(ixplat_allocation_count(), 0u);
}

}  // namespace

// The host-side hooks: allocation failures, fault injection by call name,
// the clock, the debug sink and ixplat_reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

namespace {

class PlatformHooks : public ::testing::Test {
protected:
    void SetUp() override { ixplat_reset(); }
    void TearDown() override { ixplat_reset(); }
};

TEST_F(PlatformHooks, AllocationFailureWindow) {
    HANDLE heap = GetProcessHeap();
    int64_t live = ixplat_live_allocations();
    ixplat_fail_allocations(2, 2);
    void *a = HeapAlloc(heap, 0, 16);
    void *b = HeapAlloc(heap, HEAP_ZERO_MEMORY, 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(heap, 0, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HeapReAlloc(heap, 0, a, 64), nullptr);  // ReAlloc counts too and keeps the block
    void *c = HeapAlloc(heap, 0, 16);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ixplat_live_allocations(), live + 3);

    // HEAP_ZERO_MEMORY zeroes the grown part of a ReAlloc.
    static_cast<unsigned char *>(b)[7] = 0x77;
    auto *grown = static_cast<unsigned char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, b, 4096));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[7], 0x77);
    for (int i = 8; i < 4096; ++i) ASSERT_EQ(grown[i], 0) << i;

    EXPECT_TRUE(HeapFree(heap, 0, a));
    EXPECT_TRUE(HeapFree(heap, 0, grown));
    EXPECT_TRUE(HeapFree(heap, 0, c));
    EXPECT_EQ(ixplat_live_allocations(), live);
}

TEST_F(PlatformHooks, FailCallByName) {
    ixplat_fail_call("CreateMutexW", 1, 1, ERROR_OUTOFMEMORY);
    HANDLE first = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
    HANDLE third = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_NE(third, nullptr);

    ixplat_fail_call("WaitForSingleObject", 0, 1, ERROR_SEM_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(first, INFINITE), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(first, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(first));

    ixplat_fail_call("CloseHandle", 0, 5, ERROR_GEN_FAILURE);
    ixplat_fail_call("CloseHandle", 0, 0, 0);  // count 0 clears the rule
    EXPECT_TRUE(CloseHandle(first));

    ixplat_fail_call("CloseHandle", 0, 5, ERROR_GEN_FAILURE);
    ixplat_reset();
    EXPECT_TRUE(CloseHandle(third));
}

int64_t fixedCounter(void *context) { return *static_cast<int64_t *>(context); }

TEST_F(PlatformHooks, ClockAndDebugSink) {
    LARGE_INTEGER value;
    ASSERT_TRUE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 10000000);

    int64_t now = 123456;
    ixplat_set_clock(&fixedCounter, 1000, &now);
    ASSERT_TRUE(QueryPerformanceCounter(&value));
    EXPECT_EQ(value.QuadPart, 123456);
    ASSERT_TRUE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 1000);
    ixplat_set_clock(&fixedCounter, 0, &now);
    value.QuadPart = 5;
    EXPECT_FALSE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 0);

    std::vector<std::u16string> lines;
    ixplat_set_debug_sink([](const char16_t *text, void *context) {
        static_cast<std::vector<std::u16string> *>(context)->push_back(text);
    }, &lines);
    OutputDebugStringW(u"seen\n");
    ixplat_reset();
    OutputDebugStringW(u"discarded\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"seen\n");
    ASSERT_TRUE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 10000000);
}

}  // namespace

// IxDbg: level 0 drops a message before formatting; short messages use the
// local buffer, long ones a heap buffer of their exact size; %s is UTF-16.
#include <gtest/gtest.h>

#include <string>

#include <ixplatform/ixplatform.h>

#include "core/trace.h"
#include "sim_fixture.h"

namespace {

class Trace : public ::testing::Test {
protected:
    ixtest::TraceLog log;
    void SetUp() override {
        ixplat_reset();
        ixplat_set_debug_sink(&ixtest::TraceLog::sink, &log);
    }
    void TearDown() override { ixplat_reset(); }
};

// A message of exactly `chars` characters, built from a %s argument so that
// the argument list must survive the counting pass.
void traceOfLength(size_t chars, std::u16string &text)
{
    text.assign(chars - 1, u'x');
    IxDbg(1, IX_W("%s\n"), text.c_str());
}

TEST_F(Trace, LevelZeroSendsNothingAndFormatsNothing)
{
    // An invalid %s pointer would crash any formatting pass.
    IxDbg(0, IX_W("%s %s\n"), reinterpret_cast<const WCHAR *>(16), reinterpret_cast<const WCHAR *>(1));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Trace, FormatThatCannotBeMeasuredSendsNothing)
{
    int64_t before = ixplat_live_allocations();
    IxDbg(1, IX_W("broken %q\n"), 1);
    IxDbg(1, IX_W("ends inside a field %"));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(ixplat_live_allocations(), before);
}

// A message measured but then not formatted is dropped, short or long, and
// the heap buffer of a long one is still given back.
TEST_F(Trace, FormatFailingAfterMeasuringSendsNothing)
{
    const int64_t before = ixplat_live_allocations();
    std::u16string text;
    for (size_t chars : {10, 5000}) {
        ixplat_fail_call("vswprintf_s", 0, 1, 0);
        traceOfLength(chars, text);
        EXPECT_TRUE(log.lines.empty()) << chars;
        EXPECT_EQ(ixplat_live_allocations(), before) << chars;
    }
    traceOfLength(10, text);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(Trace, ArgumentsSurviveTheCountingPass)
{
    IxDbg(1, IX_W("ixio_CtrlGet: %04X, %04X\n"), 0x3Du, 0x80u);
    IxDbg(-1, IX_W("%d|%08X|%02X|%s\n"), -17, 0x1234ABCDu, 5u, IX_W("ok"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "ixio_CtrlGet: 003D, 0080\n");
    EXPECT_EQ(log.lines[1], "-17|1234ABCD|05|ok\n");
}

TEST_F(Trace, PercentSIsSixteenBit)
{
    IxDbg(1, IX_W("Product String: %s\n"), u"Kamera \u00dc\u20ac");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Product String: Kamera \xC3\x9C\xE2\x82\xAC\n");
}

TEST_F(Trace, BothSidesOfTheLocalBufferArriveWhole)
{
    int64_t before = ixplat_live_allocations();
    std::u16string a, b;
    traceOfLength(511, a);
    traceOfLength(512, b);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].size(), 511u);
    EXPECT_EQ(log.lines[1].size(), 512u);
    EXPECT_EQ(log.lines[1].back(), '\n');
    EXPECT_EQ(ixplat_live_allocations(), before);
}

TEST_F(Trace, OnlyTheLongMessageNeedsTheHeap)
{
    struct Case { size_t chars; bool whole; };
    const Case cases[] = {{511, true}, {512, false}, {4000, false}};
    for (const Case &c : cases) {
        log.clear();
        ixplat_fail_allocations(0, 1);
        std::u16string text;
        traceOfLength(c.chars, text);
        ixplat_fail_allocations(0, 0);
        ASSERT_EQ(log.lines.size(), 1u) << c.chars;
        if (c.whole)
            EXPECT_EQ(log.lines[0].size(), c.chars);
        else
            EXPECT_EQ(log.lines[0], "IxDbg: Memory Allocation Error!\n") << c.chars;
    }
}

}  // namespace

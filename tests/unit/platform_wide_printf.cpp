// The 16-bit formatter behind _vscwprintf and vswprintf_s: conversions, flags,
// widths, and the all-or-nothing truncation of vswprintf_s.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include <ixplatform/win32.h>

namespace {

struct Formatted {
    int counted;       // _vscwprintf
    int written;       // vswprintf_s into a roomy buffer
    std::u16string text;
};

Formatted F(const char16_t *format, ...) {
    Formatted out;
    char16_t buffer[256];
    va_list ap;
    va_start(ap, format);
    out.counted = _vscwprintf(format, ap);
    va_end(ap);
    va_start(ap, format);
    out.written = vswprintf_s(buffer, 256, format, ap);
    va_end(ap);
    out.text = out.written >= 0 ? std::u16string(buffer) : std::u16string();
    return out;
}

int S(char16_t *buffer, size_t count, const char16_t *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vswprintf_s(buffer, count, format, ap);
    va_end(ap);
    return n;
}

std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

TEST(PlatformWidePrintf, ConversionTable) {
    const char16_t wide[] = u"wide";
    struct Row {
        Formatted got;
        const char16_t *expected;
    } rows[] = {
        {F(u"plain"), u"plain"},
        {F(u"%d|%i", 42, -7), u"42|-7"},
        {F(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042"},
        {F(u"%+d|% d|%+d", 5, 5, -5), u"+5| 5|-5"},
        {F(u"%.3d|%6.3d|%.0d", 7, -7, 0), u"007|  -007|"},
        {F(u"%u", 4294967295u), u"4294967295"},
        {F(u"%08X", -1), u"FFFFFFFF"},
        {F(u"%08X", -2147483647 - 1), u"80000000"},
        {F(u"%02X|%04X|%x", 0xA, 0xBEEF, 0xABCu), u"0A|BEEF|abc"},
        {F(u"%#x|%#X|%#o|%o", 255u, 255u, 8u, 8u), u"0xff|0XFF|010|10"},
        {F(u"%*d|%-*d|%.*d", 4, 1, 3, 2, 3, 3), u"   1|2  |003"},
        {F(u"%*d", -4, 9), u"9   "},
        {F(u"%lld|%I64d|%llu", -1234567890123ll, 9000000000ll, 18446744073709551615ull),
         u"-1234567890123|9000000000|18446744073709551615"},
        {F(u"%zu|%Iu", static_cast<size_t>(123456789012ull), static_cast<size_t>(5)), u"123456789012|5"},
        {F(u"%ld|%lx", static_cast<int32_t>(-3), static_cast<uint32_t>(0x10)), u"-3|10"},
        {F(u"%hd|%hu", 70000, 70000), u"4464|4464"},
        {F(u"%c%c", u'o', 0x263A), u"o\u263A"},
        {F(u"%s|%ls|%6s|%-6s|", wide, wide, wide, wide), u"wide|wide|  wide|wide  |"},
        {F(u"%.2s|%s", wide, static_cast<const char16_t *>(nullptr)), u"wi|(null)"},
        {F(u"%S|%hs|%S", "narrow", "hs", static_cast<const char *>(nullptr)), u"narrow|hs|(null)"},
        {F(u"%S", "caf\xC3\xA9"), u"caf\u00E9"},
        {F(u"%p", reinterpret_cast<void *>(static_cast<uintptr_t>(0xABCDEF))), u"0000000000ABCDEF"},
        {F(u"100%%"), u"100%"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(narrow(row.expected));
        EXPECT_EQ(row.got.text, row.expected);
        EXPECT_EQ(row.got.written, static_cast<int>(std::u16string(row.expected).size()));
        EXPECT_EQ(row.got.counted, row.got.written);
    }
}

TEST(PlatformWidePrintf, BadFormatFailsInBothCalls) {
    for (const char16_t *bad : {u"%q", u"abc%", u"%5", u"%f", u"%n"}) {
        Formatted got = F(bad, 1, 2.0);
        EXPECT_EQ(got.counted, -1);
        EXPECT_EQ(got.written, -1);
    }
}

TEST(PlatformWidePrintf, WritesAllOrNothing) {
    char16_t buffer[8];
    // "abc" needs 4 elements with its terminator.
    EXPECT_EQ(S(buffer, 4, u"a%sc", u"b"), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    buffer[0] = u'x';
    buffer[3] = u'y';
    EXPECT_EQ(S(buffer, 3, u"a%sc", u"b"), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[3], u'y');  // nothing written beyond the given count

    buffer[0] = u'x';
    EXPECT_EQ(S(buffer, 0, u"abc"), -1);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(S(nullptr, 8, u"abc"), -1);
}

TEST(PlatformWidePrintf, LongTextCountsWithoutBuffer) {
    Formatted got = F(u"%600d|%s", 1, u"x");
    EXPECT_EQ(got.counted, 602);
    EXPECT_EQ(got.written, -1);  // does not fit the 256-element buffer
}

}  // namespace

// The device-string rule of the readers, on strings the camera cannot be
// made to report: unconvertible characters and strings without a terminator.
#include <gtest/gtest.h>

#include <cstring>

#include "controls/controls_local.h"

namespace {

TEST(ControlsApiString, UnconvertibleCharacterFailsWithTheBufferCleared)
{
    const WCHAR text[] = {u'a', 0xDC00, u'b', 0};  // a low surrogate on its own
    char out[8];
    std::memset(out, 0x55, sizeof(out));
    uint32_t length = 77;
    EXPECT_EQ(getApiString(text, 0, out, 8, &length), 1u);
    EXPECT_EQ(length, 0u);
    for (char c : out) EXPECT_EQ(c, 0);
}

TEST(ControlsApiString, AsciiConvertsWithItsTerminator)
{
    const WCHAR text[] = {u'a', u'b', 0};
    char out[4];
    std::memset(out, 0x55, sizeof(out));
    uint32_t length = 0;
    EXPECT_EQ(getApiString(text, 0, out, 3, &length), 0u);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(out[3], 0x55);
    EXPECT_EQ(getApiString(text, 0, out, 2, &length), 1u);
    EXPECT_EQ(length, 0u);
}

TEST(ControlsApiString, FullFieldIsReadAsAtMost255Characters)
{
    WCHAR text[256];
    for (WCHAR &c : text) c = u'z';  // no terminator anywhere
    uint32_t length = 0;
    EXPECT_EQ(getApiString(text, 1, nullptr, 0, &length), 0u);
    EXPECT_EQ(length, 512u);
    WCHAR out[257];
    std::memset(out, 0x55, sizeof(out));
    EXPECT_EQ(getApiString(text, 1, out, sizeof(out), &length), 0u);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(out[254], u'z');
    EXPECT_EQ(out[255], 0);
    EXPECT_EQ(out[256], 0);  // the rest of the caller's length is cleared
    char narrow[300];
    EXPECT_EQ(getApiString(text, 0, narrow, sizeof(narrow), &length), 0u);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(std::strlen(narrow), 255u);
}

}  // namespace

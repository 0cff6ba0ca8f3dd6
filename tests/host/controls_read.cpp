// Control reads through IxGetControlValue against the simulated camera: the
// values after open, refused identifiers, short buffers, the device strings
// and camera reads that fail on the wire.
#include <cstring>

#include "sim_fixture.h"

namespace {

using ixtest::BothFaces;

class ControlsRead : public ixtest::SimCamera {};

struct ReadCase {
    uint32_t id;
    uint16_t value;
};
void PrintTo(const ReadCase &c, std::ostream *os) { *os << "control " << c.id; }

class ControlsReadAfterOpen : public ixtest::SimCamera, public ::testing::WithParamInterface<ReadCase> {};

// The buffer starts as 0xAA and is passed with twice the size of the value. That shows the value
// in the low two bytes, zeros above it, and a length that reports the size passed in, not the size
// of the value.
TEST_P(ControlsReadAfterOpen, ReadsTheOpenTimeValue)
{
    open(IXSIM_WINUSB);
    uint8_t buffer[4];
    std::memset(buffer, 0xAA, sizeof(buffer));
    uint32_t length = 0;
    ASSERT_EQ(IxGetControlValue(GetParam().id, buffer, 4, &length), IX_OK);
    EXPECT_EQ(buffer[0] | (buffer[1] << 8), GetParam().value) << "control " << GetParam().id;
    EXPECT_EQ(buffer[2], 0);  // the whole length is cleared first
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(length, 4u);
}

// Some rows tie to the open's requests: 16 and 42 return the 15000 and 250 of G14 and S37, and 10
// and 14 hold the quality 75 and curve 70 behind the two data blocks.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ControlsReadAfterOpen,
    ::testing::Values(ReadCase{7, 125}, ReadCase{10, 75}, ReadCase{13, 4}, ReadCase{14, 70}, ReadCase{146, 8},
                      ReadCase{134, 400}, ReadCase{51, 260}, ReadCase{135, 0}, ReadCase{129, 20}, ReadCase{1, 1},
                      ReadCase{4, 0}, ReadCase{6, 125}, ReadCase{16, 15000}, ReadCase{42, 250}, ReadCase{30, 1},
                      ReadCase{35, 10}, ReadCase{36, 1280}, ReadCase{37, 1024}, ReadCase{47, 1}, ReadCase{49, 0},
                      ReadCase{131, 0}, ReadCase{137, 1}, ReadCase{149, 148}, ReadCase{142, 128},
                      ReadCase{20, 0x1209}, ReadCase{26, 0x0001}, ReadCase{43, 0x0100}, ReadCase{133, 2},
                      ReadCase{143, 0}));

// Identifier 7 is valid and the buffer is large enough, so the answer comes from the closed state;
// that check has to precede the clearing of the buffer.
TEST_F(ControlsRead, ClosedLibraryTouchesNothing)
{
    uint16_t v = 0x1234;
    uint32_t length = 77;
    EXPECT_EQ(IxGetControlValue(7, &v, 2, &length), IX_ERROR);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(length, 77u);
}

// Unknown identifiers come in two kinds. Below 256 the buffer is cleared and the length stored
// before the 3 is returned; 256 itself is turned away earlier, with the caller's memory untouched.
TEST_F(ControlsRead, UnknownIdentifiersAnswer3WithTheBufferCleared)
{
    open(IXSIM_WINUSB);
    for (uint32_t id : {19u, 52u, 124u, 126u, 136u, 138u, 139u, 145u, 150u, 200u, 255u}) {
        uint8_t buffer[3] = {0xAA, 0xAA, 0xAA};
        uint32_t length = 0;
        EXPECT_EQ(IxGetControlValue(id, buffer, 3, &length), IX_ERROR_INVALID_ID) << id;
        EXPECT_EQ(buffer[0] | buffer[1] | buffer[2], 0) << id;
        EXPECT_EQ(length, 3u) << id;
    }
    uint16_t v = 0x1234;
    uint32_t length = 77;
    EXPECT_EQ(IxGetControlValue(256, &v, 2, &length), IX_ERROR_INVALID_ID);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(length, 77u);
}

// The clearing stops at the length given: with 1, the first byte turns 0 and the second keeps its
// 0xAA. The stored length stays at 77, unlike after a successful read.
TEST_F(ControlsRead, ShortBufferAnswers8AndWritesOnlyItsLength)
{
    open(IXSIM_WINUSB);
    for (uint32_t id : {7u, 6u, 51u, 131u, 141u, 129u}) {
        uint8_t buffer[2] = {0xAA, 0xAA};
        uint32_t length = 77;
        EXPECT_EQ(IxGetControlValue(id, buffer, 1, &length), IX_ERROR_BUFFER_TOO_SMALL) << id;
        EXPECT_EQ(buffer[0], 0) << id;
        EXPECT_EQ(buffer[1], 0xAA) << id;
        EXPECT_EQ(length, 77u) << id;
        EXPECT_EQ(IxGetControlValue(id, buffer, 0, &length), IX_ERROR_BUFFER_TOO_SMALL) << id;
        EXPECT_EQ(buffer[1], 0xAA) << id;
    }
    // An unknown identifier is refused for what it is first.
    uint8_t one = 0xAA;
    EXPECT_EQ(IxGetControlValue(19, &one, 1, nullptr), IX_ERROR_INVALID_ID);
}

// Both identifiers are answered by asking the camera, so the empty log shows that the size is
// checked before a request goes out.
TEST_F(ControlsRead, ShortBufferSendsNothingToTheCamera)
{
    open(IXSIM_WINUSB);
    ixsim_log_clear(cam);
    uint8_t one = 0;
    EXPECT_EQ(IxGetControlValue(141, &one, 1, nullptr), IX_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(IxGetControlValue(6, &one, 1, nullptr), IX_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
}

// This value is 32 bits wide, so the two bytes that suffice for other numbers are refused. A
// refusal still clears exactly the bytes offered. With length 6 the read succeeds and clears bytes
// 4 and 5 as well, but not 6 and 7.
TEST_F(ControlsRead, FrameLengthNeedsFourBytes)
{
    open(IXSIM_WINUSB);
    for (uint32_t len : {0u, 1u, 2u, 3u}) {
        uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        uint32_t length = 77;
        EXPECT_EQ(IxGetControlValue(48, buffer, len, &length), IX_ERROR_BUFFER_TOO_SMALL) << len;
        EXPECT_EQ(length, 77u) << len;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], i < len ? 0 : 0xAA) << len << " byte " << i;
    }
    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof(buffer));
    uint32_t length = 77;
    EXPECT_EQ(IxGetControlValue(48, buffer, 6, &length), IX_OK);
    const uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0xAA, 0xAA};  // no frame read yet
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(buffer)), 0);
    EXPECT_EQ(length, 6u);
}

TEST_F(ControlsRead, NullBufferForANumberIsRefused)
{
    open(IXSIM_WINUSB);
    uint32_t length = 77;
    EXPECT_EQ(IxGetControlValue(7, nullptr, 2, &length), IX_ERROR);
    EXPECT_EQ(IxGetControlValue(141, nullptr, 2, &length), IX_ERROR);
    EXPECT_EQ(length, 77u);
}

// 50 reads 1 when either of the two low bits of register 67 is set: 1 and 2 give 1, 4 gives 0. 144
// is bit 0 of register 68 alone: 3 gives 1, 2 gives 0. The last row sets all the other bits to
// show that they are ignored.
TEST_F(ControlsRead, CameraBitsOf67And68)
{
    open(IXSIM_WINUSB);
    struct { uint16_t reg67, reg68, read50, read144; } cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 1, 0},
                                                                    {4, 3, 0, 1}, {0xFFFC, 0xFFFE, 0, 0}};
    for (const auto &c : cases) {
        ixsim_set_register(cam, 0, 67, c.reg67);
        ixsim_set_register(cam, 0, 68, c.reg68);
        EXPECT_EQ(get16(50), c.read50) << c.reg67;
        EXPECT_EQ(get16(144), c.read144) << c.reg68;
    }
}

// ixsim_fail is armed for one read, so it is called again before each. The 0xFFFF in v proves that
// the 0 for control 6 was written. Controls 6 and 50 turn the failure into IX_OK and a 0; 141 and
// 144 answer 1, and 141 still stores the length.
TEST_F(ControlsRead, FailedCameraReadGivesZeroInTheBaseRangeAndOneForTheDistance)
{
    open(IXSIM_WINUSB);
    ixsim_set_register(cam, 0, 60, 130);
    EXPECT_EQ(get16(141), 130);

    uint16_t v = 0xFFFF;
    ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    EXPECT_EQ(IxGetControlValue(6, &v, 2, nullptr), IX_OK);
    EXPECT_EQ(v, 0);

    uint32_t length = 0;
    ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    EXPECT_EQ(IxGetControlValue(141, &v, 2, &length), IX_ERROR);
    EXPECT_EQ(length, 2u);
    ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    EXPECT_EQ(IxGetControlValue(144, &v, 2, &length), IX_ERROR);
    ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    EXPECT_EQ(IxGetControlValue(50, &v, 2, &length), IX_OK);
    EXPECT_EQ(v, 0);
}

// With agc on, 129 returns the exposure control's level and not the stored one, which is 0 and
// shows as soon as agc goes off. The 12 written then belongs to source 0, so source 1 reads its
// own 0.
TEST_F(ControlsRead, IrLevelReadFollowsWhoOwnsIt)
{
    open(IXSIM_WINUSB);
    EXPECT_EQ(get16(129), 20);  // the exposure control's level, 80 / 4
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    EXPECT_EQ(get16(129), 0);   // the stored level
    ASSERT_EQ(IxSetControlValue(129, 12, 2), IX_OK);
    EXPECT_EQ(get16(129), 12);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    EXPECT_EQ(get16(129), 0);   // source 1's own block
    EXPECT_EQ(get16(131), 1);
}

// ---- The device strings: "ixsim" as manufacturer, "0000001" as serial. ----

class ControlsDeviceStrings : public BothFaces {};

// Lengths count bytes: five letters and the terminator make 6 * 2 = 12. A null buffer asks for
// that size with length 0 and is refused with length 8. A short buffer still succeeds with the
// text cut: 6 bytes hold i, x and a 0 unit, 5 bytes the same letters and a single 0 byte.
TEST_P(ControlsDeviceStrings, WideFormReportsSizeCopiesAndCuts)
{
    openFace();
    uint32_t length = 0;
    EXPECT_EQ(IxGetControlValue(22, nullptr, 0, &length), IX_OK);
    EXPECT_EQ(length, 12u);

    char16_t whole[6];
    std::memset(whole, 0xAA, sizeof(whole));
    EXPECT_EQ(IxGetControlValue(22, whole, sizeof(whole), &length), IX_OK);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(std::u16string(whole), u"ixsim");

    char16_t cut[4];
    std::memset(cut, 0xAA, sizeof(cut));
    EXPECT_EQ(IxGetControlValue(22, cut, 6, &length), IX_OK);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(cut[0], u'i');
    EXPECT_EQ(cut[1], u'x');
    EXPECT_EQ(cut[2], 0);
    EXPECT_EQ(cut[3], 0xAAAA);  // nothing beyond the length

    uint8_t odd[5];
    std::memset(odd, 0xAA, sizeof(odd));
    EXPECT_EQ(IxGetControlValue(22, odd, 5, &length), IX_OK);
    EXPECT_EQ(length, 5u);
    const uint8_t expected[5] = {'i', 0, 'x', 0, 0};
    EXPECT_EQ(std::memcmp(odd, expected, 5), 0);

    uint8_t one = 0xAA;
    EXPECT_EQ(IxGetControlValue(22, &one, 1, &length), IX_OK);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(length, 1u);

    length = 77;
    EXPECT_EQ(IxGetControlValue(22, nullptr, 8, &length), IX_ERROR);
    EXPECT_EQ(length, 77u);
}

// Unlike the wide form, this one does not cut: 5 bytes for a text that needs 6 answer 1, with the
// buffer cleared and length 0 stored. A null buffer with length 4 answers 1 too but leaves the
// length alone.
TEST_P(ControlsDeviceStrings, MultibyteFormNeedsRoomForTheTerminator)
{
    openFace();
    uint32_t length = 0;
    EXPECT_EQ(IxGetControlValue(21, nullptr, 0, &length), IX_OK);
    EXPECT_EQ(length, 6u);

    char text[8];
    std::memset(text, 0x55, sizeof(text));
    EXPECT_EQ(IxGetControlValue(21, text, 6, &length), IX_OK);
    EXPECT_EQ(length, 6u);
    EXPECT_STREQ(text, "ixsim");
    EXPECT_EQ(text[6], 0x55);

    std::memset(text, 0x55, sizeof(text));
    EXPECT_EQ(IxGetControlValue(21, text, 5, &length), IX_ERROR);
    EXPECT_EQ(length, 0u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(text[i], 0) << i;
    EXPECT_EQ(text[5], 0x55);

    length = 77;
    EXPECT_EQ(IxGetControlValue(21, nullptr, 4, &length), IX_ERROR);
    EXPECT_EQ(length, 77u);

    EXPECT_EQ(IxGetControlValue(39, text, 8, &length), IX_OK);
    EXPECT_STREQ(text, "0000001");
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(IxGetControlValue(27, nullptr, 0, &length), IX_OK);
    EXPECT_EQ(length, sizeof("Simulated NIR iris camera"));
    EXPECT_EQ(IxGetControlValue(28, nullptr, 0, &length), IX_OK);
    EXPECT_EQ(length, 2 * sizeof("Simulated NIR iris camera"));
}

IXTEST_BOTH_FACES(ControlsDeviceStrings);

}  // namespace

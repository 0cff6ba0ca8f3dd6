// The tone curve block and its four base curves, and the quantisation base
// table.
#include <gtest/gtest.h>

#include <cstdint>

#include "controls/controls.h"

namespace {

// Checks the tone curves and the quantisation base against fixed numbers. The first tests pin
// ixToneBaseCurves at sixteen anchor levels and by its rise between them. The next have
// buildToneCurve fill a 256-byte block from a curve value and a knee value, and use those same
// base curves as the measure. The last test reads ixQuantBase by index.
const int kAnchors[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 192, 254, 255};
const int kAnchorValues[4][16] = {
    {0, 3, 6, 9, 13, 14, 15, 16, 18, 35, 62, 102, 163, 213, 254, 255},
    {0, 4, 9, 13, 18, 22, 38, 42, 45, 66, 94, 132, 183, 222, 254, 255},
    {0, 8, 17, 26, 35, 43, 64, 67, 71, 93, 120, 155, 199, 230, 254, 255},
    {0, 10, 21, 31, 42, 53, 82, 86, 89, 111, 137, 168, 206, 232, 254, 255},
};

TEST(ControlsToneBaseCurves, PassThroughEveryAnchorAndNeverFall)
{
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(ixToneBaseCurves[c][kAnchors[k]], kAnchorValues[c][k]) << "T" << c << " level " << kAnchors[k];
        for (int i = 1; i < 256; ++i)
            EXPECT_LE(ixToneBaseCurves[c][i - 1], ixToneBaseCurves[c][i]) << "T" << c << " level " << i;
    }
}

// Levels 0, 254 and 255 have the same value in all four curves, so at most 253 levels can be
// strictly brighter.
TEST(ControlsToneBaseCurves, EachBrightensThePreviousOverMostOfTheRange)
{
    for (int c = 1; c < 4; ++c) {
        int above = 0;
        for (int i = 0; i < 256; ++i) {
            EXPECT_GE(ixToneBaseCurves[c][i], ixToneBaseCurves[c - 1][i]) << "T" << c << " level " << i;
            if (ixToneBaseCurves[c][i] > ixToneBaseCurves[c - 1][i]) ++above;
        }
        EXPECT_GT(above, 200) << "T" << c;
    }
}

TEST(ControlsToneCurve, NoCurveNoKneeIsTheIdentity)
{
    uint8_t block[256];
    buildToneCurve(block, 0, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(block[i], i);
}

TEST(ControlsToneCurve, CurveValuesOnTheQuartersAreTheBaseCurves)
{
    uint8_t block[256];
    const uint32_t a[3] = {64, 128, 192};
    for (int c = 0; c < 3; ++c) {
        buildToneCurve(block, a[c], 0);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], ixToneBaseCurves[c][i]) << "a " << a[c] << " level " << i;
    }
}

TEST(ControlsToneCurve, FullKneeRisesSteeplyBelow64)
{
    uint8_t block[256];
    buildToneCurve(block, 0, 255);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[63], 188);
    EXPECT_EQ(block[64], 191);
    EXPECT_EQ(block[254], 255);
    EXPECT_EQ(block[255], 255);
    for (int i = 1; i < 256; ++i) EXPECT_LE(block[i - 1], block[i]) << i;
}

// A curve value of 70 lies 6/64 of the way from curve 0 (at 64) to curve 1 (at 128), and the
// expected values drop the fraction: level 64 gives 102 + 30 * 6 / 64 = 104, and level 8 gives 18
// + 27 * 6 / 64 = 20, where rounding to nearest would give 21.
TEST(ControlsToneCurve, OpenDefaults)
{
    uint8_t block[256];
    buildToneCurve(block, 70, 0);
    EXPECT_EQ(block[6], 17);
    EXPECT_EQ(block[7], 18);
    EXPECT_EQ(block[8], 20);
    EXPECT_EQ(block[64], 104);
}

TEST(ControlsToneCurve, ValuesAbove255ActAs255AndStayBelowT3)
{
    uint8_t clamped[256], top[256];
    buildToneCurve(clamped, 1000, 9999);
    buildToneCurve(top, 255, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(clamped[i], top[i]) << i;
    buildToneCurve(top, 255, 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_LE(top[i], ixToneBaseCurves[3][i]) << i;
        EXPECT_GE(top[i], ixToneBaseCurves[2][i]) << i;
    }
}

TEST(ControlsQuantBase, IsTwiceTheAnnexKTablesInZigZagOrder)
{
    // The third value tells the orders apart: zig-zag reads 12 there, doubled to 24, while row
    // order would read 10. Chrominance starts at index 64, and 128, just past both tables, reads
    // as 0.
    const uint16_t luminance[6] = {32, 22, 24, 28, 24, 20};
    const uint16_t chrominance[6] = {34, 36, 36, 48, 42, 48};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ixQuantBase(i), luminance[i]);
        EXPECT_EQ(ixQuantBase(64 + i), chrominance[i]);
    }
    EXPECT_EQ(ixQuantBase(63), 2 * 99);   // last zig-zag position, row 7 column 7
    EXPECT_EQ(ixQuantBase(27), 2 * 51);   // zig-zag 27 is row 0, column 6
    EXPECT_EQ(ixQuantBase(127), 2 * 99);
    EXPECT_EQ(ixQuantBase(128), 0);
}

}  // namespace

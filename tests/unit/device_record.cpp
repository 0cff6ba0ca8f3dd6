// The device record, the open-time defaults of a source block and the heap
// helpers.
#include <gtest/gtest.h>

#include <cstring>

#include <ixplatform/ixplatform.h>

#include "core/device.h"

namespace {

// Checks the static device record, the defaults of a source block and the heap helpers, each on
// its own. The record is read as it stands, without a reset, so whatever ran earlier in the
// process must have left it closed. The defaults are written over a block of garbage and compared
// field by field, and the heap helpers are measured by the platform layer's count of live
// allocations.
TEST(DeviceRecord, OneStaticInstanceStartsClosed)
{
    IX_DEVICE *d = ixDeviceRecord();
    ASSERT_EQ(d, ixDeviceRecord());
    EXPECT_EQ(d, &ixTheDevice);
    EXPECT_EQ(d->isOpen, 0);
    EXPECT_EQ(d->pDecoder, nullptr);
    EXPECT_EQ(d->pIpf, nullptr);
    EXPECT_EQ(d->hDecoderMutex, nullptr);
}

TEST(DeviceRecord, SourceDefaults)
{
    IX_SOURCE s;
    // A 16-bit field that ixSourceDefaults leaves alone keeps 0xA5A5, which matches no expected
    // value, so a forgotten default fails even where the default is 0.
    std::memset(&s, 0xA5, sizeof(s));
    ixSourceDefaults(&s);
    struct Field { const char *name; uint16_t value; uint16_t expected; };
    // The table copies the values, so it has to be built after ixSourceDefaults has run.
    const Field fields[] = {
        {"agc", s.agc, 1}, {"windowX", s.windowX, 0}, {"windowY", s.windowY, 0}, {"toneKnee", s.toneKnee, 0},
        {"camera48", s.camera48, 0}, {"camera04", s.camera04, 125}, {"brightness", s.brightness, 125},
        {"capture", s.capture, 0}, {"compressedTx", s.compressedTx, 0},
        {"compressionQuality", s.compressionQuality, 75}, {"camera07", s.camera07, 125},
        {"camera09", s.camera09, 1}, {"format", s.format, 4}, {"toneCurve", s.toneCurve, 70},
        {"camera15", s.camera15, 0}, {"camera17", s.camera17, 0}, {"camera19", s.camera19, 0},
        {"camera20", s.camera20, 0}, {"camera26", s.camera26, 125}, {"resolution", s.resolution, 1},
        {"destWidth", s.destWidth, 0}, {"destHeight", s.destHeight, 0}, {"srcWidth", s.srcWidth, 0},
        {"srcHeight", s.srcHeight, 0}, {"resMax", s.resMax, 0}, {"maxWidth", s.maxWidth, 0},
        {"maxHeight", s.maxHeight, 0}, {"camera35", s.camera35, 125}, {"camera36", s.camera36, 125},
        {"shutter", s.shutter, 256}, {"camera02", s.camera02, 1}, {"zoom", s.zoom, 1},
        {"camera58", s.camera58, 1}, {"camera63", s.camera63, 148}, {"autoAcquire", s.autoAcquire, 0},
        {"acquireTime", s.acquireTime, 400}, {"camera54", s.camera54, 0}, {"camera53", s.camera53, 2},
        {"irIllumination", s.irIllumination, 0}, {"irMode", s.irMode, 0}, {"overlay", s.overlay, 0},
        {"rangeIndicator", s.rangeIndicator, 8}, {"shutterBase", s.shutterBase, 0},
        {"shutterFreq", s.shutterFreq, 60},
    };
    for (const Field &f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
    for (int32_t v : s.shutterFreqArray) ASSERT_EQ(v, 0);
    EXPECT_EQ(s.shutterFreqCount, 0);
    EXPECT_EQ(s.shutterFreqArrayIndex, 0);
}

TEST(DeviceRecord, HeapHelpers)
{
    ixplat_reset();
    // The leak check compares with this count instead of with zero, so blocks that were already
    // live do not matter.
    int64_t before = ixplat_live_allocations();

    uint8_t *p = static_cast<uint8_t *>(ixAlloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 7, 64);
    p = static_cast<uint8_t *>(ixRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    // Byte 63 is the last of the old block, so it shows that growing kept the full contents.
    EXPECT_EQ(p[63], 7);
    ixFree(p);

    void *q = ixRealloc(nullptr, 16);   // growing from nothing allocates
    ASSERT_NE(q, nullptr);
    ixFree(q);
    ixFree(nullptr);
    EXPECT_EQ(ixplat_live_allocations(), before);

    ixplat_fail_allocations(0, 1);
    EXPECT_EQ(ixAlloc(8), nullptr);
    // Clears the failure setting so that it cannot reach a later test.
    ixplat_reset();
}

}  // namespace

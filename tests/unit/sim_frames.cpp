// The simulated camera's frames: the MJPEG stream checked against libjpeg,
// determinism for a seed, the capture switch and queued frames, and the
// brightness of the eye at the library's open-time exposure.
#include "sim_faces.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

using simtest::eventsOf;
using simtest::SimFace;

namespace {

// ---- libjpeg as the reference decoder ----

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

// Decodes to interleaved Y, Cb, Cr (no colour conversion), so luma compares directly.
bool decodeYcc(const std::vector<uint8_t> &frame, uint32_t *width, uint32_t *height, std::vector<uint8_t> *out) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, frame.data(), static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    out->assign(size_t{cinfo.output_width} * cinfo.output_height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->data() + size_t{cinfo.output_scanline} * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return cinfo.output_components == 3;
}

size_t findMarker(const std::vector<uint8_t> &f, uint8_t code) {
    for (size_t i = 0; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == code) return i;
    return std::string::npos;
}

// The library's open-time capture of source 0: 640 × 480 from the 1280 × 960
// window at (0, 0), IR 160, shutter 250, gain 24.
void previewSettings(ixsim_camera *cam, bool mjpeg) {
    const std::pair<uint16_t, uint16_t> regs[] = {{29, 640}, {30, 480}, {27, 1280}, {28, 960}, {31, 0},
                                                   {32, 0},   {37, 250}, {49, 160},  {6, 1},    {10, uint16_t(mjpeg ? 16 : 0)}};
    for (auto [c, v] : regs) ixsim_set_register(cam, 0, c, v);
    ixsim_set_sensor_register(cam, 0, 53, 24);
}

class SimMjpeg : public ::testing::Test {
protected:
    SimFace sim;
    void SetUp() override {
        ixplat_reset();
        sim.open(1, IXSIM_WINUSB);
    }
    void TearDown() override { sim.close(); }
};

TEST_F(SimMjpeg, FrameIsBaseline422WithoutHuffmanTablesAndLibjpegDecodesIt) {
    previewSettings(sim.cam, true);
    uint8_t quant[256];
    for (int i = 0; i < 128; ++i) {
        quant[2 * i] = static_cast<uint8_t>(1 + (i * 7) % 90);
        quant[2 * i + 1] = 0;
    }
    ASSERT_EQ(sim.block(25, quant), ERROR_SUCCESS);

    std::vector<uint8_t> f;
    ASSERT_EQ(sim.readFrame(f, 640 * 480 * 3), ERROR_SUCCESS);
    ASSERT_GT(f.size(), 1000u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 6), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 72}));
    EXPECT_EQ(f[76], 0xFF);
    EXPECT_EQ(f[77], 0xDB);
    EXPECT_EQ(findMarker(f, 0xC4), std::string::npos) << "no DHT";
    // Two DQT segments carry the block's entries as sent (zig-zag order).
    for (int t = 0; t < 2; ++t) {
        const size_t at = 76 + 69 * size_t(t);
        ASSERT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 5),
                  (std::vector<uint8_t>{0xFF, 0xDB, 0x00, 0x43, uint8_t(t)}));
        for (int k = 0; k < 64; ++k) EXPECT_EQ(f[at + 5 + k], quant[2 * (64 * t + k)]) << t << " " << k;
    }
    const size_t sof = findMarker(f, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + sof, f.begin() + sof + 19),
              (std::vector<uint8_t>{0xFF, 0xC0, 0, 17, 8, 0x01, 0xE0, 0x02, 0x80, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(f[f.size() - 2], 0xFF);
    EXPECT_EQ(f[f.size() - 1], 0xD9);

    uint32_t w = 0, h = 0;
    std::vector<uint8_t> ycc;
    ASSERT_TRUE(decodeYcc(f, &w, &h, &ycc));
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    // The eye at (640, 512) on the sensor is at (320, 256) here: a dark pupil
    // holding a small saturated reflection, as the iris search wants it.
    auto luma = [&](int x, int y) { return ycc[(size_t(y) * 640 + size_t(x)) * 3]; };
    EXPECT_LT(luma(310, 266), 70);
    int white = 0;
    for (int y = 224; y < 288; ++y)
        for (int x = 288; x < 352; ++x) white += luma(x, y) >= 240;
    EXPECT_GE(white, 4);
    EXPECT_LE(white, 128);
    EXPECT_GT(luma(200, 100), 100) << "skin";
}

TEST(SimEncoder, AnySizeEncodesAndDecodesToItself) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{98, 61}, {16, 8}, {642, 13}, {2, 1}};
    for (auto [w, h] : sizes) {
        std::vector<uint8_t> yuy2(size_t{w} * h * 2);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                yuy2[(size_t{y} * w + x) * 2] = static_cast<uint8_t>(40 + (x * 150) / w + (y * 50) / h);
                yuy2[(size_t{y} * w + x) * 2 + 1] = x % 2 ? 150 : 100;
            }
        std::vector<uint8_t> frame(200000);
        const size_t n = ixsim_encode_mjpeg(yuy2.data(), w, h, nullptr, frame.data(), frame.size());
        ASSERT_GT(n, 76u) << w << "x" << h;
        frame.resize(n);
        EXPECT_EQ(ixsim_encode_mjpeg(yuy2.data(), w, h, nullptr, frame.data(), n - 1), 0u) << "does not fit";
        // Quality 75: Annex K halved, first entries 8, 5, 6, 7, 6, 5.
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 81, frame.begin() + 87), (std::vector<uint8_t>{8, 5, 6, 7, 6, 5}));
        uint32_t dw = 0, dh = 0;
        std::vector<uint8_t> ycc;
        ASSERT_TRUE(decodeYcc(frame, &dw, &dh, &ycc)) << w << "x" << h;
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        int worst = 0;
        for (size_t i = 0; i < size_t{w} * h; ++i) {
            worst = std::max(worst, std::abs(int(ycc[3 * i]) - int(yuy2[2 * i])));
            worst = std::max(worst, std::abs(int(ycc[3 * i + 1]) - 100));
            worst = std::max(worst, std::abs(int(ycc[3 * i + 2]) - 150));
        }
        EXPECT_LE(worst, 8) << w << "x" << h;
    }
}

TEST(SimDeterminism, SameSeedSameFrames) {
    ixplat_reset();
    auto frames = [](uint32_t seed, bool mjpeg) {
        SimFace s;
        s.open(seed, IXSIM_DRIVER);
        previewSettings(s.cam, mjpeg);
        std::vector<std::vector<uint8_t>> out(3);
        out[0].resize(640 * 480 * 3);
        out[0].resize(ixsim_render_frame(s.cam, out[0].data(), out[0].size()));
        EXPECT_EQ(s.readFrame(out[1], 640 * 480 * 3), ERROR_SUCCESS);
        EXPECT_EQ(s.readFrame(out[2], 640 * 480 * 3), ERROR_SUCCESS);
        EXPECT_EQ(ixsim_frames_delivered(s.cam), 2u);
        s.close();
        return out;
    };
    for (bool mjpeg : {false, true}) {
        const auto a = frames(7, mjpeg), b = frames(7, mjpeg), c = frames(8, mjpeg);
        EXPECT_EQ(a[1].size(), mjpeg ? a[1].size() : size_t{640 * 480 * 2});
        EXPECT_EQ(a[0], a[1]) << "the rendered preview is the frame read next";
        EXPECT_EQ(a[1], b[1]);
        EXPECT_EQ(a[2], b[2]);
        EXPECT_NE(a[1], a[2]) << "noise changes from frame to frame";
        EXPECT_NE(a[1], c[1]) << "and with the seed";
    }
}

// The eye's texture is cached per eye shape; a frame must not depend on
// what was rendered before it.
TEST(SimDeterminism, FramesDoNotDependOnEarlierEyes) {
    ixplat_reset();
    auto camera = [] {
        ixsim_camera *cam = ixsim_create(3);
        const std::pair<uint16_t, uint16_t> regs[] = {{29, 1280}, {30, 960}, {27, 1280}, {28, 960}, {6, 1}};
        for (auto [c, v] : regs) ixsim_set_register(cam, 0, c, v);
        return cam;
    };
    auto render = [](ixsim_camera *cam) {
        std::vector<uint8_t> f(1280 * 960 * 2);
        f.resize(ixsim_render_frame(cam, f.data(), f.size()));
        return f;
    };
    // One camera goes through the eyes in turn; each frame must equal a
    // fresh camera's first frame of that eye.
    const ixsim_eye eyes[] = {{1, 600, 500, 40, 110, 128}, {1, 700, 480, 30, 90, 120}, {1, 650, 520, 40, 110, 128},
                              {1, 640, 512, 200, 450, 128}, {1, 600, 500, 40, 110, 128}};
    ixsim_camera *travelled = camera();
    std::vector<uint8_t> previous;
    for (const ixsim_eye &e : eyes) {
        ixsim_camera *fresh = camera();
        ixsim_set_eye(fresh, &e);
        ixsim_set_eye(travelled, &e);
        const auto expected = render(fresh);
        ASSERT_EQ(expected.size(), size_t{1280 * 960 * 2});
        EXPECT_NE(expected, previous);
        EXPECT_EQ(render(travelled), expected) << e.centerX << " " << e.irisRadius;
        EXPECT_EQ(render(travelled), expected) << "again";
        previous = expected;
        ixsim_destroy(fresh);
    }
    ixsim_destroy(travelled);
}

// Geometry on the colour source, whose pattern has no noise: bars of
// width 80 over the top 320 lines of the 640 × 480 sensor, a grey ramp below.
TEST(SimGeometry, WindowIsScaledToTheOutputAndClippedToTheSensor) {
    ixplat_reset();
    SimFace s;
    s.open(1, IXSIM_DRIVER);
    ixsim_set_register(s.cam, 0, 38, 1);
    auto frame = [&](uint16_t ww, uint16_t wh, uint16_t wx, uint16_t wy) {
        const std::pair<uint16_t, uint16_t> regs[] = {{29, 160}, {30, 120}, {27, ww}, {28, wh},
                                                       {31, wx},  {32, wy},  {6, 1}};
        for (auto [c, v] : regs) ixsim_set_register(s.cam, 1, c, v);
        std::vector<uint8_t> f;
        EXPECT_EQ(s.readFrame(f, 160 * 120 * 2), ERROR_SUCCESS);
        return f;
    };
    auto luma = [](const std::vector<uint8_t> &f, int x, int y) { return int(f[(size_t(y) * 160 + size_t(x)) * 2]); };
    // Luma of the bars, white to black (T.871 weights, rounded).
    const int bars[8] = {255, 226, 179, 150, 105, 76, 29, 0};

    // The lower right quarter: column ox samples sensor x = 321 + 2 ox, row oy line 241 + 2 oy.
    const auto quarter = frame(320, 240, 320, 240);
    ASSERT_EQ(quarter.size(), size_t{160 * 120 * 2});
    EXPECT_EQ(luma(quarter, 0, 0), bars[4]);
    EXPECT_EQ(luma(quarter, 39, 39), bars[4]);
    EXPECT_EQ(luma(quarter, 40, 39), bars[5]);
    EXPECT_EQ(luma(quarter, 159, 0), bars[7]);
    EXPECT_EQ(luma(quarter, 0, 40), 321 * 255 / 639) << "the ramp starts at line 320";
    EXPECT_EQ(frame(640, 480, 320, 240), quarter) << "a window past the sensor's edge is clipped";

    // The whole sensor, by size or with the power-on window of 0 × 0.
    const auto whole = frame(640, 480, 0, 0);
    for (int b = 0; b < 8; ++b) EXPECT_EQ(luma(whole, 20 * b + 10, 0), bars[b]) << b;
    EXPECT_EQ(luma(whole, 159, 119), 638 * 255 / 639) << "sampled at the pixel centre, x = 638";
    EXPECT_EQ(frame(0, 0, 0, 0), whole);

    // The tone curve applies to every sample: inverted, magenta turns green.
    uint8_t invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = uint8_t(255 - i);
    ASSERT_EQ(s.block(13, invert), ERROR_SUCCESS);
    EXPECT_EQ(luma(frame(320, 240, 320, 240), 0, 0), bars[3]);
    s.close();
}

// Only control 10 = 16 selects MJPEG; any other value delivers YUY2.
TEST(SimTransfer, OnlySixteenSelectsMjpeg) {
    ixplat_reset();
    SimFace s;
    s.open(1, IXSIM_WINUSB);
    previewSettings(s.cam, false);
    for (uint16_t transfer : {0, 1, 15, 17, 32, 16}) {
        ixsim_set_register(s.cam, 0, 10, transfer);
        std::vector<uint8_t> f;
        ASSERT_EQ(s.readFrame(f, 640 * 480 * 3), ERROR_SUCCESS) << transfer;
        if (transfer == 16) {
            ASSERT_GT(f.size(), 2u);
            EXPECT_LT(f.size(), size_t{640 * 480 * 2});
            EXPECT_EQ(f[0], 0xFF);
            EXPECT_EQ(f[1], 0xD8);
        } else {
            EXPECT_EQ(f.size(), size_t{640 * 480 * 2}) << transfer;
        }
    }
    s.close();
}

class SimFrameReads : public simtest::SimFaces {};

TEST_P(SimFrameReads, CaptureSwitchQueueAndOverflow) {
    std::vector<uint8_t> f;
    EXPECT_EQ(sim.readFrame(f, 1000), ERROR_SEM_TIMEOUT) << "capture off";
    ixsim_set_register(sim.cam, 0, 6, 1);
    EXPECT_EQ(sim.readFrame(f, 1000), ERROR_GEN_FAILURE) << "no output size";

    const uint8_t small[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<uint8_t> big(200, 0xAB);
    ASSERT_EQ(ixsim_queue_frame(sim.cam, small, sizeof small), 0);
    ASSERT_EQ(ixsim_queue_frame(sim.cam, big.data(), big.size()), 0);
    ASSERT_EQ(sim.readFrame(f, 100), ERROR_SUCCESS);
    EXPECT_EQ(f, std::vector<uint8_t>(small, small + 10));
    EXPECT_EQ(sim.readFrame(f, 100), ERROR_GEN_FAILURE) << "larger than the read";

    ixsim_set_register(sim.cam, 0, 29, 64);
    ixsim_set_register(sim.cam, 0, 30, 48);
    EXPECT_EQ(sim.readFrame(f, 64 * 48 * 2 - 1), ERROR_GEN_FAILURE);
    ASSERT_EQ(sim.readFrame(f, 64 * 48 * 2), ERROR_SUCCESS);
    EXPECT_EQ(f.size(), size_t{64 * 48 * 2});
    ixsim_set_register(sim.cam, 0, 38, 1);
    EXPECT_EQ(sim.readFrame(f, 64 * 48 * 2), ERROR_SEM_TIMEOUT) << "source 1 does not stream";
    ixsim_set_register(sim.cam, 0, 38, 0);
    ixsim_fail(sim.cam, IXSIM_EV_FRAME_READ, 1);
    EXPECT_EQ(sim.readFrame(f, 64 * 48 * 2), ERROR_GEN_FAILURE);

    const auto log = eventsOf(sim.cam);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 0}, {0, 0}, {1, 10}, {0, 0}, {0, 0},
                                                                 {1, 64 * 48 * 2}, {0, 0}, {0, 0}};
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, uint32_t{IXSIM_EV_FRAME_READ});
        EXPECT_EQ(log[i].face, uint32_t(GetParam()));
        EXPECT_EQ(std::make_pair(log[i].ok, log[i].length), expected[i]) << i;
    }
    EXPECT_EQ(ixsim_frames_delivered(sim.cam), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faces, SimFrameReads, ::testing::Values(IXSIM_WINUSB, IXSIM_DRIVER), simtest::faceName);

// ---- exposure of the default eye ----

// The tone curve the library sends at open (strength 70, knee 0), built the
// way it builds it; its base curves are taken through their published points
// and joined by straight lines.
void libraryToneCurve(uint8_t out[256]) {
    static const int at[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 192, 254, 255};
    static const int points[2][16] = {{0, 3, 6, 9, 13, 14, 15, 16, 18, 35, 62, 102, 163, 213, 254, 255},
                                      {0, 4, 9, 13, 18, 22, 38, 42, 45, 66, 94, 132, 183, 222, 254, 255}};
    int base[2][256];
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 15; ++k)
            for (int x = at[k]; x <= at[k + 1]; ++x)
                base[c][x] = points[c][k] + (points[c][k + 1] - points[c][k]) * (x - at[k]) / (at[k + 1] - at[k]);
    const int a = 70, b = 0, knee = b / 2 + 64;
    for (int i = 0; i < 256; ++i) {
        int y = i < 64 ? 4 * knee * i / 256 : (256 - knee) * i / 192 + (4 * knee - 256) * 86 / 256;
        y = std::min(y, 255);
        out[i] = static_cast<uint8_t>(base[0][y] + (base[1][y] - base[0][y]) * (a - 64) / 64);
    }
}

TEST(SimExposure, DefaultEyeIsALittleTooBrightAndSettlesAsTheIlluminatorDims) {
    ixplat_reset();
    SimFace s;
    s.open(1, IXSIM_WINUSB);
    previewSettings(s.cam, false);
    uint8_t tone[256];
    libraryToneCurve(tone);
    ASSERT_EQ(tone[64], 104);
    ASSERT_EQ(s.block(13, tone), ERROR_SUCCESS);
    // The library's exposure window with the pupil at (320, 256): 2R either
    // side, from R / 2 above to R below, R = 64.
    auto windowMean = [&] {
        std::vector<uint8_t> f(640 * 480 * 2);
        EXPECT_EQ(ixsim_render_frame(s.cam, f.data(), f.size()), f.size());
        long sum = 0, count = 0;
        for (int y = 256 - 31; y <= 256 + 64; ++y)
            for (int x = 320 - 128; x < 320 + 128; ++x, ++count) sum += f[(size_t(y) * 640 + size_t(x)) * 2];
        return double(sum) / double(count);
    };
    const double bright = windowMean();
    ixsim_set_register(s.cam, 0, 49, 96);
    const double dimmed = windowMean();
    std::printf("exposure window mean: %.1f at IR 160, %.1f at IR 96\n", bright, dimmed);
    EXPECT_GE(bright, 135.0);
    EXPECT_LE(bright, 152.0);
    EXPECT_GE(dimmed, 98.0);
    EXPECT_LE(dimmed, 125.0);
    s.close();
}

}  // namespace

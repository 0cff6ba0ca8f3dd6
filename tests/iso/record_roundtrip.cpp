// Records written and read back for every image kind and payload format: the
// fields, the lengths (walked independently of the library), the stored
// pixels, and the payload as independent decoders see it (OpenJPEG's own
// tools for JPEG 2000, pngcheck for PNG).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "record_support.h"

using namespace rectest;

namespace {

struct Case { uint8_t kind, format; uint32_t width, height; };

const Case kCases[] = {
    {IXISO_KIND_VGA, IXISO_FORMAT_PNG, 640, 480},
    {IXISO_KIND_VGA, IXISO_FORMAT_JPEG2000, 640, 480},
    {IXISO_KIND_CROPPED, IXISO_FORMAT_PNG, 320, 240},         // 3.2 R x 2.4 R with R = 100
    {IXISO_KIND_CROPPED, IXISO_FORMAT_JPEG2000, 320, 240},
    {IXISO_KIND_CROPPED_MASKED, IXISO_FORMAT_PNG, 320, 240},
    {IXISO_KIND_CROPPED_MASKED, IXISO_FORMAT_JPEG2000, 320, 240},
};

std::string name(const Case &c) {
    return "kind" + std::to_string(c.kind) + (c.format == IXISO_FORMAT_PNG ? "_png" : "_jp2");
}

std::string tmp(const std::string &file) {
    mkdir(IXISO_TEST_TMP, 0755);
    return std::string(IXISO_TEST_TMP) + "/" + file;
}

// A binary PGM (as opj_decompress writes it, comments included): its pixels.
Bytes pgmPixels(const Bytes &file, uint32_t &w, uint32_t &h) {
    size_t pos = 2;
    auto number = [&]() -> long {
        for (;;) {
            while (pos < file.size() && std::isspace(file[pos])) ++pos;
            if (pos < file.size() && file[pos] == '#') {
                while (pos < file.size() && file[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        long v = -1;
        while (pos < file.size() && std::isdigit(file[pos])) v = (v < 0 ? 0 : v * 10) + (file[pos++] - '0');
        return v;
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != '5') return {};
    const long mw = number(), mh = number(), max = number();
    if (mw <= 0 || mh <= 0 || max != 255) return {};
    w = uint32_t(mw);
    h = uint32_t(mh);
    const size_t at = pos + 1;
    if (file.size() < at + size_t(w) * h) return {};
    return Bytes(file.begin() + at, file.begin() + at + size_t(w) * h);
}

}  // namespace

TEST(IsoRecord, RoundTripEveryKindAndFormat) {
    const Eye eye = syntheticEye(1280, 960, 700.4, 430.6, 100);
    for (const Case &c : kCases) {
        SCOPED_TRACE(name(c));
        const ixiso_record_options o = options(c.kind, c.format);
        int rc;
        const Bytes rec = writeRecord(eye, o, &rc);
        ASSERT_EQ(rc, IXISO_OK) << ixiso_result_name(rc);

        std::string problem;
        const std::vector<Walked> reps = walk(rec, problem);
        ASSERT_EQ(problem, "");
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(std::memcmp(rec.data(), "IIR\0" "020\0", 8), 0);
        EXPECT_EQ(be(rec, 12, 2), 1u);  // one representation
        EXPECT_EQ(rec[14], 0);          // certification flag
        EXPECT_EQ(rec[15], 1);          // one eye
        EXPECT_EQ(reps[0].qualityCount, 1u);
        EXPECT_EQ(rec[reps[0].kindAt], c.kind);
        EXPECT_EQ(rec[reps[0].formatAt], c.format);
        EXPECT_EQ(be(rec, reps[0].widthAt, 2), c.width);
        EXPECT_EQ(be(rec, reps[0].widthAt + 2, 2), c.height);

        ixiso_record r;
        char message[IXISO_MESSAGE_SIZE] = "x";
        ASSERT_EQ(ixiso_record_read(rec.data(), rec.size(), 0, &r, message), IXISO_OK) << message;
        EXPECT_STREQ(message, "");
        const ixiso_representation &p = r.representation;
        EXPECT_EQ(r.record_length, rec.size());
        EXPECT_EQ(p.length, rec.size() - 16);
        EXPECT_EQ(p.capture_time.year, 2026);
        EXPECT_EQ(p.capture_time.month, 12);
        EXPECT_EQ(p.capture_time.second, 5);
        EXPECT_EQ(p.capture_time.millisecond, 250);
        EXPECT_EQ(p.device_technology, IXISO_DEVICE_CMOS_CCD);
        EXPECT_EQ(p.quality_count, 1);
        EXPECT_EQ(p.quality[0].score, 87);
        EXPECT_EQ(p.quality[0].vendor_id, 0x1234);
        EXPECT_EQ(p.quality[0].algorithm_id, 0x0042);
        EXPECT_EQ(p.representation_number, 1);
        EXPECT_EQ(p.eye, IXISO_EYE_LEFT);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.horizontal_orientation, IXISO_ORIENTATION_BASE);
        EXPECT_EQ(p.vertical_orientation, IXISO_ORIENTATION_BASE);
        EXPECT_EQ(p.compression_history, IXISO_COMPRESSION_LOSSLESS_OR_NONE);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.bit_depth, 8);
        EXPECT_EQ(p.range, 0);
        EXPECT_EQ(p.roll_angle, 0xFFFF);
        EXPECT_EQ(p.roll_uncertainty, 0xFFFF);
        EXPECT_EQ(p.iris_diameter_min, 200);
        EXPECT_EQ(p.iris_diameter_max, 200);
        EXPECT_EQ(p.image_offset, reps[0].imageAt);
        EXPECT_EQ(p.image_length, reps[0].imageLength);
        // The iris centre: 1-based and bracketing the true centre.
        if (c.kind == IXISO_KIND_VGA) {
            // The window is centred on the iris: x 700.4 - 381 = 319.4 (0-based), y 430.6 - 191 = 239.6.
            EXPECT_EQ(p.iris_centre_x_min, 320);
            EXPECT_EQ(p.iris_centre_x_max, 321);
            EXPECT_EQ(p.iris_centre_y_min, 240);
            EXPECT_EQ(p.iris_centre_y_max, 241);
        } else {
            EXPECT_LE(std::abs(int(p.iris_centre_x_min) - int(c.width / 2)), 1);
            EXPECT_LE(std::abs(int(p.iris_centre_y_min) - int(c.height / 2)), 1);
            EXPECT_EQ(p.iris_centre_x_max - p.iris_centre_x_min, 1);
        }

        // The decoded pixels are the stored image, byte for byte.
        uint32_t sw = 0, sh = 0;
        Bytes stored(size_t(c.width) * c.height);
        ASSERT_EQ(ixiso_record_image(eye.pixels.data(), eye.width, eye.height, eye.width, &eye.geometry, &o,
                                     stored.data(), stored.size(), &sw, &sh, nullptr), IXISO_OK);
        size_t needed = 0;
        EXPECT_EQ(ixiso_record_decode(rec.data(), rec.size(), 0, nullptr, 0, &needed, message),
                  IXISO_ERROR_BUFFER_TOO_SMALL);
        ASSERT_EQ(needed, stored.size());
        Bytes decoded(needed);
        ASSERT_EQ(ixiso_record_decode(rec.data(), rec.size(), 0, decoded.data(), decoded.size(), &needed, message),
                  IXISO_OK) << message;
        EXPECT_EQ(decoded, stored);

        // The payload bytes are the ones in the record.
        size_t payloadSize = 0;
        EXPECT_EQ(ixiso_record_payload(rec.data(), rec.size(), 0, nullptr, 0, &payloadSize, message),
                  IXISO_ERROR_BUFFER_TOO_SMALL);
        Bytes payload(payloadSize);
        ASSERT_EQ(ixiso_record_payload(rec.data(), rec.size(), 0, payload.data(), payload.size(), &payloadSize,
                                       message), IXISO_OK);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rec.begin() + reps[0].imageAt));

        // Framing the same payload again gives the same record.
        size_t again = 0;
        Bytes framed(rec.size());
        ASSERT_EQ(ixiso_record_write_encoded(payload.data(), payload.size(), &p, framed.data(), framed.size(), &again, nullptr),
                  IXISO_OK);
        EXPECT_EQ(framed, rec);

        // Independent decoders.
        int status = 0;
        if (c.format == IXISO_FORMAT_JPEG2000) {
            const std::string jp2 = tmp(name(c) + ".jp2"), pgm = tmp(name(c) + ".pgm");
            ASSERT_TRUE(writeFile(jp2, payload));
            const std::string dump = run(std::string(IXISO_OPJ_DUMP) + " -i " + jp2 + " 2>/dev/null", &status);
            ASSERT_EQ(status, 0) << dump;
            EXPECT_NE(dump.find("qmfbid=1"), std::string::npos) << "not the reversible 5/3 wavelet:\n" << dump;
            EXPECT_NE(dump.find("qntsty=0"), std::string::npos) << "quantised:\n" << dump;
            EXPECT_NE(dump.find("numcomps=1"), std::string::npos);
            std::remove(pgm.c_str());
            run(std::string(IXISO_OPJ_DECOMPRESS) + " -i " + jp2 + " -o " + pgm + " >/dev/null 2>&1", &status);
            ASSERT_EQ(status, 0);
            uint32_t w = 0, h = 0;
            EXPECT_EQ(pgmPixels(readFile(pgm), w, h), stored);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        } else {
            const std::string png = tmp(name(c) + ".png");
            ASSERT_TRUE(writeFile(png, payload));
            const std::string said = run(std::string(IXISO_PNGCHECK) + " -v " + png, &status);
            EXPECT_EQ(status, 0) << said;
            EXPECT_NE(said.find(std::to_string(c.width) + " x " + std::to_string(c.height) + " image, 8-bit grayscale"),
                      std::string::npos) << said;
        }
    }
}

TEST(IsoRecord, Kind7FillsLidsAndScleraAndKeepsTheIris) {
    const Eye eye = syntheticEye(640, 480, 320, 240, 80);
    const ixiso_record_options o = options(IXISO_KIND_CROPPED_MASKED, IXISO_FORMAT_PNG);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(ixiso_record_image(eye.pixels.data(), 640, 480, 640, &eye.geometry, &o, nullptr, 0, &w, &h, nullptr),
              IXISO_ERROR_BUFFER_TOO_SMALL);
    ASSERT_EQ(w, 256u);  // 3.2 x 80
    ASSERT_EQ(h, 192u);  // 2.4 x 80
    Bytes img(size_t(w) * h);
    ASSERT_EQ(ixiso_record_image(eye.pixels.data(), 640, 480, 640, &eye.geometry, &o, img.data(), img.size(), &w, &h, nullptr),
              IXISO_OK);
    const int left = 193, top = 145;  // llround(320 - 127.5), llround(240 - 95.5): halves round away from 0
    int lid = 0, sclera = 0, iris = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int sx = left + int(x), sy = top + int(y);
            const uint8_t source = eye.pixels[size_t(sy) * 640 + sx], v = img[size_t(y) * w + x];
            const double d = std::hypot(sx - 320.0, sy - 240.0);
            if (source < 95 && d > 80) {  // skin: the lids
                EXPECT_EQ(v, IXISO_FILL_EYELID) << x << "," << y;
                ++lid;
            } else if (source >= 210) {   // sclera
                EXPECT_EQ(v, IXISO_FILL_SCLERA) << x << "," << y;
                ++sclera;
            } else if (d < 79) {
                // Inside the iris and below the upper lid: kept; above it: lid.
                EXPECT_TRUE(v == source || v == IXISO_FILL_EYELID) << x << "," << y;
                iris += v == source;
            }
        }
    EXPECT_GT(lid, 1000);
    EXPECT_GT(sclera, 1000);
    EXPECT_GT(iris, 10000);

    // A usable mask: its zeros inside the iris are filled as occluded, the rest is kept.
    Bytes usable(640 * 480, 1);
    for (int y = 250; y < 270; ++y)
        for (int x = 330; x < 350; ++x) usable[size_t(y) * 640 + x] = 0;
    ixiso_iris_geometry g = eye.geometry;
    g.usable = usable.data();
    g.usable_stride = 640;
    Bytes masked(img.size());
    ASSERT_EQ(ixiso_record_image(eye.pixels.data(), 640, 480, 640, &g, &o, masked.data(), masked.size(), &w, &h, nullptr),
              IXISO_OK);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int sx = left + int(x), sy = top + int(y);
            const bool hole = sx >= 330 && sx < 350 && sy >= 250 && sy < 270;
            ASSERT_EQ(masked[size_t(y) * w + x], hole ? IXISO_FILL_EYELID : img[size_t(y) * w + x]) << x << "," << y;
        }
}

TEST(IsoRecord, Kind2KeepsScaleAndPadsSmallSources) {
    // A source larger than VGA: the window is a plain copy of 640 x 480 source pixels.
    const Eye big = syntheticEye(1280, 960, 1200, 100, 60);  // near the corner: the window moves inward
    const ixiso_record_options o = options(IXISO_KIND_VGA, IXISO_FORMAT_PNG);
    uint32_t w = 0, h = 0;
    Bytes img(640 * 480);
    ASSERT_EQ(ixiso_record_image(big.pixels.data(), 1280, 960, 1280, &big.geometry, &o, img.data(), img.size(), &w, &h, nullptr),
              IXISO_OK);
    for (uint32_t y = 0; y < 480; y += 7)
        for (uint32_t x = 0; x < 640; x += 5) ASSERT_EQ(img[y * 640 + x], big.pixels[y * 1280 + 640 + x]);
    // A smaller one: centred, edges repeated.
    const Eye small = syntheticEye(320, 240, 160, 120, 50);
    ASSERT_EQ(ixiso_record_image(small.pixels.data(), 320, 240, 320, nullptr, &o, img.data(), img.size(), &w, &h, nullptr),
              IXISO_OK);
    EXPECT_EQ(img[240 * 640 + 320], small.pixels[120 * 320 + 160]);
    EXPECT_EQ(img[0], small.pixels[0]);
    EXPECT_EQ(img[479 * 640 + 639], small.pixels[239 * 320 + 319]);
}

TEST(IsoRecord, WriterRefusesBadArguments) {
    const Eye eye = syntheticEye(200, 160, 100, 80, 30);
    ixiso_record_options o = options(IXISO_KIND_CROPPED, IXISO_FORMAT_PNG);
    size_t size = 0;
    Bytes out(1 << 20);
    // Each refusal says why in the message; a success leaves it empty.
    auto write = [&](const ixiso_iris_geometry *g, const ixiso_record_options &opt) {
        char message[IXISO_MESSAGE_SIZE] = "x";
        const int rc = ixiso_record_write(eye.pixels.data(), 200, 160, 200, g, &opt, out.data(), out.size(), &size,
                                          message);
        EXPECT_EQ(rc == IXISO_OK, message[0] == '\0') << ixiso_result_name(rc) << ": '" << message << "'";
        return rc;
    };
    EXPECT_EQ(write(nullptr, o), IXISO_ERROR_ARGUMENT);  // kind 3 needs the iris
    ixiso_iris_geometry g = eye.geometry;
    g.iris_rx = 0;
    EXPECT_EQ(write(&g, o), IXISO_ERROR_ARGUMENT);
    g = eye.geometry;
    g.iris_rx = g.iris_ry = 2000;  // 6400 x 4800: over the largest side
    EXPECT_EQ(write(&g, o), IXISO_ERROR_IMAGE_SIZE);
    g = eye.geometry;
    g.upper_lid[1][0] = g.upper_lid[0][0];
    EXPECT_EQ(write(&g, o), IXISO_ERROR_ARGUMENT);
    ixiso_record_options bad = o;
    bad.kind = 5;
    EXPECT_EQ(write(&eye.geometry, bad), IXISO_ERROR_ARGUMENT);
    bad = o;
    bad.format = IXISO_FORMAT_RAW;
    EXPECT_EQ(write(&eye.geometry, bad), IXISO_ERROR_ARGUMENT);
    bad = o;
    bad.quality_score = 101;
    EXPECT_EQ(write(&eye.geometry, bad), IXISO_ERROR_ARGUMENT);
    bad = o;
    bad.eye = 3;
    EXPECT_EQ(write(&eye.geometry, bad), IXISO_ERROR_ARGUMENT);
    bad = o;
    bad.capture_time.month = 13;
    EXPECT_EQ(write(&eye.geometry, bad), IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_record_write(eye.pixels.data(), 200, 160, 100, &eye.geometry, &o, out.data(), out.size(), &size, nullptr),
              IXISO_ERROR_ARGUMENT);  // stride below the width
    // A buffer one byte short: the size needed, nothing written.
    ASSERT_EQ(write(&eye.geometry, o), IXISO_OK);
    const size_t full = size;
    Bytes shortBuffer(full - 1, 0xA5);
    EXPECT_EQ(ixiso_record_write(eye.pixels.data(), 200, 160, 200, &eye.geometry, &o, shortBuffer.data(),
                                 shortBuffer.size(), &size, nullptr), IXISO_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, full);
    EXPECT_EQ(shortBuffer, Bytes(full - 1, 0xA5));
}

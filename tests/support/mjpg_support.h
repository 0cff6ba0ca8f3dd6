// Test support for the MJPEG decoder: handmade frames (segments and an
// entropy coder of the T.81 Annex K tables), camera-like test images, the
// quantisation tables of a libjpeg quality, and libjpeg's own raw-data decode
// of a frame as the reference.
#ifndef IXCAM_TESTS_MJPG_SUPPORT_H
#define IXCAM_TESTS_MJPG_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace ixtest::mjpg {

inline const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// ---------------------------------------------------------------- segments

struct FrameBuilder {
    std::vector<uint8_t> bytes;

    FrameBuilder &raw(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); return *this; }
    FrameBuilder &raw(const std::vector<uint8_t> &b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
    FrameBuilder &soi() { return raw({0xFF, 0xD8}); }
    FrameBuilder &eoi() { return raw({0xFF, 0xD9}); }
    // A segment: marker, length (payload + 2), payload.
    FrameBuilder &segment(uint8_t marker, const std::vector<uint8_t> &payload) {
        const size_t length = payload.size() + 2;
        raw({0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        return raw(payload);
    }
    // One 8-bit table given in natural order.
    FrameBuilder &dqt(uint8_t tq, const uint16_t natural[64]) {
        std::vector<uint8_t> p{tq};
        for (int k = 0; k < 64; ++k) p.push_back(uint8_t(natural[kZigzag[k]]));
        return segment(0xDB, p);
    }
    FrameBuilder &dqtFlat(uint8_t tq, uint8_t value) {
        uint16_t t[64];
        std::fill(t, t + 64, value);
        return dqt(tq, t);
    }
    // The camera's 4:2:2 frame header, or any sampling/table bytes.
    FrameBuilder &sof0(uint16_t width, uint16_t height, uint8_t hv0 = 0x21, uint8_t hv1 = 0x11, uint8_t hv2 = 0x11,
                       uint8_t tq0 = 0, uint8_t tq1 = 1, uint8_t tq2 = 1) {
        return segment(0xC0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3, 1, hv0,
                              tq0, 2, hv1, tq1, 3, hv2, tq2});
    }
    FrameBuilder &sos() { return segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}); }
};

// ------------------------------------------------------------ entropy coder

struct HuffTableDef {
    uint8_t bits[16];
    std::vector<uint8_t> values;
};

// T.81 Tables K.3 to K.6 as BITS (codes per length) and HUFFVAL (AC: run in
// the high nibble, size low), taken from libjpeg's typical tables so that the
// library's own copy is checked against an independent one.
inline HuffTableDef libjpegTable(bool dc, int table) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_YCbCr;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    const JHUFF_TBL *t = dc ? cinfo.dc_huff_tbl_ptrs[table] : cinfo.ac_huff_tbl_ptrs[table];
    HuffTableDef s{};
    size_t count = 0;
    for (int k = 0; k < 16; ++k) {
        s.bits[k] = t->bits[k + 1];
        count += s.bits[k];
    }
    s.values.assign(t->huffval, t->huffval + count);
    jpeg_destroy_compress(&cinfo);
    return s;
}
inline const HuffTableDef &dcLumaTable() { static const HuffTableDef s = libjpegTable(true, 0); return s; }
inline const HuffTableDef &dcChromaTable() { static const HuffTableDef s = libjpegTable(true, 1); return s; }
inline const HuffTableDef &acLumaTable() { static const HuffTableDef s = libjpegTable(false, 0); return s; }
inline const HuffTableDef &acChromaTable() { static const HuffTableDef s = libjpegTable(false, 1); return s; }

struct HuffCodes {
    uint32_t code[256] = {};
    uint8_t length[256] = {};
    explicit HuffCodes(const HuffTableDef &s) {
        uint32_t c = 0;
        size_t k = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int n = 0; n < s.bits[len - 1]; ++n) {
                code[s.values[k]] = c++;
                length[s.values[k]] = uint8_t(len);
                ++k;
            }
            c <<= 1;
        }
    }
};

// Writes entropy-coded data MSB first with 0xFF 0x00 stuffing.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int count = 0;

    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++count == 8) {
                bytes.push_back(uint8_t(acc));
                if (uint8_t(acc) == 0xFF) bytes.push_back(0x00);
                acc = 0;
                count = 0;
            }
        }
    }
    void symbol(const HuffCodes &t, uint8_t s) { put(t.code[s], t.length[s]); }
    static int category(int32_t v) {
        int s = 0;
        for (uint32_t a = uint32_t(v < 0 ? -v : v); a; a >>= 1) ++s;
        return s;
    }
    void value(int32_t v, int s) {
        if (s) put(uint32_t(v < 0 ? v - 1 : v) & ((1u << s) - 1), s);
    }
    // Pad the last byte with one-bits (T.81 F.1.2.3).
    void flush() {
        while (count != 0) put(1, 1);
    }
};

struct Coder {
    HuffCodes dc[2] = {HuffCodes(dcLumaTable()), HuffCodes(dcChromaTable())};
    HuffCodes ac[2] = {HuffCodes(acLumaTable()), HuffCodes(acChromaTable())};
    BitWriter w;
    int32_t pred[3] = {0, 0, 0};

    // One block from coefficients in natural order; table 0 luma, 1 chroma.
    void block(int component, const int16_t natural[64]) {
        const int t = component == 0 ? 0 : 1;
        const int32_t diff = natural[0] - pred[component];
        pred[component] = natural[0];
        const int s = BitWriter::category(diff);
        w.symbol(dc[t], uint8_t(s));
        w.value(diff, s);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            const int16_t v = natural[kZigzag[k]];
            if (v == 0) { ++run; continue; }
            while (run > 15) { w.symbol(ac[t], 0xF0); run -= 16; }
            const int size = BitWriter::category(v);
            w.symbol(ac[t], uint8_t((run << 4) | size));
            w.value(v, size);
            run = 0;
        }
        if (run > 0) w.symbol(ac[t], 0x00);
    }
    // A block whose only term is DC.
    void dcBlock(int component, int16_t dc) {
        int16_t c[64] = {};
        c[0] = dc;
        block(component, c);
    }
    std::vector<uint8_t> finish() {
        w.flush();
        return w.bytes;
    }
};

// What a scan means to the decoder, written plainly: its data bytes one at a
// time (FF 00 is FF; FF with any other byte, or FF at the very end, is
// nothing), coded again with stuffing and followed by zero bytes, which stand
// for the zero bits past the end.
inline std::vector<uint8_t> plainScan(const std::vector<uint8_t> &scan, size_t zeros = 4096) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < scan.size(); ++i) {
        if (scan[i] != 0xFF) {
            out.push_back(scan[i]);
            continue;
        }
        if (i + 1 < scan.size() && scan[i + 1] == 0x00) out.insert(out.end(), {0xFF, 0x00});
        ++i;
    }
    out.resize(out.size() + zeros, 0x00);
    return out;
}

// -------------------------------------------------------------- test images

// libjpeg's quality scaling of T.81 Tables K.1 and K.2: 64 luminance then 64
// chrominance entries in zig-zag order, as ixsim_encode_mjpeg takes them.
inline std::vector<uint16_t> quantForQuality(int quality) {
    static const uint8_t lum[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const uint8_t chr[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<uint16_t> out(128);
    for (int k = 0; k < 64; ++k) {
        out[k] = uint16_t(std::clamp((lum[kZigzag[k]] * scale + 50) / 100, 1, 255));
        out[64 + k] = uint16_t(std::clamp((chr[kZigzag[k]] * scale + 50) / 100, 1, 255));
    }
    return out;
}

// A near-infrared eye as the camera sees it: skin, sclera, textured iris, dark
// pupil, one specular spot, a little noise; chroma close to neutral. YUY2.
inline std::vector<uint8_t> eyeImage(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::vector<uint8_t> img(size_t(width) * height * 2);
    const double cx = width * 0.5, cy = height * 0.5;
    const double irisR = height * 0.22, pupilR = height * 0.08;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double a = std::atan2(dy, dx);
            double v = 120 + 30 * double(y) / height + 10 * std::sin(x * 0.02);
            const double ex = dx / (width * 0.38), ey = dy / (height * 0.3);
            if (ex * ex + ey * ey < 1) v = 185 + 10 * std::cos(a * 3);
            if (r < irisR) v = 95 + 25 * std::sin(a * 37 + r * 0.3) * std::cos(r * 0.25) + 10 * std::sin(a * 11);
            if (r < pupilR) v = 22;
            const double sx = dx + pupilR * 0.4, sy = dy + pupilR * 0.4;
            if (sx * sx + sy * sy < pupilR * pupilR * 0.06) v = 250;
            v += noise(rng);
            const size_t i = (size_t(y) * width + x) * 2;
            img[i] = uint8_t(std::clamp(v, 0.0, 255.0));
            img[i + 1] = uint8_t(std::clamp(128 + noise(rng) * (x & 1 ? 0.7 : 0.5), 0.0, 255.0));
        }
    }
    return img;
}

inline std::vector<uint8_t> randomImage(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(width) * height * 2);
    for (auto &b : img) b = uint8_t(rng());
    return img;
}

// ------------------------------------------------------- libjpeg reference

struct Planes {
    uint32_t width = 0, height = 0;      // image size from the header
    uint32_t stride[3] = {};             // samples per plane row (whole blocks)
    uint32_t rows = 0;                   // plane rows decoded (whole MCU rows)
    std::vector<uint8_t> plane[3];
    uint8_t at(int c, uint32_t x, uint32_t y) const { return plane[c][size_t(y) * stride[c] + x]; }
};

struct ReferenceDecoder {
    struct Error {
        jpeg_error_mgr pub;
        jmp_buf jump;
    };
    jpeg_decompress_struct cinfo;
    Error err;
    std::vector<JSAMPROW> rows[3];

    static void onError(j_common_ptr c) { longjmp(reinterpret_cast<Error *>(c->err)->jump, 1); }
    // Quiet, but warnings (level -1) are still counted in err.pub.num_warnings.
    static void onMessage(j_common_ptr c, int level) {
        if (level < 0) ++c->err->num_warnings;
    }

    ReferenceDecoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = onError;
        err.pub.emit_message = onMessage;
        jpeg_create_decompress(&cinfo);
    }
    ~ReferenceDecoder() { jpeg_destroy_decompress(&cinfo); }

    // libjpeg's raw-data decode (JDCT_ISLOW, no upsampling). libjpeg-turbo
    // loads the Annex K tables itself when a frame carries no DHT.
    bool decode(const uint8_t *data, size_t size, Planes &out) {
        if (setjmp(err.jump)) {
            jpeg_abort_decompress(&cinfo);
            return false;
        }
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.raw_data_out = TRUE;
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        out.width = cinfo.image_width;
        out.height = cinfo.image_height;
        const uint32_t mcuRows = (cinfo.output_height + 7) / 8;
        out.rows = mcuRows * 8;
        for (int c = 0; c < 3; ++c) {
            out.stride[c] = cinfo.comp_info[c].width_in_blocks * 8;
            out.plane[c].resize(size_t(out.stride[c]) * out.rows);
            rows[c].resize(8);
        }
        JSAMPARRAY planes[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        for (uint32_t r = 0; cinfo.output_scanline < cinfo.output_height; ++r) {
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 8; ++i) rows[c][i] = out.plane[c].data() + (size_t(r) * 8 + i) * out.stride[c];
            if (jpeg_read_raw_data(&cinfo, planes, 8) != 8) break;
        }
        jpeg_finish_decompress(&cinfo);
        return true;
    }
};

// Mean absolute difference of a decoded luma plane from the Y samples of the
// YUY2 picture it was coded from.
inline long meanLumaError(const Planes &p, const std::vector<uint8_t> &yuy2) {
    long error = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) error += std::abs(int(p.at(0, x, y)) - int(yuy2[(size_t(y) * p.width + x) * 2]));
    return error / long(p.width * p.height);
}

}  // namespace ixtest::mjpg

#endif

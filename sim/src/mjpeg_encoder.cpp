/*
 * The camera's MJPEG encoder, on libjpeg's raw-data interface.
 *
 * A frame is baseline JPEG (T.81), YCbCr 4:2:2 (components 1, 2, 3 sampled
 * 2×1, 1×1, 1×1, quantisation tables 0, 1, 1), coded with the typical Huffman
 * tables of T.81 Annex K.3 that the frame does not carry: the four tables are
 * marked as already sent, so libjpeg writes no DHT. In place of JFIF, one
 * APP0 segment makes SOI + APP0 exactly 76 bytes; DQT, SOF0, SOS, the scan
 * and EOI follow as libjpeg writes them.
 *
 * The raw interface takes whole iMCU rows of padded planes, so each 8-line
 * band is built from YUY2 with edge replication to a multiple of 16 columns
 * and 8 lines. libjpeg reports errors through longjmp; the function that calls
 * it keeps only trivially destructible locals for that reason.
 */
#include "camera.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace ixsim {

const uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

void defaultQuantTables(uint16_t out[128]) {
    /* T.81 Table K.1 (luminance) and Table K.2 (chrominance), natural order. */
    static const uint8_t luminance[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
    };
    static const uint8_t chrominance[64] = {
        17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
        24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    };
    for (int k = 0; k < 64; ++k) {
        out[k] = static_cast<uint16_t>(std::max(1, luminance[kZigzagToNatural[k]] / 2));
        out[64 + k] = static_cast<uint16_t>(std::max(1, chrominance[kZigzagToNatural[k]] / 2));
    }
}

}  // namespace ixsim

namespace {

constexpr size_t kLeadIn = 76;                     /* SOI + APP0 */
constexpr unsigned kApp0Payload = kLeadIn - 6;     /* less SOI, marker and length */

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr, int) {}
void onOutput(j_common_ptr) {}

/* A destination over a growing vector: the frame's final size is unknown
 * until the scan ends. */
struct Destination {
    jpeg_destination_mgr pub;
    std::vector<uint8_t> *out;
};

void initDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    if (d->out->size() < 65536) d->out->resize(65536);
    d->pub.next_output_byte = d->out->data();
    d->pub.free_in_buffer = d->out->size();
}

boolean growDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    const size_t used = d->out->size();   /* the whole buffer is full when libjpeg calls this */
    d->out->resize(used * 2);
    d->pub.next_output_byte = d->out->data() + used;
    d->pub.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

/* One 8-line band of the three planes, padded by edge replication. */
void fillBand(const uint8_t *yuy2, uint32_t width, uint32_t height, uint32_t firstLine, uint32_t paddedWidth,
              ixsim::MjpegScratch &s) {
    const uint32_t chromaWidth = paddedWidth / 2;
    const uint32_t pairs = (width + 1) / 2;
    const uint32_t fullPairs = width / 2;   /* pairs that carry their V sample */
    const size_t stride = size_t{width} * 2;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t line = std::min(firstLine + i, height - 1);
        const uint8_t *src = yuy2 + line * stride;
        uint8_t *y = s.y.data() + size_t{i} * paddedWidth;
        uint8_t *cb = s.cb.data() + size_t{i} * chromaWidth;
        uint8_t *cr = s.cr.data() + size_t{i} * chromaWidth;
        for (uint32_t x = 0; x < width; ++x) y[x] = src[2 * x];
        std::memset(y + width, y[width - 1], paddedWidth - width);
        for (uint32_t c = 0; c < fullPairs; ++c) {
            cb[c] = src[4 * c + 1];
            cr[c] = src[4 * c + 3];
        }
        if (pairs > fullPairs) {
            /* An odd width leaves the last pair without its V sample. */
            cb[fullPairs] = src[4 * fullPairs + 1];
            cr[fullPairs] = fullPairs > 0 ? src[4 * (fullPairs - 1) + 3] : 128;
        }
        std::memset(cb + pairs, cb[pairs - 1], chromaWidth - pairs);
        std::memset(cr + pairs, cr[pairs - 1], chromaWidth - pairs);
    }
}

bool compress(const uint8_t *yuy2, uint32_t width, uint32_t height, const unsigned int (*natural)[64],
              std::vector<uint8_t> *out, ixsim::MjpegScratch *scratch) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dest;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.pub.output_message = onOutput;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = growDestination;
    dest.pub.term_destination = termDestination;
    dest.out = out;
    cinfo.dest = &dest.pub;

    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    cinfo.raw_data_in = TRUE;
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.restart_interval = 0;
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].component_id = c + 1;
        cinfo.comp_info[c].h_samp_factor = c == 0 ? 2 : 1;
        cinfo.comp_info[c].v_samp_factor = 1;
        cinfo.comp_info[c].quant_tbl_no = c == 0 ? 0 : 1;
        cinfo.comp_info[c].dc_tbl_no = c == 0 ? 0 : 1;
        cinfo.comp_info[c].ac_tbl_no = c == 0 ? 0 : 1;
    }
    /* Scale 100 keeps the entries; force_baseline clamps them to 1..255. */
    jpeg_add_quant_table(&cinfo, 0, natural[0], 100, TRUE);
    jpeg_add_quant_table(&cinfo, 1, natural[1], 100, TRUE);

    jpeg_start_compress(&cinfo, TRUE);
    JOCTET app0[kApp0Payload];
    std::memset(app0, 0, sizeof app0);
    std::memcpy(app0, "IXSIM", 6);
    jpeg_write_marker(&cinfo, JPEG_APP0, app0, kApp0Payload);
    /* The decoder side knows the Annex K tables: send none. */
    for (int t = 0; t < 2; ++t) {
        if (cinfo.dc_huff_tbl_ptrs[t]) cinfo.dc_huff_tbl_ptrs[t]->sent_table = TRUE;
        if (cinfo.ac_huff_tbl_ptrs[t]) cinfo.ac_huff_tbl_ptrs[t]->sent_table = TRUE;
    }

    const uint32_t paddedWidth = (width + 15) / 16 * 16;
    const uint32_t chromaWidth = paddedWidth / 2;
    JSAMPROW yRows[8], cbRows[8], crRows[8];
    for (int i = 0; i < 8; ++i) {
        yRows[i] = scratch->y.data() + size_t{static_cast<unsigned>(i)} * paddedWidth;
        cbRows[i] = scratch->cb.data() + size_t{static_cast<unsigned>(i)} * chromaWidth;
        crRows[i] = scratch->cr.data() + size_t{static_cast<unsigned>(i)} * chromaWidth;
    }
    JSAMPARRAY planes[3] = {yRows, cbRows, crRows};
    for (uint32_t line = 0; line < height; line += 8) {
        fillBand(yuy2, width, height, line, paddedWidth, *scratch);
        if (jpeg_write_raw_data(&cinfo, planes, 8) != 8) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

namespace ixsim {

bool encodeMjpeg(const uint8_t *yuy2, uint32_t width, uint32_t height, const uint16_t quantZigzag[128],
                 std::vector<uint8_t> &out, MjpegScratch &scratch) {
    if (!yuy2 || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return false;
    unsigned int natural[2][64];
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k) natural[t][kZigzagToNatural[k]] = quantZigzag[64 * t + k];
    const uint32_t paddedWidth = (width + 15) / 16 * 16;
    scratch.y.resize(size_t{paddedWidth} * 8);
    scratch.cb.resize(size_t{paddedWidth / 2} * 8);
    scratch.cr.resize(size_t{paddedWidth / 2} * 8);
    return compress(yuy2, width, height, natural, &out, &scratch);
}

}  // namespace ixsim

extern "C" size_t ixsim_encode_mjpeg(const uint8_t *yuy2, uint32_t width, uint32_t height, const uint16_t *quant,
                                     void *out, size_t capacity) {
    uint16_t tables[128];
    if (quant) std::memcpy(tables, quant, sizeof tables);
    else ixsim::defaultQuantTables(tables);
    std::vector<uint8_t> frame;
    ixsim::MjpegScratch scratch;
    if (!ixsim::encodeMjpeg(yuy2, width, height, tables, frame, scratch)) return 0;
    if (!out || frame.size() > capacity) return 0;
    std::memcpy(out, frame.data(), frame.size());
    return frame.size();
}

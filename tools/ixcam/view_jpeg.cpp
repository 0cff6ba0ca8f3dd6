// ixcam view: the preview frames as JPEG pictures for the browser. The
// library's bitmaps come bottom-up in B, G, R, 5-6-5 or grey, YUY2 top-down,
// format 19 as a complete JPEG file; all become top-down rows for libjpeg,
// grey staying grey. The pictures are left as the camera made them: each
// frame's number and grab time travel in its stream part's headers.
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "view.h"

namespace view {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}
void onMessage(j_common_ptr) {}

// A complete JPEG file (format 19) decoded to RGB rows.
bool decodeJpegFile(const std::vector<uint8_t> &bytes, std::vector<uint8_t> &rows, uint32_t &width, uint32_t &height) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    if (width == 0 || height == 0 || width > 8192 || height > 8192) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    rows.resize(static_cast<size_t>(width) * height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rows[static_cast<size_t>(cinfo.output_scanline) * width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool toRows(const RawFrame &f, std::vector<uint8_t> &rows, int &components, uint32_t &width, uint32_t &height) {
    width = f.width;
    height = f.height;
    const size_t w = f.width, h = f.height, pixels = w * h;
    const uint8_t *src = f.bytes.data();
    switch (f.format) {
    case IX_FORMAT_GRAY8:
        if (f.bytes.size() < pixels) return false;
        components = 1;
        rows.resize(pixels);
        for (size_t y = 0; y < h; ++y) std::memcpy(&rows[y * w], src + (h - 1 - y) * w, w);
        return true;
    case IX_FORMAT_RGB24:
        if (f.bytes.size() < pixels * 3) return false;
        components = 3;
        rows.resize(pixels * 3);
        for (size_t y = 0; y < h; ++y) {
            const uint8_t *s = src + (h - 1 - y) * w * 3;
            uint8_t *d = &rows[y * w * 3];
            for (size_t x = 0; x < w; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        return true;
    case IX_FORMAT_RGB565:
        if (f.bytes.size() < pixels * 2) return false;
        components = 3;
        rows.resize(pixels * 3);
        for (size_t y = 0; y < h; ++y) {
            const uint8_t *s = src + (h - 1 - y) * w * 2;
            uint8_t *d = &rows[y * w * 3];
            for (size_t x = 0; x < w; ++x, s += 2, d += 3) {
                uint32_t v = s[0] | (s[1] << 8);
                d[0] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
                d[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
                d[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
            }
        }
        return true;
    case IX_FORMAT_YUY2:
        if (f.bytes.size() < pixels * 2 || w % 2) return false;
        components = 3;
        rows.resize(pixels * 3);
        for (size_t i = 0; i < pixels / 2; ++i) {
            const uint8_t *s = src + i * 4;
            int u = s[1] - 128, v = s[3] - 128;
            for (int k = 0; k < 2; ++k) {
                int yy = (s[k * 2] - 16) * 298;
                uint8_t *d = &rows[(i * 2 + k) * 3];
                d[0] = clamp8((yy + 409 * v + 128) >> 8);
                d[1] = clamp8((yy - 100 * u - 208 * v + 128) >> 8);
                d[2] = clamp8((yy + 516 * u + 128) >> 8);
            }
        }
        return true;
    case IX_FORMAT_JPEG:
        components = 3;
        return decodeJpegFile(f.bytes, rows, width, height);
    default:
        return false;
    }
}

bool encodeJpeg(const uint8_t *rows, int components, uint32_t width, uint32_t height, int quality,
                std::vector<uint8_t> &out) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return true;
}

bool encodeGreyBottomUp(const uint8_t *pixels, uint32_t width, uint32_t height, std::vector<uint8_t> &out) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height);
    for (size_t y = 0; y < height; ++y) std::memcpy(&rows[y * width], pixels + (height - 1 - y) * width, width);
    return encodeJpeg(rows.data(), 1, width, height, 90, out);
}

}  // namespace view

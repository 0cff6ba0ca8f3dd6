// 8-bit grey PNG from and to memory with libpng. libpng reports errors by
// longjmp: every function that calls into it sets its jump point first and
// keeps no C++ object with a destructor alive across the calls, so the jump
// skips nothing; buffers are made before and freed after, in the callers.
#include "codec.h"

#include <ixcam/ixiso.h>

#include <cstdio>
#include <cstring>
#include <new>

#if defined(IXISO_HAVE_PNG)
#include <png.h>
#include <csetjmp>

namespace ixiso {
namespace {

struct Source { const uint8_t *data; size_t size, pos; };
struct Sink { std::vector<uint8_t> *out; bool failed; };
struct Messages { char text[IXISO_MESSAGE_SIZE]; };

void onError(png_structp png, png_const_charp message) {
    auto *m = static_cast<Messages *>(png_get_error_ptr(png));
    std::snprintf(m->text, sizeof m->text, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t n) {
    auto *s = static_cast<Source *>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "the PNG data ends early");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
    auto *s = static_cast<Sink *>(png_get_io_ptr(png));
    try {
        s->out->insert(s->out->end(), data, data + n);
    } catch (...) {
        s->failed = true;
    }
    if (s->failed) png_error(png, "out of memory");
}

void flushBytes(png_structp) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Messages messages{};
    Source source{};
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Messages messages{};
    Sink sink{};
    ~Writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool readHeader(Reader &r, png_uint_32 &width, png_uint_32 &height, int &depth, int &colour, int &interlace) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r.source, readBytes);
    png_set_user_limits(r.png, IXISO_MAX_SIDE, IXISO_MAX_SIDE);
    png_read_info(r.png, r.info);
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool readRows(Reader &r, png_bytep *rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return true;
}

bool writeAll(Writer &w, png_uint_32 width, png_uint_32 height, png_bytep *rows) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w.sink, writeBytes, flushBytes);
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

int pngEncode(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride, std::vector<uint8_t> &out,
              std::string &why) {
    Writer w;
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + size_t(y) * stride);
    out.clear();
    w.sink.out = &out;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.messages, onError, onWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) return IXISO_ERROR_MEMORY;
    if (!writeAll(w, width, height, rows.data())) {
        why = std::string("PNG encoder: ") + w.messages.text;
        return w.sink.failed ? IXISO_ERROR_MEMORY : IXISO_ERROR_CODEC;
    }
    return IXISO_OK;
}

int pngDecode(const uint8_t *data, size_t size, uint32_t &width, uint32_t &height, std::vector<uint8_t> *pixels,
              std::string &why) {
    Reader r;
    r.source = {data, size, 0};
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.messages, onError, onWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) return IXISO_ERROR_MEMORY;
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    if (!readHeader(r, w, h, depth, colour, interlace)) {
        why = std::string("PNG header: ") + r.messages.text;
        return IXISO_ERROR_CODEC;
    }
    if (colour != PNG_COLOR_TYPE_GRAY || depth != 8) {
        why = "the PNG is not 8-bit grey (colour type " + std::to_string(colour) + ", bit depth " +
              std::to_string(depth) + ")";
        return IXISO_ERROR_UNSUPPORTED;
    }
    width = w;
    height = h;
    if (pixels == nullptr) return IXISO_OK;
    pixels->assign(size_t(w) * h, 0);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels->data() + size_t(y) * w;
    if (!readRows(r, rows.data())) {
        why = std::string("PNG data: ") + r.messages.text;
        return IXISO_ERROR_CODEC;
    }
    return IXISO_OK;
}

}  // namespace ixiso

#else

namespace ixiso {

int pngEncode(const uint8_t *, uint32_t, uint32_t, uint32_t, std::vector<uint8_t> &, std::string &why) {
    why = "this build of libixiso has no PNG codec";
    return IXISO_ERROR_UNSUPPORTED;
}

int pngDecode(const uint8_t *, size_t, uint32_t &, uint32_t &, std::vector<uint8_t> *, std::string &why) {
    why = "this build of libixiso has no PNG codec";
    return IXISO_ERROR_UNSUPPORTED;
}

}  // namespace ixiso

#endif

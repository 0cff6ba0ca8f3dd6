// Lossless JPEG 2000 (a JP2 file, one 8-bit grey component, the reversible
// 5/3 wavelet, one quality layer without rate limit) from and to memory with
// OpenJPEG. OpenJPEG reads and writes through a stream of callbacks: here a
// memory source for decoding and a growing byte vector with a write position
// (the JP2 writer seeks back to fill in box lengths) for encoding. The header
// is read and checked before any pixel buffer is made.
#include "codec.h"

#include <ixcam/ixiso.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(IXISO_HAVE_OPENJPEG)
#include <openjpeg.h>

namespace ixiso {
namespace {

struct Messages { char text[IXISO_MESSAGE_SIZE] = ""; };

void onError(const char *message, void *user) {
    auto *m = static_cast<Messages *>(user);
    if (m->text[0] != '\0') return;  // the first error is the cause
    std::snprintf(m->text, sizeof m->text, "%s", message);
    size_t n = std::strlen(m->text);
    while (n > 0 && (m->text[n - 1] == '\n' || m->text[n - 1] == '\r')) m->text[--n] = '\0';
}

void onQuiet(const char *, void *) {}

struct Memory {
    const uint8_t *data = nullptr;  // decoding: the file
    size_t size = 0;
    std::vector<uint8_t> *out = nullptr;  // encoding: the file being written
    size_t pos = 0;
    bool failed = false;
};

OPJ_SIZE_T readBytes(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    if (m->pos >= m->size) return OPJ_SIZE_T(-1);
    const size_t k = std::min<size_t>(n, m->size - m->pos);
    std::memcpy(buffer, m->data + m->pos, k);
    m->pos += k;
    return k;
}

OPJ_SIZE_T writeBytes(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    try {
        if (m->out->size() < m->pos + n) m->out->resize(m->pos + n);
    } catch (...) {
        m->failed = true;
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(m->out->data() + m->pos, buffer, n);
    m->pos += n;
    return n;
}

OPJ_OFF_T skipIn(OPJ_OFF_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    if (n < 0) {
        const size_t back = std::min<size_t>(size_t(-n), m->pos);
        m->pos -= back;
        return -OPJ_OFF_T(back);
    }
    if (m->pos >= m->size) return -1;
    const size_t k = std::min<size_t>(size_t(n), m->size - m->pos);
    m->pos += k;
    return OPJ_OFF_T(k);
}

OPJ_BOOL seekIn(OPJ_OFF_T to, void *user) {
    auto *m = static_cast<Memory *>(user);
    if (to < 0 || uint64_t(to) > m->size) return OPJ_FALSE;
    m->pos = size_t(to);
    return OPJ_TRUE;
}

OPJ_OFF_T skipOut(OPJ_OFF_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    if (n < 0 && size_t(-n) > m->pos) return -1;
    m->pos = size_t(OPJ_OFF_T(m->pos) + n);
    return n;
}

OPJ_BOOL seekOut(OPJ_OFF_T to, void *user) {
    auto *m = static_cast<Memory *>(user);
    if (to < 0) return OPJ_FALSE;
    m->pos = size_t(to);
    return OPJ_TRUE;
}

struct Handles {
    opj_codec_t *codec = nullptr;
    opj_stream_t *stream = nullptr;
    opj_image_t *image = nullptr;
    ~Handles() {
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
        if (image) opj_image_destroy(image);
    }
};

void handlers(opj_codec_t *codec, Messages &messages) {
    opj_set_error_handler(codec, onError, &messages);
    opj_set_warning_handler(codec, onQuiet, nullptr);
    opj_set_info_handler(codec, onQuiet, nullptr);
}

std::string said(const char *what, const Messages &m) {
    return std::string(what) + (m.text[0] ? std::string(": ") + m.text : std::string());
}

}  // namespace

int jp2Encode(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride, std::vector<uint8_t> &out,
              std::string &why) {
    Handles h;
    Messages messages;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // no rate limit: every bit plane
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;  // the reversible 5/3 wavelet
    // Each decomposition level halves the smallest side; keep at least one
    // sample in it at the lowest resolution.
    int levels = 1;
    for (uint32_t side = std::min(width, height); side > 1 && levels < 6; side >>= 1) ++levels;
    parameters.numresolution = levels;

    opj_image_cmptparm_t component;
    std::memset(&component, 0, sizeof component);
    component.dx = component.dy = 1;
    component.w = width;
    component.h = height;
    component.prec = 8;
    component.sgnd = 0;
    h.image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    if (h.image == nullptr) return IXISO_ERROR_MEMORY;
    h.image->x0 = h.image->y0 = 0;
    h.image->x1 = width;
    h.image->y1 = height;
    OPJ_INT32 *data = h.image->comps[0].data;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) data[size_t(y) * width + x] = pixels[size_t(y) * stride + x];

    h.codec = opj_create_compress(OPJ_CODEC_JP2);
    if (h.codec == nullptr) return IXISO_ERROR_MEMORY;
    handlers(h.codec, messages);
    if (!opj_setup_encoder(h.codec, &parameters, h.image)) {
        why = said("JPEG 2000 encoder set-up", messages);
        return IXISO_ERROR_CODEC;
    }
    out.clear();
    Memory sink;
    sink.out = &out;
    h.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    if (h.stream == nullptr) return IXISO_ERROR_MEMORY;
    opj_stream_set_user_data(h.stream, &sink, nullptr);
    opj_stream_set_write_function(h.stream, writeBytes);
    opj_stream_set_skip_function(h.stream, skipOut);
    opj_stream_set_seek_function(h.stream, seekOut);
    if (!opj_start_compress(h.codec, h.image, h.stream) || !opj_encode(h.codec, h.stream) ||
        !opj_end_compress(h.codec, h.stream)) {
        if (sink.failed) return IXISO_ERROR_MEMORY;
        why = said("JPEG 2000 encoder", messages);
        return IXISO_ERROR_CODEC;
    }
    return IXISO_OK;
}

int jp2Decode(const uint8_t *data, size_t size, uint32_t &width, uint32_t &height, std::vector<uint8_t> *pixels,
              std::string &why) {
    Handles h;
    Messages messages;
    Memory source;
    source.data = data;
    source.size = size;
    h.codec = opj_create_decompress(OPJ_CODEC_JP2);
    if (h.codec == nullptr) return IXISO_ERROR_MEMORY;
    handlers(h.codec, messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(h.codec, &parameters)) {
        why = said("JPEG 2000 decoder set-up", messages);
        return IXISO_ERROR_CODEC;
    }
    h.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (h.stream == nullptr) return IXISO_ERROR_MEMORY;
    opj_stream_set_user_data(h.stream, &source, nullptr);
    opj_stream_set_user_data_length(h.stream, size);
    opj_stream_set_read_function(h.stream, readBytes);
    opj_stream_set_skip_function(h.stream, skipIn);
    opj_stream_set_seek_function(h.stream, seekIn);
    if (!opj_read_header(h.stream, h.codec, &h.image) || h.image == nullptr) {
        why = said("JPEG 2000 header", messages);
        return IXISO_ERROR_CODEC;
    }
    const opj_image_t *im = h.image;
    if (im->numcomps != 1 || im->comps[0].prec != 8 || im->comps[0].sgnd != 0 || im->comps[0].dx != 1 ||
        im->comps[0].dy != 1) {
        why = "the JPEG 2000 image is not one 8-bit unsigned grey component (" + std::to_string(im->numcomps) +
              " components)";
        return IXISO_ERROR_UNSUPPORTED;
    }
    const uint64_t w = uint64_t(im->x1) - im->x0, hgt = uint64_t(im->y1) - im->y0;
    if (im->x1 <= im->x0 || im->y1 <= im->y0 || w > IXISO_MAX_SIDE || hgt > IXISO_MAX_SIDE) {
        why = "the JPEG 2000 image is " + std::to_string(w) + " x " + std::to_string(hgt) +
              ", outside 1.." + std::to_string(IXISO_MAX_SIDE) + " on a side";
        return IXISO_ERROR_IMAGE_SIZE;
    }
    width = uint32_t(w);
    height = uint32_t(hgt);
    if (pixels == nullptr) return IXISO_OK;
    if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream)) {
        why = said("JPEG 2000 data", messages);
        return IXISO_ERROR_CODEC;
    }
    const opj_image_comp_t &c = h.image->comps[0];
    if (c.data == nullptr || c.w != width || c.h != height) {
        why = "the JPEG 2000 data decoded to another size than its header declares";
        return IXISO_ERROR_CODEC;
    }
    pixels->resize(size_t(width) * height);
    for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = uint8_t(std::clamp<OPJ_INT32>(c.data[i], 0, 255));
    return IXISO_OK;
}

}  // namespace ixiso

#else

namespace ixiso {

int jp2Encode(const uint8_t *, uint32_t, uint32_t, uint32_t, std::vector<uint8_t> &, std::string &why) {
    why = "this build of libixiso has no JPEG 2000 codec";
    return IXISO_ERROR_UNSUPPORTED;
}

int jp2Decode(const uint8_t *, size_t, uint32_t &, uint32_t &, std::vector<uint8_t> *, std::string &why) {
    why = "this build of libixiso has no JPEG 2000 codec";
    return IXISO_ERROR_UNSUPPORTED;
}

}  // namespace ixiso

#endif

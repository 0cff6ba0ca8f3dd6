// What a payload's own header declares, read from its bytes without a codec:
// the PNG signature and IHDR chunk, or the JP2 signature box and the image
// header box inside the JP2 header box. The reader checks it against the
// record's width and height on every build, the DLL without codecs included.
#include "codec.h"

#include <ixcam/ixiso.h>

#include <cstring>

namespace ixiso {
namespace {

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int pngHeader(const uint8_t *d, size_t n, uint32_t &w, uint32_t &h, std::string &why) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 8 || std::memcmp(d, signature, 8) != 0) {
        why = "the payload is not a PNG file (no PNG signature)";
        return IXISO_ERROR_MALFORMED;
    }
    if (n < 8 + 8 + 13 || be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        why = "the PNG payload does not start with its 13-byte IHDR chunk";
        return IXISO_ERROR_MALFORMED;
    }
    w = be32(d + 16);
    h = be32(d + 20);
    const uint8_t depth = d[24], colour = d[25];
    if (depth != 8 || colour != 0) {
        why = "the PNG payload is not 8-bit grey (bit depth " + std::to_string(depth) + ", colour type " +
              std::to_string(colour) + ")";
        return IXISO_ERROR_UNSUPPORTED;
    }
    return IXISO_OK;
}

// One box at d[0..n): its type, and its contents' extent. False when the box
// does not fit.
bool box(const uint8_t *d, size_t n, uint32_t &type, size_t &start, size_t &length) {
    if (n < 8) return false;
    uint64_t total = be32(d);
    type = be32(d + 4);
    start = 8;
    if (total == 1) {
        if (n < 16) return false;
        total = uint64_t(be32(d + 8)) << 32 | be32(d + 12);
        start = 16;
    } else if (total == 0) {
        total = n;
    }
    if (total < start || total > n) return false;
    length = size_t(total) - start;
    return true;
}

constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

int jp2Header(const uint8_t *d, size_t n, uint32_t &w, uint32_t &h, std::string &why) {
    static const uint8_t signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (n < 12 || std::memcmp(d, signature, 12) != 0) {
        why = "the payload is not a JP2 file (no JPEG 2000 signature box)";
        return IXISO_ERROR_MALFORMED;
    }
    size_t pos = 12;
    while (pos < n) {
        uint32_t type = 0;
        size_t start = 0, length = 0;
        if (!box(d + pos, n - pos, type, start, length)) break;
        if (type == fourcc("jp2h")) {
            const uint8_t *c = d + pos + start;
            uint32_t inner = 0;
            size_t s2 = 0, l2 = 0;
            if (!box(c, length, inner, s2, l2) || inner != fourcc("ihdr") || l2 < 14) {
                why = "the JP2 header box does not start with a whole image header box";
                return IXISO_ERROR_MALFORMED;
            }
            h = be32(c + s2);
            w = be32(c + s2 + 4);
            const uint32_t components = uint32_t(c[s2 + 8]) << 8 | c[s2 + 9];
            const uint8_t bpc = c[s2 + 10];
            if (components != 1 || bpc != 7) {
                why = "the JP2 payload is not one 8-bit unsigned grey component (" + std::to_string(components) +
                      " components, depth byte " + std::to_string(bpc) + ")";
                return IXISO_ERROR_UNSUPPORTED;
            }
            return IXISO_OK;
        }
        if (type == fourcc("jp2c")) break;  // the codestream came first
        pos += start + length;
    }
    why = "the JP2 payload has no whole JP2 header box before its codestream";
    return IXISO_ERROR_MALFORMED;
}

}  // namespace

int peekImageHeader(int format, const uint8_t *data, size_t size, uint32_t &width, uint32_t &height,
                    std::string &why) {
    switch (format) {
    case IXISO_FORMAT_PNG: return pngHeader(data, size, width, height, why);
    case IXISO_FORMAT_JPEG2000: return jp2Header(data, size, width, height, why);
    default:
        why = "image format " + std::to_string(format) + " is not PNG or JPEG 2000";
        return IXISO_ERROR_UNSUPPORTED;
    }
}

}  // namespace ixiso

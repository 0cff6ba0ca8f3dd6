// The record reader: checks every field and length of an ISO/IEC 19794-6:2011
// record against the bytes (record_layout.h has the layout) before reading
// behind it, refuses what is malformed with a message naming the field, and
// hands out a representation's fields, its payload bytes or its pixels.
// Refusals happen before any output is written, so a refused call leaves the
// caller's buffers as they were.
#include "codec.h"
#include "record_layout.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace ixiso {
namespace {

class Bytes {
public:
    Bytes(const uint8_t *p) : p_(p) {}
    uint8_t u8(size_t at) const { return p_[at]; }
    uint16_t u16(size_t at) const { return uint16_t(p_[at] << 8 | p_[at + 1]); }
    uint32_t u32(size_t at) const {
        return uint32_t(p_[at]) << 24 | uint32_t(p_[at + 1]) << 16 | uint32_t(p_[at + 2]) << 8 | p_[at + 3];
    }
private:
    const uint8_t *p_;
};

std::string num(uint64_t v) { return std::to_string(v); }

bool unsetTime(const ixiso_datetime &t) {
    return t.year == 0xFFFF && t.month == 0xFF && t.day == 0xFF && t.hour == 0xFF && t.minute == 0xFF &&
           t.second == 0xFF && t.millisecond == 0xFFFF;
}

bool knownKind(unsigned k) {
    return k == IXISO_KIND_UNCROPPED || k == IXISO_KIND_VGA || k == IXISO_KIND_CROPPED ||
           k == IXISO_KIND_CROPPED_MASKED;
}

bool knownFormat(unsigned f) { return f == IXISO_FORMAT_RAW || f == IXISO_FORMAT_JPEG2000 || f == IXISO_FORMAT_PNG; }

// A centre range [lo, hi] along a side of `extent` pixels; 0 0 = undefined.
bool centreRange(uint16_t lo, uint16_t hi, uint16_t extent) {
    if (lo == 0 && hi == 0) return true;
    return lo >= 1 && lo <= hi && hi <= extent;
}

// The representation's header from its bytes (at least its header size).
void readRepresentation(Bytes b, ixiso_representation &r) {
    r.length = b.u32(0);
    r.capture_time.year = b.u16(4);
    r.capture_time.month = b.u8(6);
    r.capture_time.day = b.u8(7);
    r.capture_time.hour = b.u8(8);
    r.capture_time.minute = b.u8(9);
    r.capture_time.second = b.u8(10);
    r.capture_time.millisecond = b.u16(11);
    r.device_technology = b.u8(13);
    r.device_vendor_id = b.u16(14);
    r.device_type_id = b.u16(16);
    r.quality_count = b.u8(18);
    for (unsigned i = 0; i < r.quality_count; ++i) {
        const size_t q = 19 + kQualityBlockSize * i;
        r.quality[i].score = b.u8(q);
        r.quality[i].vendor_id = b.u16(q + 1);
        r.quality[i].algorithm_id = b.u16(q + 3);
    }
    const size_t o = 19 + kQualityBlockSize * r.quality_count;
    r.representation_number = b.u16(o);
    r.eye = b.u8(o + 2);
    r.kind = b.u8(o + 3);
    r.format = b.u8(o + 4);
    const uint8_t properties = b.u8(o + 5);
    r.horizontal_orientation = properties & 0x03;
    r.vertical_orientation = (properties >> 2) & 0x03;
    r.compression_history = (properties >> 6) & 0x03;
    r.width = b.u16(o + 6);
    r.height = b.u16(o + 8);
    r.bit_depth = b.u8(o + 10);
    r.range = b.u16(o + 11);
    r.roll_angle = b.u16(o + 13);
    r.roll_uncertainty = b.u16(o + 15);
    r.iris_centre_x_min = b.u16(o + 17);
    r.iris_centre_x_max = b.u16(o + 19);
    r.iris_centre_y_min = b.u16(o + 21);
    r.iris_centre_y_max = b.u16(o + 23);
    r.iris_diameter_min = b.u16(o + 25);
    r.iris_diameter_max = b.u16(o + 27);
    r.image_length = b.u32(o + 29);
}

}  // namespace

void putMessage(char *message, const std::string &why) {
    if (message != nullptr) std::snprintf(message, IXISO_MESSAGE_SIZE, "%s", why.c_str());
}

int checkFields(const ixiso_representation &r, std::string &why) {
    const ixiso_datetime &t = r.capture_time;
    if (!unsetTime(t) && (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
                          t.second > 59 || t.millisecond > 999)) {
        char text[96];
        std::snprintf(text, sizeof text, "capture date-time %04u-%02u-%02u %02u:%02u:%02u.%03u is not a valid time",
                      t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
        why = text;
        return IXISO_ERROR_MALFORMED;
    }
    if (r.device_technology > IXISO_DEVICE_CMOS_CCD) {
        why = "capture device technology " + num(r.device_technology) + " is not 0 (unknown) or 1 (CMOS/CCD)";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.quality_count > IXISO_MAX_QUALITY_BLOCKS) {
        why = num(r.quality_count) + " quality blocks: at most 255";
        return IXISO_ERROR_MALFORMED;
    }
    for (unsigned i = 0; i < r.quality_count; ++i)
        if (r.quality[i].score > 100 && r.quality[i].score != 255) {
            why = "quality block " + num(i + 1) + ": score " + num(r.quality[i].score) + " is not 0-100 or 255";
            return IXISO_ERROR_MALFORMED;
        }
    if (r.representation_number == 0) {
        why = "representation number 0: they count from 1";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.eye > IXISO_EYE_LEFT) {
        why = "eye label " + num(r.eye) + " is not 0 (undefined), 1 (right) or 2 (left)";
        return IXISO_ERROR_MALFORMED;
    }
    if (!knownKind(r.kind)) {
        why = "image type " + num(r.kind) + " is not 1, 2, 3 or 7";
        return IXISO_ERROR_MALFORMED;
    }
    if (!knownFormat(r.format)) {
        why = "image format " + num(r.format) + " is not 0x02 (raw), 0x0A (JPEG 2000) or 0x0E (PNG)";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.horizontal_orientation > 2 || r.vertical_orientation > 2 || r.compression_history > 2) {
        why = "image properties: orientation " + num(r.horizontal_orientation) + "/" + num(r.vertical_orientation) +
              " or compression history " + num(r.compression_history) + " out of its table (0-2)";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.width == 0 || r.height == 0 || r.width > IXISO_MAX_SIDE || r.height > IXISO_MAX_SIDE) {
        why = "image of " + num(r.width) + " x " + num(r.height) + ": each side must be 1.." + num(IXISO_MAX_SIDE);
        return IXISO_ERROR_IMAGE_SIZE;
    }
    if (r.kind == IXISO_KIND_VGA && (r.width != IXISO_VGA_WIDTH || r.height != IXISO_VGA_HEIGHT)) {
        why = "image type 2 (VGA) is 640 x 480, not " + num(r.width) + " x " + num(r.height);
        return IXISO_ERROR_MALFORMED;
    }
    if (r.bit_depth != 8) {
        why = "bit depth " + num(r.bit_depth) + ": only 8-bit images are handled";
        return IXISO_ERROR_UNSUPPORTED;
    }
    if (!centreRange(r.iris_centre_x_min, r.iris_centre_x_max, r.width) ||
        !centreRange(r.iris_centre_y_min, r.iris_centre_y_max, r.height)) {
        why = "iris centre X " + num(r.iris_centre_x_min) + ".." + num(r.iris_centre_x_max) + ", Y " +
              num(r.iris_centre_y_min) + ".." + num(r.iris_centre_y_max) + " is not a range within the " +
              num(r.width) + " x " + num(r.height) + " image";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.iris_diameter_min > r.iris_diameter_max && r.iris_diameter_max != 0) {
        why = "iris diameter smallest " + num(r.iris_diameter_min) + " exceeds largest " + num(r.iris_diameter_max);
        return IXISO_ERROR_MALFORMED;
    }
    if (r.format == IXISO_FORMAT_RAW && uint64_t(r.image_length) != uint64_t(r.width) * r.height) {
        why = "raw image of " + num(r.width) + " x " + num(r.height) + " with " + num(r.image_length) +
              " bytes of data";
        return IXISO_ERROR_MALFORMED;
    }
    return IXISO_OK;
}

int parseRecord(const uint8_t *data, size_t size, uint32_t index, ixiso_record &out, std::string &why) {
    if (size < kGeneralHeaderSize) {
        why = "record of " + num(size) + " bytes: shorter than its 16-byte general header";
        return IXISO_ERROR_MALFORMED;
    }
    const Bytes b(data);
    if (std::memcmp(data, "IIR\0", 4) != 0) {
        why = "format identifier is not \"IIR\"";
        return IXISO_ERROR_MALFORMED;
    }
    if (std::memcmp(data + 4, "020\0", 4) != 0) {
        why = "version is not \"020\" (ISO/IEC 19794-6:2011)";
        return IXISO_ERROR_UNSUPPORTED;
    }
    ixiso_record r{};
    r.record_length = b.u32(8);
    r.representation_count = b.u16(12);
    r.certification_flag = b.u8(14);
    r.eyes_represented = b.u8(15);
    if (r.record_length != size) {
        why = "record length field says " + num(r.record_length) + " bytes; there are " + num(size);
        return IXISO_ERROR_MALFORMED;
    }
    if (r.representation_count == 0) {
        why = "the record holds no representation";
        return IXISO_ERROR_MALFORMED;
    }
    if (uint64_t(r.representation_count) * kRepresentationHeaderSize > size - kGeneralHeaderSize) {
        why = num(r.representation_count) + " representations cannot fit in the " + num(size - kGeneralHeaderSize) +
              " bytes after the general header";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.certification_flag != 0) {
        why = "certification flag " + num(r.certification_flag) + ": iris records carry none (0)";
        return IXISO_ERROR_MALFORMED;
    }
    if (r.eyes_represented > 2 || r.eyes_represented > r.representation_count) {
        why = num(r.eyes_represented) + " eyes represented in " + num(r.representation_count) +
              " representation(s)";
        return IXISO_ERROR_MALFORMED;
    }
    if (index >= r.representation_count) {
        why = "no representation " + num(index) + ": the record holds " + num(r.representation_count);
        return IXISO_ERROR_ARGUMENT;
    }
    size_t pos = kGeneralHeaderSize;
    ixiso_representation scratch;  // the representations not asked for
    for (uint32_t k = 0; k < r.representation_count; ++k) {
        const std::string which = "representation " + num(k + 1) + ": ";
        const size_t left = size - pos;
        if (left < kRepresentationHeaderSize) {
            why = which + "only " + num(left) + " bytes left for its 52-byte header";
            return IXISO_ERROR_MALFORMED;
        }
        const Bytes rb(data + pos);
        const uint32_t length = rb.u32(0);
        if (length > left) {
            why = which + "length " + num(length) + " runs past the record's end (" + num(left) + " bytes left)";
            return IXISO_ERROR_MALFORMED;
        }
        const size_t header = kRepresentationHeaderSize + kQualityBlockSize * rb.u8(18);
        if (length < header) {
            why = which + "length " + num(length) + " cannot hold its " + num(header) + "-byte header";
            return IXISO_ERROR_MALFORMED;
        }
        ixiso_representation &rep = k == index ? r.representation : scratch;
        rep = ixiso_representation{};
        readRepresentation(rb, rep);
        if (uint64_t(rep.image_length) != length - header) {
            why = which + "image length " + num(rep.image_length) + " disagrees with the " + num(length - header) +
                  " bytes its representation length leaves";
            return IXISO_ERROR_MALFORMED;
        }
        const uint8_t properties = rb.u8(header - 28);
        if (properties & kPropertiesReservedMask) {
            why = which + "reserved bits of the image properties are set";
            return IXISO_ERROR_MALFORMED;
        }
        int rc = checkFields(rep, why);
        if (rc != IXISO_OK) {
            why = which + why;
            return rc;
        }
        rep.image_offset = uint32_t(pos + header);
        if (rep.format != IXISO_FORMAT_RAW) {
            uint32_t w = 0, h = 0;
            rc = peekImageHeader(rep.format, data + rep.image_offset, rep.image_length, w, h, why);
            if (rc != IXISO_OK) {
                why = which + why;
                return rc;
            }
            if (w != rep.width || h != rep.height) {
                why = which + "the payload is " + num(w) + " x " + num(h) + ", the header says " + num(rep.width) +
                      " x " + num(rep.height);
                return IXISO_ERROR_MALFORMED;
            }
        }
        pos += length;
    }
    if (pos != size) {
        why = num(size - pos) + " bytes after the last representation";
        return IXISO_ERROR_MALFORMED;
    }
    out = r;
    return IXISO_OK;
}

}  // namespace ixiso

using namespace ixiso;

namespace {

// Runs `body` with the message cleared first and filled from `why` on
// refusal; an allocation failure anywhere is IXISO_ERROR_MEMORY.
template <class Body> int guarded(char *message, Body body) {
    std::string why;
    putMessage(message, "");
    int rc;
    try {
        rc = body(why);
    } catch (const std::bad_alloc &) {
        why = "out of memory";
        rc = IXISO_ERROR_MEMORY;
    } catch (...) {
        why = "internal error";
        rc = IXISO_ERROR_MEMORY;
    }
    if (rc != IXISO_OK && rc != IXISO_ERROR_BUFFER_TOO_SMALL) putMessage(message, why);
    return rc;
}

// Decodes a PNG or JP2 file that must be expectW x expectH: the codec's own
// reading of the header is compared first, so that nothing larger than
// expected is ever decoded.
int decodeExpected(int format, const uint8_t *data, size_t size, uint32_t expectW, uint32_t expectH,
                   std::vector<uint8_t> &pixels, std::string &why) {
    auto decode = format == IXISO_FORMAT_PNG ? pngDecode : jp2Decode;
    uint32_t w = 0, h = 0;
    int rc = decode(data, size, w, h, nullptr, why);
    if (rc != IXISO_OK) return rc;
    if (w != expectW || h != expectH) {
        why = "the image decodes to " + std::to_string(w) + " x " + std::to_string(h) + ", its header says " +
              std::to_string(expectW) + " x " + std::to_string(expectH);
        return IXISO_ERROR_MALFORMED;
    }
    rc = decode(data, size, w, h, &pixels, why);
    if (rc != IXISO_OK) return rc;
    if (w != expectW || h != expectH || pixels.size() != size_t(w) * h) {
        why = "the image data decodes to another size than its header declares";
        return IXISO_ERROR_MALFORMED;
    }
    return IXISO_OK;
}

}  // namespace

extern "C" int ixiso_record_read(const void *record, size_t size, uint32_t index, ixiso_record *out,
                                 char *message) {
    return guarded(message, [&](std::string &why) {
        if (record == nullptr || out == nullptr) {
            why = "record and out must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        return parseRecord(static_cast<const uint8_t *>(record), size, index, *out, why);
    });
}

extern "C" int ixiso_record_payload(const void *record, size_t size, uint32_t index, void *out, size_t capacity,
                                    size_t *payload_size, char *message) {
    return guarded(message, [&](std::string &why) {
        if (record == nullptr || payload_size == nullptr) {
            why = "record and payload_size must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        ixiso_record r;
        int rc = parseRecord(static_cast<const uint8_t *>(record), size, index, r, why);
        if (rc != IXISO_OK) return rc;
        *payload_size = r.representation.image_length;
        if (out == nullptr || capacity < r.representation.image_length) return int(IXISO_ERROR_BUFFER_TOO_SMALL);
        std::memcpy(out, static_cast<const uint8_t *>(record) + r.representation.image_offset,
                    r.representation.image_length);
        return int(IXISO_OK);
    });
}

extern "C" int ixiso_record_decode(const void *record, size_t size, uint32_t index, uint8_t *out, size_t capacity,
                                   size_t *needed, char *message) {
    return guarded(message, [&](std::string &why) {
        if (record == nullptr || needed == nullptr) {
            why = "record and needed must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        ixiso_record r;
        int rc = parseRecord(static_cast<const uint8_t *>(record), size, index, r, why);
        if (rc != IXISO_OK) return rc;
        const ixiso_representation &rep = r.representation;
        const size_t pixels = size_t(rep.width) * rep.height;
        *needed = pixels;
        if (out == nullptr || capacity < pixels) return int(IXISO_ERROR_BUFFER_TOO_SMALL);
        const uint8_t *payload = static_cast<const uint8_t *>(record) + rep.image_offset;
        if (rep.format == IXISO_FORMAT_RAW) {
            std::memcpy(out, payload, pixels);
            return int(IXISO_OK);
        }
        std::vector<uint8_t> decoded;
        rc = decodeExpected(rep.format, payload, rep.image_length, rep.width, rep.height, decoded, why);
        if (rc != IXISO_OK) return rc;
        std::memcpy(out, decoded.data(), pixels);
        return int(IXISO_OK);
    });
}

extern "C" int ixiso_image_decode(int format, const void *data, size_t size, uint8_t *out, size_t capacity,
                                  uint32_t *width, uint32_t *height, char *message) {
    return guarded(message, [&](std::string &why) {
        if (data == nullptr || width == nullptr || height == nullptr) {
            why = "data, width and height must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        if (format != IXISO_FORMAT_PNG && format != IXISO_FORMAT_JPEG2000) {
            why = "image format " + std::to_string(format) + " is not PNG or JPEG 2000";
            return int(IXISO_ERROR_ARGUMENT);
        }
        const uint8_t *bytes = static_cast<const uint8_t *>(data);
        uint32_t w = 0, h = 0;
        int rc = peekImageHeader(format, bytes, size, w, h, why);
        if (rc != IXISO_OK) return rc;
        if (w == 0 || h == 0 || w > IXISO_MAX_SIDE || h > IXISO_MAX_SIDE) {
            why = "image of " + std::to_string(w) + " x " + std::to_string(h) + ": each side must be 1.." +
                  std::to_string(IXISO_MAX_SIDE);
            return int(IXISO_ERROR_IMAGE_SIZE);
        }
        *width = w;
        *height = h;
        if (out == nullptr || capacity < size_t(w) * h) return int(IXISO_ERROR_BUFFER_TOO_SMALL);
        std::vector<uint8_t> decoded;
        rc = decodeExpected(format, bytes, size, w, h, decoded, why);
        if (rc != IXISO_OK) return rc;
        std::memcpy(out, decoded.data(), decoded.size());
        return int(IXISO_OK);
    });
}

// The record writer: the representation's fields from the caller's options
// and the stored image, the payload from the codec (or from the caller), and
// the bytes of record_layout.h. Every record it writes passes the reader's
// checks: the fields go through the same checkFields first.
#include "codec.h"
#include "record_image.h"
#include "record_layout.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

namespace ixiso {
namespace {

void put8(std::vector<uint8_t> &o, uint32_t v) { o.push_back(uint8_t(v)); }
void put16(std::vector<uint8_t> &o, uint32_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t> &o, uint32_t v) {
    put16(o, v >> 16);
    put16(o, v & 0xFFFF);
}

ixiso_datetime now() {
    using namespace std::chrono;
    const auto t = system_clock::now();
    const std::time_t s = system_clock::to_time_t(t);
    std::tm u{};
#if defined(_WIN32)
    gmtime_s(&u, &s);
#else
    gmtime_r(&s, &u);
#endif
    ixiso_datetime d{};
    d.year = uint16_t(u.tm_year + 1900);
    d.month = uint8_t(u.tm_mon + 1);
    d.day = uint8_t(u.tm_mday);
    d.hour = uint8_t(u.tm_hour);
    d.minute = uint8_t(u.tm_min);
    d.second = uint8_t(std::min(u.tm_sec, 59));
    d.millisecond = uint16_t(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    return d;
}

// The fields the options give, before the image is known.
ixiso_representation fieldsFrom(const ixiso_record_options &o) {
    ixiso_representation r{};
    r.capture_time = o.capture_time.year == 0 ? now() : o.capture_time;
    r.device_technology = o.device_unknown ? IXISO_DEVICE_UNKNOWN : IXISO_DEVICE_CMOS_CCD;
    r.device_vendor_id = o.device_vendor_id;
    r.device_type_id = o.device_type_id;
    if (o.has_quality) {
        r.quality_count = 1;
        r.quality[0].score = o.quality_score;
        r.quality[0].vendor_id = o.quality_vendor_id;
        r.quality[0].algorithm_id = o.quality_algorithm_id;
    }
    r.representation_number = o.representation_number ? o.representation_number : 1;
    r.eye = o.eye;
    r.kind = o.kind ? o.kind : uint8_t(IXISO_KIND_CROPPED);
    r.format = o.format ? o.format : uint8_t(IXISO_FORMAT_PNG);
    r.horizontal_orientation = IXISO_ORIENTATION_BASE;
    r.vertical_orientation = IXISO_ORIENTATION_BASE;
    r.compression_history = IXISO_COMPRESSION_LOSSLESS_OR_NONE;
    r.bit_depth = 8;
    r.range = 0;
    r.roll_angle = IXISO_ROLL_UNDEFINED;
    r.roll_uncertainty = IXISO_ROLL_UNDEFINED;
    return r;
}

int checkSource(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride, std::string &why) {
    if (pixels == nullptr || width == 0 || height == 0 || stride < width) {
        why = "the source image needs pixels, a width and height of at least 1 and a stride of at least the width";
        return IXISO_ERROR_ARGUMENT;
    }
    return IXISO_OK;
}

int encode(int format, const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
           std::vector<uint8_t> &out, std::string &why) {
    if (format == IXISO_FORMAT_PNG) return pngEncode(pixels, width, height, stride, out, why);
    if (format == IXISO_FORMAT_JPEG2000) return jp2Encode(pixels, width, height, stride, out, why);
    why = "the encoder makes PNG (0x0E) or JPEG 2000 (0x0A), not format " + std::to_string(format);
    return IXISO_ERROR_ARGUMENT;
}

int deliver(const std::vector<uint8_t> &bytes, void *out, size_t capacity, size_t *size) {
    *size = bytes.size();
    if (out == nullptr || capacity < bytes.size()) return IXISO_ERROR_BUFFER_TOO_SMALL;
    std::memcpy(out, bytes.data(), bytes.size());
    return IXISO_OK;
}

// Runs `body`, its refusal's reason into the caller's message; an
// allocation failure anywhere is IXISO_ERROR_MEMORY.
template <class Body> int guarded(char *message, Body body) {
    std::string why;
    putMessage(message, "");
    int rc;
    try {
        rc = body(why);
    } catch (...) {
        why = "out of memory";
        rc = IXISO_ERROR_MEMORY;
    }
    if (rc != IXISO_OK && rc != IXISO_ERROR_BUFFER_TOO_SMALL) {
        if (why.empty()) why = ixiso_result_name(rc);
        putMessage(message, why);
    }
    return rc;
}

}  // namespace

int serializeRecord(const ixiso_representation &r, const uint8_t *payload, size_t payloadSize,
                    std::vector<uint8_t> &out, std::string &why) {
    const size_t header = kRepresentationHeaderSize + kQualityBlockSize * r.quality_count;
    const uint64_t total = kGeneralHeaderSize + uint64_t(header) + payloadSize;
    if (total > 0xFFFFFFFFu) {
        why = "the record would be over 4 GiB";
        return IXISO_ERROR_IMAGE_SIZE;
    }
    out.clear();
    out.reserve(size_t(total));
    static const uint8_t ids[8] = {'I', 'I', 'R', 0, '0', '2', '0', 0};
    out.insert(out.end(), ids, ids + 8);
    put32(out, uint32_t(total));
    put16(out, 1);  // one representation
    put8(out, 0);   // no certification blocks
    put8(out, 1);   // one eye represented
    put32(out, uint32_t(header + payloadSize));
    put16(out, r.capture_time.year);
    put8(out, r.capture_time.month);
    put8(out, r.capture_time.day);
    put8(out, r.capture_time.hour);
    put8(out, r.capture_time.minute);
    put8(out, r.capture_time.second);
    put16(out, r.capture_time.millisecond);
    put8(out, r.device_technology);
    put16(out, r.device_vendor_id);
    put16(out, r.device_type_id);
    put8(out, r.quality_count);
    for (unsigned i = 0; i < r.quality_count; ++i) {
        put8(out, r.quality[i].score);
        put16(out, r.quality[i].vendor_id);
        put16(out, r.quality[i].algorithm_id);
    }
    put16(out, r.representation_number);
    put8(out, r.eye);
    put8(out, r.kind);
    put8(out, r.format);
    put8(out, uint32_t(r.horizontal_orientation) | uint32_t(r.vertical_orientation) << 2 |
                  uint32_t(r.compression_history) << 6);
    put16(out, r.width);
    put16(out, r.height);
    put8(out, r.bit_depth);
    put16(out, r.range);
    put16(out, r.roll_angle);
    put16(out, r.roll_uncertainty);
    put16(out, r.iris_centre_x_min);
    put16(out, r.iris_centre_x_max);
    put16(out, r.iris_centre_y_min);
    put16(out, r.iris_centre_y_max);
    put16(out, r.iris_diameter_min);
    put16(out, r.iris_diameter_max);
    put32(out, uint32_t(payloadSize));
    out.insert(out.end(), payload, payload + payloadSize);
    return IXISO_OK;
}

}  // namespace ixiso

using namespace ixiso;

extern "C" int ixiso_record_image(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                                  const ixiso_iris_geometry *geometry, const ixiso_record_options *options,
                                  uint8_t *out, size_t capacity, uint32_t *out_width, uint32_t *out_height,
                                  char *message) {
    return guarded(message, [&](std::string &why) {
        if (out_width == nullptr || out_height == nullptr) {
            why = "out_width and out_height must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        int rc = checkSource(pixels, width, height, stride, why);
        if (rc != IXISO_OK) return rc;
        const ixiso_record_options none{};
        const ixiso_representation fields = fieldsFrom(options ? *options : none);
        StoredImage image;
        rc = makeStoredImage(pixels, width, height, stride, geometry, fields.kind, image, why);
        if (rc != IXISO_OK) return rc;
        *out_width = image.width;
        *out_height = image.height;
        if (out == nullptr || capacity < image.pixels.size()) return int(IXISO_ERROR_BUFFER_TOO_SMALL);
        std::memcpy(out, image.pixels.data(), image.pixels.size());
        return int(IXISO_OK);
    });
}

extern "C" int ixiso_record_write(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                                  const ixiso_iris_geometry *geometry, const ixiso_record_options *options,
                                  void *out, size_t capacity, size_t *size, char *message) {
    return guarded(message, [&](std::string &why) {
        if (size == nullptr) {
            why = "size must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        int rc = checkSource(pixels, width, height, stride, why);
        if (rc != IXISO_OK) return rc;
        const ixiso_record_options none{};
        ixiso_representation fields = fieldsFrom(options ? *options : none);
        if (fields.format != IXISO_FORMAT_PNG && fields.format != IXISO_FORMAT_JPEG2000) {
            why = "the writer makes PNG (0x0E) or JPEG 2000 (0x0A), not format " + std::to_string(fields.format);
            return int(IXISO_ERROR_ARGUMENT);
        }
        StoredImage image;
        rc = makeStoredImage(pixels, width, height, stride, geometry, fields.kind, image, why);
        if (rc != IXISO_OK) return rc;
        fields.width = uint16_t(image.width);
        fields.height = uint16_t(image.height);
        irisFields(geometry, image, fields);
        rc = checkFields(fields, why);
        if (rc != IXISO_OK) return rc == IXISO_ERROR_MALFORMED ? int(IXISO_ERROR_ARGUMENT) : rc;
        std::vector<uint8_t> payload;
        rc = encode(fields.format, image.pixels.data(), image.width, image.height, image.width, payload, why);
        if (rc != IXISO_OK) return rc;
        std::vector<uint8_t> record;
        rc = serializeRecord(fields, payload.data(), payload.size(), record, why);
        if (rc != IXISO_OK) return rc;
        return deliver(record, out, capacity, size);
    });
}

extern "C" int ixiso_record_write_encoded(const void *payload, size_t payload_size,
                                          const ixiso_representation *fields, void *out, size_t capacity,
                                          size_t *size, char *message) {
    return guarded(message, [&](std::string &why) {
        if (payload == nullptr || payload_size == 0 || fields == nullptr || size == nullptr) {
            why = "payload, fields and size must not be NULL, and the payload not empty";
            return int(IXISO_ERROR_ARGUMENT);
        }
        ixiso_representation r = *fields;
        if (r.format != IXISO_FORMAT_PNG && r.format != IXISO_FORMAT_JPEG2000) {
            why = "payloads are framed as PNG (0x0E) or JPEG 2000 (0x0A), not format " + std::to_string(r.format);
            return int(IXISO_ERROR_ARGUMENT);
        }
        if (payload_size > 0xFFFFFFFFu - kGeneralHeaderSize - kRepresentationHeaderSize -
                               kQualityBlockSize * IXISO_MAX_QUALITY_BLOCKS) {
            why = "a payload of " + std::to_string(payload_size) + " bytes does not fit a record";
            return int(IXISO_ERROR_IMAGE_SIZE);
        }
        r.image_length = uint32_t(payload_size);
        int rc = checkFields(r, why);
        if (rc != IXISO_OK) return rc == IXISO_ERROR_MALFORMED ? int(IXISO_ERROR_ARGUMENT) : rc;
        const uint8_t *bytes = static_cast<const uint8_t *>(payload);
        uint32_t w = 0, h = 0;
        rc = peekImageHeader(r.format, bytes, payload_size, w, h, why);
        if (rc != IXISO_OK) return rc;
        if (w != r.width || h != r.height) {
            why = "the payload is " + std::to_string(w) + " x " + std::to_string(h) + ", the fields say " +
                  std::to_string(r.width) + " x " + std::to_string(r.height);
            return int(IXISO_ERROR_IMAGE_SIZE);
        }
        std::vector<uint8_t> record;
        rc = serializeRecord(r, bytes, payload_size, record, why);
        if (rc != IXISO_OK) return rc;
        return deliver(record, out, capacity, size);
    });
}

extern "C" int ixiso_image_encode(int format, const uint8_t *pixels, uint32_t width, uint32_t height,
                                  uint32_t stride, void *out, size_t capacity, size_t *size, char *message) {
    return guarded(message, [&](std::string &why) {
        if (size == nullptr) {
            why = "size must not be NULL";
            return int(IXISO_ERROR_ARGUMENT);
        }
        int rc = checkSource(pixels, width, height, stride, why);
        if (rc != IXISO_OK) return rc;
        if (width > IXISO_MAX_SIDE || height > IXISO_MAX_SIDE) {
            why = "an image of " + std::to_string(width) + " x " + std::to_string(height) + ": each side must be 1.." +
                  std::to_string(IXISO_MAX_SIDE);
            return int(IXISO_ERROR_IMAGE_SIZE);
        }
        std::vector<uint8_t> file;
        rc = encode(format, pixels, width, height, stride, file, why);
        if (rc != IXISO_OK) return rc;
        return deliver(file, out, capacity, size);
    });
}

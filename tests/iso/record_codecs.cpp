// The payload codecs on their own: lossless at every small and odd size
// (JPEG 2000 with fewer resolution levels than sides allow), and the size
// cap applied from the file's header before anything is decoded.
#include <gtest/gtest.h>

#include "record_support.h"

using namespace rectest;

namespace {

Bytes encode(int format, const Bytes &pixels, uint32_t w, uint32_t h, uint32_t stride, int *rc) {
    size_t size = 0;
    *rc = ixiso_image_encode(format, pixels.data(), w, h, stride, nullptr, 0, &size, nullptr);
    if (*rc != IXISO_ERROR_BUFFER_TOO_SMALL) return {};
    Bytes out(size);
    *rc = ixiso_image_encode(format, pixels.data(), w, h, stride, out.data(), out.size(), &size, nullptr);
    return out;
}

}  // namespace

TEST(IsoCodecs, LosslessAtSmallAndOddSizes) {
    const struct { uint32_t w, h; } sizes[] = {{1, 1}, {2, 3}, {17, 5}, {33, 33}, {5, 300}, {640, 1}};
    for (int format : {IXISO_FORMAT_PNG, IXISO_FORMAT_JPEG2000})
        for (const auto &s : sizes) {
            SCOPED_TRACE(std::string(ixiso_format_name(format)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            const uint32_t stride = s.w + 3;  // rows with padding after them
            Bytes pixels(size_t(stride) * s.h);
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 73 + (i >> 3));
            int rc;
            const Bytes file = encode(format, pixels, s.w, s.h, stride, &rc);
            ASSERT_EQ(rc, IXISO_OK) << ixiso_result_name(rc);
            uint32_t w = 0, h = 0;
            char message[IXISO_MESSAGE_SIZE];
            EXPECT_EQ(ixiso_image_decode(format, file.data(), file.size(), nullptr, 0, &w, &h, message),
                      IXISO_ERROR_BUFFER_TOO_SMALL);
            ASSERT_EQ(w, s.w);
            ASSERT_EQ(h, s.h);
            Bytes decoded(size_t(w) * h);
            ASSERT_EQ(ixiso_image_decode(format, file.data(), file.size(), decoded.data(), decoded.size(), &w, &h,
                                         message), IXISO_OK) << message;
            for (uint32_t y = 0; y < s.h; ++y)
                for (uint32_t x = 0; x < s.w; ++x)
                    ASSERT_EQ(decoded[size_t(y) * s.w + x], pixels[size_t(y) * stride + x]) << x << "," << y;
        }
}

TEST(IsoCodecs, OversizedAndForeignFilesAreRefusedFromTheirHeader) {
    Bytes pixels(16 * 16, 7);
    int rc;
    for (int format : {IXISO_FORMAT_PNG, IXISO_FORMAT_JPEG2000}) {
        SCOPED_TRACE(ixiso_format_name(format));
        Bytes file = encode(format, pixels, 16, 16, 16, &rc);
        ASSERT_EQ(rc, IXISO_OK);
        // The header's width made 5000: refused before decoding.
        const std::string text(file.begin(), file.end());
        const size_t at = format == IXISO_FORMAT_PNG ? 16 : text.find("ihdr") + 8;
        Bytes wide = file;
        wide[at + 2] = 0x13;  // the width (IHDR; in the JP2 image header box, after the height): 4880
        wide[at + 3] = 0x10;
        uint32_t w = 0, h = 0;
        char message[IXISO_MESSAGE_SIZE];
        Bytes out(64, 0xA5);
        EXPECT_EQ(ixiso_image_decode(format, wide.data(), wide.size(), out.data(), out.size(), &w, &h, message),
                  IXISO_ERROR_IMAGE_SIZE);
        EXPECT_STRNE(message, "");
        EXPECT_EQ(out, Bytes(64, 0xA5));
        // The other format's file, and garbage.
        const int other = format == IXISO_FORMAT_PNG ? IXISO_FORMAT_JPEG2000 : IXISO_FORMAT_PNG;
        EXPECT_EQ(ixiso_image_decode(other, file.data(), file.size(), out.data(), out.size(), &w, &h, message),
                  IXISO_ERROR_MALFORMED);
        const Bytes junk(200, 0x42);
        EXPECT_EQ(ixiso_image_decode(format, junk.data(), junk.size(), out.data(), out.size(), &w, &h, message),
                  IXISO_ERROR_MALFORMED);
    }
    EXPECT_EQ(ixiso_image_encode(IXISO_FORMAT_PNG, pixels.data(), 5000, 1, 5000, nullptr, 0, nullptr, nullptr),
              IXISO_ERROR_ARGUMENT);
    size_t size = 0;
    Bytes big(5000);
    EXPECT_EQ(ixiso_image_encode(IXISO_FORMAT_PNG, big.data(), 5000, 1, 5000, nullptr, 0, &size, nullptr),
              IXISO_ERROR_IMAGE_SIZE);
    EXPECT_EQ(ixiso_image_encode(IXISO_FORMAT_RAW, pixels.data(), 16, 16, 16, nullptr, 0, &size, nullptr),
              IXISO_ERROR_ARGUMENT);
}

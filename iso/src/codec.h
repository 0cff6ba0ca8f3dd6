// The image codecs behind the records: 8-bit grey PNG (libpng) and lossless
// JPEG 2000 in a JP2 file (OpenJPEG), both from and to memory, and a look at
// either file's header that needs neither library. Builds without a codec
// (IXISO_HAVE_PNG / IXISO_HAVE_OPENJPEG undefined) answer
// IXISO_ERROR_UNSUPPORTED from its encode and decode.
#ifndef IXISO_SRC_CODEC_H
#define IXISO_SRC_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ixiso {

// Encoders: pixels (stride bytes per row) into a whole file in `out`.
int pngEncode(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride, std::vector<uint8_t> &out,
              std::string &why);
int jp2Encode(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride, std::vector<uint8_t> &out,
              std::string &why);

// Decoders: the file's width and height, and with `pixels` non-null its
// pixels (width bytes per row). The image must be one 8-bit unsigned grey
// channel no larger than IXISO_MAX_SIDE on either side; the size is known
// before anything is allocated for the pixels.
int pngDecode(const uint8_t *data, size_t size, uint32_t &width, uint32_t &height, std::vector<uint8_t> *pixels,
              std::string &why);
int jp2Decode(const uint8_t *data, size_t size, uint32_t &width, uint32_t &height, std::vector<uint8_t> *pixels,
              std::string &why);

// The width, height and sample layout a PNG IHDR or a JP2 header box
// declares, read straight from the bytes. IXISO_OK when the file starts as
// its format must and declares one 8-bit unsigned grey channel.
int peekImageHeader(int format, const uint8_t *data, size_t size, uint32_t &width, uint32_t &height,
                    std::string &why);

}  // namespace ixiso

#endif

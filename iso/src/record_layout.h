// The byte layout of an ISO/IEC 19794-6:2011 iris image record, and the
// pieces the writer and the reader share: the field checks, the record's
// serialisation and its parse. The complexity is all in the reader: every
// length is checked against the bytes before anything is read behind it.
//
// General header (16 bytes; ISO/IEC 19794-6:2011 clause 6, the record format
// table), then the representations one after the other:
//
//   offset size  field
//    0      4    format identifier "IIR\0"
//    4      4    version "020\0"
//    8      4    record length: every byte of the record, this header included
//   12      2    number of iris representations (1 or more)
//   14      1    certification flag (0: no certification blocks)
//   15      1    number of eyes represented (0 unknown, 1, 2)
//
// Representation (52 + 5 q bytes of header, then the image):
//
//    0      4    representation length: its header and image
//    4      9    capture date and time, UTC (ISO/IEC 19794-1:2011): year 2,
//                month, day, hour, minute, second 1 each, millisecond 2
//   13      1    capture device technology (0 unknown, 1 CMOS/CCD)
//   14      2    capture device vendor id (0 unreported)
//   16      2    capture device type id (0 unreported)
//   18      1    number of quality blocks q
//   19     5q    quality blocks: score 1 (0-100, 255 failed), algorithm
//                vendor id 2, algorithm id 2
//   19+5q   2    representation number (1, 2, ...)
//   21+5q   1    eye label (0 undefined, 1 right, 2 left)
//   22+5q   1    image type (1 uncropped, 2 VGA, 3 cropped, 7 cropped and masked)
//   23+5q   1    image format (0x02 raw, 0x0A JPEG 2000, 0x0E PNG)
//   24+5q   1    image properties: bits 0-1 horizontal orientation, bits 2-3
//                vertical orientation (0 undefined, 1 base, 2 flipped),
//                bits 4-5 reserved (0), bits 6-7 compression history
//                (0 undefined, 1 lossless or none, 2 lossy)
//   25+5q   2    image width
//   27+5q   2    image height
//   29+5q   1    bit depth (8 here)
//   30+5q   2    range (0 unknown, 1 failed, 65535 overflow)
//   32+5q   2    roll angle of the eye (65535 undefined)
//   34+5q   2    roll angle uncertainty (65535 undefined)
//   36+5q   2    iris centre, smallest X    (these six: pixels of the stored
//   38+5q   2    iris centre, largest X      image, coordinates 1-based;
//   40+5q   2    iris centre, smallest Y     0 undefined)
//   42+5q   2    iris centre, largest Y
//   44+5q   2    iris diameter, smallest
//   46+5q   2    iris diameter, largest
//   48+5q   4    image length: the bytes of the image that follow
//   52+5q   n    image data
//
// All integers are big-endian.
#ifndef IXISO_SRC_RECORD_LAYOUT_H
#define IXISO_SRC_RECORD_LAYOUT_H

#include <ixcam/ixiso.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ixiso {

constexpr size_t kGeneralHeaderSize = 16;
constexpr size_t kRepresentationHeaderSize = 52;  // without its quality blocks
constexpr size_t kQualityBlockSize = 5;

// The image properties byte's fields.
constexpr uint8_t kPropertiesReservedMask = 0x30;

// Checks every field of a representation that does not depend on its
// position in the bytes (codes, ranges, dimensions, the geometry within
// the image). IXISO_OK, or the result with the reason in `why`.
int checkFields(const ixiso_representation &r, std::string &why);

// A whole record with one representation: the general header, the
// representation's header from `r` (lengths computed) and the payload.
int serializeRecord(const ixiso_representation &r, const uint8_t *payload, size_t payloadSize,
                    std::vector<uint8_t> &out, std::string &why);

// Parses and checks the whole record (all of its representations, each
// payload's own header included) and fills `out` with the general header and
// representation `index`.
int parseRecord(const uint8_t *data, size_t size, uint32_t index, ixiso_record &out, std::string &why);

// Copies `why` into the caller's message (IXISO_MESSAGE_SIZE bytes), if any.
void putMessage(char *message, const std::string &why);

}  // namespace ixiso

#endif

// The stored image of a record: the window of the source image that an image
// kind takes (kind 2 640 x 480, kinds 3 and 7 cropped around the iris), with
// edge padding, and the masking of kind 7; and the iris fields the window
// gives in the stored image's coordinates.
#ifndef IXISO_SRC_RECORD_IMAGE_H
#define IXISO_SRC_RECORD_IMAGE_H

#include <ixcam/ixiso.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ixiso {

struct StoredImage {
    std::vector<uint8_t> pixels;  // width bytes per row, top down
    uint32_t width = 0, height = 0;
    int64_t left = 0, top = 0;    // the source pixel at the stored image's (0, 0)
};

// The stored image of `kind` from the source; IXISO_OK or the refusal with
// its reason (a geometry that does not fit the kind, a window over
// IXISO_MAX_SIDE).
int makeStoredImage(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                    const ixiso_iris_geometry *geometry, uint8_t kind, StoredImage &out, std::string &why);

// The iris centre and diameter fields of `r` from the geometry, in the
// stored image (1-based; 0 where not known).
void irisFields(const ixiso_iris_geometry *geometry, const StoredImage &image, ixiso_representation &r);

}  // namespace ixiso

#endif

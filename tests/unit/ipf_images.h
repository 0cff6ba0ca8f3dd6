// Synthetic grey images and an iris-search context for the ipf and quality
// unit tests. Images are stored bottom-up like every grey image the search
// is given; at(x, y) takes picture coordinates from the top-left corner.
#ifndef IXCAM_TESTS_UNIT_IPF_IMAGES_H
#define IXCAM_TESTS_UNIT_IPF_IMAGES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/device.h"
#include "ipf/ipf_context.h"

namespace ixtest {

struct GreyImage {
    int32_t w, h;
    std::vector<uint8_t> px;

    GreyImage(int32_t width, int32_t height, uint8_t value)
        : w(width), h(height), px(static_cast<size_t>(width) * height, value) {}
    uint8_t &at(int32_t x, int32_t y) { return px[static_cast<size_t>(h - 1 - y) * w + x]; }
    // Pixels x1..x2, y1..y2 inclusive.
    void rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v) {
        for (int32_t y = y1; y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x) at(x, y) = v;
    }
    // A disc of even diameter d whose centre lies between pixels cx - 1 and
    // cx (and cy - 1, cy): it covers columns cx - d/2 .. cx + d/2 - 1.
    void disc(int32_t cx, int32_t cy, int32_t d, uint8_t v) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t dx = 2 * x + 1 - 2 * cx, dy = 2 * y + 1 - 2 * cy;
                if (dx * dx + dy * dy <= d * d) at(x, y) = v;
            }
    }
};

// The eye of the candidate tests: a disc of 20, diameter 48, on 150, with a
// 2 x 2 white spot at its centre.
inline GreyImage eyeImage(int32_t w, int32_t h, int32_t cx, int32_t cy, int32_t d = 48) {
    GreyImage img(w, h, 150);
    img.disc(cx, cy, d, 20);
    img.rect(cx - 1, cy - 1, cx, cy, 255);
    return img;
}

// A device record with its own zero-filled iris context.
struct IpfDevice {
    std::unique_ptr<IX_DEVICE> device{new IX_DEVICE()};
    std::unique_ptr<IX_IPF> ipf{new IX_IPF()};
    IpfDevice() { device->pIpf = ipf.get(); }
    IX_DEVICE *dev() { return device.get(); }
};

inline IX_IRIS_IMAGE recordFor(const GreyImage &img, int32_t irisW = 0, int32_t irisH = 0) {
    IX_IRIS_IMAGE r{};
    r.pImage = img.px.data();
    r.camImageWidth = img.w;
    r.camImageHeight = img.h;
    r.irisImageWidth = irisW ? irisW : img.w;
    r.irisImageHeight = irisH ? irisH : img.h;
    return r;
}

// Geometry and the four passes, as both entry points run them.
inline uint32_t setupAndSearch(IX_IPF *ipf, const IX_IRIS_IMAGE &record) {
    int32_t bx = 0, by = 0;
    const uint32_t ok = ixIpf_Setup(ipf, &record, &bx, &by);
    ipf->borderX = bx;
    ipf->borderY = by;
    if (ok) {
        calcBlockHistograms(ipf);
        calcGroupHistograms(ipf);
        calcGroupBorders(ipf);
        findIrisCandidates(ipf);
    }
    return ok;
}

inline bool isCandidate(const IX_IPF *ipf, int32_t grpIdx) {
    for (int32_t i = 0; i < ipf->candidateCount; ++i)
        if (ipf->candidates[i].grpIdx == grpIdx) return true;
    return false;
}

}  // namespace ixtest

#endif

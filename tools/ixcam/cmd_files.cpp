// ixcam iris and decode: the library's image functions on stored files.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace cli {

namespace {

const char *kIrisHelp =
    "usage: ixcam iris IMAGE.bmp [--out IRIS.bmp] [--iris-size WxH]\n"
    "  Searches an 8-bit grey BMP (320x180, 640x360, or 1280 wide and at least 720 high)\n"
    "  for the pupil, cuts out the iris image (default half the input's width, 4:3) and\n"
    "  prints its geometry and, for 1280-wide images, its quality figures.\n";
const char *kDecodeHelp =
    "usage: ixcam decode FRAME.mjpg --format rgb24|rgb32|rgb565|gray8|yuy2 --out FILE\n"
    "  Decodes one compressed frame as the camera sends it (format mjpg of 'ixcam capture')\n"
    "  into a BMP file, or a raw YUY2 file for --format yuy2.\n";

// Width and height from the frame's SOF0, without trusting it further.
bool frameSize(const std::vector<uint8_t> &f, uint32_t &w, uint32_t &h) {
    for (size_t i = 2; i + 8 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xC0) {
            h = (f[i + 5] << 8) | f[i + 6];
            w = (f[i + 7] << 8) | f[i + 8];
            return w > 0 && h > 0;
        }
    return false;
}

}  // namespace

int cmdIris(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kIrisHelp, stdout); return EXIT_OK; }
    std::string out, sizeText;
    bool haveOut = a.value("--out", out), haveSize = a.value("--iris-size", sizeText);
    if (!a.unknownOption().empty()) { usageError("unknown option '" + a.unknownOption() + "'", "iris"); return EXIT_USAGE; }
    if (a.items.size() != 1) { usageError("give one 8-bit grey BMP file", "iris"); return EXIT_USAGE; }
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    std::string error;
    if (!loadGreyBmp(a.items[0], pixels, w, h, error)) return fileError("iris", error);
    uint32_t iw = static_cast<uint32_t>(w) / 2 & ~3u, ih = iw * 3 / 4;
    if (haveSize && !parseSize(sizeText, iw, ih)) { usageError("--iris-size takes WxH", "iris"); return EXIT_USAGE; }
    if (ih > static_cast<uint32_t>(h)) ih = static_cast<uint32_t>(h);
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    std::vector<uint8_t> iris(static_cast<size_t>(iw) * ih);
    IX_IRIS_IMAGE r = {};
    r.pImage = pixels.data();
    r.camImageWidth = w;
    r.camImageHeight = h;
    r.pIrisImage = iris.data();
    r.irisImageWidth = static_cast<int32_t>(iw);
    r.irisImageHeight = static_cast<int32_t>(ih);
    uint32_t rc = IxGetIrisImage(&r);
    if (rc != IX_OK) {
        std::fprintf(stderr, "ixcam iris: no iris found in %s (%d x %d; the search takes 320x180, 640x360 or 1280x720 and taller)\n",
                     a.items[0].c_str(), w, h);
        return EXIT_LIBRARY;
    }
    if (haveOut && !saveBitmap(out, IX_FORMAT_GRAY8, iw, ih, iris.data(), error)) return fileError("iris", error);
    if (o.json)
        std::printf("{\"xOffset\": %d, \"yOffset\": %d, \"pupilCenterX\": %d, \"pupilCenterY\": %d, \"pupilRadius\": %d, "
                    "\"irisCenterX\": %d, \"irisCenterY\": %d, \"irisRadius\": %d, \"quality\": {\"focus\": %d, "
                    "\"saturation\": %d, \"snRatio\": %d, \"avgGrayLevel\": %d, \"contrast\": %d, \"occlusionPct\": %d}}\n",
                    r.xOffset, r.yOffset, r.pupilCenterX, r.pupilCenterY, r.pupilRadius, r.irisCenterX, r.irisCenterY,
                    r.irisRadius, r.quality_Focus, r.quality_Saturation, r.quality_SNRatio, r.quality_AvgGrayLevel,
                    r.quality_Contrast, r.quality_OcclusionPct);
    else
        std::printf("window at (%d, %d), %u x %u\npupil centre (%d, %d) radius %d\niris centre (%d, %d) radius %d\n"
                    "quality: focus %d, saturation %d, SNR %d, mean grey %d, contrast %d, occlusion %d\n",
                    r.xOffset, r.yOffset, iw, ih, r.pupilCenterX, r.pupilCenterY, r.pupilRadius, r.irisCenterX,
                    r.irisCenterY, r.irisRadius, r.quality_Focus, r.quality_Saturation, r.quality_SNRatio,
                    r.quality_AvgGrayLevel, r.quality_Contrast, r.quality_OcclusionPct);
    return EXIT_OK;
}

int cmdDecode(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kDecodeHelp, stdout); return EXIT_OK; }
    std::string fmtName, out;
    if (!a.value("--format", fmtName)) { usageError("--format is required", "decode"); return EXIT_USAGE; }
    if (!a.value("--out", out)) { usageError("--out is required", "decode"); return EXIT_USAGE; }
    if (!a.unknownOption().empty()) { usageError("unknown option '" + a.unknownOption() + "'", "decode"); return EXIT_USAGE; }
    if (a.items.size() != 1) { usageError("give one frame file", "decode"); return EXIT_USAGE; }
    uint32_t format = 0;
    if (!parseFormat(fmtName, {IX_FORMAT_RGB32, IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8, IX_FORMAT_YUY2}, format)) { usageError("unknown format '" + fmtName + "' (rgb24, rgb32, rgb565, gray8 or yuy2)", "decode"); return EXIT_USAGE; }
    std::vector<uint8_t> frame;
    std::string error;
    if (!readFile(a.items[0], frame, error)) return fileError("decode", error);
    uint32_t w = 0, h = 0;
    if (!frameSize(frame, w, h) || frame.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "ixcam decode: %s is not a compressed camera frame (no frame header)\n", a.items[0].c_str());
        return EXIT_LIBRARY;
    }
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * bytesPerPixel(format));
    uint32_t rc = IxDecompressMjpg(image.data(), static_cast<uint32_t>(image.size()), frame.data(),
                                   static_cast<uint32_t>(frame.size()), format);
    if (rc != IX_OK) { libraryError("decoding " + a.items[0], rc); return EXIT_LIBRARY; }
    bool ok = format == IX_FORMAT_YUY2 ? writeFile(out, image.data(), image.size(), error)
                                       : saveBitmap(out, format, w, h, image.data(), error);
    if (!ok) return fileError("decode", error);
    if (o.json) std::printf("{\"width\": %u, \"height\": %u, \"format\": %s, \"out\": %s}\n", w, h, jsonString(fmtName).c_str(), jsonString(out).c_str());
    else std::printf("%u x %u %s -> %s\n", w, h, fmtName.c_str(), out.c_str());
    return EXIT_OK;
}

}  // namespace cli

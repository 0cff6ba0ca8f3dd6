// ixcam iris and decode: the library's image functions on stored files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"

namespace cli {

namespace {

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

struct FileArgs {
    std::string input, out, size, format;
};

int runIris(const Globals &o, const FileArgs &a) {
    const std::string &out = a.out, &input = a.input;
    const bool haveOut = !out.empty(), haveSize = !a.size.empty();
    uint32_t iw = 0, ih = 0;
    if (haveSize && !parseSize(a.size, iw, ih)) usageError("--iris-size takes WxH");
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    std::string error;
    if (!loadGreyBmp(input, pixels, w, h, error)) return fileError("iris", error);
    if (!haveSize) iw = static_cast<uint32_t>(w) / 2 & ~3u, ih = iw * 3 / 4;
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
                     input.c_str(), w, h);
        return EXIT_LIBRARY;
    }
    if (haveOut && !saveBitmap(out, IX_FORMAT_GRAY8, iw, ih, iris.data(), error)) return fileError("iris", error);
    if (o.json) {
        Json j = irisJson(r);
        j["quality"] = qualityJson(r);
        printJson(j);
    } else
        std::printf("window at (%d, %d), %u x %u\npupil centre (%d, %d) radius %d\niris centre (%d, %d) radius %d\n"
                    "quality: focus %d, saturation %d, SNR %d, mean grey %d, contrast %d, occlusion %d\n",
                    r.xOffset, r.yOffset, iw, ih, r.pupilCenterX, r.pupilCenterY, r.pupilRadius, r.irisCenterX,
                    r.irisCenterY, r.irisRadius, r.quality_Focus, r.quality_Saturation, r.quality_SNRatio,
                    r.quality_AvgGrayLevel, r.quality_Contrast, r.quality_OcclusionPct);
    return EXIT_OK;
}

int runDecode(const Globals &o, const FileArgs &a) {
    const std::string &fmtName = a.format, &out = a.out, &input = a.input;
    uint32_t format = 0;
    if (!parseFormat(fmtName, {IX_FORMAT_RGB32, IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8, IX_FORMAT_YUY2}, format))
        usageError("unknown format '" + fmtName + "' (rgb24, rgb32, rgb565, gray8 or yuy2)");
    std::vector<uint8_t> frame;
    std::string error;
    if (!readFile(input, frame, error)) return fileError("decode", error);
    uint32_t w = 0, h = 0;
    if (!frameSize(frame, w, h) || frame.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "ixcam decode: %s is not a compressed camera frame (no frame header)\n", input.c_str());
        return EXIT_LIBRARY;
    }
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * bytesPerPixel(format));
    uint32_t rc = IxDecompressMjpg(image.data(), static_cast<uint32_t>(image.size()), frame.data(),
                                   static_cast<uint32_t>(frame.size()), format);
    if (rc != IX_OK) { libraryError("decoding " + input, rc); return EXIT_LIBRARY; }
    bool ok = format == IX_FORMAT_YUY2 ? writeFile(out, image.data(), image.size(), error)
                                       : saveBitmap(out, format, w, h, image.data(), error);
    if (!ok) return fileError("decode", error);
    if (o.json) printJson({{"width", w}, {"height", h}, {"format", fmtName}, {"out", out}});
    else std::printf("%u x %u %s -> %s\n", w, h, fmtName.c_str(), out.c_str());
    return EXIT_OK;
}

}  // namespace

void addIris(CLI::App &app, Globals &g) {
    auto a = std::make_shared<FileArgs>();
    CLI::App *sub = app.add_subcommand("iris", "find the iris in an 8-bit grey BMP and cut it out");
    sub->footer("Searches an 8-bit grey BMP (320x180, 640x360, or 1280 wide and at least 720 high) for the\n"
                "pupil, cuts out the iris image (default half the input's width, 4:3) and prints its\n"
                "geometry and, for 1280-wide images, its quality figures.");
    sub->add_option("image", a->input, "the grey BMP")->required()->type_name("IMAGE.bmp");
    sub->add_option("--out", a->out, "save the iris image here")->type_name("IRIS.bmp");
    sub->add_option("--iris-size", a->size, "size of the iris image")->type_name("WxH");
    sub->callback([&g, a] { g.status = runIris(g, *a); });
}

void addDecode(CLI::App &app, Globals &g) {
    auto a = std::make_shared<FileArgs>();
    CLI::App *sub = app.add_subcommand("decode", "decode a stored compressed frame into a bitmap");
    sub->footer("Decodes one compressed frame as the camera sends it (format mjpg of 'ixcam capture')\n"
                "into a BMP file, or a raw YUY2 file for --format yuy2.");
    sub->add_option("--format", a->format, "rgb24, rgb32, rgb565, gray8 or yuy2")->required()->type_name("F");
    sub->add_option("--out", a->out, "the file to write")->required()->type_name("FILE");
    sub->add_option("frame", a->input, "the stored frame")->required()->type_name("FRAME.mjpg");
    sub->callback([&g, a] { g.status = runDecode(g, *a); });
}

}  // namespace cli

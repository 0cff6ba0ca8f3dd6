// ixcam capture: start capture in a format and size, grab frames, save them.
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli.h"

namespace cli {

namespace {

const char *kHelp =
    "usage: ixcam capture --format rgb24|rgb565|gray8|yuy2|mjpg|jpeg (--size WxH | --resolution ID)\n"
    "                     [--zoom Z] [--compressed] [--source 0|1] [--frames N] [--every K] [--out DIR]\n"
    "  Grabs N frames (default 10) and saves every K-th (default: only the last) into DIR\n"
    "  (default '.'): BMP for bitmaps (with a grey colour table for gray8), JPEG for\n"
    "  compressed frames (mjpg also keeps the raw frame as .mjpg), raw .yuy2 for YUY2.\n"
    "  --compressed asks the camera for compressed frames that the library decodes.\n"
    "  Resolution ids: 1 160x120, 2 176x144, 3 240x180, 4 320x240, 5 352x288, 6 640x480,\n"
    "  7 800x600, 8 1024x768, 9 1280x960, 10 1280x1024, 11 1600x1200, 12 2048x1536, 14 2560x1920.\n";

struct Res { uint32_t id, w, h; };
const Res kResolutions[] = {{1, 160, 120}, {2, 176, 144}, {3, 240, 180}, {4, 320, 240}, {5, 352, 288},
                            {6, 640, 480}, {7, 800, 600}, {8, 1024, 768}, {9, 1280, 960}, {10, 1280, 1024},
                            {11, 1600, 1200}, {12, 2048, 1536}, {14, 2560, 1920}};

}  // namespace

int cmdCapture(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kHelp, stdout); return EXIT_OK; }
    std::string fmtName, sizeText, resText, zoomText, sourceText = "0", framesText = "10", everyText = "0", out = ".";
    if (!a.value("--format", fmtName)) { usageError("--format is required", "capture"); return EXIT_USAGE; }
    bool haveSize = a.value("--size", sizeText), haveRes = a.value("--resolution", resText);
    bool haveZoom = a.value("--zoom", zoomText);
    a.value("--source", sourceText);
    a.value("--frames", framesText);
    a.value("--every", everyText);
    a.value("--out", out);
    bool compressed = a.flag("--compressed");
    if (!a.items.empty()) { usageError("unexpected argument '" + a.items[0] + "'", "capture"); return EXIT_USAGE; }

    uint32_t format = 0, width = 0, height = 0, resId = 0, zoom = 1, source = 0, frames = 0, every = 0;
    if (!parseFormat(fmtName, {IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8, IX_FORMAT_YUY2, IX_FORMAT_MJPG, IX_FORMAT_JPEG}, format)) { usageError("unknown format '" + fmtName + "' (rgb24, rgb565, gray8, yuy2, mjpg or jpeg)", "capture"); return EXIT_USAGE; }
    if (haveSize == haveRes) { usageError("give exactly one of --size WxH and --resolution ID", "capture"); return EXIT_USAGE; }
    if (haveSize && !parseSize(sizeText, width, height)) { usageError("--size takes WxH, e.g. 640x480", "capture"); return EXIT_USAGE; }
    if (haveRes) {
        if (!parseUint(resText, resId)) { usageError("--resolution takes an id (see --help)", "capture"); return EXIT_USAGE; }
        for (const auto &r : kResolutions) if (r.id == resId) { width = r.w; height = r.h; }
        if (!width) { usageError("no resolution with id " + resText + " (see --help)", "capture"); return EXIT_USAGE; }
    } else {
        for (const auto &r : kResolutions) if (r.w == width && r.h == height) resId = r.id;
    }
    if (haveZoom && (!parseUint(zoomText, zoom) || zoom < 1 || zoom > 16)) { usageError("--zoom takes 1 to 16", "capture"); return EXIT_USAGE; }
    if (!parseUint(sourceText, source) || source > 1) { usageError("--source takes 0 or 1", "capture"); return EXIT_USAGE; }
    if (!parseUint(framesText, frames) || frames < 1) { usageError("--frames takes a number of at least 1", "capture"); return EXIT_USAGE; }
    if (!parseUint(everyText, every)) { usageError("--every takes a number", "capture"); return EXIT_USAGE; }
    std::string error;
    if (!ensureFolder(out, error)) return fileError("capture", error);

    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    std::vector<Step> steps;
    if (source) steps.push_back({IX_CTRL_VIDEO_SOURCE, source, "selecting the source"});
    if (resId) {
        steps.push_back({IX_CTRL_RESOLUTION, resId, "setting the resolution"});
    } else {
        steps.push_back({IX_CTRL_DEST_WIDTH, width, "setting the output width"});
        steps.push_back({IX_CTRL_DEST_HEIGHT, height, "setting the output height"});
        steps.push_back({IX_CTRL_SRC_WIDTH, width, "setting the window width"});
        steps.push_back({IX_CTRL_SRC_HEIGHT, height, "setting the window height"});
    }
    if (zoom != 1) steps.push_back({IX_CTRL_ZOOM, zoom, "setting the zoom"});
    steps.push_back({IX_CTRL_FORMAT, format, "setting the format"});
    steps.push_back({IX_CTRL_COMPRESSED_TX, compressed ? 1u : 0u, "choosing the transfer"});
    steps.push_back({IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, "starting capture"});
    if (!applySteps(steps)) return EXIT_LIBRARY;

    size_t capacity = static_cast<size_t>(width) * height * 3 + 4096;
    std::vector<uint8_t> buffer(capacity);
    bool tty = isatty(2);
    uint64_t bytes = 0;
    uint32_t saved = 0;
    auto start = std::chrono::steady_clock::now();
    const bool bitmap = format == IX_FORMAT_RGB24 || format == IX_FORMAT_RGB565 || format == IX_FORMAT_GRAY8;
    const char *ext = bitmap ? "bmp" : format == IX_FORMAT_MJPG ? "mjpg" : format == IX_FORMAT_JPEG ? "jpg" : "yuy2";
    for (uint32_t n = 1; n <= frames; ++n) {
        uint32_t length = 0;
        uint32_t rc = IxGetImage(buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
        if (rc != IX_OK) {
            if (tty) std::fputc('\n', stderr);
            libraryError("grabbing frame " + std::to_string(n), rc);
            return EXIT_LIBRARY;
        }
        bytes += length;
        bool save = every ? (n % every == 0) : (n == frames);
        if (save) {
            char name[64];
            std::snprintf(name, sizeof name, "frame_%04u.%s", n, ext);
            std::string path = out + "/" + name;
            bool ok = bitmap ? saveBitmap(path, format, width, height, buffer.data(), error)
                             : writeFile(path, buffer.data(), length, error);
            if (ok && format == IX_FORMAT_MJPG) {
                std::snprintf(name, sizeof name, "frame_%04u.jpg", n);
                ok = saveResult(path, IxSaveJpgA((out + "/" + name).c_str(), buffer.data(), length), error);
            }
            if (!ok) return fileError("capture", error);
            ++saved;
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double fps = secs > 0 ? n / secs : 0;
        if (o.json) continue;
        if (tty)
            std::fprintf(stderr, "\rframes %u/%u  %.1f fps  %llu bytes", n, frames, fps, static_cast<unsigned long long>(bytes));
        else if (n % 10 == 0 || n == frames)
            std::fprintf(stderr, "frames %u/%u  %.1f fps  %llu bytes\n", n, frames, fps, static_cast<unsigned long long>(bytes));
    }
    if (tty && !o.json) std::fputc('\n', stderr);
    set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
    if (o.json)
        std::printf("{\"frames\": %u, \"bytes\": %llu, \"saved\": %u, \"width\": %u, \"height\": %u, \"format\": %s, \"out\": %s}\n",
                    frames, static_cast<unsigned long long>(bytes), saved, width, height,
                    jsonString(fmtName).c_str(), jsonString(out).c_str());
    else
        std::printf("%u frames, %u saved in %s\n", frames, saved, out.c_str());
    return EXIT_OK;
}

}  // namespace cli

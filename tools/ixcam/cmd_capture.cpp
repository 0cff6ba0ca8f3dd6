// ixcam capture: start capture in a format and size, grab frames, save them.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"

namespace cli {

namespace {

const char *kFooter =
    "Grabs N frames and saves every K-th (default: only the last) into DIR: BMP for bitmaps\n"
    "(with a grey colour table for gray8), JPEG for compressed frames (mjpg also keeps the\n"
    "raw frame as .mjpg), raw .yuy2 for YUY2. --compressed asks the camera for compressed\n"
    "frames that the library decodes.\n"
    "Resolution ids: 1 160x120, 2 176x144, 3 240x180, 4 320x240, 5 352x288, 6 640x480,\n"
    "7 800x600, 8 1024x768, 9 1280x960, 10 1280x1024, 11 1600x1200, 12 2048x1536, 14 2560x1920.";

struct CaptureArgs {
    std::string format, size, out = ".";
    uint32_t resolution = 0, zoom = 1, source = 0, frames = 10, every = 0;
    bool compressed = false;
};

struct Res { uint32_t id, w, h; };
const Res kResolutions[] = {{1, 160, 120}, {2, 176, 144}, {3, 240, 180}, {4, 320, 240}, {5, 352, 288},
                            {6, 640, 480}, {7, 800, 600}, {8, 1024, 768}, {9, 1280, 960}, {10, 1280, 1024},
                            {11, 1600, 1200}, {12, 2048, 1536}, {14, 2560, 1920}};

int runCapture(const Globals &o, const CaptureArgs &a, bool haveSize) {
    const std::string &fmtName = a.format, &out = a.out;
    uint32_t format = 0, width = 0, height = 0, resId = 0;
    const uint32_t zoom = a.zoom, source = a.source, frames = a.frames, every = a.every;
    const bool compressed = a.compressed;
    if (!parseFormat(fmtName, {IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8, IX_FORMAT_YUY2, IX_FORMAT_MJPG, IX_FORMAT_JPEG}, format))
        usageError("unknown format '" + fmtName + "' (rgb24, rgb565, gray8, yuy2, mjpg or jpeg)");
    if (haveSize) {
        if (!parseSize(a.size, width, height)) usageError("--size takes WxH, e.g. 640x480");
        for (const auto &r : kResolutions) if (r.w == width && r.h == height) resId = r.id;
    } else {
        for (const auto &r : kResolutions) if (r.id == a.resolution) { width = r.w; height = r.h; resId = r.id; }
        if (!width) usageError("no resolution with id " + std::to_string(a.resolution));
    }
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
        printJson({{"frames", frames}, {"bytes", bytes}, {"saved", saved}, {"width", width}, {"height", height},
                   {"format", fmtName}, {"out", out}});
    else
        std::printf("%u frames, %u saved in %s\n", frames, saved, out.c_str());
    return EXIT_OK;
}

}  // namespace

void addCapture(CLI::App &app, Globals &g) {
    auto a = std::make_shared<CaptureArgs>();
    CLI::App *sub = app.add_subcommand("capture", "grab frames and save them (BMP, JPEG or raw)");
    sub->footer(kFooter);
    sub->add_option("--format", a->format, "rgb24, rgb565, gray8, yuy2, mjpg or jpeg")->required()->type_name("F");
    CLI::Option *size = sub->add_option("--size", a->size, "output size, e.g. 640x480")->type_name("WxH");
    CLI::Option *res = sub->add_option("--resolution", a->resolution, "resolution id (below)")->type_name("ID");
    size->excludes(res);
    sub->add_option("--zoom", a->zoom, "zoom factor (default 1)")->check(CLI::Range(1, 16))->type_name("Z");
    sub->add_flag("--compressed", a->compressed, "compressed transfer, decoded by the library");
    sub->add_option("--source", a->source, "video source (default 0)")->check(CLI::Range(0, 1))->type_name("0|1");
    sub->add_option("--frames", a->frames, "frames to grab (default 10)")->check(CLI::PositiveNumber)->type_name("N");
    sub->add_option("--every", a->every, "save every K-th frame (default: only the last)")->type_name("K");
    sub->add_option("--out", a->out, "folder for the files (default '.')")->type_name("DIR");
    sub->callback([&g, a, size, res] {
        if (size->count() == res->count()) usageError("give exactly one of --size WxH and --resolution ID");
        g.status = runCapture(g, *a, size->count() > 0);
    });
}

}  // namespace cli

// fuzz_iso_seeds <folder>: the starting corpus of the iso_record fuzz target,
// <folder>/iso_record/seed-<name>: records of every image kind and payload
// format made by libixiso's writer from small synthetic eyes (kind 2 from a
// plain 640 x 480 picture, which compresses to a few kilobytes), one with
// two representations, and one raw.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ixcam/ixiso.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(const std::string &root, const std::string &name, const Bytes &bytes) {
    const std::string folder = root + "/iso_record";
    mkdir(root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/seed-" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "fuzz_iso_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes record(const Bytes &pixels, uint32_t w, uint32_t h, const ixiso_iris_geometry &g, uint8_t kind,
             uint8_t format) {
    ixiso_record_options o{};
    o.kind = kind;
    o.format = format;
    o.eye = IXISO_EYE_RIGHT;
    o.capture_time = {2026, 12, 31, 12, 0, 0, 0};
    o.has_quality = 1;
    o.quality_score = 80;
    size_t size = 0;
    ixiso_record_write(pixels.data(), w, h, w, &g, &o, nullptr, 0, &size, nullptr);
    Bytes out(size);
    if (ixiso_record_write(pixels.data(), w, h, w, &g, &o, out.data(), out.size(), &size, nullptr) != IXISO_OK) {
        std::fprintf(stderr, "fuzz_iso_seeds: the writer refused kind %u format %u\n", kind, format);
        std::exit(1);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_iso_seeds FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    // A small eye: 80 x 60, iris radius 20 (cropped images of 64 x 48).
    const uint32_t w = 80, h = 60;
    Bytes eye(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x - 40.0, y - 30.0);
            eye[y * w + x] = uint8_t(d > 20 ? 200 : d > 8 ? 100 + (x * 5 + y * 3) % 40 : 20);
        }
    ixiso_iris_geometry g{};
    g.iris_x = 40;
    g.iris_y = 30;
    g.iris_rx = g.iris_ry = 20;
    g.has_upper_lid = g.has_lower_lid = 1;
    const double upper[3][2] = {{0, 30}, {40, 14}, {80, 30}}, lower[3][2] = {{0, 30}, {40, 48}, {80, 30}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            g.upper_lid[i][j] = upper[i][j];
            g.lower_lid[i][j] = lower[i][j];
        }
    // A plain VGA picture with a dark disc, for kind 2.
    Bytes vga(640 * 480);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) vga[y * 640 + x] = std::hypot(x - 320.0, y - 240.0) < 60 ? 40 : 180;
    ixiso_iris_geometry gv{};
    gv.iris_x = 320;
    gv.iris_y = 240;
    gv.iris_rx = gv.iris_ry = 60;

    const struct { uint8_t format; const char *name; } formats[] = {{IXISO_FORMAT_PNG, "png"},
                                                                   {IXISO_FORMAT_JPEG2000, "jp2"}};
    Bytes first;
    for (const auto &f : formats) {
        put(root, std::string("kind2-") + f.name, record(vga, 640, 480, gv, IXISO_KIND_VGA, f.format));
        const Bytes cropped = record(eye, w, h, g, IXISO_KIND_CROPPED, f.format);
        put(root, std::string("kind3-") + f.name, cropped);
        put(root, std::string("kind7-") + f.name, record(eye, w, h, g, IXISO_KIND_CROPPED_MASKED, f.format));
        if (first.empty()) {
            first = cropped;
        } else {
            // Two representations under one general header.
            Bytes both(first.begin(), first.end());
            both.insert(both.end(), cropped.begin() + 16, cropped.end());
            const uint32_t n = uint32_t(both.size());
            both[8] = uint8_t(n >> 24); both[9] = uint8_t(n >> 16); both[10] = uint8_t(n >> 8); both[11] = uint8_t(n);
            both[13] = 2;
            both[15] = 2;
            put(root, "two-representations", both);
        }
    }
    // A raw payload: the kind 3 PNG record's header with the stored pixels as they are.
    {
        Bytes pixels(64 * 48);
        uint32_t sw = 0, sh = 0;
        ixiso_record_options o{};
        o.kind = IXISO_KIND_CROPPED;
        ixiso_record_image(eye.data(), w, h, w, &g, &o, pixels.data(), pixels.size(), &sw, &sh, nullptr);
        Bytes raw(first.begin(), first.begin() + 16 + 57);
        raw.insert(raw.end(), pixels.begin(), pixels.end());
        const uint32_t total = uint32_t(raw.size()), rep = total - 16, image = uint32_t(pixels.size());
        auto set32 = [&](size_t at, uint32_t v) {
            raw[at] = uint8_t(v >> 24); raw[at + 1] = uint8_t(v >> 16); raw[at + 2] = uint8_t(v >> 8); raw[at + 3] = uint8_t(v);
        };
        set32(8, total);
        set32(16, rep);
        set32(16 + 53, image);
        raw[16 + 28] = IXISO_FORMAT_RAW;
        put(root, "raw", raw);
    }
    return 0;
}

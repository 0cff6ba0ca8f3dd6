// ixcam quality IMAGE: segment any grey eye picture (PNG, BMP, PGM or JPEG)
// with libixiso and print the boundaries and every ISO/IEC 29794-6 figure;
// --json for machines, --mask for the usable-iris mask (8-bit PNG, 255
// usable), --overlay for the picture with the boundaries drawn and the
// occluded iris tinted. Coordinates are the input's pixels, origin at the
// centre of the top-left pixel, x right, y down.
//
// The readers take grey pictures only: a colour file is refused with its
// reason rather than guessed at, since the camera's iris images are grey.
#include <cmath>
#include <memory>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <jpeglib.h>
#include <png.h>

#include "cli.h"
#include "ixcam/ixiso.h"

namespace cli {

namespace {

struct Grey {
    std::vector<uint8_t> px;  // top row first
    uint32_t width = 0, height = 0;
};

bool readPng(const std::vector<uint8_t> &bytes, Grey &g, std::string &error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = std::string("not a readable PNG (") + image.message + ")";
        return false;
    }
    if (image.format & PNG_FORMAT_FLAG_COLOR) {
        png_image_free(&image);
        error = "a colour PNG; give a grey picture";
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    g.width = image.width;
    g.height = image.height;
    g.px.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, g.px.data(), 0, nullptr)) {
        error = std::string("a damaged PNG (") + image.message + ")";
        return false;
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr c) {
    JpegError *e = reinterpret_cast<JpegError *>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

bool readJpeg(const std::vector<uint8_t> &bytes, Grey &g, std::string &error) {
    jpeg_decompress_struct d{};
    JpegError err{};
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        error = std::string("a damaged JPEG (") + err.message + ")";
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    if (d.num_components != 1) {
        jpeg_destroy_decompress(&d);
        error = "a colour JPEG; give a grey picture";
        return false;
    }
    d.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&d);
    g.width = d.output_width;
    g.height = d.output_height;
    g.px.resize(size_t(g.width) * g.height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = g.px.data() + size_t(d.output_scanline) * g.width;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

// Binary PGM (P5) with 8-bit samples; comments allowed in the header.
bool readPgm(const std::vector<uint8_t> &bytes, Grey &g, std::string &error) {
    size_t i = 2;
    uint64_t v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        while (i < bytes.size() && (std::isspace(bytes[i]) || bytes[i] == '#')) {
            if (bytes[i] == '#')
                while (i < bytes.size() && bytes[i] != '\n') ++i;
            else
                ++i;
        }
        if (i >= bytes.size() || !std::isdigit(bytes[i])) {
            error = "a PGM with a broken header";
            return false;
        }
        while (i < bytes.size() && std::isdigit(bytes[i]) && v[k] < 100000000) v[k] = v[k] * 10 + (bytes[i++] - '0');
    }
    ++i;  // the one whitespace byte before the samples
    if (v[2] != 255 || v[0] == 0 || v[1] == 0 || v[0] * v[1] > (uint64_t(1) << 28)) {
        error = "a PGM that is not 8-bit (maxval 255), has no pixels or too many";
        return false;
    }
    const size_t n = size_t(v[0]) * v[1];
    if (i > bytes.size() || bytes.size() - i < n) {
        error = "a truncated PGM";
        return false;
    }
    g.width = uint32_t(v[0]);
    g.height = uint32_t(v[1]);
    g.px.assign(bytes.begin() + long(i), bytes.begin() + long(i + n));
    return true;
}

bool readGrey(const std::string &path, Grey &g, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error)) return false;
    bool ok = false;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) ok = readPng(bytes, g, error);
    else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) ok = readJpeg(bytes, g, error);
    else if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5') ok = readPgm(bytes, g, error);
    else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        std::vector<uint8_t> bottomUp;
        int32_t w = 0, h = 0;
        ok = loadGreyBmp(path, bottomUp, w, h, error);
        if (ok) {
            g.width = uint32_t(w);
            g.height = uint32_t(h);
            g.px.resize(bottomUp.size());
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(&g.px[size_t(y) * w], &bottomUp[size_t(h - 1 - y) * w], size_t(w));
        }
    } else {
        error = "not a PNG, BMP, PGM or JPEG file";
    }
    if (ok) return true;
    error = path + ": " + error;
    return false;
}

}  // namespace

bool writePng(const std::string &path, const uint8_t *px, uint32_t w, uint32_t h, bool rgb, std::string &error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&image, path.c_str(), 0, px, 0, nullptr)) {
        error = "writing " + path + " failed (" + image.message + ")";
        return false;
    }
    return true;
}

// The overlay: grey picture in colour, occluded iris tinted red, usable iris
// a little green, pupil circle yellow, limbus cyan, lids magenta.
std::vector<uint8_t> segmentedPicture(const uint8_t *grey, uint32_t w, uint32_t h, const ixiso_segmentation &s,
                                      const uint8_t *mask) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
    auto put = [&](double x, double y, uint8_t r, uint8_t gr, uint8_t b) {
        const long xi = std::lround(x), yi = std::lround(y);
        if (xi < 0 || yi < 0 || xi >= long(w) || yi >= long(h)) return;
        uint8_t *p = &rgb[(size_t(yi) * w + size_t(xi)) * 3];
        p[0] = r, p[1] = gr, p[2] = b;
    };
    if (s.status == IXISO_SEG_FOUND) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double di = std::hypot(x - s.iris.x, y - s.iris.y), dp = std::hypot(x - s.pupil.x, y - s.pupil.y);
                if (di > s.iris.r || dp <= s.pupil.r) continue;
                uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
                if (mask[size_t(y) * w + x]) p[1] = uint8_t(std::min(255, p[1] + 40));
                else p[0] = uint8_t(std::min(255, p[0] / 2 + 128)), p[1] = uint8_t(p[1] / 2), p[2] = uint8_t(p[2] / 2);
            }
        for (int k = 0; k < 2000; ++k) {
            const double t = 2 * M_PI * k / 2000;
            put(s.pupil.x + s.pupil.r * std::cos(t), s.pupil.y + s.pupil.r * std::sin(t), 255, 255, 0);
            put(s.iris.x + s.iris.r * std::cos(t), s.iris.y + s.iris.r * std::sin(t), 0, 255, 255);
        }
        for (const ixiso_eyelid *lid : {&s.upper_lid, &s.lower_lid}) {
            if (!lid->found) continue;
            for (double x = lid->x0 - lid->half_width; x <= lid->x0 + lid->half_width; x += 0.25) {
                const double u = x - lid->x0;
                put(x, lid->a + lid->b * u + lid->c * u * u, 255, 0, 255);
            }
        }
    }
    return rgb;
}

namespace {

Json circle(const ixiso_circle &c) { return {{"x", c.x}, {"y", c.y}, {"r", c.r}}; }

Json lid(const ixiso_eyelid &l) {
    return {{"found", l.found != 0}, {"x0", l.x0}, {"half_width", l.half_width}, {"a", l.a}, {"b", l.b}, {"c", l.c}};
}

struct QualityArgs {
    std::string input, mask, overlay;
};

int runQuality(const Globals &o, const QualityArgs &a) {
    const std::string &input = a.input, &maskPath = a.mask, &overlayPath = a.overlay;
    const bool json = o.json;
    Grey g;
    std::string error;
    if (!readGrey(input, g, error)) return fileError("quality", error);
    std::vector<uint8_t> mask(std::max<size_t>(1, g.px.size()));
    ixiso_segmentation seg;
    int rc = ixiso_segment(nullptr, g.px.data(), g.px.size(), g.width, g.height, g.width, nullptr, &seg, mask.data(),
                           mask.size());
    if (rc != IXISO_OK) {
        std::fprintf(stderr, "ixcam quality: %s: %s (%d)%s\n", input.c_str(), ixiso_result_name(rc), rc,
                     rc == IXISO_ERROR_IMAGE_SIZE ? ": the picture must be 320 x 240 to 1280 x 960" : "");
        return EXIT_LIBRARY;
    }
    ixiso_quality q{};
    if (seg.status == IXISO_SEG_FOUND) {
        rc = ixiso_quality_figures(nullptr, g.px.data(), g.px.size(), g.width, g.height, g.width, &seg, mask.data(),
                                   mask.size(), &q);
        if (rc != IXISO_OK) {
            std::fprintf(stderr, "ixcam quality: figures: %s (%d)\n", ixiso_result_name(rc), rc);
            return EXIT_LIBRARY;
        }
    }
    if (!maskPath.empty() && !writePng(maskPath, mask.data(), g.width, g.height, false, error))
        return fileError("quality", error);
    if (!overlayPath.empty()) {
        const std::vector<uint8_t> rgb = segmentedPicture(g.px.data(), g.width, g.height, seg, mask.data());
        if (!writePng(overlayPath, rgb.data(), g.width, g.height, true, error)) return fileError("quality", error);
    }
    const bool found = seg.status == IXISO_SEG_FOUND;
    if (json) {
        Json j;
        j["status"] = ixiso_status_name(seg.status);
        j["image"] = {{"width", g.width}, {"height", g.height}};
        if (found) {
            j["pupil"] = circle(seg.pupil);
            j["iris"] = circle(seg.iris);
            j["pupil_radii"] = std::vector<double>(seg.pupil_radii, seg.pupil_radii + IXISO_PUPIL_ANGLES);
            j["eyelids"] = {{"upper", lid(seg.upper_lid)}, {"lower", lid(seg.lower_lid)}};
            j["pixels"] = {{"iris", seg.iris_pixels}, {"usable", seg.usable_pixels}, {"eyelash", seg.eyelash_pixels},
                           {"reflection", seg.reflection_pixels}};
            Json pass = Json::object();
            for (int f = 0; f < IXISO_Q_COUNT; ++f) {
                j[ixiso_quality_name(f)] = q.value[f];
                if (q.judged >> f & 1) pass[ixiso_quality_name(f)] = bool(q.pass >> f & 1);
            }
            j["pass"] = pass;
            j["overall"] = q.overall;
        }
        printJson(j);
    } else if (!found) {
        std::printf("status: %s\n", ixiso_status_name(seg.status));
    } else {
        std::printf("status: found\npupil: centre (%.2f, %.2f) radius %.2f\niris: centre (%.2f, %.2f) radius %.2f\n",
                    seg.pupil.x, seg.pupil.y, seg.pupil.r, seg.iris.x, seg.iris.y, seg.iris.r);
        for (const auto &[name, l] : {std::pair{"upper lid", &seg.upper_lid}, std::pair{"lower lid", &seg.lower_lid}}) {
            if (l->found)
                std::printf("%s: y = %.1f %+.4f (x - %.1f) %+.6f (x - %.1f)^2\n", name, l->a, l->b, l->x0, l->c, l->x0);
            else
                std::printf("%s: clear of the iris\n", name);
        }
        std::printf("pixels: iris %u, usable %u, eyelash %u, reflection %u\n", seg.iris_pixels, seg.usable_pixels,
                    seg.eyelash_pixels, seg.reflection_pixels);
        for (int f = 0; f < IXISO_Q_COUNT; ++f)
            std::printf("%-28s %8.2f%s\n", ixiso_quality_name(f), q.value[f],
                        q.judged >> f & 1 ? (q.pass >> f & 1 ? "  pass" : "  FAIL") : "");
        std::printf("%-28s %8.2f\n", "overall", q.overall);
    }
    return found ? EXIT_OK : EXIT_LIBRARY;
}

}  // namespace

void addQuality(CLI::App &app, Globals &g) {
    auto a = std::make_shared<QualityArgs>();
    CLI::App *sub = app.add_subcommand("quality", "segment a grey eye picture and print its ISO/IEC 29794-6 figures");
    sub->footer("Reads a grey PNG, BMP, PGM or JPEG of 320x240 to 1280x960, finds the pupil, the limbus, the\n"
                "eyelids, lashes and reflections, and prints them with every ISO/IEC 29794-6 quality figure\n"
                "(coordinates in the picture's pixels, origin top left, x right, y down). Exit status 1\n"
                "when no eye was measured (the status says why).");
    sub->add_option("image", a->input, "the grey picture")->required()->type_name("IMAGE");
    sub->add_option("--mask", a->mask, "write the usable-iris mask as an 8-bit PNG (255 usable)")->type_name("OUT.png");
    sub->add_option("--overlay", a->overlay, "write the picture with the boundaries drawn")->type_name("OUT.png");
    sub->callback([&g, a] { g.status = runQuality(g, *a); });
}

}  // namespace cli

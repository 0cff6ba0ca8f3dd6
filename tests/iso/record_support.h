// Shared pieces of the record tests: a synthetic eye (pupil, textured iris,
// sclera, lids) with its known geometry, a walk over a record's bytes that
// knows the layout on its own (not through the library), and files.
#ifndef IXCAM_TESTS_ISO_RECORD_SUPPORT_H
#define IXCAM_TESTS_ISO_RECORD_SUPPORT_H

#include <ixcam/ixiso.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rectest {

using Bytes = std::vector<uint8_t>;

struct Eye {
    uint32_t width, height;
    Bytes pixels;  // width bytes per row
    ixiso_iris_geometry geometry{};
};

// A grey eye: skin 90, sclera 210 inside the lids, iris 100 +- texture,
// pupil 20. The lids are parabolas through the eye's corners.
inline Eye syntheticEye(uint32_t width, uint32_t height, double cx, double cy, double r) {
    Eye e{width, height, Bytes(size_t(width) * height), {}};
    ixiso_iris_geometry &g = e.geometry;
    g.iris_x = cx;
    g.iris_y = cy;
    g.iris_rx = g.iris_ry = r;
    g.pupil_x = cx;
    g.pupil_y = cy;
    g.pupil_r = r * 0.4;
    g.has_upper_lid = g.has_lower_lid = 1;
    const double span = 2.2 * r;
    g.upper_lid[0][0] = cx - span; g.upper_lid[0][1] = cy;
    g.upper_lid[1][0] = cx;        g.upper_lid[1][1] = cy - 0.8 * r;
    g.upper_lid[2][0] = cx + span; g.upper_lid[2][1] = cy;
    g.lower_lid[0][0] = cx - span; g.lower_lid[0][1] = cy;
    g.lower_lid[1][0] = cx;        g.lower_lid[1][1] = cy + 0.9 * r;
    g.lower_lid[2][0] = cx + span; g.lower_lid[2][1] = cy;
    auto lid = [&](const double (&p)[3][2], double x) {
        // The parabola through the three points, evaluated at x.
        double s = 0;
        for (int i = 0; i < 3; ++i) {
            double t = p[i][1];
            for (int j = 0; j < 3; ++j)
                if (j != i) t *= (x - p[j][0]) / (p[i][0] - p[j][0]);
            s += t;
        }
        return s;
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            uint8_t v;
            if (y < lid(g.upper_lid, x) || y > lid(g.lower_lid, x)) v = 90;
            else if (d > r) v = 210;
            else if (d > g.pupil_r) v = uint8_t(100 + 30 * std::sin(std::atan2(dy, dx) * 24) * (d / r));
            else v = 20;
            e.pixels[size_t(y) * width + x] = uint8_t(v + (x * 7 + y * 13) % 5);  // a little noise for the codecs
        }
    return e;
}

inline uint32_t be(const Bytes &b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
    return v;
}

// Field offsets of one representation, found by walking the bytes.
struct Walked {
    size_t start, length, qualityCount, imageLengthAt, imageAt, imageLength;
    size_t kindAt, formatAt, widthAt;
};

// Walks a record: every length field must equal the bytes it covers. Returns
// the representations, or fails the calling test through `problem`.
inline std::vector<Walked> walk(const Bytes &b, std::string &problem) {
    std::vector<Walked> out;
    if (b.size() < 16) { problem = "shorter than the general header"; return out; }
    if (be(b, 8, 4) != b.size()) { problem = "record length != bytes"; return out; }
    const uint32_t count = be(b, 12, 2);
    size_t pos = 16;
    for (uint32_t k = 0; k < count; ++k) {
        Walked w{};
        w.start = pos;
        w.length = be(b, pos, 4);
        w.qualityCount = b.at(pos + 18);
        const size_t q = 5 * w.qualityCount;
        w.kindAt = pos + 22 + q;
        w.formatAt = pos + 23 + q;
        w.widthAt = pos + 25 + q;
        w.imageLengthAt = pos + 48 + q;
        w.imageAt = pos + 52 + q;
        w.imageLength = be(b, w.imageLengthAt, 4);
        if (w.imageAt + w.imageLength != pos + w.length) { problem = "image length != representation bytes"; return out; }
        pos += w.length;
        out.push_back(w);
    }
    if (pos != b.size()) problem = "representations do not end at the record's end";
    return out;
}

inline bool writeFile(const std::string &path, const Bytes &b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes readFile(const std::string &path) {
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// Runs a shell command; its standard output, and the exit status in *status.
inline std::string run(const std::string &command, int *status) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) { *status = -1; return out; }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

inline ixiso_record_options options(uint8_t kind, uint8_t format) {
    ixiso_record_options o{};
    o.kind = kind;
    o.format = format;
    o.eye = IXISO_EYE_LEFT;
    o.capture_time = {2026, 12, 31, 14, 30, 5, 250};
    o.has_quality = 1;
    o.quality_score = 87;
    o.quality_vendor_id = 0x1234;
    o.quality_algorithm_id = 0x0042;
    return o;
}

inline Bytes writeRecord(const Eye &e, const ixiso_record_options &o, int *rc) {
    size_t size = 0;
    *rc = ixiso_record_write(e.pixels.data(), e.width, e.height, e.width, &e.geometry, &o, nullptr, 0, &size, nullptr);
    if (*rc != IXISO_ERROR_BUFFER_TOO_SMALL) return {};
    Bytes b(size);
    *rc = ixiso_record_write(e.pixels.data(), e.width, e.height, e.width, &e.geometry, &o, b.data(), b.size(), &size, nullptr);
    b.resize(size);
    return b;
}

}  // namespace rectest

#endif

// ixcam acquire's iris in the standard forms against the simulated camera:
// iris.iir read back by `ixcam record show` and its payload decoded by
// OpenJPEG's and netpbm's own tools (not libixiso) and compared with
// iris.bmp, result.json's segmentation and ISO/IEC 29794-6 figures, the
// --min-quality gate and the usage errors of the new options. Values that
// depend on how the simulated eye looks are not pinned: structure and
// validity are.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

struct Outcome {
    int status;
    std::string out;
};

Outcome sh(const std::string &cmd) {
    Outcome r{-1, ""};
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

Outcome ixcam(const std::string &args) { return sh(std::string(IXCAM_BIN_DIR) + "/ixcam " + args); }

std::vector<uint8_t> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Grey {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;  // top row first
    uint8_t at(long x, long y) const { return px[size_t(y) * w + size_t(x)]; }
};

// A binary 8-bit PGM as opj_decompress and pngtopnm write it (comments allowed).
Grey readPgm(const std::string &path) {
    std::vector<uint8_t> b = slurp(path);
    Grey g;
    if (b.size() < 2 || b[0] != 'P' || b[1] != '5') return g;
    size_t i = 2;
    unsigned v[3] = {0, 0, 0};
    for (unsigned &n : v) {
        while (i < b.size() && (std::isspace(b[i]) || b[i] == '#'))
            if (b[i] == '#') while (i < b.size() && b[i] != '\n') ++i;
            else ++i;
        while (i < b.size() && std::isdigit(b[i]) && n < 100000) n = n * 10 + (b[i++] - '0');
    }
    const size_t n = size_t(v[0]) * v[1];
    if (v[2] != 255 || b.size() < i + 1 + n) return g;
    g.w = v[0];
    g.h = v[1];
    g.px.assign(b.begin() + long(i + 1), b.begin() + long(i + 1 + n));
    return g;
}

// iris.bmp: 8-bit grey, 1078 bytes of headers, rows bottom-up.
Grey readIrisBmp(const std::string &path) {
    std::vector<uint8_t> b = slurp(path);
    Grey g{640, 480, std::vector<uint8_t>(640 * 480)};
    if (b.size() != 1078 + g.px.size()) return {};
    for (uint32_t y = 0; y < 480; ++y)
        std::copy_n(&b[1078 + size_t(479 - y) * 640], 640, &g.px[size_t(y) * 640]);
    return g;
}

class AcquireIso : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/ixcam-iso-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // The record's one representation as `ixcam record show --json` reads it,
    // and its payload written to `payloadPath`.
    Json showAndCut(const std::string &record, const std::string &payloadPath) {
        Outcome show = ixcam("record show --json " + record);
        EXPECT_EQ(show.status, 0) << show.out;
        Json j = Json::parse(show.out, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.value("valid", false)) << show.out;
        if (!j.is_object()) return {};
        const Json rep = j["representations"][0];
        std::vector<uint8_t> bytes = slurp(record);
        const size_t at = rep["image_offset"], n = rep["image_length"];
        EXPECT_LE(at + n, bytes.size());
        std::ofstream(payloadPath, std::ios::binary).write(reinterpret_cast<const char *>(&bytes[at]), long(n));
        return rep;
    }
};

// Default kind 3 in lossless JPEG 2000, and kinds 2 (PNG) and 7 (masked):
// each payload decoded by a decoder of its own is the iris image, or a window
// of it around the iris the segmentation found.
TEST_F(AcquireIso, RecordHoldsTheIrisImageInEveryKind) {
    struct Case { const char *options; int kind; const char *format, *eye, *decode; } cases[] = {
        {"", 3, "JPEG 2000", "undefined", "opj_decompress -quiet -i @.jp2 -o @.pgm"},
        {"--record-kind 2 --record-format png --eye left", 2, "PNG", "left", "pngtopnm @.png > @.pgm"},
        {"--record-kind 7 --eye right", 7, "JPEG 2000", "right", "opj_decompress -quiet -i @.jp2 -o @.pgm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir + "/k" + std::to_string(c.kind);
        Outcome r = ixcam("acquire --max-frames 300 --out " + out + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("record:   " + out + "/iris.iir"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(out + "/iris-segmented.png"), std::string::npos) << r.out;
        const std::vector<uint8_t> text = slurp(out + "/result.json");
        const Json result = Json::parse(text.begin(), text.end());
        const Json &seg = result["segmentation"], &iso = result["iso29794_6"];
        ASSERT_EQ(seg["status"], "found") << seg;

        const std::string base = out + "/payload";
        const std::string ext = std::string(c.format) == "PNG" ? ".png" : ".jp2";
        const Json rep = showAndCut(out + "/iris.iir", base + ext);
        EXPECT_EQ(rep["kind"], c.kind);
        EXPECT_EQ(rep["format_name"], c.format);
        EXPECT_EQ(rep["eye"], c.eye);
        EXPECT_EQ(rep["compression_history"], "lossless or none");
        ASSERT_EQ(rep["quality"].size(), 1u);
        EXPECT_EQ(rep["quality"][0]["score"], std::lround(iso["overall"].get<double>()));
        EXPECT_NE(rep["capture_time"], "not given");

        std::string decode = c.decode;
        for (size_t at; (at = decode.find('@')) != std::string::npos;) decode.replace(at, 1, base);
        Outcome d = sh(decode);
        ASSERT_EQ(d.status, 0) << decode << "\n" << d.out;
        const Grey stored = readPgm(base + ".pgm"), iris = readIrisBmp(out + "/iris.bmp");
        ASSERT_EQ(stored.w, rep["width"].get<uint32_t>());
        ASSERT_EQ(stored.h, rep["height"].get<uint32_t>());
        ASSERT_FALSE(iris.px.empty());
        if (c.kind == 2) {
            EXPECT_EQ(stored.px, iris.px);
            continue;
        }
        // Kinds 3 and 7: a window whose stored iris centre (1-based) is the
        // segmented centre. Kind 3 is that window of the iris image exactly;
        // kind 7 keeps the usable iris and the pupil and fills the rest.
        const long left = std::lround(seg["iris"]["x"].get<double>()) - (rep["iris_centre_x"][0].get<long>() - 1);
        const long top = std::lround(seg["iris"]["y"].get<double>()) - (rep["iris_centre_y"][0].get<long>() - 1);
        const double px = seg["pupil"]["x"].get<double>() - left, py = seg["pupil"]["y"].get<double>() - top,
                     pr = seg["pupil"]["r"].get<double>();
        long best = -1;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                long same = 0, filled = 0, pupilSame = 0, pupilAll = 0;
                for (long y = 0; y < long(stored.h); ++y)
                    for (long x = 0; x < long(stored.w); ++x) {
                        const long sx = left + dx + x, sy = top + dy + y;
                        if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
                        const bool eq = stored.at(x, y) == iris.at(sx, sy);
                        same += eq;
                        filled += stored.at(x, y) == 128 || stored.at(x, y) == 200;
                        if (std::hypot(x - px, y - py) < pr - 2) pupilSame += eq, ++pupilAll;
                    }
                if (c.kind == 3 && same == long(stored.w) * stored.h) best = 1;
                if (c.kind == 7 && pupilAll > 0 && pupilSame == pupilAll && filled > long(stored.w) * stored.h / 4)
                    best = 1;
            }
        EXPECT_EQ(best, 1) << "the stored image is not the iris image's window";
    }
}

// result.json: the segmentation in the iris image's pixels (origin top left,
// y down: the simulated eye's truth of full.bmp, moved by the iris image's
// offset, is where the boundaries are; rows taken the wrong way up would put
// the pupil, which sits off the picture's middle row, pixels away) and every
// ISO/IEC 29794-6 figure with its value and pass/fail.
TEST_F(AcquireIso, ResultCarriesSegmentationAndFigures) {
    Outcome r = ixcam("--json acquire --max-frames 300 --out " + dir + " --truth " + dir + "/truth");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<uint8_t> text = slurp(dir + "/result.json");
    const Json j = Json::parse(text.begin(), text.end());
    const Json &seg = j["segmentation"], &iso = j["iso29794_6"], &cam = j["iris"];
    ASSERT_EQ(seg["status"], "found");
    for (const char *c : {"pupil", "iris"})
        for (const char *f : {"x", "y", "r"}) EXPECT_TRUE(seg[c][f].is_number()) << c << f;
    EXPECT_NEAR(seg["pupil"]["x"].get<double>(), cam["pupilCenterX"].get<double>(), 4);
    EXPECT_NEAR(seg["pupil"]["y"].get<double>(), cam["pupilCenterY"].get<double>(), 4);
    EXPECT_NEAR(seg["pupil"]["r"].get<double>(), cam["pupilRadius"].get<double>(), 4);
    EXPECT_GT(seg["iris"]["r"].get<double>(), seg["pupil"]["r"].get<double>());
    const std::vector<uint8_t> truthText = slurp(dir + "/truth/truth.json");
    const Json truth = Json::parse(truthText.begin(), truthText.end());
    for (const char *c : {"pupil", "iris"}) {
        const Json &t = truth[c];
        EXPECT_NEAR(seg[c]["x"].get<double>(), t["cx"].get<double>() - cam["xOffset"].get<double>(), 2) << c;
        EXPECT_NEAR(seg[c]["y"].get<double>(), t["cy"].get<double>() - cam["yOffset"].get<double>(), 2) << c;
        EXPECT_NEAR(seg[c]["r"].get<double>(), (t["rx"].get<double>() + t["ry"].get<double>()) / 2, 3) << c;
    }
    for (const char *lid : {"upper", "lower"}) EXPECT_TRUE(seg["eyelids"][lid]["found"].is_boolean());
    EXPECT_GT(seg["pixels"]["usable"].get<uint32_t>(), 0u);
    EXPECT_LE(seg["pixels"]["usable"].get<uint32_t>(), seg["pixels"]["iris"].get<uint32_t>());

    const char *names[] = {"usable_iris_area", "iris_sclera_contrast", "iris_pupil_contrast",
                           "pupil_boundary_circularity", "grey_scale_utilisation", "iris_radius", "pupil_dilation",
                           "iris_pupil_concentricity", "margin_adequacy", "sharpness", "motion_blur"};
    ASSERT_EQ(iso["figures"].size(), std::size(names));
    bool all = true;
    for (const char *n : names) {
        const Json &f = iso["figures"][n];
        EXPECT_TRUE(f["value"].is_number()) << n;
        EXPECT_TRUE(f["pass"].is_boolean() || f["pass"].is_null()) << n;
        if (f["pass"].is_boolean()) all = all && f["pass"].get<bool>();
    }
    EXPECT_TRUE(iso["figures"]["usable_iris_area"]["pass"].is_boolean());
    EXPECT_EQ(iso["pass"], all);
    EXPECT_GE(iso["overall"].get<double>(), 0);
    EXPECT_LE(iso["overall"].get<double>(), 100);
    EXPECT_EQ(j["files"]["record"], dir + "/iris.iir");
    EXPECT_EQ(j["files"]["segmented"], dir + "/iris-segmented.png");
    EXPECT_EQ(j["attempts"], 1);
    // The segmented picture: an RGB PNG the size of the iris image.
    Outcome check = sh("pngcheck " + dir + "/iris-segmented.png");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("(640x480, 24-bit RGB"), std::string::npos) << check.out;
}

// --min-quality: a score no picture reaches (the plain eye's flat iris uses
// too few grey levels for 100; the realistic eye can reach it) runs out of
// time with exit 1 and says so; one below the score the eye gets succeeds and
// says after how many attempts.
TEST_F(AcquireIso, MinQualityGate) {
    Outcome r = ixcam("--scene plain acquire --timeout 2 --min-quality 100 --out " + dir);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ixcam acquire: the overall score did not reach 100.0 in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("attempt 1: overall score"), std::string::npos) << r.out;
    const std::vector<uint8_t> text = slurp(dir + "/result.json");
    const Json j = Json::parse(text.begin(), text.end());
    EXPECT_EQ(j["minQuality"]["reached"], false);
    EXPECT_GE(j["attempts"].get<int>(), 1);

    r = ixcam("acquire --min-quality 10 --out " + dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("quality 10.0 reached after 1 attempt\n"), std::string::npos) << r.out;
}

TEST_F(AcquireIso, BadOptionValuesAreUsageErrors) {
    for (const char *args : {"--record-kind 4", "--record-kind x", "--record-format tiff", "--eye both",
                             "--min-quality 101", "--min-quality -1", "--min-quality many"}) {
        Outcome r = ixcam(std::string("acquire ") + args + " --out " + dir);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string(args).substr(0, std::string(args).find(' '))), std::string::npos)
            << args << "\n" << r.out;
    }
}

}  // namespace

namespace {

// No eye in front of the camera: no record and no segmented picture, not even
// those an earlier run left in the folder; under --min-quality each attempt
// scores 0.
TEST_F(AcquireIso, NoEyeLeavesNoRecord) {
    ASSERT_EQ(ixcam("acquire --max-frames 300 --out " + dir).status, 0);
    ASSERT_EQ(access((dir + "/iris.iir").c_str(), F_OK), 0);
    Outcome r = ixcam("--scene absent acquire --timeout 1 --min-quality 1 --out " + dir);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("attempt 1: overall score 0.0 (below 1.0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("did not reach 1.0"), std::string::npos) << r.out;
    EXPECT_NE(access((dir + "/iris.iir").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/iris-segmented.png").c_str(), F_OK), 0);
    const std::vector<uint8_t> text = slurp(dir + "/result.json");
    const Json j = Json::parse(text.begin(), text.end());
    EXPECT_EQ(j["segmentation"]["status"], "no_iris_image");
    EXPECT_TRUE(j["iso29794_6"].is_null());
    EXPECT_TRUE(j["files"]["record"].is_null() && j["files"]["segmented"].is_null());
    EXPECT_EQ(j["minQuality"]["best"], 0);
}

}  // namespace

// `ixcam quality` as a user runs it: the real photograph in each file format
// the command reads (PNG, and BMP, JPEG, PGM made from it by ImageMagick and
// netpbm), its JSON read back with nlohmann/json, the mask PNG read back with
// libpng; and the refusals: a colour picture, a truncated PNG, a size the
// library does not take, a picture without an eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <png.h>

namespace {

struct Outcome {
    int status;
    std::string out;
};

Outcome shell(const std::string &cmd) {
    Outcome r{-1, ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

Outcome ixcam(const std::string &args, bool withStderr = true) {
    return shell(std::string(IXCAM_BIN_DIR) + "/ixcam quality " + args + (withStderr ? " 2>&1" : " 2>/dev/null"));
}

class QualityCommand : public ::testing::Test {
protected:
    std::string dir, photo = IXISO_TEST_DATA "/open-iris/anonymized.png";
    void SetUp() override {
        char tmpl[] = "/tmp/ixcam-quality-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
};

TEST_F(QualityCommand, RealPhotographInEveryFormat) {
    const bool tools = shell("command -v convert >/dev/null && command -v pngtopnm >/dev/null").status == 0;
    std::vector<std::string> inputs = {photo};
    if (tools) {
        ASSERT_EQ(shell("convert " + photo + " -type Grayscale -depth 8 -compress none BMP3:" + dir + "/a.bmp").status, 0);
        ASSERT_EQ(shell("convert " + photo + " -quality 97 " + dir + "/a.jpg").status, 0);
        ASSERT_EQ(shell("pngtopnm " + photo + " > " + dir + "/a.pgm").status, 0);
        inputs.insert(inputs.end(), {dir + "/a.bmp", dir + "/a.jpg", dir + "/a.pgm"});
    }
    for (const std::string &in : inputs) {
        SCOPED_TRACE(in);
        const Outcome r = ixcam(in + " --json --mask " + dir + "/mask.png --overlay " + dir + "/overlay.png", false);
        ASSERT_EQ(r.status, 0) << r.out;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["status"], "found");
        EXPECT_LE(std::hypot(j["pupil"]["x"].get<double>() - 328.8, j["pupil"]["y"].get<double>() - 233.4), 2.5);
        EXPECT_LE(std::hypot(j["iris"]["x"].get<double>() - 324.7, j["iris"]["y"].get<double>() - 233.9), 3.0);
        EXPECT_NEAR(j["iris"]["r"].get<double>(), 118.5, 3.0);
        EXPECT_TRUE(j["eyelids"]["upper"]["found"].get<bool>());
        for (const char *figure : {"usable_iris_area", "iris_sclera_contrast", "iris_pupil_contrast",
                                   "pupil_boundary_circularity", "grey_scale_utilisation", "iris_radius",
                                   "pupil_dilation", "iris_pupil_concentricity", "margin_adequacy", "sharpness",
                                   "motion_blur", "overall"})
            EXPECT_TRUE(j.contains(figure)) << figure;
        EXPECT_TRUE(j["pass"]["usable_iris_area"].get<bool>());
    }
    // The mask: 8-bit grey, 255 where usable, as many as the JSON counted.
    const Outcome r = ixcam(photo + " --json --mask " + dir + "/mask.png", false);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/mask.png").c_str()));
    EXPECT_EQ(image.format, uint32_t(PNG_FORMAT_GRAY));
    std::vector<uint8_t> mask(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, mask.data(), 0, nullptr));
    size_t usable = 0, other = 0;
    for (uint8_t m : mask) usable += m == 255, other += m != 0 && m != 255;
    EXPECT_EQ(usable, j["pixels"]["usable"].get<size_t>());
    EXPECT_EQ(other, 0u);
    // The plain text names the same figures.
    const Outcome text = ixcam(photo);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("iris_pupil_concentricity"), std::string::npos);
}

TEST_F(QualityCommand, RefusalsWithTheirReasons) {
    ASSERT_EQ(shell("head -c 5000 " + photo + " > " + dir + "/cut.png").status, 0);
    Outcome r = ixcam(dir + "/cut.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("damaged PNG"), std::string::npos) << r.out;
    r = ixcam(dir + "/missing.png");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(shell("printf 'not a picture' > " + dir + "/x.png").status, 0);
    r = ixcam(dir + "/x.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a PNG, BMP, PGM or JPEG"), std::string::npos) << r.out;
    // A PGM header promising more than the file holds, and a 16-bit one.
    ASSERT_EQ(shell("printf 'P5 640 480 255\\n\\001\\002' > " + dir + "/short.pgm").status, 0);
    r = ixcam(dir + "/short.pgm");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("truncated PGM"), std::string::npos) << r.out;
    ASSERT_EQ(shell("printf 'P5 2 2 65535\\n12345678' > " + dir + "/deep.pgm").status, 0);
    EXPECT_EQ(ixcam(dir + "/deep.pgm").status, 1);
    // 1 x 1 and 100000 x 1: the library's size refusal, named.
    ASSERT_EQ(shell("printf 'P5 1 1 255\\n\\200' > " + dir + "/dot.pgm").status, 0);
    r = ixcam(dir + "/dot.pgm");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("IXISO_ERROR_IMAGE_SIZE"), std::string::npos) << r.out;
    ASSERT_EQ(shell("(printf 'P5 100000 1 255\\n'; head -c 100000 /dev/zero) > " + dir + "/line.pgm").status, 0);
    EXPECT_NE(ixcam(dir + "/line.pgm").out.find("IXISO_ERROR_IMAGE_SIZE"), std::string::npos);
    // A grey picture with no eye: the status, exit 1, and no circles.
    ASSERT_EQ(shell("(printf 'P5 640 480 255\\n'; head -c 307200 /dev/zero | tr '\\000' '\\200') > " + dir + "/grey.pgm")
                  .status,
              0);
    r = ixcam(dir + "/grey.pgm --json", false);
    EXPECT_EQ(r.status, 1);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["status"], "no_eye");
    EXPECT_FALSE(j.contains("pupil"));
    if (shell("command -v convert >/dev/null").status == 0) {
        ASSERT_EQ(shell("convert " + photo + " -type TrueColor PNG24:" + dir + "/colour.png").status, 0);
        r = ixcam(dir + "/colour.png");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("colour PNG"), std::string::npos) << r.out;
        ASSERT_EQ(shell("convert " + photo + " -type TrueColor " + dir + "/colour.jpg").status, 0);
        EXPECT_NE(ixcam(dir + "/colour.jpg").out.find("colour JPEG"), std::string::npos);
    }
    // Usage errors.
    EXPECT_EQ(ixcam("").status, 2);
    EXPECT_EQ(ixcam(photo + " --bogus").status, 2);
    EXPECT_EQ(ixcam("--help").status, 0);
}

}  // namespace

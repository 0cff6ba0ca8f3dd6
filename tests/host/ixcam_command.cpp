// The ixcam command against the simulated camera: exit codes, output text and
// the files it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct CmdResult {
    int status;
    std::string out;
};

// Runs ixcam with arguments; stdout captured, stderr appended after it.
CmdResult ixcam(const std::string &args) {
    std::string cmd = std::string(IXCAM_BIN_DIR) + "/ixcam " + args + " 2>&1";
    CmdResult r{-1, ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

long fileSize(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::vector<unsigned char> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class IxcamCommand : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/ixcam-cmd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
};

TEST_F(IxcamCommand, InfoShowsIdentityAndSettings) {
    for (const char *camera : {"sim", "sim-driver"}) {
        CmdResult r = ixcam(std::string("--camera ") + camera + " info");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Simulated NIR iris camera"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("0x1209"), std::string::npos);
        EXPECT_NE(r.out.find("1280 x 1024"), std::string::npos);
        EXPECT_NE(r.out.find("640 x 480"), std::string::npos);
        EXPECT_NE(r.out.find("library version    1.04"), std::string::npos) << r.out;
    }
    EXPECT_NE(ixcam("--camera sim-driver info").out.find("driver version     1.02"), std::string::npos);
}

TEST_F(IxcamCommand, GetAndSetByNameAndNumber) {
    CmdResult r = ixcam("get brightness 10 IX_CTRL_FORMAT product_w");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("BRIGHTNESS (7) = 125"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("COMPRESSION_QUALITY (10) = 75"), std::string::npos);
    EXPECT_NE(r.out.find("FORMAT (13) = 4"), std::string::npos);
    EXPECT_NE(r.out.find("PRODUCT_W (28) = Simulated NIR iris camera"), std::string::npos);

    r = ixcam("set agc=0 ir_illumination=12");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("IR_ILLUMINATION (129) = 12, reads 12"), std::string::npos) << r.out;

    r = ixcam("--json get 51");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"LIBRARY_VERSION\":260}\n");
}

TEST_F(IxcamCommand, RefusalsAndUsageErrors) {
    struct Case { const char *args; int status; const char *text; } cases[] = {
        {"set window_x=24", 1, "IX_ERROR_INVALID_VALUE (4)"},
        {"set shutter=100", 1, "IX_ERROR_WRONG_STATE (7)"},
        {"get 19", 1, "IX_ERROR_INVALID_ID (3)"},
        {"get nosuchcontrol", 2, "unknown control 'nosuchcontrol'"},
        {"set brightness", 2, "is not NAME=VALUE"},
        {"set brightness=70000", 2, "0 to 65535"},
        {"frobnicate", 2, "The following argument was not expected: frobnicate"},
        {"--camera webcam info", 2, "sim, sim-driver or usb"},
        {"capture --format tiff --size 640x480", 2, "unknown format 'tiff'"},
        {"capture --format rgb24", 2, "exactly one of --size"},
        {"capture --format rgb24 --resolution 13", 2, "no resolution with id 13"},
        {"iris /nonexistent/eye.bmp", 1, "cannot read"},
        {"decode", 2, "ixcam decode: --format is required (see 'ixcam decode --help')"},
        {"", 2, "Usage: ixcam [OPTIONS] [SUBCOMMAND]"},
        {"info --bogus", 2, "ixcam info: The following argument was not expected: --bogus"},
        {"--seed x info", 2, "Could not convert: --seed = x"},
        {"capture --format rgb24 --size 640x480 --resolution 6", 2, "--size excludes --resolution"},
        {"capture --format rgb24 --resolution 6 --zoom 17", 2, "--zoom: Value 17 not in range 1 to 16"},
        {"acquire --timeout 0", 2, "--timeout"},
        {"view --port 70000", 2, "--port"},
    };
    for (const auto &c : cases) {
        CmdResult r = ixcam(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
    for (const char *help : {"--help", "help", "capture --help", "view --help"}) {
        CmdResult r = ixcam(help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.out.find("Usage: ixcam"), std::string::npos) << help << "\n" << r.out;
    }
    // Global options may follow the command.
    EXPECT_EQ(ixcam("get 51 --json").out, "{\"LIBRARY_VERSION\":260}\n");
}

TEST_F(IxcamCommand, CaptureSavesReadableFiles) {
    CmdResult r = ixcam("capture --format rgb24 --resolution 6 --compressed --frames 3 --every 1 --out " + dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fileSize(dir + "/frame_0001.bmp"), 921654);
    EXPECT_EQ(fileSize(dir + "/frame_0003.bmp"), 921654);

    r = ixcam("capture --format gray8 --size 640x480 --frames 2 --out " + dir);
    ASSERT_EQ(r.status, 0) << r.out;
    auto bmp = slurp(dir + "/frame_0002.bmp");
    ASSERT_EQ(bmp.size(), 308278u);
    EXPECT_EQ(bmp[10] | (bmp[11] << 8), 1078);  // pixel data behind the grey colour table

    r = ixcam("capture --format mjpg --size 320x240 --frames 1 --out " + dir);
    ASSERT_EQ(r.status, 0) << r.out;
    auto jpg = slurp(dir + "/frame_0001.jpg");
    auto raw = slurp(dir + "/frame_0001.mjpg");
    ASSERT_GT(raw.size(), 76u);
    EXPECT_EQ(jpg.size(), raw.size() + 376);

    r = ixcam("decode " + dir + "/frame_0001.mjpg --format rgb24 --out " + dir + "/decoded.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fileSize(dir + "/decoded.bmp"), 54 + 320 * 240 * 3);

    r = ixcam("decode " + dir + "/frame_0001.mjpg --format rgb32 --out " + dir + "/decoded32.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    auto bmp32 = slurp(dir + "/decoded32.bmp");
    ASSERT_EQ(bmp32.size(), 54u + 320 * 240 * 4);
    EXPECT_EQ(bmp32[28], 32);  // biBitCount
    EXPECT_EQ(bmp32[30], 0);   // BI_RGB
    EXPECT_EQ(bmp32[34] | (bmp32[35] << 8) | (bmp32[36] << 16), 320 * 240 * 4);  // biSizeImage

    // A bitmap that cannot be written names the file and the system error.
    r = ixcam("decode " + dir + "/frame_0001.mjpg --format gray8 --out " + dir + "/missing/decoded.bmp");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ixcam decode: writing " + dir + "/missing/decoded.bmp failed with system error 3"),
              std::string::npos) << r.out;
}

TEST_F(IxcamCommand, JsonOutputStaysJsonForPathsThatAreNotUtf8) {
    const std::string folder = dir + "/caf\xE9";  // Latin-1, as an old file system may hold it
    CmdResult r = ixcam("--json capture --format gray8 --size 320x240 --frames 1 --out '" + folder + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"out\":\"" + dir + "/caf\xEF\xBF\xBD\"}"), std::string::npos) << r.out;
    EXPECT_EQ(fileSize(folder + "/frame_0001.bmp"), 1078 + 320 * 240);
}

TEST_F(IxcamCommand, CaptureIntoUnwritableFolderFails) {
    std::string file = dir + "/plain";
    std::ofstream(file) << "x";
    CmdResult r = ixcam("capture --format rgb24 --resolution 6 --frames 1 --out " + file + "/sub");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("cannot create folder"), std::string::npos) << r.out;
}

TEST_F(IxcamCommand, IrisRefusesColourBitmaps) {
    CmdResult r = ixcam("capture --format rgb24 --resolution 6 --frames 1 --out " + dir);
    ASSERT_EQ(r.status, 0) << r.out;
    r = ixcam("iris " + dir + "/frame_0001.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not an uncompressed 8-bit grey BMP"), std::string::npos) << r.out;
}

TEST_F(IxcamCommand, AcquireWritesPicturesAndFigures) {
    CmdResult r = ixcam("acquire --max-frames 300 --out " + dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("acquired after"), std::string::npos) << r.out;
    EXPECT_EQ(fileSize(dir + "/preview.bmp"), 921654);
    EXPECT_EQ(fileSize(dir + "/still.bmp"), 308278);
    EXPECT_EQ(fileSize(dir + "/iris.bmp"), 308278);
    auto json = slurp(dir + "/result.json");
    std::string text(json.begin(), json.end());
    EXPECT_NE(text.find("\"acquired\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"irisFound\": true"), std::string::npos) << text;

    EXPECT_EQ(fileSize(dir + "/full.bmp"), 1078 + 1280 * 960);

    // The full-resolution frame goes through 'ixcam iris' again.
    r = ixcam("--json iris " + dir + "/full.bmp --out " + dir + "/again.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fileSize(dir + "/again.bmp"), 1078 + 640 * 480);
    EXPECT_NE(r.out.find("\"irisRadius\":128"), std::string::npos) << r.out;
}

}  // namespace

// fuzz_seeds: writes the starting corpus of every fuzz target into
// <folder>/<target>/seed-<name>. The frames are the camera's own kind, made
// with libjpeg through the simulated camera's encoder from synthetic eyes;
// the call programs and formats follow the input layouts that the targets'
// opening comments describe, so a change of layout there belongs here too.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>

#include "../eye.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string root;

void put(const std::string &target, const std::string &name, const Bytes &bytes) {
    const std::string folder = root + "/" + target;
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/seed-" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An eye in the middle of the picture, as the camera's MJPEG frame.
Bytes eyeFrame(uint32_t width, uint32_t height, const uint16_t *quant = nullptr) {
    const Bytes yuy2 = ixfuzz::eyeYuy2(width, height, int32_t(width / 2), int32_t(height / 2), int32_t(height / 10) + 1,
                                       int32_t(height / 4) + 2);
    Bytes frame(yuy2.size() + 4096);
    frame.resize(ixsim_encode_mjpeg(yuy2.data(), width, height, quant, frame.data(), frame.size()));
    if (frame.empty()) {
        std::fprintf(stderr, "fuzz_seeds: encoding %ux%u failed\n", width, height);
        std::exit(1);
    }
    return frame;
}

// An eye with a pupil of the given radius: the preview search tells the
// pupil's edges only when it spans about five of its blocks (width / 40).
Bytes smallPupilFrame(uint32_t width, uint32_t height, int32_t pupil) {
    const Bytes yuy2 = ixfuzz::eyeYuy2(width, height, int32_t(width / 2), int32_t(height / 2), pupil, 3 * pupil);
    Bytes frame(yuy2.size() + 4096);
    frame.resize(ixsim_encode_mjpeg(yuy2.data(), width, height, nullptr, frame.data(), frame.size()));
    return frame;
}

Bytes eyeYuy2(uint32_t width, uint32_t height) {
    return ixfuzz::eyeYuy2(width, height, int32_t(width / 2), int32_t(height / 2), int32_t(height / 10) + 1,
                           int32_t(height / 4) + 2);
}

// ---------------------------------------------------------------- decoder targets

void decoderSeeds() {
    uint16_t fine[128];
    for (uint16_t &q : fine) q = 1;
    put("mjpg_decode", "eye-16x8", eyeFrame(16, 8));
    put("mjpg_decode", "eye-48x24", eyeFrame(48, 24));
    put("mjpg_decode", "eye-40x30-fine", eyeFrame(40, 30, fine));  // width not a multiple of 16
    put("mjpg_decode", "eye-160x120", eyeFrame(160, 120));

    // byte 0 output format (index 0-4: 1, 2, 4, 6, 7), byte 1 buffer choice
    const Bytes small = eyeFrame(48, 24), preview = eyeFrame(160, 120);
    for (uint8_t format = 0; format < 5; ++format) {
        put("mjpg_decompress", "48x24-format" + std::to_string(format), cat({{format, 0}, small}));
        put("mjpg_decompress", "160x120-format" + std::to_string(format), cat({{format, 0}, preview}));
    }
    put("mjpg_decompress", "160x120-short-buffer", cat({{1, 200}, preview}));
}

// ---------------------------------------------------------------- grab

void grabSeeds() {
    // byte 0 format index (RGB24, RGB565, GRAY8, YUY2, MJPG, JPEG), byte 1
    // flags (1 compressed, 2 still, 4 overlay, 8 auto-acquire, 16 driver),
    // byte 2 size index (160x120, 176x144, 240x180, 320x240, 640x480), byte 3 buffer.
    const Bytes frame160 = eyeFrame(160, 120), frame320 = eyeFrame(320, 240);
    put("grab_frames", "rgb24-160x120", cat({{0, 1, 0, 0}, frame160}));
    put("grab_frames", "rgb565-overlay-160x120", cat({{1, 1 | 4, 0, 0}, frame160}));
    put("grab_frames", "gray8-acquire-320x240", cat({{2, 1 | 8, 3, 0}, frame320}));
    put("grab_frames", "yuy2-compressed-160x120", cat({{3, 1, 0, 0}, frame160}));
    put("grab_frames", "yuy2-raw-160x120", cat({{3, 0, 0, 0}, eyeYuy2(160, 120)}));
    put("grab_frames", "rgb24-raw-driver-160x120", cat({{0, 16, 0, 0}, eyeYuy2(160, 120)}));
    put("grab_frames", "mjpg-160x120", cat({{4, 1, 0, 0}, frame160}));
    put("grab_frames", "jpeg-160x120", cat({{5, 1, 0, 0}, frame160}));
    put("grab_frames", "still-320x240", cat({{0, 1 | 2, 3, 0}, frame320}));
    put("grab_frames", "rgb24-short-buffer", cat({{0, 1, 0, 200}, frame160}));
    // Findable eyes: search, auto-acquire and overlay on every format they feed.
    const Bytes eye320 = smallPupilFrame(320, 240, 13);
    put("grab_frames", "rgb24-overlay-acquire-320x240", cat({{0, 1 | 4 | 8, 3, 0}, eye320}));
    put("grab_frames", "rgb565-overlay-320x240", cat({{1, 1 | 4, 3, 0}, eye320}));
    put("grab_frames", "gray8-overlay-acquire-320x240", cat({{2, 1 | 4 | 8, 3, 0}, eye320}));
    for (int32_t pupil : {7, 8})
        put("grab_frames", "gray8-overlay-240x180-" + std::to_string(pupil), cat({{2, 1 | 4, 2, 0}, smallPupilFrame(240, 180, pupil)}));
}

// ---------------------------------------------------------------- iris search

Bytes le16(int32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// iso_segment: byte 0 entry and flags, 1-4 size, 5-20 scene (see the target).
void isoSeeds() {
    Bytes texture(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) texture[size_t(y) * 32 + x] = uint8_t(90 + (x * 7 + y * 3) % 24);
    auto eye = [&](uint8_t flags, uint16_t w, uint16_t h, uint8_t upper, uint8_t lower, uint8_t pupilLevel) {
        return cat({{flags}, le16(w), le16(h),
                    {150, 128, 128, 70, pupilLevel, 75, 100, 190, upper, lower, 165, 6, 26, 100, 100, 4}, texture});
    };
    put("iso_segment", "open-320x240", eye(0, 0, 0, 90, 90, 25));
    put("iso_segment", "judge-seeded", eye(1 | 4, 0, 0, 60, 80, 25));
    put("iso_segment", "no-mask-stride", eye(2 | (3 << 4), 0, 0, 90, 90, 25));
    put("iso_segment", "closed", eye(0, 0, 0, 2, 2, 25));
    put("iso_segment", "no-pupil", eye(0, 0, 0, 90, 90, 100));
    put("iso_segment", "640x480", eye(8, 640, 480, 90, 90, 25));
    put("iso_segment", "1x1", eye(8, 1, 1, 90, 90, 25));
    put("iso_segment", "100000x1", eye(8, 65535, 1, 90, 90, 25));
    Bytes given(sizeof(double) * 100, 0);
    put("iso_segment", "figures-of-given", cat({eye(3, 0, 0, 90, 90, 25), given}));
}

void irisSeeds() {
    // A patch of iris texture: rings of changing grey.
    Bytes ring(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ring[size_t(y) * 32 + x] = uint8_t(60 + ((x * x + y * y) / 16 % 4) * 20);
    // byte 0 entry and width, 1-2 height, 3-6 iris size, 7-14 scene, 15-16 patch position.
    auto scene = [&](uint8_t entry, uint8_t h0, uint8_t h1, int32_t irisW, int32_t irisH, uint8_t radius) {
        return cat({{entry, h0, h1}, le16(irisW), le16(irisH), {170, 128, 128, radius, 20, 6, 250, 32, 100, 100},
                    ring});
    };
    put("iris_search", "320x180", scene(0 << 1, 0, 0, 160, 120, 40));
    put("iris_search", "640x360", scene(1 << 1, 0, 0, 320, 240, 40));
    put("iris_search", "1280x720", scene(2 << 1, 0, 0, 640, 480, 40));
    put("iris_search", "1280x960", scene(2 << 1, 30, 0, 640, 480, 30));
    put("iris_search", "no-pupil", scene(1 << 1, 0, 0, 320, 240, 0));
    put("iris_search", "single-640x480", scene(1, 5, 0, 0, 0, 40));
    put("iris_search", "single-160x120", scene(1, 0, 0, 0, 0, 60));
}

// ---------------------------------------------------------------- call programs

// The steps of exports_sequence, byte for byte.
struct Program {
    Bytes b;
    Program &open(uint8_t face = 0) { b.insert(b.end(), {0, face}); return *this; }
    Program &close() { b.push_back(1); return *this; }
    Program &read(uint16_t id, uint8_t lengthChoice, uint8_t how = 0) {
        b.insert(b.end(), {2, uint8_t(id), uint8_t(id >> 8), lengthChoice, how});
        return *this;
    }
    // Identifier and value given whole (the choices 0xC0 and 0xFF), length 2.
    Program &write(uint16_t id, uint32_t value, bool pointer = false) {
        b.insert(b.end(), {uint8_t(pointer ? 5 : 4), 0xC0, uint8_t(id), uint8_t(id >> 8), 0xFF, uint8_t(value),
                           uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24), 2});
        if (pointer) b.push_back(0);
        return *this;
    }
    Program &capture(uint8_t mode) { b.insert(b.end(), {6, mode}); return *this; }
    Program &source(uint8_t s) { b.insert(b.end(), {7, s}); return *this; }
    Program &grab(uint8_t choice = 0) { b.insert(b.end(), {8, choice, 0}); return *this; }
    // Frames: rendered by the camera (0), an encoded eye (1), the last grab (2).
    Program &rendered(uint8_t flips = 0) {
        b.push_back(uint8_t(flips << 5));
        for (uint8_t k = 0; k < flips; ++k) b.insert(b.end(), {uint8_t(40 + 13 * k), uint8_t(k), 0, 0x55});
        return *this;
    }
    Program &eye(uint8_t widthChoice, uint16_t heightChoice) {
        b.insert(b.end(), {1, widthChoice, uint8_t(heightChoice), uint8_t(heightChoice >> 8), 128, 128, 12, 30});
        return *this;
    }
    Program &last() { b.push_back(2); return *this; }
    Program &queue() { b.push_back(10); return *this; }
    Program &decompress(uint8_t formatIndex, uint8_t choice = 0) {
        b.insert(b.end(), {11, formatIndex, choice});
        return *this;
    }
    Program &iris(uint8_t pick, int32_t irisW, int32_t irisH) {
        b.insert(b.end(), {12, pick});
        b.insert(b.end(), {uint8_t(irisW), uint8_t(irisW >> 8), uint8_t(irisH), uint8_t(irisH >> 8)});
        b.insert(b.end(), {170, 128, 128, 40, 20, 250});
        return *this;
    }
    Program &saveJpg(uint8_t pick) { b.insert(b.end(), {13, 1, pick}); return *this; }
    Program &saveBmp(uint8_t pick, uint16_t width, uint16_t height) {
        // pixels from the last grab (0x10), a made-up header (0x20)
        b.insert(b.end(), {13, 0, uint8_t(pick | 0x30), 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                           uint8_t(height >> 8)});
        return *this;
    }
    // kind: below 64 a camera request kind, 64-95 allocations, from 96 a
    // platform call (kind % 22 in the target's list), which takes an error too.
    Program &fail(uint8_t kind, uint8_t skip, uint8_t count, uint8_t error = 0) {
        b.insert(b.end(), {14, kind, skip, count});
        if (kind >= 96) b.push_back(error);
        return *this;
    }
    Program &seeEye(uint16_t x, uint16_t y, uint8_t pupil, uint8_t iris, uint16_t distance) {
        b.insert(b.end(), {15, 1, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), pupil, iris,
                           uint8_t(distance), uint8_t(distance >> 8)});
        return *this;
    }
};

void programSeeds() {
    const uint16_t kCompressed = 9, kFormat = 13, kResolution = 30, kOverlay = 130,
                   kAutoAcquire = 128, kAgc = 1, kIr = 129;
    Program preview;
    preview.open().write(kResolution, 1).write(kFormat, 2).write(kOverlay, 1).capture(1).seeEye(320, 240, 20, 60, 120).grab().grab().grab()
        .saveBmp(0, 160, 120).close();
    put("exports_sequence", "preview-rgb24", preview.b);

    // Encoded eyes the preview search finds at 320 x 240 (pupil 13 in the
    // middle): search, auto-acquire and the overlay in each format that
    // carries them.
    for (uint16_t format : {2, 4, 6}) {
        Program overlay;
        overlay.open().write(kResolution, 4).write(kFormat, format).write(kOverlay, 1).write(kAutoAcquire, 1)
            .write(kCompressed, 1).capture(1);
        for (int k = 0; k < 3; ++k) overlay.queue().eye(159, 239).grab();
        overlay.close();
        put("exports_sequence", "overlay-320x240-format" + std::to_string(format), overlay.b);
    }

    Program mjpg;
    mjpg.open().write(kResolution, 1).write(kFormat, 11).capture(1).grab();
    for (uint8_t f = 0; f < 5; ++f) mjpg.decompress(f).last();
    mjpg.saveJpg(0).last().saveJpg(8 | 1).last().close();
    put("exports_sequence", "mjpg-decompress-save", mjpg.b);

    Program driver;
    driver.open(1).write(kResolution, 1).write(kFormat, 7).write(kCompressed, 0).capture(1).grab().write(kCompressed, 1).capture(0)
        .capture(1).queue().eye(79, 119).grab().close();
    put("exports_sequence", "driver-yuy2", driver.b);

    Program jpeg;
    jpeg.open().write(kFormat, 19).write(kResolution, 4).capture(1).grab().decompress(1).last().queue().rendered(3)
        .grab().close();
    put("exports_sequence", "jpeg-320x240", jpeg.b);

    Program acquire;
    acquire.open().write(kResolution, 1).write(kAutoAcquire, 1).write(kFormat, 6).capture(1).seeEye(320, 240, 25, 70, 100).grab().grab()
        .grab().grab().grab().grab().grab().read(143, 2).write(kAgc, 0).write(kIr, 31).grab().close();
    put("exports_sequence", "auto-acquire", acquire.b);

    Program still;
    still.open().write(kResolution, 4).write(kFormat, 2).capture(2).grab().iris(0x01, 320, 240).iris(0x02, 640, 480).source(1)
        .capture(1).grab().source(0).close();
    put("exports_sequence", "still-and-source", still.b);

    Program reads;
    reads.open();
    for (uint16_t id : {21, 22, 27, 28, 39, 40}) reads.read(id, 0).read(id, 2).read(id, 3).read(id, 9).read(id, 12);
    for (uint16_t id : {48, 50, 51, 129, 131, 141, 144, 256, 300}) reads.read(id, 1, 2).read(id, 4);
    reads.write(kFormat, 0x10013, true).write(200, 1).write(300, 1).close();
    put("exports_sequence", "reads-and-writes", reads.b);

    Program faults;
    faults.open().write(kResolution, 1).write(kFormat, 11).capture(1).fail(3 /* frame reads */, 0, 1).grab().grab()
        .fail(70 /* allocations */, 0, 1).capture(0).capture(1).grab()
        .fail(110 /* WaitForSingleObject */, 0, 1, 0).decompress(2).rendered().close()
        .fail(110 + 11 /* CreateFileA */, 0, 1, 0).saveJpg(0).eye(20, 20);
    put("exports_sequence", "faults", faults.b);
}

// ---------------------------------------------------------------- formatter

void formatSeeds() {
    // A literal: op below 64 (odd: 16 bits). A conversion: op 64-249, flags,
    // width, precision, modifier, conversion, then its arguments.
    auto text = [](const char *s) {
        Bytes b;
        for (; *s; ++s) b.insert(b.end(), {0, uint8_t(*s)});
        return b;
    };
    auto conv = [](uint8_t flags, uint8_t width, uint8_t precision, uint8_t modifier, uint8_t conversion,
                   Bytes args) {
        return cat({{100, flags, width, precision, modifier, conversion}, args});
    };
    const Bytes int42 = {42, 0, 0, 0}, minus = {0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes wideText = {20, 3, 'a', 0, 'b', 0, 'c', 0}, narrowText = {20, 4, 0xC3, 0xA9, 'x', 0xF0};
    // conversion indexes: d0 i1 u2 x3 X4 o5 p6 c7 C8 s9 S10 %11 f12 n13
    put("wide_printf", "trace-line", cat({text("ixSetRes: "), conv(0, 0, 0, 0, 0, int42), text("\n")}));
    put("wide_printf", "hex-width", cat({conv(8, 1 + 4 * 4, 0, 0, 4, int42), conv(16, 1 + 8 * 4, 0, 4, 3, minus)}));
    put("wide_printf", "strings", cat({conv(1, 1 + 10 * 4, 1 + 2 * 4, 0, 9, wideText), conv(0, 0, 0, 1, 9, narrowText),
                                       conv(0, 0, 0, 0, 10, narrowText)}));
    put("wide_printf", "star", cat({conv(0, 3, 3, 0, 0, cat({minus, int42, int42}))}));
    put("wide_printf", "huge-width", cat({conv(0, 2, 0, 0, 0, cat({{0xFF, 0xFF, 0xFF, 0x7F}, int42}))}));
    put("wide_printf", "unknown", cat({text("a"), conv(0, 0, 0, 0, 12, {}), text("b")}));
    put("wide_printf", "trailing-percent", cat({text("100"), {255}}));
    put("wide_printf", "char-pointer", cat({conv(0, 0, 0, 0, 7, {'A', 0, 0, 0}), conv(0, 0, 0, 0, 6, narrowText),
                                            conv(0, 0, 0, 10, 0, {1, 2, 3, 4, 5, 6, 7, 8})}));
}

// ---------------------------------------------------------------- viewer requests

// One request of view_requests: the selector, then method, path, Host,
// Origin, token, Content-Type and body, each after its length byte. The
// fields the selector takes from elsewhere are left empty.
Bytes viewRequest(uint8_t selector, const std::string &path, const std::string &body = "") {
    Bytes out{selector};
    for (const std::string &f : {std::string(), path, std::string(), std::string(), std::string(), std::string(), body}) {
        out.push_back(uint8_t(f.size()));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

void viewSeeds() {
    const uint8_t get = 0x01, post = 0x21, postFromPage = 0x29;  // Host 127.0.0.1:8080, this run's token
    for (const char *path : {"/", "/api/state", "/api/clock", "/acquired/1/result.json", "/nothing"}) {
        std::string name = std::string("get") + (path[1] ? path : "-page");
        for (char &c : name) c = c == '/' ? '-' : c;
        put("view_requests", name, viewRequest(get, path));
    }
    const std::pair<const char *, const char *> controls[] = {
        {"resolution", "3"},    {"source", "1"}, {"format", "7"}, {"compressed", "0"},  {"zoom", "1"},
        {"illumination", "12"}, {"gain", "40"},  {"shutter", "300"}, {"agc", "0"}, {"overlay", "0"}, {"quality", "50"}};
    for (const auto &[name, value] : controls)
        put("view_requests", std::string("control-") + name,
            viewRequest(postFromPage, "/api/control", std::string("name=") + name + "&value=" + value));
    put("view_requests", "agc-off-then-shutter",
        cat({viewRequest(post, "/api/control", "name=agc&value=0"), viewRequest(post, "/api/control", "name=shutter&value=900"),
             viewRequest(get, "/api/state")}));
    put("view_requests", "acquire", cat({viewRequest(post, "/api/acquire"), viewRequest(get, "/api/state"),
                                         viewRequest(post, "/api/control", "name=zoom&value=1")}));
    put("view_requests", "acquire-files", cat({viewRequest(post, "/api/acquire"), viewRequest(get, "/acquired/1/still.jpg"),
                                               viewRequest(get, "/acquired/1/iris.bmp")}));
    put("view_requests", "reconnect", viewRequest(post, "/api/reconnect"));
    put("view_requests", "unplug-replug", cat({viewRequest(post, "/api/test/unplug"), viewRequest(post, "/api/test/replug"),
                                               viewRequest(post, "/api/reconnect")}));
    put("view_requests", "wrong-token", viewRequest(post | 0x04, "/api/control", "name=overlay&value=0"));
    put("view_requests", "other-origin", viewRequest(post | 0x10, "/api/control", "name=overlay&value=0"));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0755);
    decoderSeeds();
    grabSeeds();
    irisSeeds();
    isoSeeds();
    programSeeds();
    formatSeeds();
    viewSeeds();
    return 0;
}

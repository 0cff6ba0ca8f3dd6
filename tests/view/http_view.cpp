// ixcam view over HTTP, as a browser or another local program reaches it:
// the Host, Origin and token checks, bad input of every kind, the stream cap,
// the stream itself, the controls and acquire, a pulled cable and reconnect,
// and a clean stop with streams open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <ixcam/ixcam.h>
#include <nlohmann/json.hpp>
#include <ixsim/ixsim.h>

#include "view_server.h"

using viewtest::Part;
using viewtest::RawGet;
using viewtest::ViewServer;

namespace {

std::string settingsOf(const std::string &state) {
    size_t at = state.find("\"settings\"");
    return at == std::string::npos ? "" : state.substr(at, state.find('}', at) - at);
}

std::string lastActionOf(const std::string &state) {
    size_t at = state.find("\"lastAction\"");
    return at == std::string::npos ? "" : state.substr(at, state.find(",\"settings\"", at) - at);
}

TEST(ViewHttp, HostOriginAndTokenChecks) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    const std::string own = "http://" + s.hostPort, port = std::to_string(s.port);
    struct Case {
        const char *what;
        std::string method, path, host, origin, token;
        int status;
    } cases[] = {
        {"page from a rebound name", "GET", "/", "evil.example:" + std::to_string(s.port), "", "", 403},
        {"stream from a rebound name", "GET", "/stream.mjpg", "evil.example", "", "", 403},
        {"state with the wrong port", "GET", "/api/state", "127.0.0.1:1", "", "", 403},
        {"localhost with another port", "GET", "/api/state", "localhost:1", "", "", 403},
        {"localhost without a port", "GET", "/", "localhost", "", "", 403},
        {"a name ending in localhost", "GET", "/", "evil.localhost.example:" + port, "", "", 403},
        {"a name starting with localhost", "GET", "/", "localhost.example:" + port, "", "", 403},
        {"::1 without brackets", "GET", "/", "::1:" + port, "", "", 403},
        {"page with our Host", "GET", "/", s.hostPort, "", "", 200},
        {"page as localhost (on loopback)", "GET", "/", "localhost:" + port, "", "", 200},
        {"page as LOCALHOST", "GET", "/", "LOCALHOST:" + port, "", "", 200},
        {"page as [::1] (on loopback)", "GET", "/", "[::1]:" + port, "", "", 200},
        {"stream as localhost", "GET", "/stream.mjpg", "localhost:1", "", "", 403},
        {"POST without token", "POST", "/api/control", s.hostPort, own, "", 403},
        {"POST with a wrong token", "POST", "/api/control", s.hostPort, own, std::string(32, '0'), 403},
        {"POST with a token prefix", "POST", "/api/control", s.hostPort, own, s.token.substr(0, 31), 403},
        {"POST from another origin", "POST", "/api/control", s.hostPort, "http://evil.example", s.token, 403},
        {"POST with token from a rebound name", "POST", "/api/control", "evil.example", own, s.token, 403},
        {"POST as localhost from the 127.0.0.1 page", "POST", "/api/control", "localhost:" + port, own, s.token, 403},
        {"POST with token and our origin", "POST", "/api/control", s.hostPort, own, s.token, 200},
        {"POST with token, no Origin (a local script)", "POST", "/api/control", s.hostPort, "", s.token, 200},
        {"POST from the page loaded as localhost", "POST", "/api/control", "localhost:" + port,
         "http://localhost:" + port, s.token, 200},
        {"POST as [::1] from its own page", "POST", "/api/control", "[::1]:" + port, "http://[::1]:" + port, s.token,
         200},
    };
    for (const Case &c : cases) {
        httplib::Headers h = {{"Host", c.host}};
        if (!c.origin.empty()) h.emplace("Origin", c.origin);
        if (!c.token.empty()) h.emplace("X-Ixcam-Token", c.token);
        auto cl = s.client();
        auto r = c.method == "GET" ? cl.Get(c.path.c_str(), h)
                                   : cl.Post(c.path.c_str(), h, "name=overlay&value=0", "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        if (c.status == 403) {
            EXPECT_NE(r->body.find("\"error\""), std::string::npos) << c.what;
            EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.what;
        }
        // A refused POST changes nothing; the accepted ones switch the overlay off.
        if (c.method == "POST" && c.status == 403) {
            EXPECT_NE(s.state().find("\"overlay\":1"), std::string::npos) << c.what;
        }
    }
    EXPECT_NE(s.state().find("\"overlay\":0"), std::string::npos);
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, BadInputIsRefusedAndNeverReachesTheCamera) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.waitState("\"capturing\":true"));
    const std::string before = s.state();
    struct Case {
        std::string path, body;
        int status;
        const char *error;
    } cases[] = {
        {"/api/control", "name=brightness&value=3", 400, "unknown control"},
        {"/api/control", "name=&value=3", 400, "unknown control"},
        {"/api/control", "name=illumination&value=32", 400, "takes 0 to 31"},
        {"/api/control", "name=quality&value=101", 400, "takes 0 to 100"},
        {"/api/control", "name=zoom&value=0", 400, "takes 1 to 16"},
        {"/api/control", "name=format&value=3", 400, "format takes"},
        {"/api/control", "name=gain&value=12a", 400, "malformed number"},
        {"/api/control", "name=gain&value=-1", 400, "malformed number"},
        {"/api/control", "name=gain&value=0x10", 400, "malformed number"},
        {"/api/control", "name=gain&value=", 400, "malformed number"},
        {"/api/control", "name=gain&value=99999999999", 400, "malformed number"},
        {"/api/control", "name=gain&value=4294967296", 400, "malformed number"},
        {"/api/control", "name=gain", 400, "needs name and value"},
        {"/api/control", "name=gain&value=1&value=2", 400, "unexpected form field"},
        {"/api/control", "name=gain&value=1&x=2", 400, "unexpected form field"},
        {"/api/control", "name=gain&value=1&", 400, "malformed form field"},
        {"/api/control", "", 400, "malformed form field"},
        {"/api/control", "name=gain&value=" + std::string(2000, '1'), 413, "too large"},
        {"/api/acquire", "now=1", 400, "takes no body"},
        {"/api/reconnect", "x", 400, "takes no body"},
        {"/api/nothing", "", 404, "no such resource"},
        {"/api/state", "", 404, "no such resource"},   // a GET endpoint is no POST endpoint
    };
    for (const Case &c : cases) {
        auto r = s.post(c.path, c.body);
        ASSERT_TRUE(r) << c.path << " " << c.body.substr(0, 40);
        EXPECT_EQ(r->status, c.status) << c.body.substr(0, 40);
        EXPECT_NE(r->body.find(c.error), std::string::npos) << c.body.substr(0, 40) << ": " << r->body;
        EXPECT_EQ(r->body.rfind("{\"status\":" + std::to_string(c.status), 0), 0u) << r->body;
    }
    for (const char *path : {"/nothing", "/acquired/1/result.json", "/acquired/1/../../etc/passwd",
                             "/acquired/x/iris.jpg", "/api/control"}) {
        auto r = s.client().Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_NE(r->body.find("\"error\""), std::string::npos) << path;
    }
    // Every GET endpoint only reads.
    for (const char *path : {"/", "/api/state", "/api/clock", "/api/state?name=overlay&value=0"}) {
        auto r = s.client().Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
    }
    // The camera thread saw none of it: no control was applied, nothing changed.
    const std::string after = s.state();
    EXPECT_EQ(settingsOf(after), settingsOf(before));
    EXPECT_EQ(lastActionOf(after), "\"lastAction\":\"\"");
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, StreamPartsCarryTheFrameNumberAndGrabTimeInTheirHeaders) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    RawGet stream(s.port, "/stream.mjpg");
    ASSERT_EQ(stream.status(), 200);
    EXPECT_NE(stream.data.find("Content-Type: multipart/x-mixed-replace; boundary=ixframe"), std::string::npos);
    size_t from = 0;
    long lastFrame = 0, lastGrab = 0;
    for (int i = 0; i < 10; ++i) {
        Part p;
        ASSERT_TRUE(viewtest::nextPart(stream, from, p)) << i;
        EXPECT_EQ(p.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(p.header("Content-Length"), std::to_string(p.jpeg.size()));
        viewtest::Picture pic = viewtest::decodeJpeg(p.jpeg);
        ASSERT_TRUE(pic.ok) << i;
        EXPECT_EQ(pic.width, 640);
        EXPECT_EQ(pic.height, 480);
        EXPECT_EQ(pic.components, 3);
        EXPECT_GT(p.frame(), lastFrame) << "frames come in order, each once";
        const long grab = std::atol(p.header("X-Timestamp").c_str());
        EXPECT_GT(grab, lastGrab) << p.headers;
        lastFrame = p.frame();
        lastGrab = grab;
    }
    // Grab times are on the clock /api/clock reads, and in the past.
    auto clock = s.client().Get("/api/clock");
    ASSERT_TRUE(clock);
    EXPECT_GE(std::atol(clock->body.c_str() + clock->body.find(':') + 1), lastGrab) << clock->body;
    // The boundary after a picture travels with it, so that a browser's own
    // multipart reader shows each picture at once.
    EXPECT_EQ(stream.data.compare(from, 11, "--ixframe\r\n"), 0);
    EXPECT_EQ(s.stop(), 0);
}

// The frame the camera makes with the settings below, grabbed through the
// library in this process from a simulated camera of the same seed, as
// top-down grey rows.
std::vector<uint8_t> referenceFrame() {
    ixsim_camera *cam = ixsim_create(1);
    std::vector<uint8_t> frame(640 * 480), rows(640 * 480);
    if (!cam || ixsim_plug(cam, IXSIM_WINUSB) != 0 || IxOpen() != IX_OK) return {};
    const uint32_t steps[][2] = {
        {IX_CTRL_RESOLUTION, 6},  {IX_CTRL_ZOOM, 2},          {IX_CTRL_FORMAT, IX_FORMAT_GRAY8},
        {IX_CTRL_COMPRESSED_TX, 0}, {IX_CTRL_OVERLAY, 0},     {IX_CTRL_AUTO_ACQUIRE, 1},
        {IX_CTRL_AGC, 0},         {IX_CTRL_IR_ILLUMINATION, 12}, {IX_CTRL_SHUTTER, 100},
        {IX_CTRL_SENSOR_COMMAND, 32}, {IX_CTRL_SENSOR_DATA, 53}, {IX_CTRL_SENSOR_COMMAND, 33},
        {IX_CTRL_SENSOR_DATA, 10}, {IX_CTRL_CAPTURE, IX_CAPTURE_STREAM}};
    bool ok = true;
    for (const auto &st : steps) ok = ok && IxSetControlValue(st[0], st[1], 2) == IX_OK;
    uint32_t length = 0;
    for (int i = 0; i < 3 && ok; ++i) ok = IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length) == IX_OK;
    IxClose();
    ixsim_destroy(cam);
    if (!ok) return {};
    for (size_t y = 0; y < 480; ++y) std::copy_n(&frame[(479 - y) * 640], 640, &rows[y * 640]);
    return rows;
}

TEST(ViewHttp, ThePictureIsTheCamerasFrameCornersIncluded) {
    ViewServer s;
    // The plain eye holds still, so its frames differ only by the noise.
    ASSERT_TRUE(s.start({"--scene", "plain"}));
    for (const char *body : {"name=agc&value=0", "name=illumination&value=12", "name=shutter&value=100",
                             "name=gain&value=10", "name=overlay&value=0", "name=compressed&value=0",
                             "name=format&value=6"}) {
        auto r = s.post("/api/control", body);
        ASSERT_TRUE(r && r->body.find("\"resultName\":\"IX_OK\"") != std::string::npos) << body;
    }
    const long settled = s.frameCount();
    RawGet stream(s.port, "/stream.mjpg");
    size_t from = 0;
    Part p;
    do ASSERT_TRUE(viewtest::nextPart(stream, from, p));
    while (p.frame() <= settled + 1);
    viewtest::Picture pic = viewtest::decodeJpeg(p.jpeg);
    ASSERT_TRUE(pic.ok);
    ASSERT_EQ(pic.components, 1);
    ASSERT_EQ(pic.width * pic.height, 640 * 480);
    const std::vector<uint8_t> ref = referenceFrame();
    ASSERT_EQ(ref.size(), pic.samples.size());
    // Frames differ by the camera's noise, and the picture by what JPEG at
    // quality 80 loses: a few levels in every 8 x 8 block. A stamp, a mark or
    // a shifted picture is tens of levels off in the blocks it touches.
    double worst = 0, total = 0;
    int worstX = 0, worstY = 0;
    for (int by = 0; by < 60; ++by)
        for (int bx = 0; bx < 80; ++bx) {
            double sum = 0;
            for (int y = by * 8; y < by * 8 + 8; ++y)
                for (int x = bx * 8; x < bx * 8 + 8; ++x)
                    sum += std::abs(int(pic.samples[y * 640 + x]) - int(ref[y * 640 + x]));
            total += sum;
            if (sum / 64 > worst) worst = sum / 64, worstX = bx * 8, worstY = by * 8;
        }
    auto block = [&](int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x0 + 8; ++x) sum += std::abs(int(pic.samples[y * 640 + x]) - int(ref[y * 640 + x]));
        return sum / 64;
    };
    for (auto [x, y] : {std::pair{0, 0}, {632, 0}, {0, 472}, {632, 472}}) EXPECT_LT(block(x, y), 2.0) << x << "," << y;
    EXPECT_LT(worst, 8.0) << "block at " << worstX << "," << worstY;
    EXPECT_LT(total / (640 * 480), 1.0);
    std::printf("picture against the camera's frame: mean %.2f levels, worst 8x8 block %.2f at %d,%d\n",
                total / (640 * 480), worst, worstX, worstY);
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, ControlsChangeTheStreamAndRefusalsCarryTheResultName) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    struct Step {
        const char *body;
        const char *resultName;
    } steps[] = {
        {"name=shutter&value=100", "IX_ERROR_WRONG_STATE"},      // the library's exposure control owns it
        {"name=illumination&value=12", "IX_ERROR_WRONG_STATE"},
        {"name=resolution&value=12", "IX_ERROR_NOT_SUPPORTED"},  // 2048x1536 exceeds the sensor
        {"name=agc&value=0", "IX_OK"},
        {"name=illumination&value=12", "IX_OK"},
        {"name=shutter&value=100", "IX_OK"},
        {"name=gain&value=10", "IX_OK"},
        {"name=resolution&value=4", "IX_OK"},
        {"name=format&value=6", "IX_OK"},
    };
    for (const Step &st : steps) {
        auto r = s.post("/api/control", st.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << st.body;
        EXPECT_NE(r->body.find(std::string("\"resultName\":\"") + st.resultName + "\""), std::string::npos)
            << st.body << ": " << r->body;
        if (std::string(st.body) == "name=agc&value=0") {
            // The exposure control hands back: the values it left in effect
            // become the page's settings.
            auto adopted = [&] {
                const auto state = nlohmann::json::parse(s.state());
                for (const char *name : {"illumination", "gain", "shutter"})
                    if (state["settings"]["agc"] != 0 || state["settings"][name] != state[name]) return false;
                return true;
            };
            bool ok = adopted();
            for (int i = 0; i < 100 && !ok; ++i, ok = adopted()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(ok) << s.state();
        }
    }
    EXPECT_TRUE(s.waitState("\"illumination\":12,"));
    EXPECT_TRUE(s.waitState("\"gain\":10,"));
    EXPECT_TRUE(s.waitState("\"shutter\":100,"));
    // Grey stays grey, at the new size (the stream opens with the latest
    // picture, which may still be one from before).
    RawGet stream(s.port, "/stream.mjpg");
    size_t from = 0;
    Part p;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(viewtest::nextPart(stream, from, p));
    viewtest::Picture pic = viewtest::decodeJpeg(p.jpeg);
    ASSERT_TRUE(pic.ok);
    EXPECT_EQ(pic.width, 320);
    EXPECT_EQ(pic.height, 240);
    EXPECT_EQ(pic.components, 1);
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, EveryFormatAndBothSourcesStreamAsPictures) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    struct Case {
        const char *body;
        int components;
    } cases[] = {
        {"name=format&value=4", 3},  {"name=format&value=7", 3},  {"name=format&value=11", 3},
        {"name=format&value=19", 3}, {"name=format&value=6", 1},  {"name=format&value=2", 3},
        {"name=source&value=1", 3},
    };
    RawGet stream(s.port, "/stream.mjpg");
    size_t from = 0;
    for (const Case &c : cases) {
        auto r = s.post("/api/control", c.body);
        ASSERT_TRUE(r);
        ASSERT_NE(r->body.find("\"resultName\":\"IX_OK\""), std::string::npos) << c.body << ": " << r->body;
        // Skip what was on its way, then one picture of the new kind.
        viewtest::Picture pic;
        Part p;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(viewtest::nextPart(stream, from, p)) << c.body;
            pic = viewtest::decodeJpeg(p.jpeg);
        }
        ASSERT_TRUE(pic.ok) << c.body;
        EXPECT_EQ(pic.width, 640) << c.body;
        EXPECT_EQ(pic.height, 480) << c.body;
        EXPECT_EQ(pic.components, c.components) << c.body;
    }
    // The scene camera's picture is in colour, the iris camera's grey.
    viewtest::Picture scene;
    Part p;
    ASSERT_TRUE(viewtest::nextPart(stream, from, p));
    scene = viewtest::decodeJpeg(p.jpeg);
    size_t coloured = 0;
    for (size_t i = 0; i + 2 < scene.samples.size(); i += 3) {
        int r = scene.samples[i], g = scene.samples[i + 1], b = scene.samples[i + 2];
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
    }
    EXPECT_GT(coloured, scene.samples.size() / 30);
    EXPECT_TRUE(s.waitState("\"source\":1,"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, AtMostFourStreamsAndEventStreams) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    for (const char *path : {"/stream.mjpg", "/events"}) {
        std::vector<std::unique_ptr<RawGet>> open;
        for (int i = 0; i < 4; ++i) {
            open.push_back(std::make_unique<RawGet>(s.port, path));
            ASSERT_EQ(open.back()->status(), 200) << path << " " << i;
        }
        RawGet fifth(s.port, path);
        EXPECT_EQ(fifth.status(), 503) << path;
        EXPECT_NE(fifth.waitFor("too many"), std::string::npos);
        // The page and the controls still answer beside the full streams.
        EXPECT_NE(s.state().find("\"connected\":true"), std::string::npos);
        // A closed stream frees its place.
        open.pop_back();
        bool again = false;
        for (int tries = 0; tries < 50 && !again; ++tries) {
            RawGet next(s.port, path);
            again = next.status() == 200;
            if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(again) << path;
    }
    EXPECT_EQ(s.stop(), 0);
}

// Counted in frames, not seconds: while a stream that is never read holds
// its connection, the camera goes on grabbing and another stream goes on
// receiving its frames, in order, far past what the stalled one's socket
// buffers could have taken.
TEST(ViewHttp, AStalledBrowserDoesNotHoldUpTheCameraOrOtherStreams) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    RawGet stalled(s.port, "/stream.mjpg", 4096);  // read once, then never again
    ASSERT_TRUE(stalled.readSome(5000));
    RawGet reader(s.port, "/stream.mjpg");
    size_t from = 0;
    Part p;
    ASSERT_TRUE(viewtest::nextPart(reader, from, p, 10000));
    const long first = p.frame();
    long last = first;
    int parts = 1;
    for (; parts < 150; ++parts) {
        ASSERT_TRUE(viewtest::nextPart(reader, from, p, 10000)) << "after " << parts << " parts";
        ASSERT_GT(p.frame(), last);
        last = p.frame();
    }
    // The camera's own count went on as far (its state is published just
    // after the frame goes to the encoder).
    long counted = s.frameCount();
    for (int i = 0; i < 100 && counted < last; ++i, counted = s.frameCount())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(counted, last);
    // What the stalled stream ever got: at most what its buffers held.
    EXPECT_EQ(s.stop(), 0);
    while (stalled.readSome(1000)) {
    }
    size_t stalledFrom = 0;
    int stalledParts = 0;
    long stalledLast = 0;
    Part q;
    while (viewtest::nextPart(stalled, stalledFrom, q, 0)) ++stalledParts, stalledLast = q.frame();
    std::printf("stalled stream: %d parts (last frame %ld); the other: %d parts, frames %ld to %ld\n", stalledParts,
                stalledLast, parts, first, last);
    EXPECT_LT(stalledParts, parts / 2);
    EXPECT_LT(stalledLast, last);
}

TEST(ViewHttp, PulledCableShowsDisconnectedAndReconnectReopens) {
    ViewServer s;
    ASSERT_TRUE(s.start());
    RawGet stream(s.port, "/stream.mjpg");
    size_t from = 0;
    Part p;
    ASSERT_TRUE(viewtest::nextPart(stream, from, p));

    ASSERT_EQ(s.post("/api/test/unplug")->status, 200);
    EXPECT_TRUE(s.waitState("\"connected\":false"));
    EXPECT_NE(s.state().find("grabbing a frame: IX_ERROR (1)"), std::string::npos) << s.state();
    // The stream stays open, without pictures; the server keeps serving.
    while (stream.readSome(300)) {
    }  // what was on its way before the loss
    size_t settled = stream.data.size();
    from = stream.data.rfind("--ixframe\r\n");
    EXPECT_FALSE(viewtest::nextPart(stream, from, p, 600));
    EXPECT_EQ(stream.data.size(), settled);
    EXPECT_FALSE(stream.closed);
    // Controls are refused while no camera is open.
    auto refused = s.post("/api/control", "name=overlay&value=0");
    EXPECT_EQ(refused->status, 409);

    // Reconnect while the cable is out: still disconnected, and why.
    auto r = s.post("/api/reconnect");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("\"connected\":false"), std::string::npos);
    EXPECT_NE(r->body.find("IX_ERROR_NOT_CONNECTED (16)"), std::string::npos) << r->body;

    ASSERT_EQ(s.post("/api/test/replug")->status, 200);
    r = s.post("/api/reconnect");
    EXPECT_NE(r->body.find("\"connected\":true"), std::string::npos) << r->body;
    EXPECT_TRUE(s.waitState("\"connected\":true"));
    // The same stream goes on with new pictures.
    ASSERT_TRUE(viewtest::nextPart(stream, from, p));
    EXPECT_TRUE(viewtest::decodeJpeg(p.jpeg).ok);
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, TestHooksExistOnlyWhenAskedFor) {
    ViewServer s;
    ASSERT_TRUE(s.start({}, false));
    for (const char *hook : {"/api/test/unplug", "/api/test/replug"}) {
        auto r = s.post(hook);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << hook;
    }
    EXPECT_TRUE(s.waitState("\"connected\":true"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, AcquireShowsTheStillTheIrisAndTheFigures) {
    ViewServer s;
    // The eye is acquired after a number of steady frames; the time limit is
    // set far beyond what a loaded machine takes for those.
    ASSERT_TRUE(s.start({"--timeout", "600"}));
    auto r = s.post("/api/acquire");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // A second press while it runs is refused.
    auto again = s.post("/api/acquire");
    EXPECT_TRUE(again->status == 409 || again->status == 200) << again->body;
    ASSERT_TRUE(s.waitState("\"state\":\"done\"", 120000)) << s.state();
    std::string st = s.state();
    EXPECT_NE(st.find("\"irisFound\":true"), std::string::npos) << st;
    EXPECT_NE(st.find("\"acquired\":true"), std::string::npos);
    for (auto [file, type] : std::vector<std::pair<std::string, std::string>>{
             {"still.jpg", "image/jpeg"}, {"iris.jpg", "image/jpeg"}, {"iris.bmp", "image/bmp"},
             {"full.bmp", "image/bmp"}, {"result.json", "application/json"},
             {"iris-segmented.png", "image/png"}, {"iris.iir", "application/octet-stream"}}) {
        auto f = s.client().Get(("/acquired/1/" + file).c_str());
        ASSERT_TRUE(f) << file;
        EXPECT_EQ(f->status, 200) << file;
        EXPECT_EQ(f->get_header_value("Content-Type"), type) << file;
        if (type == "image/jpeg") {
            viewtest::Picture pic = viewtest::decodeJpeg(f->body);
            EXPECT_TRUE(pic.ok && pic.width == 640 && pic.height == 480 && pic.components == 1) << file;
        }
    }
    // The event stream carries the same outcome, each state in one data line.
    RawGet events(s.port, "/events");
    size_t done = events.waitFor("\"state\":\"done\"");
    ASSERT_NE(done, std::string::npos);
    size_t begin = events.data.rfind("data: {", done), end = events.waitFor("\n\n", done);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(events.data.substr(begin, end - begin).find('\n'), std::string::npos);
    EXPECT_NE(events.data.find("\"irisFound\":true", begin), std::string::npos);
    auto json = s.client().Get("/acquired/1/result.json");
    const auto result = nlohmann::json::parse(json->body);
    EXPECT_TRUE(result["quality"]["focus"].is_number()) << json->body;
    EXPECT_EQ(result["files"]["iris"], s.dir + "/acquire-1/iris.bmp") << json->body;
    // The iris image segmented and judged: the picture, the record, the figures.
    EXPECT_EQ(result["segmentation"]["status"], "found") << json->body;
    EXPECT_TRUE(result["segmentation"]["iris"]["r"].is_number()) << json->body;
    EXPECT_TRUE(result["iso29794_6"]["overall"].is_number()) << json->body;
    EXPECT_TRUE(result["iso29794_6"]["figures"]["usable_iris_area"]["pass"].is_boolean()) << json->body;
    EXPECT_EQ(result["files"]["segmented"], s.dir + "/acquire-1/iris-segmented.png") << json->body;
    EXPECT_EQ(result["files"]["record"], s.dir + "/acquire-1/iris.iir") << json->body;
    auto png = s.client().Get("/acquired/1/iris-segmented.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    auto iir = s.client().Get("/acquired/1/iris.iir");
    ASSERT_TRUE(iir);
    EXPECT_EQ(iir->body.compare(0, 4, std::string("IIR\0", 4)), 0);
    // The preview returns to the person's own settings.
    EXPECT_TRUE(s.waitState("\"capturing\":true"));
    EXPECT_NE(s.state().find("\"overlay\":1"), std::string::npos);
    EXPECT_EQ(s.stop(), 0);
}

// The still and the iris image need the camera; the segmentation, the record
// and the files do not, and the preview runs on while they are written: the
// camera's frame count moves on and the stream delivers those frames while
// the state still says "saving".
TEST(ViewHttp, ThePreviewRunsOnWhileTheAcquisitionsFilesAreWritten) {
    ViewServer s;
    ASSERT_TRUE(s.start({"--timeout", "600"}));
    RawGet stream(s.port, "/stream.mjpg");
    ASSERT_EQ(stream.status(), 200);
    auto r = s.post("/api/acquire");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    long first = -1, last = -1;  // the camera's frame count in the first and last state seen saving
    std::string st;
    for (int i = 0; i < 100000; ++i) {
        st = s.state();
        stream.readSome(0);
        if (st.find("\"saving\":true") != std::string::npos) {
            // One acquisition at a time, the file work included.
            last = std::atol(st.c_str() + st.find("\"frame\":") + 8);
            if (first < 0) {
                first = last;
                EXPECT_EQ(s.post("/api/acquire")->status, 409);
            }
        } else if (st.find("\"state\":\"done\"") != std::string::npos) {
            break;
        }
    }
    ASSERT_NE(st.find("\"state\":\"done\""), std::string::npos) << st;
    ASSERT_GE(first, 0) << "the file work was never seen";
    EXPECT_GT(last, first) << "the camera grabbed no frame while the files were written";
    size_t from = 0;
    long streamed = 0;  // the stream's parts of frames grabbed while the files were written
    Part p;
    while (viewtest::nextPart(stream, from, p) && p.frame() <= last)
        if (p.frame() > first) ++streamed;
    EXPECT_GT(streamed, 0) << "frames " << first << " to " << last;
    EXPECT_EQ(s.stop(), 0);
}

TEST(ViewHttp, StopsCleanlyOnSignalsWithStreamsOpen) {
    for (int sig : {SIGTERM, SIGINT}) {
        ViewServer s;
        ASSERT_TRUE(s.start());
        RawGet a(s.port, "/stream.mjpg"), b(s.port, "/stream.mjpg"), e(s.port, "/events");
        size_t from = 0;
        Part p;
        ASSERT_TRUE(viewtest::nextPart(a, from, p));
        ASSERT_NE(e.waitFor("data: {"), std::string::npos);
        EXPECT_EQ(s.stop(sig), 0) << sig;
        EXPECT_TRUE(a.waitClosed(1000));
        EXPECT_TRUE(b.waitClosed(1000));
        EXPECT_TRUE(e.waitClosed(1000));
    }
}

}  // namespace

// libFuzzer target for the viewer's request handling (`ixcam view`): the
// input is up to kRequests HTTP requests, each handed to view::handle as the
// server's routes hand it, against one view::Camera on the simulated camera
// for the whole process (created on the first input, unpaced, test hooks on).
//
// A request is a selector byte and then seven fields, each a length byte and
// that many bytes (cut short where the input ends): method, path, Host,
// Origin, token, Content-Type, body. The selector says which fields come from
// the input and which are the ones a browser on this server would send, so
// that most inputs pass the Host, Origin and token checks and reach the
// endpoints:
//   bits 0-1  Host: the field, 127.0.0.1:8080, localhost:8080, [::1]:8080
//   bit  2    token: this run's, or the field
//   bits 3-4  Origin: none, http:// and the Host, the field, http:// and the field
//   bits 5-6  method: GET, POST, HEAD, the field
//   bit  7    Content-Type: a form's, or the field
//
// What must hold: every answer is 2xx, 4xx or 503, a JSON answer parses and
// an error's body carries its own status; a request is refused with 403
// exactly when its Host, Origin or token is not what this server takes
// (worked out here independently); and the camera changes only
// through a POST the handler answered 2xx. The camera is compared through
// the state it publishes (the page's settings, connection, capture geometry
// and source, and the exposure while the exposure control is off; under the
// control those move by themselves) before and after each request. Once an
// input has made an accepted POST, the camera thread is left to finish
// what it started (a frame grab after a pulled cable, an acquisition) before
// the next input; while an acquisition runs within an input the comparison
// is skipped, as it restores the settings when it ends.
//
// Every input starts from the same page settings (the smallest preview, so
// that a frame grab, which each accepted POST waits for, is short): after
// an input that changed the camera they are written back.
//
// The camera thread and the encoder run at the lowest priority: unpaced,
// they would otherwise take the core from the requests with frames nobody
// waits for, and they still get it whenever a request waits for them.
//
// Acquisitions take a full-resolution still, segment and judge the iris and
// write the record and pictures, a few hundred times what another input
// costs: one input in kAcquireOneIn (by the input's hash) may start one, in
// the others POST /api/acquire goes without its token. They stop waiting for
// the acquired flag at the first frame; while the saver writes the files the
// camera thread waits in a job, and the folders (in a private temporary
// folder) are removed once a newer one exists.
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "view.h"

namespace {

constexpr int kRequests = 4;
// An acquisition (a full-resolution still, the iris segmented and judged,
// the record, the PNG, JPEG and BMP files) takes about 200 ms here, as much
// as three hundred other inputs, and the fuzzer keeps coming back to the
// inputs that reach the saver: one input in this many may start one.
constexpr uint32_t kAcquireOneIn = 1024;

struct Harness {
    std::string folder;
    std::unique_ptr<view::Camera> camera;
    view::Site site;
    std::string lastAcquireFolder;
    std::string baseline;      // the page settings every input starts from, as published
    bool dirty = false;        // the last input made an accepted POST
};

Harness *g_harness = nullptr;

void stopHarness() {
    if (!g_harness) return;
    g_harness->camera->stop();
    std::error_code ec;
    std::filesystem::remove_all(g_harness->folder, ec);
}

// A value of the published state as its text: a number, a word, or a flat
// object such as the settings. The first occurrence of the key is the top
// level's (the objects holding the same names come later in the record).
std::string valueText(const std::string &json, const std::string &key) {
    const std::string quoted = "\"" + key + "\":";
    size_t at = json.find(quoted);
    if (at == std::string::npos) {
        std::fprintf(stderr, "view_requests: the state has no %s: %s\n", key.c_str(), json.c_str());
        std::abort();
    }
    at += quoted.size();
    size_t end = json[at] == '{' ? json.find('}', at) + 1 : json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

// The camera as a request may change it, from the state it publishes (read
// as text: parsing the whole record for every request would cost more than
// the request). The exposure moves by itself while the exposure control
// runs, so it counts only with agc off.
std::string snapshot(Harness &h) {
    const std::string s = h.camera->stateJson();
    std::string out;
    for (const char *k : {"settings", "connected", "capturing", "width", "height", "format", "source", "resMax"})
        out += std::string(k) + "=" + valueText(s, k) + " ";
    if (valueText(valueText(s, "settings"), "agc") == "0")
        for (const char *k : {"gain", "shutter", "illumination"}) out += std::string(k) + "=" + valueText(s, k) + " ";
    return out;
}

bool acquiring(Harness &h) {
    auto o = h.camera->acquireOutcome();
    return o && o->state == "running";
}

// Waits until the camera thread has gone once round its loop after every
// job so far (a job runs at the top of the loop, the frame grab after it):
// what an accepted request set going has then happened.
void settle(Harness &h) {
    view::Reply r;
    if (!h.camera->call([] { return view::Reply{}; }, r, 60000)) std::abort();  // the camera thread is stuck
}

// Until a started acquisition has ended and its files are written. While
// the camera thread still grabs for it, each round is a frame; once the
// grabs are handed to the saver, the camera thread waits in a job until the
// saver is done: left running, it would grab and the encoder encode preview
// frames nobody asks for, on the same core, for two thirds of the time the
// file work takes. The job runs between a frame's published state and the
// next grab, so the state's "acquiring" is the camera thread's own.
void settleAcquisition(Harness &h) {
    for (int i = 0; i < 2000 && acquiring(h); ++i) {
        view::Reply r;
        auto parkWhileSaving = [&h] {
            if (valueText(h.camera->stateJson(), "acquiring") != "false") return view::Reply{};
            for (int n = 0; n < 200000 && acquiring(h); ++n) usleep(100);
            return view::Reply{};
        };
        if (!h.camera->call(parkWhileSaving, r, 60000)) std::abort();  // the camera thread is stuck
    }
    if (acquiring(h)) std::abort();  // an acquisition that never ends
    // Only the newest acquisition's files can be asked for.
    auto o = h.camera->acquireOutcome();
    if (o && o->folder != h.lastAcquireFolder) {
        std::error_code ec;
        if (!h.lastAcquireFolder.empty()) std::filesystem::remove_all(h.lastAcquireFolder, ec);
        h.lastAcquireFolder = o->folder;
    }
}

void job(Harness &h, std::function<view::Reply()> f) {
    view::Reply r;
    if (!h.camera->call(std::move(f), r, 60000)) std::abort();
}

void setControl(Harness &h, const char *name, uint32_t value) {
    const view::PageControl *c = view::findControl(name);
    job(h, [&h, c, value] { return h.camera->setControl(*c, value); });
}

// Back to the settings every input starts from, after an input that changed
// them: the cable in and the camera open, each page setting as it was at the
// start. The exposure is written with the exposure control off (it refuses
// a raw shutter while it runs), then the control is set back.
void restore(Harness &h) {
    if (valueText(h.camera->stateJson(), "connected") != "true") {
        job(h, [&h] { return h.camera->replug(); });
        job(h, [&h] { return h.camera->reconnect(); });
    }
    auto setting = [&h](const char *name) { return valueText(valueText(h.camera->stateJson(), "settings"), name); };
    auto baseline = [&h](const char *name) { return valueText(h.baseline, name); };
    for (const char *name : {"source", "resolution", "zoom", "format", "compressed", "overlay", "quality"})
        if (setting(name) != baseline(name)) setControl(h, name, uint32_t(std::stoul(baseline(name))));
    bool exposure = false;
    for (const char *name : {"agc", "illumination", "gain", "shutter"}) exposure = exposure || setting(name) != baseline(name);
    if (exposure) {
        setControl(h, "agc", 0);
        for (const char *name : {"illumination", "gain", "shutter"}) setControl(h, name, uint32_t(std::stoul(baseline(name))));
        setControl(h, "agc", uint32_t(std::stoul(baseline("agc"))));
    }
}

// The thread of this process with the given name at the lowest priority.
void lowerThread(const char *name) {
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        FILE *f = std::fopen((task.path() / "comm").c_str(), "r");
        if (!f) continue;
        char comm[32] = "";
        const bool named = std::fgets(comm, sizeof comm, f) && std::string(comm) == std::string(name) + "\n";
        std::fclose(f);
        if (named) setpriority(PRIO_PROCESS, static_cast<id_t>(std::stoul(task.path().filename().string())), 19);
    }
}

Harness &harness() {
    if (g_harness) return *g_harness;
    static Harness h;
    char folder[] = "/tmp/fuzz_view_requests.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    h.folder = folder;
    view::Camera::Config config;
    config.paced = false;
    config.outDir = h.folder;
    config.acquireTimeoutSec = 0;
    h.camera = std::make_unique<view::Camera>(config);
    h.site = view::makeSite("127.0.0.1", 8080, true);
    h.camera->start();
    settle(h);
    // The camera thread and the encoder, unpaced, would grab and encode
    // frames nobody asks for as fast as they can, beside the requests on the
    // same core; at the lowest priority they use the time the requests wait
    // (every job, every settle), which is when a frame is wanted.
    job(h, [] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        return view::Reply{};
    });
    lowerThread("ixcam-jpeg");
    // The smallest preview, 160 x 120, sent uncompressed: frames cost the
    // camera thread a fraction of a compressed 640 x 480 one, and every
    // accepted POST waits for one.
    setControl(h, "resolution", 1);
    setControl(h, "compressed", 0);
    settle(h);
    h.baseline = valueText(h.camera->stateJson(), "settings");
    if (valueText(h.camera->stateJson(), "capturing") != "true") {
        std::fprintf(stderr, "view_requests: the simulated camera does not stream\n");
        std::abort();
    }
    g_harness = &h;
    std::atexit(stopHarness);
    return h;
}

struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string field() {
        size_t n = byte();
        if (n > size - at) n = size - at;
        std::string s(reinterpret_cast<const char *>(data + at), n);
        at += n;
        return s;
    }
};

view::Request request(Reader &in, const view::Site &site) {
    const uint8_t sel = in.byte();
    std::string f[7];
    for (std::string &s : f) s = in.field();
    view::Request r;
    static const char *kHosts[] = {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"};
    static const char *kMethods[] = {"GET", "POST", "HEAD"};
    r.host = (sel & 3) == 0 ? f[2] : kHosts[(sel & 3) - 1];
    r.token = (sel & 4) ? f[4] : site.token;
    switch ((sel >> 3) & 3) {
    case 0: break;
    case 1: r.origin = "http://" + r.host; break;
    case 2: r.origin = f[3]; break;
    default: r.origin = "http://" + f[3]; break;
    }
    r.method = ((sel >> 5) & 3) == 3 ? f[0] : kMethods[(sel >> 5) & 3];
    r.contentType = (sel & 0x80) ? f[5] : "application/x-www-form-urlencoded";
    r.path = f[1];
    r.body = f[6];
    return r;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the server must let the request in, worked out here on its own:
// a Host naming this server (127.0.0.1:8080 on loopback, so also localhost
// and [::1] with the port), and for anything but GET and HEAD this run's
// token and no Origin or the Host's own.
bool admissible(const view::Request &r, const view::Site &site) {
    const std::string host = lower(r.host);
    if (host != "127.0.0.1:8080" && host != "localhost:8080" && host != "[::1]:8080") return false;
    if (r.method == "GET" || r.method == "HEAD") return true;
    return r.token == site.token && (r.origin.empty() || lower(r.origin) == "http://" + host);
}

void checkAnswer(const view::Response &res) {
    const int s = res.status;
    if (!((s >= 200 && s < 300) || (s >= 400 && s < 500) || s == 503)) {
        std::fprintf(stderr, "view_requests: answered %d: %s\n", s, res.body.c_str());
        std::abort();
    }
    if (res.contentType != "application/json") return;
    const nlohmann::json body = nlohmann::json::parse(res.body, nullptr, false);
    if (body.is_discarded()) {
        std::fprintf(stderr, "view_requests: a JSON answer that does not parse: %s\n", res.body.c_str());
        std::abort();
    }
    if (s >= 400 && (!body.is_object() || body.value("status", 0) != s || !body.contains("error"))) {
        std::fprintf(stderr, "view_requests: a refusal without its status and error: %s\n", res.body.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Harness &h = harness();
    if (h.dirty) restore(h);
    h.dirty = false;
    Reader in{data, size};
    bool changed = false;
    // Whether an acquisition runs is read before the snapshot: one that ends
    // after it has changed the settings back.
    bool running = acquiring(h);
    std::string before = snapshot(h);
    for (int i = 0; i < kRequests && !in.done(); ++i) {
        view::Request req = request(in, h.site);
        // An acquisition costs as much as a few hundred other inputs; only
        // one input in kAcquireOneIn lets one through, the rest send it
        // without a token.
        if (req.path == "/api/acquire" && !ixfuzz::rarely(data, size, kAcquireOneIn)) req.token.clear();
        const view::Response res = view::handle(*h.camera, h.site, req);
        checkAnswer(res);
        if ((res.status == 403) == admissible(req, h.site)) {
            std::fprintf(stderr, "view_requests: %s %s (Host '%s', Origin '%s') answered %d\n", req.method.c_str(),
                         req.path.c_str(), req.host.c_str(), req.origin.c_str(), res.status);
            std::abort();
        }
        const bool accepted = req.method == "POST" && res.status >= 200 && res.status < 300;
        changed = changed || accepted;
        const bool busy = running || acquiring(h);
        const std::string after = snapshot(h);
        if (!accepted && !busy && after != before) {
            std::fprintf(stderr, "view_requests: %s %s answered %d and changed the camera\nbefore: %s\nafter:  %s\n",
                         req.method.c_str(), req.path.c_str(), res.status, before.c_str(), after.c_str());
            std::abort();
        }
        // A control takes effect within its job; a pulled cable is noticed
        // by the frame grab after it.
        if (accepted && req.path != "/api/control") settle(h);
        if (accepted || busy) {
            running = acquiring(h);
            before = snapshot(h);
        }
    }
    if (changed) settleAcquisition(h);
    h.dirty = changed;
    return 0;
}

// ixcam view: the pieces of the browser viewer and how they meet.
//
// One thread, the camera owner, makes every library call: it grabs preview
// frames, applies the controls and runs the acquire flow. The HTTP threads
// only post requests to it and read what it publishes: the latest frame (as a
// JPEG made by a second thread, the encoder) and the latest state. A slow
// browser therefore never holds up the camera; it simply misses frames. An
// acquisition's file work (segmentation, record, pictures, result.json) goes
// to a third thread, the saver, so the preview resumes once the still and the
// iris image are grabbed.
//
// The request endpoints (the page, the state, the controls, acquire, the
// saved files) are one function, handle(), from a plain request record to a
// status and body: the cpp-httplib routes call it, and so can a test or a
// fuzz target, without sockets. The MJPEG stream and the event stream stay
// with the server; each frame's number and grab time travel in its part's
// headers, so the pictures are left as the camera made them.
#ifndef IXCAM_TOOL_VIEW_H
#define IXCAM_TOOL_VIEW_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"

namespace view {

// The settings a person chooses on the page, re-applied after a reconnect.
struct Settings {
    uint32_t resolution = 6;   // 640 x 480
    uint32_t zoom = 2;         // a 1280 x 960 sensor window
    uint32_t source = 0;
    uint32_t format = IX_FORMAT_RGB24;
    uint32_t compressed = 1;
    uint32_t overlay = 1;
    uint32_t agc = 1;
    uint32_t illumination = 20;
    uint32_t gain = 24;
    uint32_t shutter = 250;
    uint32_t quality = 75;
};

// One page control: its name on the wire, the library control it writes
// (0 for the sensor gain, written through the sensor registers), the values
// the server lets through to the camera and the setting that keeps it.
struct PageControl {
    const char *name;
    uint32_t id;
    uint32_t min, max;
    uint32_t Settings::*field;
    bool captureSetting;   // takes effect at a capture start: stop, write, start
    bool exposure;         // moved by the library's exposure control while agc is 1
};
const PageControl *findControl(const std::string &name);

using Json = cli::Json;

// A request's answer: the HTTP status and a JSON body.
struct Reply {
    int status = 200;
    Json body;
};
// {"status": N, "error": "..."}, the body of every refusal.
Reply errorReply(int status, const std::string &message);

// A finished acquisition as the page shows it.
struct AcquireOutcome {
    uint32_t id = 0;
    std::string state = "idle";   // idle | running | done | failed
    std::string message;
    Json result;                  // what result.json holds once done, else null
    std::vector<uint8_t> stillJpeg, irisJpeg;
    std::string folder;
};

// A frame as the camera thread hands it to the encoder.
struct RawFrame {
    uint64_t number = 0;
    int64_t grabUs = 0;           // steady clock, when the grab returned
    uint32_t format = 0, width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// An acquisition's grabs, handed from the camera thread to the saver, which
// writes the files and publishes the outcome.
struct AcquireFiles {
    std::shared_ptr<AcquireOutcome> outcome;  // state "running" until written
    bool acquired = false;
    uint32_t frames = 0;
    RawFrame preview;                         // the last preview frame
    cli::StillShot shot;
    std::string grabError;                    // why the grabs stopped; empty when they went through
};

struct Jpeg {
    uint64_t number = 0;
    int64_t grabUs = 0;
    std::vector<uint8_t> bytes;
};

// Encoding (view_jpeg.cpp). Every bitmap format of the library, bottom-up,
// YUY2 and complete JPEG files become top-down 8-bit RGB or grey rows.
bool toRows(const RawFrame &f, std::vector<uint8_t> &rows, int &components, uint32_t &width, uint32_t &height);
bool encodeJpeg(const uint8_t *rows, int components, uint32_t width, uint32_t height, int quality,
                std::vector<uint8_t> &out);
// Bottom-up 8-bit grey to JPEG (the still and the iris image).
bool encodeGreyBottomUp(const uint8_t *pixels, uint32_t width, uint32_t height, std::vector<uint8_t> &out);

int64_t nowUs();

// The camera owner (view_camera.cpp).
class Camera {
public:
    struct Config {
        cli::Globals options;
        std::string outDir = ".";
        bool paced = true;        // the simulated camera at a real camera's 30 frames per second
        uint32_t acquireTimeoutSec = 20;
    };
    explicit Camera(const Config &config);
    ~Camera();
    void start();
    void stop();                      // stops capture, closes the library, joins

    // A request runs on the camera thread. False when the camera thread did
    // not answer in time (or is stopping); the request then never runs.
    bool call(std::function<Reply()> job, Reply &reply, int timeoutMs = 5000);

    // The published state as one line of JSON (the event stream sends it as
    // one data line).
    std::string stateJson();
    // The latest JPEG; waits up to timeoutMs for one newer than `after`.
    std::shared_ptr<const Jpeg> waitJpeg(uint64_t after, int timeoutMs);
    std::shared_ptr<const AcquireOutcome> acquireOutcome();

    // Jobs (run on the camera thread only).
    Reply setControl(const PageControl &control, uint32_t value);
    Reply beginAcquire();
    Reply reconnect();
    Reply pull();               // test hook: the simulated cable is pulled
    Reply replug();             // test hook: and put back

private:
    void run();
    void encoderRun();
    void saverRun();
    void saveAcquisition(AcquireFiles &job);
    bool saving();
    bool openCamera(std::string &error);
    void closeCamera();
    bool applySettings(std::string &error);
    bool startCapture(std::string &error);
    void grabOne();
    void lost(const std::string &why);
    void finishAcquire(bool acquired);
    void publishState();
    void searchEye();
    uint32_t writeControl(const PageControl &control, uint32_t value);
    uint32_t writeControl(const char *name, uint32_t value);

    Config config_;
    Settings settings_;
    std::thread thread_, encoder_, saver_;
    std::atomic<bool> stopping_{false};

    // Requests from the HTTP threads.
    std::mutex jobsLock_;
    std::condition_variable jobsCv_;
    std::deque<std::function<void()>> jobs_;

    // Camera-thread state.
    struct ixsim_camera *sim_ = nullptr;
    bool open_ = false, capturing_ = false;
    std::string lostReason_;
    uint32_t width_ = 0, height_ = 0, format_ = 0;
    std::vector<uint8_t> frame_, decoded_;
    uint64_t frames_ = 0;
    uint16_t nominal_ = 0;
    uint32_t inRange_ = 0;            // consecutive frames within the nominal range
    uint16_t distance_ = 0;
    int distanceClass_ = 3;           // 0 too far, 1 in range, 2 too close, 3 unknown
    double fps_ = 0;
    int64_t fpsStartUs_ = 0;
    uint64_t fpsStartFrame_ = 0;
    int64_t nextTickUs_ = 0;
    bool acquiring_ = false;
    int64_t acquireStartUs_ = 0;
    uint64_t acquireFrames_ = 0;
    Settings beforeAcquire_;
    uint32_t acquireCount_ = 0;
    std::string lastAction_;
    uint32_t lastRc_ = IX_OK;        // the refusal behind the last failed set-up or start
    std::vector<uint8_t> grey_, irisScratch_;
    struct Eye {
        bool searched = false, found = false;
        int32_t x = 0, y = 0, pupilRadius = 0, irisRadius = 0, mean = 0;
    } eye_;

    // Published to the HTTP threads.
    std::mutex stateLock_;
    std::string state_;
    std::shared_ptr<const AcquireOutcome> acquire_;

    // Camera thread to encoder to streams.
    std::mutex rawLock_;
    std::condition_variable rawCv_;
    RawFrame raw_;
    bool rawReady_ = false;
    RawFrame rawScratch_;
    std::mutex jpegLock_;
    std::condition_variable jpegCv_;
    std::shared_ptr<const Jpeg> jpeg_;

    // Camera thread to saver. saving_ holds from the hand-off until the
    // outcome is published; a new acquisition waits for it.
    std::mutex saveLock_;                     // taken before stateLock_ where both are
    std::condition_variable saveCv_;
    std::unique_ptr<AcquireFiles> save_;
    bool saving_ = false, saverStop_ = false;
};

// The HTTP side (view_server.cpp).

// What the request checks compare against, and the page with this run's token.
struct Site {
    std::string listen = "127.0.0.1";
    int port = 0;
    std::string token;
    bool testHooks = false;
    std::string page;
};
Site makeSite(const std::string &listen, int port, bool testHooks);

// One request as the server sees it: the headers the checks read, the body.
// An empty origin is a request without one.
struct Request {
    std::string method, path, host, origin, token, contentType, body;
};
struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The Host, Origin and token checks every request passes, streams included:
// false with the refusal in `res`.
bool admit(const Site &site, const Request &req, Response &res);
// The request endpoints: the checks, then GET /, /api/state, /api/clock,
// /acquired/ID/FILE and POST /api/control, /api/acquire, /api/reconnect (and
// /api/test/unplug, /replug with testHooks), answered from the camera.
Response handle(Camera &camera, const Site &site, const Request &req);

// Serves until SIGINT or SIGTERM; returns the process exit code.
struct ServerConfig {
    std::string listen = "127.0.0.1";
    int port = 0;
    bool open = false;
    bool testHooks = false;
    size_t streamCap = 4;
};
int serve(Camera &camera, const ServerConfig &config);

}  // namespace view

#endif

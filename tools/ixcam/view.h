// ixcam view: the pieces of the browser viewer and how they meet.
//
// One thread, the camera owner, makes every library call: it grabs preview
// frames, applies the controls and runs the acquire flow. The HTTP threads
// only post requests to it and read what it publishes: the latest frame (as a
// JPEG made by a second thread, the encoder) and the latest state. A slow
// browser therefore never holds up the camera; it simply misses frames.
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

// One page control: its name on the wire, the control it writes and the
// values the server lets through to the camera.
struct PageControl {
    const char *name;
    uint32_t min, max;
    bool captureSetting;   // takes effect at a capture start: stop, write, start
};
const PageControl *findControl(const std::string &name);

// A finished acquisition as the page shows it.
struct AcquireOutcome {
    uint32_t id = 0;
    std::string state = "idle";   // idle | running | done | failed
    std::string message;
    std::string resultJson;       // result.json's text once done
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

struct Jpeg {
    uint64_t number = 0;
    int64_t grabUs = 0;
    std::vector<uint8_t> bytes;
};

// Encoding (view_jpeg.cpp). Every bitmap format of the library, bottom-up,
// YUY2 and complete JPEG files become top-down 8-bit RGB or grey rows.
bool toRows(const RawFrame &f, std::vector<uint8_t> &rows, int &components, uint32_t &width, uint32_t &height);
// Writes the frame number and the grab time into a strip of black and white
// cells in the top-left corner, read back by the page.
void stampFrame(std::vector<uint8_t> &rows, int components, uint32_t width, uint32_t height, uint64_t number,
                int64_t grabUs);
bool encodeJpeg(const uint8_t *rows, int components, uint32_t width, uint32_t height, int quality,
                std::vector<uint8_t> &out);
// Bottom-up 8-bit grey to JPEG (the still and the iris image).
bool encodeGreyBottomUp(const uint8_t *pixels, uint32_t width, uint32_t height, std::vector<uint8_t> &out);

int64_t nowUs();

// The camera owner (view_camera.cpp).
class Camera {
public:
    struct Config {
        cli::Options options;
        std::string outDir = ".";
        bool paced = true;        // the simulated camera at a real camera's 30 frames per second
        uint32_t acquireTimeoutSec = 20;
    };
    explicit Camera(const Config &config);
    ~Camera();
    void start();
    void stop();                      // stops capture, closes the library, joins

    // A request runs on the camera thread; the reply is JSON. False when the
    // camera thread did not answer in time (or is stopping).
    bool call(std::function<std::string()> job, std::string &reply, int timeoutMs = 5000);

    // Published state, JSON; changes counter.
    std::string stateJson();
    // The latest JPEG; waits up to timeoutMs for one newer than `after`.
    std::shared_ptr<const Jpeg> waitJpeg(uint64_t after, int timeoutMs);
    std::shared_ptr<const AcquireOutcome> acquireOutcome();

    // Jobs (run on the camera thread only).
    std::string setControl(const PageControl &control, uint32_t value);
    std::string beginAcquire();
    std::string reconnect();
    std::string pull();               // test hook: the simulated cable is pulled
    std::string replug();             // test hook: and put back

private:
    void run();
    void encoderRun();
    bool openCamera(std::string &error);
    void closeCamera();
    bool applySettings(std::string &error);
    bool startCapture(std::string &error);
    void grabOne();
    void lost(const std::string &why);
    void finishAcquire(bool acquired);
    void publishState();
    void searchEye();
    uint32_t writeControl(const std::string &name, uint32_t value);

    Config config_;
    Settings settings_;
    std::thread thread_, encoder_;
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
};

// The HTTP side (view_server.cpp). Returns the process exit code.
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

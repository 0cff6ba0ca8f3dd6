// ixcam view: the camera owner. The library is single-threaded, so this one
// thread opens the camera, grabs every preview frame, applies the controls the
// page asks for, runs the acquire flow and closes the camera again. It
// publishes a state record and hands each frame to the encoder thread; it
// never waits for a browser. An acquisition's grabs go to the saver thread,
// which writes the files and publishes the outcome while the preview runs on.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "ixcam/ixcam_names.h"
#include "view.h"

namespace view {

namespace {

// The page's controls: wire name, library control, accepted range, setting.
const std::vector<PageControl> kControls = {
    {"resolution", IX_CTRL_RESOLUTION, 1, 14, &Settings::resolution, true, false},
    {"source", IX_CTRL_VIDEO_SOURCE, 0, 1, &Settings::source, true, false},
    {"format", IX_CTRL_FORMAT, 2, 19, &Settings::format, true, false},
    {"compressed", IX_CTRL_COMPRESSED_TX, 0, 1, &Settings::compressed, true, false},
    {"zoom", IX_CTRL_ZOOM, 1, 16, &Settings::zoom, true, false},
    {"illumination", IX_CTRL_IR_ILLUMINATION, 0, 31, &Settings::illumination, false, true},
    {"gain", 0, 0, 255, &Settings::gain, false, true},
    {"shutter", IX_CTRL_SHUTTER, 1, 65535, &Settings::shutter, false, true},
    {"agc", IX_CTRL_AGC, 0, 1, &Settings::agc, false, false},
    {"overlay", IX_CTRL_OVERLAY, 0, 1, &Settings::overlay, false, false},
    {"quality", IX_CTRL_COMPRESSION_QUALITY, 0, 100, &Settings::quality, false, false},
};

const PageControl &control(const char *name) {
    const PageControl *c = findControl(name);
    if (!c) std::abort();  // only the names of the table above are asked for
    return *c;
}

const char *kDistanceClass[] = {"too far", "in range", "too close", "unknown"};

void traceSink(const char16_t *text, void *) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    std::fputs(out.c_str(), stderr);
}

// The sensor gain as the camera holds it: select register 53, read it back.
uint16_t sensorGain() {
    cli::set16(IX_CTRL_SENSOR_COMMAND, 32);
    cli::set16(IX_CTRL_SENSOR_DATA, 53);
    return cli::get16(IX_CTRL_SENSOR_DATA);
}

const char *resultName(uint32_t rc) {
    const char *name = ix_result_name(rc);
    return name ? name : "unknown";
}

}  // namespace

const PageControl *findControl(const std::string &name) {
    for (const PageControl &c : kControls)
        if (name == c.name) return &c;
    return nullptr;
}

Reply errorReply(int status, const std::string &message) {
    return {status, Json{{"status", status}, {"error", message}}};
}

Camera::Camera(const Config &config) : config_(config) {}

Camera::~Camera() { stop(); }

void Camera::start() {
#if defined(__GLIBC__)
    // Frames and the acquisition's pictures are hundreds of kilobytes: mapped
    // each time and unmapped when freed, whichever thread frees them, in
    // place of glibc's moving threshold that keeps them in a thread's heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    lostReason_ = "opening the camera";
    publishState();  // before any thread: nothing of the library is called yet
    // Named, so that a profile or `top -H` tells the camera's time (library
    // and camera) from the viewer's own (JPEG and HTTP).
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "ixcam-camera");
        run();
    });
    encoder_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "ixcam-jpeg");
        encoderRun();
    });
    saver_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "ixcam-acquire");
        saverRun();
    });
}

void Camera::stop() {
    if (stopping_.exchange(true)) return;
    jobsCv_.notify_all();
    rawCv_.notify_all();
    jpegCv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The camera thread hands nothing more: the saver finishes what it holds,
    // so an acquisition's files are complete when the viewer closes.
    {
        std::lock_guard<std::mutex> g(saveLock_);
        saverStop_ = true;
    }
    saveCv_.notify_all();
    if (saver_.joinable()) saver_.join();
    if (encoder_.joinable()) encoder_.join();
}

bool Camera::call(std::function<Reply()> job, Reply &reply, int timeoutMs) {
    struct Slot {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        Reply reply;
    };
    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard<std::mutex> g(jobsLock_);
        if (stopping_) return false;
        jobs_.push_back([this, slot, job] {
            {
                // Whoever asked was told the camera did not answer: the
                // request must not take effect later behind their back.
                std::lock_guard<std::mutex> g(slot->m);
                if (slot->abandoned) return;
            }
            Reply r = job();
            publishState();  // a reply is never ahead of the state it changed
            std::lock_guard<std::mutex> g(slot->m);
            slot->reply = std::move(r);
            slot->done = true;
            slot->cv.notify_all();
        });
    }
    jobsCv_.notify_all();
    std::unique_lock<std::mutex> g(slot->m);
    if (!slot->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return slot->done; })) {
        slot->abandoned = true;
        return false;
    }
    reply = slot->reply;
    return true;
}

std::string Camera::stateJson() {
    std::lock_guard<std::mutex> g(stateLock_);
    return state_;
}

std::shared_ptr<const Jpeg> Camera::waitJpeg(uint64_t after, int timeoutMs) {
    std::unique_lock<std::mutex> g(jpegLock_);
    jpegCv_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                     [&] { return stopping_ || (jpeg_ && jpeg_->number != after); });
    return jpeg_;
}

std::shared_ptr<const AcquireOutcome> Camera::acquireOutcome() {
    std::lock_guard<std::mutex> g(stateLock_);
    return acquire_;
}

// ---- the camera thread ----

bool Camera::openCamera(std::string &error) {
    if (uint32_t rc = IxOpen()) {
        error = cli::resultText("opening the camera", rc);
        return false;
    }
    open_ = true;
    nominal_ = cli::get16(IX_CTRL_NOMINAL_DISTANCE);
    if (!applySettings(error) || !startCapture(error)) {
        closeCamera();
        return false;
    }
    lostReason_.clear();
    return true;
}

void Camera::closeCamera() {
    if (open_) IxClose();
    open_ = capturing_ = false;
}

uint32_t Camera::writeControl(const char *name, uint32_t value) { return writeControl(control(name), value); }

uint32_t Camera::writeControl(const PageControl &c, uint32_t value) {
    if (c.id == 0) {
        // The sensor gain goes through the sensor command and data registers,
        // as the library's own exposure control writes it.
        const uint32_t steps[][2] = {{IX_CTRL_SENSOR_COMMAND, 32}, {IX_CTRL_SENSOR_DATA, 53},
                                     {IX_CTRL_SENSOR_COMMAND, 33}, {IX_CTRL_SENSOR_DATA, value}};
        for (const auto &s : steps)
            if (uint32_t rc = cli::set16(s[0], s[1])) return rc;
        return IX_OK;
    }
    return cli::set16(c.id, value);
}

// The page's settings on a freshly opened camera or a newly selected source,
// in an order the library accepts: source first, sizes before the format, the
// exposure last. A source starts with no output size of its own, so the
// page's resolution is written to it too, the largest it has when the page's
// is beyond it, and a zoom the new size cannot take falls back to 1.
bool Camera::applySettings(std::string &error) {
    if (uint32_t rc = writeControl("source", settings_.source)) {
        error = cli::resultText("selecting the source", rc);
        lastRc_ = rc;
        return false;
    }
    uint32_t resMax = cli::get16(IX_CTRL_RES_MAX);
    if (resMax && settings_.resolution > resMax) settings_.resolution = resMax;
    if (uint32_t rc = writeControl("resolution", settings_.resolution)) {
        error = cli::resultText("setting the resolution", rc);
        lastRc_ = rc;
        return false;
    }
    if (writeControl("zoom", settings_.zoom) != IX_OK) settings_.zoom = 1;
    for (const char *name : {"format", "compressed"})
        if (uint32_t rc = writeControl(name, settings_.*control(name).field)) {
            error = cli::resultText(std::string("setting ") + name, rc);
            lastRc_ = rc;
            return false;
        }
    // The iris functions exist on source 0 only; source 1 refuses them, and
    // the page shows what the source holds once capture starts.
    for (const char *name : {"overlay", "quality", "agc"}) writeControl(name, settings_.*control(name).field);
    cli::set16(IX_CTRL_AUTO_ACQUIRE, 1);  // keeps the acquired flag live in the preview
    if (!settings_.agc)
        for (const PageControl &c : kControls)
            if (c.exposure) writeControl(c, settings_.*c.field);
    return true;
}

bool Camera::startCapture(std::string &error) {
    eye_ = Eye{};
    if (uint32_t rc = cli::set16(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM)) {
        error = cli::resultText("starting the preview", rc);
        lastRc_ = rc;
        return false;
    }
    width_ = cli::get16(IX_CTRL_DEST_WIDTH);
    height_ = cli::get16(IX_CTRL_DEST_HEIGHT);
    format_ = cli::get16(IX_CTRL_FORMAT);
    uint32_t bpp = cli::bytesPerPixel(format_);
    size_t size = static_cast<size_t>(width_) * height_ * (bpp ? bpp : 3) + 4096;
    if (frame_.size() < size) frame_.resize(size);
    capturing_ = true;
    fpsStartUs_ = nowUs();  // the rate counts from this start
    fpsStartFrame_ = frames_;
    // What the library holds now: a source switch brings that source's own
    // settings, a resolution resets the zoom.
    const std::pair<const char *, uint32_t> readBack[] = {
        {"source", IX_CTRL_CURRENT_SOURCE}, {"resolution", IX_CTRL_RESOLUTION}, {"zoom", IX_CTRL_ZOOM},
        {"format", IX_CTRL_FORMAT},         {"compressed", IX_CTRL_COMPRESSED_TX}, {"overlay", IX_CTRL_OVERLAY},
        {"quality", IX_CTRL_COMPRESSION_QUALITY}, {"agc", IX_CTRL_AGC}};
    for (const auto &[name, id] : readBack) {
        uint32_t rc = IX_OK;
        uint16_t v = cli::get16(id, &rc);
        if (rc == IX_OK) settings_.*control(name).field = v;
    }
    return true;
}

void Camera::lost(const std::string &why) {
    lostReason_ = why;
    closeCamera();
    if (acquiring_) {
        acquiring_ = false;
        auto o = std::make_shared<AcquireOutcome>(*acquireOutcome());
        o->state = "failed";
        o->message = why;
        std::lock_guard<std::mutex> g(stateLock_);
        acquire_ = o;
    }
    std::fprintf(stderr, "ixcam view: camera disconnected: %s\n", why.c_str());
}

Reply Camera::setControl(const PageControl &c, uint32_t value) {
    if (acquiring_) return errorReply(409, "an acquisition is running");
    if (!open_) return errorReply(409, "camera disconnected");
    uint32_t &field = settings_.*c.field;
    const uint32_t before = field;
    uint32_t rc = IX_OK;
    std::string startError;
    if (c.captureSetting) {
        cli::set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
        capturing_ = false;
        rc = writeControl(c, value);
        if (rc == IX_OK) field = value;
        bool ready = true;
        if (rc == IX_OK && c.field == &Settings::source) ready = applySettings(startError);
        if ((!ready || !startCapture(startError)) && rc == IX_OK) {
            // The camera refused the combination: back to what ran before.
            field = before;
            std::string again;
            uint32_t refused = lastRc_;
            if (!applySettings(again) || !startCapture(again)) lost(again);
            return {200, Json{{"control", c.name}, {"value", value}, {"result", refused},
                              {"resultName", resultName(refused)}, {"message", startError}}};
        }
    } else {
        rc = writeControl(c, value);
        if (rc == IX_OK) field = value;
        // The exposure control handing back: its last values stay in effect
        // and become the page's, which the person then changes from there.
        if (rc == IX_OK && c.field == &Settings::agc && value == 0) {
            settings_.illumination = cli::get16(IX_CTRL_IR_ILLUMINATION);
            settings_.shutter = cli::get16(IX_CTRL_SHUTTER);
            settings_.gain = sensorGain();
        }
    }
    lastAction_ = std::string(c.name) + " " + std::to_string(value) + ": " + resultName(rc);
    return {200, Json{{"control", c.name}, {"value", value}, {"result", rc}, {"resultName", resultName(rc)}}};
}

Reply Camera::reconnect() {
    if (acquiring_) return errorReply(409, "an acquisition is running");
    closeCamera();
    std::string error;
    lostReason_.clear();
    if (!openCamera(error)) {
        lostReason_ = error;
        return {200, Json{{"connected", false}, {"error", error}}};
    }
    return {200, Json{{"connected", true}}};
}

Reply Camera::pull() {
    if (!sim_) return errorReply(409, "not a simulated camera");
    ixsim_unplug(sim_);
    return {200, Json{{"pulled", true}}};
}

Reply Camera::replug() {
    if (!sim_) return errorReply(409, "not a simulated camera");
    ixsim_plug(sim_, config_.options.camera == "sim-driver" ? IXSIM_DRIVER : IXSIM_WINUSB);
    return {200, Json{{"plugged", true}}};
}

Reply Camera::beginAcquire() {
    if (acquiring_ || saving()) return errorReply(409, "an acquisition is running");
    if (!open_) return errorReply(409, "camera disconnected");
    auto o = std::make_shared<AcquireOutcome>();
    std::string base = config_.outDir + "/acquire-";
    struct stat st {};
    do o->id = ++acquireCount_;
    while (::stat((base + std::to_string(o->id)).c_str(), &st) == 0);
    o->folder = base + std::to_string(o->id);
    o->state = "running";
    std::string error;
    if (!cli::ensureFolder(o->folder, error)) return errorReply(500, error);
    // The preview of the acquire workflow: source 0, 640x480 from a 1280x960
    // window, a bitmap format (the library searches only those), auto-acquire on.
    beforeAcquire_ = settings_;
    settings_.source = 0;
    settings_.resolution = 6;
    settings_.zoom = 2;
    if (settings_.format != IX_FORMAT_RGB24 && settings_.format != IX_FORMAT_RGB565 &&
        settings_.format != IX_FORMAT_GRAY8)
        settings_.format = IX_FORMAT_RGB24;
    cli::set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
    capturing_ = false;
    if (!applySettings(error) || !startCapture(error)) {
        settings_ = beforeAcquire_;
        lost(error);
        return errorReply(500, error);
    }
    acquiring_ = true;
    acquireStartUs_ = nowUs();
    acquireFrames_ = 0;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        acquire_ = o;
    }
    return {200, Json{{"acquire", o->id}, {"state", "running"}}};
}

// The acquired flag rose (or the time ran out): the still and the iris image
// are grabbed here, everything else goes to the saver, and the person's own
// preview starts again at once.
void Camera::finishAcquire(bool acquired) {
    acquiring_ = false;
    auto job = std::make_unique<AcquireFiles>();
    job->outcome = std::make_shared<AcquireOutcome>(*acquireOutcome());
    job->acquired = acquired;
    job->frames = static_cast<uint32_t>(acquireFrames_);
    job->preview.format = format_;
    job->preview.width = width_;
    job->preview.height = height_;
    const uint32_t bpp = cli::bytesPerPixel(format_);
    const size_t size = std::min(frame_.size(), static_cast<size_t>(width_) * height_ * (bpp ? bpp : 3));
    job->preview.bytes.assign(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(size));
    cli::grabStillShot(job->shot, job->grabError);
    {
        std::lock_guard<std::mutex> g(saveLock_);
        save_ = std::move(job);
        saving_ = true;
    }
    saveCv_.notify_all();
    // Back to the person's own preview.
    settings_ = beforeAcquire_;
    cli::set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
    capturing_ = false;
    std::string again;
    if (!applySettings(again) || !startCapture(again)) lost(again);
}

void Camera::grabOne() {
    uint32_t length = 0;
    uint32_t rc = IxGetImage(frame_.data(), static_cast<uint32_t>(frame_.size()), &length);
    int64_t grabUs = nowUs();
    if (rc != IX_OK) {
        lost(cli::resultText("grabbing a frame", rc));
        return;
    }
    ++frames_;
    if (grabUs - fpsStartUs_ >= 1000000) {
        fps_ = (frames_ - fpsStartFrame_) * 1e6 / static_cast<double>(grabUs - fpsStartUs_);
        fpsStartUs_ = grabUs;
        fpsStartFrame_ = frames_;
    }

    // The frame to the encoder; a compressed frame is decoded by the library
    // first (browsers need the Huffman tables the camera leaves out).
    rawScratch_.number = frames_;
    rawScratch_.grabUs = grabUs;
    rawScratch_.width = width_;
    rawScratch_.height = height_;
    if (format_ == IX_FORMAT_MJPG) {
        rawScratch_.format = IX_FORMAT_RGB24;
        rawScratch_.bytes.resize(static_cast<size_t>(width_) * height_ * 3);
        if (IxDecompressMjpg(rawScratch_.bytes.data(), static_cast<uint32_t>(rawScratch_.bytes.size()), frame_.data(),
                             length, IX_FORMAT_RGB24) != IX_OK)
            rawScratch_.bytes.clear();
    } else {
        rawScratch_.format = format_;
        rawScratch_.bytes.assign(frame_.begin(), frame_.begin() + std::min<size_t>(length, frame_.size()));
    }
    if (!rawScratch_.bytes.empty()) {
        std::lock_guard<std::mutex> g(rawLock_);
        std::swap(raw_, rawScratch_);
        rawReady_ = true;
        rawCv_.notify_one();
    }

    if (frames_ % 3 == 0) searchEye();
    distance_ = cli::get16(IX_CTRL_DISTANCE);
    int d = distance_, nominal = nominal_;
    distanceClass_ = d < nominal - 12 ? 0 : d > nominal + 12 ? 2 : 1;
    inRange_ = distanceClass_ == 1 ? inRange_ + 1 : 0;
    uint16_t acquired = cli::get16(IX_CTRL_ACQUIRED);
    if (acquiring_) {
        ++acquireFrames_;
        if (acquired) finishAcquire(true);
        else if (nowUs() - acquireStartUs_ > static_cast<int64_t>(config_.acquireTimeoutSec) * 1000000) finishAcquire(false);
    }
}

// The library keeps its own search of each preview frame to itself, so the
// page's eye figures come from IxGetIrisImage on the frame as delivered (the
// middle 640x360 of a 640x480 picture, 320x180 of 320x240, or a 1280-wide
// one) and the exposure window mean is taken the way the library takes it:
// from R/2 above the eye's centre to R below, 2R to each side, or a centred
// rectangle without an eye.
void Camera::searchEye() {
    eye_ = Eye{};
    const uint32_t W = width_, H = height_;
    uint32_t cropH = W == 640 ? 360 : W == 320 ? 180 : W == 1280 && H >= 720 ? H : 0;
    if (!cropH || H < cropH || settings_.source != 0) return;
    const size_t n = static_cast<size_t>(W) * H;
    grey_.resize(n);
    const uint8_t *p = frame_.data();
    if (format_ == IX_FORMAT_GRAY8) {
        std::memcpy(grey_.data(), p, n);
    } else if (format_ == IX_FORMAT_RGB24) {
        for (size_t i = 0; i < n; ++i, p += 3) grey_[i] = static_cast<uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    } else if (format_ == IX_FORMAT_RGB565) {
        for (size_t i = 0; i < n; ++i, p += 2) {
            uint32_t v = p[0] | (p[1] << 8);
            grey_[i] = static_cast<uint8_t>((29 * ((v & 31) << 3) + 150 * (((v >> 5) & 63) << 2) + 77 * ((v >> 11) << 3)) >> 8);
        }
    } else {
        return;
    }
    const uint32_t top = (H - cropH) / 2;
    IX_IRIS_IMAGE rec{};
    rec.pImage = grey_.data() + static_cast<size_t>(H - cropH - top) * W;
    rec.camImageWidth = static_cast<int32_t>(W);
    rec.camImageHeight = static_cast<int32_t>(cropH);
    irisScratch_.resize(static_cast<size_t>(W / 2) * (cropH / 2));
    rec.pIrisImage = irisScratch_.data();
    rec.irisImageWidth = static_cast<int32_t>(W / 2);
    rec.irisImageHeight = static_cast<int32_t>(cropH / 2);
    eye_.searched = true;
    int64_t x0, x1, y0, y1;  // columns, and picture rows from the top
    if (IxGetIrisImage(&rec) == IX_OK) {
        eye_.found = true;
        eye_.x = rec.xOffset + rec.pupilCenterX;
        eye_.y = rec.yOffset + rec.pupilCenterY + static_cast<int32_t>(top);
        eye_.pupilRadius = rec.pupilRadius;
        eye_.irisRadius = rec.irisRadius;
        int64_t R = 2 * (W / 20);
        x0 = eye_.x - 2 * R;
        x1 = eye_.x + 2 * R;
        y0 = eye_.y - R / 2;
        y1 = eye_.y + R;
    } else {
        int64_t d = W / 10;
        x0 = W / 2 - 2 * d;
        x1 = W / 2 + 2 * d;
        y0 = H / 2 - d;
        y1 = H / 2 + d;
    }
    x0 = std::max<int64_t>(x0, 0), x1 = std::min<int64_t>(x1, W);
    y0 = std::max<int64_t>(y0, 0), y1 = std::min<int64_t>(y1, H);
    uint64_t sum = 0;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t *row = &grey_[static_cast<size_t>(H - 1 - y) * W];
        for (int64_t x = x0; x < x1; ++x) sum += row[x];
    }
    int64_t area = (x1 - x0) * (y1 - y0);
    eye_.mean = area > 0 ? static_cast<int32_t>(sum / static_cast<uint64_t>(area)) : 0;
}

void Camera::publishState() {
    uint16_t gain = 0, shutter = 0, ir = 0, acquired = 0, indicator = 0, resMax = 0, source = 0;
    uint16_t distance = distance_;
    int cls = distanceClass_;
    if (open_) {
        gain = sensorGain();
        shutter = cli::get16(IX_CTRL_SHUTTER);
        ir = cli::get16(IX_CTRL_IR_ILLUMINATION);
        acquired = cli::get16(IX_CTRL_ACQUIRED);
        indicator = cli::get16(IX_CTRL_RANGE_INDICATOR);
        resMax = cli::get16(IX_CTRL_RES_MAX);
        source = cli::get16(IX_CTRL_CURRENT_SOURCE);
    }
    // The range indicator: what the library shows for each distance class,
    // unless the host took it over (anything but 8).
    uint32_t shown = indicator != 8 ? indicator : cls == 0 ? 1u : cls == 1 ? 2u : cls == 2 ? 4u : 0u;
    if (!open_ || !capturing_) cls = 3, shown = 0, distance = 0, inRange_ = 0;

    Json settings = Json::object();
    for (const PageControl &c : kControls) settings[c.name] = settings_.*c.field;
    Json acquire = nullptr;
    if (auto o = acquireOutcome())
        acquire = {{"id", o->id}, {"state", o->state}, {"message", o->message}, {"iris", !o->irisJpeg.empty()},
                   {"result", o->result}};
    Json iris = nullptr;
    if (eye_.found)
        iris = {{"x", eye_.x}, {"y", eye_.y}, {"pupilRadius", eye_.pupilRadius}, {"irisRadius", eye_.irisRadius}};
    const Json state = {{"connected", open_},
                        {"capturing", capturing_},
                        {"frame", frames_},
                        {"fps", std::round(fps_ * 10) / 10},
                        {"width", width_},
                        {"height", height_},
                        {"format", format_},
                        {"source", source},
                        {"distance", distance},
                        {"nominalDistance", nominal_},
                        {"distanceState", cls},
                        {"distanceClass", kDistanceClass[cls]},
                        {"rangeIndicator", shown},
                        {"inRange", inRange_},
                        {"acquired", acquired},
                        {"gain", gain},
                        {"shutter", shutter},
                        {"illumination", ir},
                        {"resMax", resMax},
                        {"acquiring", acquiring_},
                        {"saving", saving()},
                        {"eyeMean", eye_.searched ? Json(eye_.mean) : Json(nullptr)},
                        {"iris", iris},
                        {"error", lostReason_},
                        {"lastAction", lastAction_},
                        {"settings", settings},
                        {"acquire", acquire}};
    std::string json = cli::jsonText(state);  // one line: no newline in compact output
    std::lock_guard<std::mutex> g(stateLock_);
    state_ = std::move(json);
}

void Camera::run() {
    const cli::Globals &o = config_.options;
    if (o.trace) ixplat_set_debug_sink(traceSink, nullptr);
    if (o.camera == "sim" || o.camera == "sim-driver") {
        sim_ = ixsim_create(o.seed);
        cli::applyScene(sim_, o);
        if (sim_) ixsim_plug(sim_, o.camera == "sim-driver" ? IXSIM_DRIVER : IXSIM_WINUSB);
    } else if (o.camera == "usb") {
        // A real camera on USB only: never a simulated one, whatever else
        // this process has made.
        ixplat_set_usb_discovery(1);
    }
    std::string error;
    lostReason_.clear();
    if (!openCamera(error)) {
        lostReason_ = error;
        std::fprintf(stderr, "ixcam view: %s\n", error.c_str());
    }
    const int64_t period = 1000000 / 30;
    int64_t lastPublish = 0;
    while (!stopping_) {
        std::deque<std::function<void()>> jobs;
        {
            std::unique_lock<std::mutex> g(jobsLock_);
            bool streaming = open_ && capturing_;
            int64_t now = nowUs();
            if (streaming && config_.paced && nextTickUs_ > now) {
                // The simulated camera answers at once; a real one delivers a
                // frame every 33 ms. Jobs are served while waiting.
                jobsCv_.wait_for(g, std::chrono::microseconds(nextTickUs_ - now),
                                 [&] { return stopping_ || !jobs_.empty(); });
            } else if (!streaming) {
                jobsCv_.wait_for(g, std::chrono::milliseconds(100), [&] { return stopping_ || !jobs_.empty(); });
            }
            jobs.swap(jobs_);
        }
        for (auto &job : jobs) job();
        if (stopping_) break;
        int64_t now = nowUs();
        if (open_ && capturing_ && (!config_.paced || now >= nextTickUs_)) {
            nextTickUs_ = nextTickUs_ + period < now ? now + period : nextTickUs_ + period;
            grabOne();
            publishState();
            lastPublish = now;
        } else if (now - lastPublish > 100000) {
            publishState();
            lastPublish = now;
        }
    }
    if (open_) {
        cli::set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
        closeCamera();
    }
    if (sim_) ixsim_destroy(sim_);
    sim_ = nullptr;
    ixplat_set_debug_sink(nullptr, nullptr);
    // Anyone still waiting for an answer gets none.
    std::lock_guard<std::mutex> g(jobsLock_);
    jobs_.clear();
}

void Camera::encoderRun() {
    RawFrame f;
    std::vector<uint8_t> rows;
    while (!stopping_) {
        {
            std::unique_lock<std::mutex> g(rawLock_);
            rawCv_.wait_for(g, std::chrono::milliseconds(200), [&] { return stopping_ || rawReady_; });
            if (!rawReady_) continue;
            std::swap(f, raw_);
            rawReady_ = false;
        }
        int components = 3;
        uint32_t width = 0, height = 0;
        if (!toRows(f, rows, components, width, height)) continue;
        auto j = std::make_shared<Jpeg>();
        j->number = f.number;
        j->grabUs = f.grabUs;
        if (!encodeJpeg(rows.data(), components, width, height, 80, j->bytes)) continue;
        std::lock_guard<std::mutex> g(jpegLock_);
        jpeg_ = std::move(j);
        jpegCv_.notify_all();
    }
}

}  // namespace view

namespace view {

bool Camera::saving() {
    std::lock_guard<std::mutex> g(saveLock_);
    return saving_;
}

// ---- the saver thread: no library calls ----

void Camera::saverRun() {
    for (;;) {
        std::unique_ptr<AcquireFiles> job;
        {
            std::unique_lock<std::mutex> g(saveLock_);
            saveCv_.wait(g, [&] { return save_ || saverStop_; });
            if (!save_) return;
            job = std::move(save_);
        }
        saveAcquisition(*job);
        {
            // The outcome and the end of the file work are seen together: a
            // new acquisition is refused exactly while the state says "running".
            std::lock_guard<std::mutex> g(saveLock_);
            {
                std::lock_guard<std::mutex> s(stateLock_);
                acquire_ = std::move(job->outcome);
            }
            saving_ = false;
        }
        job.reset();
#if defined(__GLIBC__)
        // The file work's peak (the frames, the segmentation, the codecs) is
        // freed into this thread's own heap, which glibc keeps otherwise:
        // back to the system, so the viewer stays at its preview's size.
        malloc_trim(0);
#endif
    }
}

void Camera::saveAcquisition(AcquireFiles &job) {
    AcquireOutcome &o = *job.outcome;
    std::string error, previewPath = o.folder + "/preview.bmp";
    cli::StillShot &shot = job.shot;
    const RawFrame &p = job.preview;
    bool ok = cli::saveBitmap(previewPath, p.format, p.width, p.height, p.bytes.data(), error) &&
              cli::saveStillShot(o.folder, shot, error);
    if (ok && !job.grabError.empty()) ok = false, error = job.grabError;
    if (ok) {
        o.result = cli::acquireJson(job.acquired, job.frames, shot, previewPath);
        encodeGreyBottomUp(shot.still.data(), 640, 480, o.stillJpeg);
        if (shot.irisRc == IX_OK) encodeGreyBottomUp(shot.iris.data(), 640, 480, o.irisJpeg);
        const std::string text = cli::jsonText(o.result, 2) + "\n";
        ok = cli::writeFile(o.folder + "/result.json", text.data(), text.size(), error) &&
             cli::writeFile(o.folder + "/still.jpg", o.stillJpeg.data(), o.stillJpeg.size(), error) &&
             (o.irisJpeg.empty() ||
              cli::writeFile(o.folder + "/iris.jpg", o.irisJpeg.data(), o.irisJpeg.size(), error));
    }
    o.state = ok ? "done" : "failed";
    o.message = ok ? (job.acquired ? "acquired" : "not acquired in time; the still was taken anyway") : error;
}

}  // namespace view

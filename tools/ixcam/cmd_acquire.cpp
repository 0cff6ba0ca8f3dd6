// ixcam acquire: the enrolment workflow. Preview with the library's exposure
// control, auto-acquire and overlay until the acquired flag rises, then a
// full-resolution still and the iris image with its quality figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"

namespace cli {

namespace {

const char *kFooter =
    "Previews source 0 at 640x480 (a 1280x960 window) with auto-acquire on, one status line\n"
    "per frame, until the eye has been steady long enough (or S seconds, or N frames). Then\n"
    "takes a full-resolution still and the iris image. Saves in DIR: preview.bmp (the last\n"
    "preview frame, with the guide marks), still.bmp (the 640x480 still), full.bmp (a\n"
    "1280x960 grey frame), iris.bmp (the 640x480 iris image cut from it) and result.json\n"
    "with the iris geometry and figures. Exits 1 when the eye was not acquired in time (the\n"
    "still is taken all the same).\n"
    "The iris image is segmented (libixiso, seeded with the camera's pupil) and judged by\n"
    "ISO/IEC 29794-6: iris-segmented.png shows the boundaries, result.json gains\n"
    "\"segmentation\" and \"iso29794_6\", and iris.iir is an ISO/IEC 19794-6:2011 record of\n"
    "it with the overall score as its quality. --min-quality N: acquire again until the\n"
    "overall score reaches N (a failed segmentation scores 0); exits 1 when S seconds or N\n"
    "frames pass first, with the last attempt's files.\n"
    "--truth DIR (simulated camera): the truth of full.bmp, the frame the figures come from:\n"
    "truth.json (pupil, iris, lids, glints) and classes.png (IXSIM_CLASS_* per pixel).";

struct AcquireArgs {
    uint32_t timeout = 20, maxFrames = 600;
    std::string out = ".";
    bool noOverlay = false;
    uint32_t recordKind = IXISO_KIND_CROPPED;
    std::string recordFormat = "jp2", eye;
    double minQuality = -1;  // below 0: no quality gate
    std::string truthDir;   // empty: no truth saved
};

const char *kStates[] = {"too far", "in range", "too close"};

int distanceState(uint16_t distance, uint16_t nominal) {
    int d = distance, n = nominal;
    return d < n - 12 ? 0 : d > n + 12 ? 2 : 1;
}

// The sensor gain as the camera holds it: select register 53, read it back.
uint16_t sensorGain() {
    set16(IX_CTRL_SENSOR_COMMAND, 32);
    set16(IX_CTRL_SENSOR_DATA, 53);
    return get16(IX_CTRL_SENSOR_DATA);
}

}  // namespace

bool grabStillShot(StillShot &shot, std::string &error) {
    const uint32_t W = 640, H = 480;
    shot.still.clear();
    shot.full.clear();
    shot.iris.clear();
    shot.irisRc = IX_ERROR;
    shot.grabbed = false;
    // The still: a 640x480 grey image cut around the iris from a 1280x960 frame.
    const Step still[] = {
        {IX_CTRL_CAPTURE, IX_CAPTURE_STOP, "stopping the preview"},
        {IX_CTRL_RESOLUTION, 6, "setting 640x480"},
        {IX_CTRL_FORMAT, IX_FORMAT_GRAY8, "setting the grey format"},
        {IX_CTRL_COMPRESSED_TX, 0, "choosing uncompressed transfer"},
        {IX_CTRL_CAPTURE, IX_CAPTURE_STILL, "starting the still"},
    };
    if (!applySteps(still, &error)) return false;
    shot.still.assign(W * H, 0);
    uint32_t length = 0;
    if (uint32_t rc = IxGetImage(shot.still.data(), static_cast<uint32_t>(shot.still.size()), &length)) {
        error = resultText("taking the still", rc);
        shot.still.clear();
        return false;
    }

    // The figures: one 1280x960 grey frame searched by IxGetIrisImage.
    const Step full[] = {
        {IX_CTRL_CAPTURE, IX_CAPTURE_STOP, "stopping the still"},
        {IX_CTRL_OVERLAY, 0, "switching the overlay off"},  // a grey frame carries the marks otherwise
        {IX_CTRL_RESOLUTION, 9, "setting 1280x960"},
        {IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, "starting a full-resolution frame"},
    };
    if (!applySteps(full, &error)) return false;
    shot.full.assign(1280 * 960, 0);
    shot.iris.assign(W * H, 0);
    if (uint32_t rc = IxGetImage(shot.full.data(), static_cast<uint32_t>(shot.full.size()), &length)) {
        error = resultText("grabbing the full-resolution frame", rc);
        shot.full.clear();
        shot.iris.clear();
        return false;
    }
    set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
    IX_IRIS_IMAGE &record = shot.record;
    record = IX_IRIS_IMAGE{};
    record.pImage = shot.full.data();
    record.camImageWidth = 1280;
    record.camImageHeight = 960;
    record.pIrisImage = shot.iris.data();
    record.irisImageWidth = static_cast<int32_t>(W);
    record.irisImageHeight = static_cast<int32_t>(H);
    shot.irisRc = IxGetIrisImage(&record);
    record.pImage = nullptr;  // the shot may be copied; keep no pointers into its buffers
    record.pIrisImage = nullptr;
    shot.grabbed = true;
    return true;
}

bool saveStillShot(const std::string &out, StillShot &shot, std::string &error) {
    const uint32_t W = 640, H = 480;
    if (!shot.still.empty()) {
        shot.stillPath = out + "/still.bmp";
        if (!saveBitmap(shot.stillPath, IX_FORMAT_GRAY8, W, H, shot.still.data(), error)) return false;
    }
    if (!shot.full.empty()) {
        shot.fullPath = out + "/full.bmp";
        if (!saveBitmap(shot.fullPath, IX_FORMAT_GRAY8, 1280, 960, shot.full.data(), error)) return false;
    }
    if (!shot.grabbed) return true;
    shot.irisPath = out + "/iris.bmp";
    if (shot.irisRc == IX_OK && !saveBitmap(shot.irisPath, IX_FORMAT_GRAY8, W, H, shot.iris.data(), error)) return false;
    return judgeIris(out, shot.record, shot.iris, shot.irisRc, shot.choice, shot.iso, error);
}

bool takeStillShot(const std::string &out, StillShot &shot, std::string &error) {
    std::string grabError;
    const bool grabbed = grabStillShot(shot, grabError);
    // What was grabbed before a refusal is saved all the same, as a file
    // written at each step would have been.
    if (!saveStillShot(out, shot, error)) return false;
    if (!grabbed) error = grabError;
    return grabbed;
}

Json irisJson(const IX_IRIS_IMAGE &r) {
    return {{"xOffset", r.xOffset},         {"yOffset", r.yOffset},         {"pupilCenterX", r.pupilCenterX},
            {"pupilCenterY", r.pupilCenterY}, {"pupilRadius", r.pupilRadius}, {"irisCenterX", r.irisCenterX},
            {"irisCenterY", r.irisCenterY},   {"irisRadius", r.irisRadius}};
}

Json qualityJson(const IX_IRIS_IMAGE &r) {
    return {{"focus", r.quality_Focus},          {"saturation", r.quality_Saturation},
            {"snRatio", r.quality_SNRatio},       {"avgGrayLevel", r.quality_AvgGrayLevel},
            {"contrast", r.quality_Contrast},     {"occlusionPct", r.quality_OcclusionPct}};
}

Json acquireJson(bool acquired, uint32_t frames, const StillShot &shot, const std::string &previewPath) {
    const bool found = shot.irisRc == IX_OK;
    return {{"acquired", acquired},
            {"frames", frames},
            {"irisFound", found},
            {"iris", irisJson(shot.record)},
            {"quality", qualityJson(shot.record)},
            {"segmentation", segmentationJson(shot.iso)},
            {"iso29794_6", figuresJson(shot.iso)},
            {"files",
             {{"preview", previewPath},
              {"still", shot.stillPath},
              {"full", shot.fullPath},
              {"iris", found ? Json(shot.irisPath) : Json(nullptr)},
              {"segmented", shot.iso.segmentedPath.empty() ? Json(nullptr) : Json(shot.iso.segmentedPath)},
              {"record", shot.iso.recordPath.empty() ? Json(nullptr) : Json(shot.iso.recordPath)}}}};
}

namespace {

// One preview run: frames until the acquired flag rises, `timeout` seconds
// since `start` pass or `maxFrames` frames (counted over every attempt in
// *n) have been grabbed. acquiredAt: the frame number, 0 when not acquired.
bool previewUntilAcquired(const Globals &o, std::vector<uint8_t> &frame, std::chrono::steady_clock::time_point start,
                          uint32_t timeout, uint32_t maxFrames, uint32_t &n, uint32_t &acquiredAt) {
    const uint16_t nominal = get16(IX_CTRL_NOMINAL_DISTANCE);
    uint32_t inRange = 0;
    acquiredAt = 0;
    while (n < maxFrames) {
        uint32_t length = 0;
        uint32_t rc = IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length);
        if (rc != IX_OK) { libraryError("grabbing a preview frame", rc); return false; }
        ++n;
        uint16_t distance = get16(IX_CTRL_DISTANCE);
        int state = distanceState(distance, nominal);
        inRange = state == 1 ? inRange + 1 : 0;
        uint16_t gain = sensorGain(), shutter = get16(IX_CTRL_SHUTTER), ir = get16(IX_CTRL_IR_ILLUMINATION);
        uint16_t acquired = get16(IX_CTRL_ACQUIRED);
        if (o.json)
            std::fprintf(stderr, "%s\n",
                         jsonText({{"frame", n}, {"distance", distance}, {"state", state}, {"gain", gain},
                                   {"shutter", shutter}, {"illumination", ir}, {"inRange", inRange}, {"acquired", acquired}})
                             .c_str());
        else
            std::printf("frame %3u  distance %3u %-9s  gain %2u  shutter %3u  illumination %2u  in range %3u  acquired %u\n",
                        n, distance, kStates[state], gain, shutter, ir, inRange, acquired);
        if (acquired) { acquiredAt = n; break; }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout)) break;
    }
    return true;
}

// The 29794-6 summary line: the overall score and the figures that fail.
void printFigures(const IsoShot &iso) {
    if (!iso.judged || iso.seg.status != IXISO_SEG_FOUND) {
        std::printf("ISO/IEC 29794-6: no eye measured (%s); score 0\n",
                    iso.judged ? ixiso_status_name(iso.seg.status) : "no iris image");
        return;
    }
    std::string failed;
    for (int f = 0; f < IXISO_Q_COUNT; ++f)
        if ((iso.quality.judged >> f & 1) && !(iso.quality.pass >> f & 1))
            failed += std::string(failed.empty() ? "" : ", ") + ixiso_quality_name(f);
    std::printf("ISO/IEC 29794-6: overall %.1f; %s\n", iso.quality.overall,
                failed.empty() ? "every judged figure passes" : ("fails " + failed).c_str());
}

int runAcquire(const Globals &o, const AcquireArgs &a) {
    const std::string &out = a.out;
    const uint32_t timeout = a.timeout, maxFrames = a.maxFrames;
    const bool overlay = !a.noOverlay, gate = a.minQuality >= 0;
    std::string error;
    if (!ensureFolder(out, error)) return fileError("acquire", error);

    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    const uint32_t W = 640, H = 480;
    const Step preview[] = {
        {IX_CTRL_RESOLUTION, 6, "setting 640x480"},
        {IX_CTRL_ZOOM, 2, "setting zoom 2 (a 1280x960 window)"},
        {IX_CTRL_FORMAT, IX_FORMAT_RGB24, "setting the format"},
        {IX_CTRL_COMPRESSED_TX, 1, "choosing compressed transfer"},
        {IX_CTRL_OVERLAY, overlay ? 1u : 0u, "setting the overlay"},
        {IX_CTRL_AUTO_ACQUIRE, 1, "switching auto-acquire on"},
        {IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, "starting the preview"},
    };
    std::vector<uint8_t> frame(W * H * 3);
    const auto start = std::chrono::steady_clock::now();
    std::string previewPath = out + "/preview.bmp";
    uint32_t n = 0, acquiredAt = 0, attempts = 0;
    double best = 0;
    StillShot shot;
    // Without --min-quality one attempt; with it, attempts until the overall
    // score reaches the mark or the time or frames run out. Each attempt
    // overwrites the files, so they are the last attempt's.
    for (;;) {
        ++attempts;
        if (!applySteps(preview)) return EXIT_LIBRARY;
        if (!previewUntilAcquired(o, frame, start, timeout, maxFrames, n, acquiredAt)) return EXIT_LIBRARY;
        if (!saveBitmap(previewPath, IX_FORMAT_RGB24, W, H, frame.data(), error)) return fileError("acquire", error);
        shot = StillShot{};
        shot.choice = RecordChoice{uint8_t(a.recordKind), a.recordFormat == "png" ? uint8_t(IXISO_FORMAT_PNG)
                                                                         : uint8_t(IXISO_FORMAT_JPEG2000),
                                   a.eye == "left"    ? uint8_t(IXISO_EYE_LEFT)
                                   : a.eye == "right" ? uint8_t(IXISO_EYE_RIGHT)
                                                      : uint8_t(IXISO_EYE_UNDEFINED)};
        if (!takeStillShot(out, shot, error)) {
            std::fprintf(stderr, "ixcam: %s\n", error.c_str());
            return EXIT_LIBRARY;
        }
        best = std::max(best, shot.iso.score);
        if (!gate) break;
        if (o.json)
            std::fprintf(stderr, "%s\n", jsonText({{"attempt", attempts}, {"score", shot.iso.score}}).c_str());
        else
            std::printf("attempt %u: overall score %.1f (%s %.1f)\n", attempts, shot.iso.score,
                        shot.iso.score >= a.minQuality ? "reaches" : "below", a.minQuality);
        if (shot.iso.score >= a.minQuality) break;
        if (n >= maxFrames || std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout)) break;
    }
    const bool reached = !gate || shot.iso.score >= a.minQuality;
    std::string truthFiles;
    if (!a.truthDir.empty() && saveTruth(session.simCamera(), a.truthDir, truthFiles) != EXIT_OK) return EXIT_LIBRARY;
    const IX_IRIS_IMAGE &record = shot.record;
    uint32_t irc = shot.irisRc;
    const std::string &stillPath = shot.stillPath, &fullPath = shot.fullPath, &irisPath = shot.irisPath;
    Json result = acquireJson(acquiredAt != 0, n, shot, previewPath);
    result["attempts"] = attempts;
    if (gate) result["minQuality"] = {{"score", a.minQuality}, {"reached", reached}, {"best", best}};
    const std::string text = jsonText(result, 2) + "\n";
    std::string resultPath = out + "/result.json";
    if (!writeFile(resultPath, text.data(), text.size(), error)) return fileError("acquire", error);
    if (o.json) {
        printJson(result);
    } else {
        if (acquiredAt) std::printf("acquired after %u frames\n", acquiredAt);
        else std::printf("not acquired within %u frames; the still was taken anyway\n", n);
        if (irc == IX_OK)
            std::printf("iris at (%d, %d) radius %d, pupil radius %d; focus %d, saturation %d, SNR %d, mean grey %d, contrast %d\n",
                        record.xOffset + record.irisCenterX, record.yOffset + record.irisCenterY, record.irisRadius,
                        record.pupilRadius, record.quality_Focus, record.quality_Saturation, record.quality_SNRatio,
                        record.quality_AvgGrayLevel, record.quality_Contrast);
        else
            std::printf("no iris found in the full-resolution frame\n");
        printFigures(shot.iso);
        if (gate && reached) std::printf("quality %.1f reached after %u attempt%s\n", a.minQuality, attempts,
                                         attempts == 1 ? "" : "s");
        std::printf("pictures: %s, %s, %s%s%s%s%s\n", previewPath.c_str(), stillPath.c_str(), fullPath.c_str(),
                    irc == IX_OK ? ", " : "", irc == IX_OK ? irisPath.c_str() : "",
                    shot.iso.segmentedPath.empty() ? "" : ", ", shot.iso.segmentedPath.c_str());
        if (!shot.iso.recordPath.empty()) std::printf("record:   %s\n", shot.iso.recordPath.c_str());
        std::printf("figures:  %s\n", resultPath.c_str());
        if (!a.truthDir.empty()) std::printf("truth:    %s\n", truthFiles.c_str());
    }
    if (!reached) {
        std::fprintf(stderr,
                     "ixcam acquire: the overall score did not reach %.1f in %u attempt(s) within %u s "
                     "(best %.1f); the files are the last attempt's\n",
                     a.minQuality, attempts, timeout, best);
        return EXIT_LIBRARY;
    }
    return gate || acquiredAt ? EXIT_OK : EXIT_LIBRARY;
}

}  // namespace

void addAcquire(CLI::App &app, Globals &g) {
    auto a = std::make_shared<AcquireArgs>();
    CLI::App *sub = app.add_subcommand("acquire", "preview until the eye is steady, then a still and the iris image");
    sub->footer(kFooter);
    sub->add_option("--timeout", a->timeout, "seconds to wait for the eye (default 20)")
        ->check(CLI::PositiveNumber)
        ->type_name("S");
    sub->add_option("--max-frames", a->maxFrames, "preview frames at most (default 600)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    sub->add_option("--out", a->out, "folder for the pictures and result.json (default '.')")->type_name("DIR");
    sub->add_flag("--no-overlay", a->noOverlay, "no guide marks in the preview");
    sub->add_option("--record-kind", a->recordKind, "iris.iir image kind: 2 VGA, 3 cropped, 7 cropped and masked (default 3)")
        ->check(CLI::IsMember({2, 3, 7}))
        ->type_name("K");
    sub->add_option("--record-format", a->recordFormat, "iris.iir image format: png or jp2 (default jp2, lossless)")
        ->check(CLI::IsMember({"png", "jp2"}))
        ->type_name("F");
    sub->add_option("--eye", a->eye, "the eye the record names: left or right (default undefined)")
        ->check(CLI::IsMember({"left", "right"}))
        ->type_name("EYE");
    sub->add_option("--min-quality", a->minQuality,
                    "acquire again until the ISO/IEC 29794-6 overall score reaches N (0-100) or the timeout")
        ->check(CLI::Range(0.0, 100.0))
        ->type_name("N");
    sub->add_option("--truth", a->truthDir, "simulated camera: save the truth of full.bmp in DIR")->type_name("DIR");
    sub->callback([&g, a] {
        if (g.scene.empty()) g.scene = defaultScene("acquire");
        g.status = runAcquire(g, *a);
    });
}

}  // namespace cli

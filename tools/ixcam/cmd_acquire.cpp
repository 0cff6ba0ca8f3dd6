// ixcam acquire: the enrolment workflow. Preview with the library's exposure
// control, auto-acquire and overlay until the acquired flag rises, then a
// full-resolution still and the iris image with its quality figures.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace cli {

namespace {

const char *kHelp =
    "usage: ixcam acquire [--timeout S] [--max-frames N] [--out DIR] [--no-overlay] [--truth DIR]\n"
    "  Previews source 0 at 640x480 (a 1280x960 window) with auto-acquire on, one status\n"
    "  line per frame, until the eye has been steady long enough (or S seconds, default 20,\n"
    "  or N frames, default 600). Then takes a full-resolution still and the iris image.\n"
    "  Saves in DIR (default '.'): preview.bmp (the last preview frame, with the guide marks),\n"
    "  still.bmp (the 640x480 still), full.bmp (a 1280x960 grey frame), iris.bmp (the\n"
    "  640x480 iris image cut from it) and result.json with the iris geometry and figures.\n"
    "  Exits 1 when the eye was not acquired in time (the still is taken all the same).\n"
    "  --truth DIR (simulated camera): the truth of full.bmp, the frame the figures come\n"
    "  from: truth.json (pupil, iris, lids, glints) and classes.png (IXSIM_CLASS_* per pixel).\n";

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

bool takeStillShot(const std::string &out, StillShot &shot, std::string &error) {
    const uint32_t W = 640, H = 480;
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
        return false;
    }
    shot.stillPath = out + "/still.bmp";
    if (!saveBitmap(shot.stillPath, IX_FORMAT_GRAY8, W, H, shot.still.data(), error)) return false;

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
        return false;
    }
    set16(IX_CTRL_CAPTURE, IX_CAPTURE_STOP);
    shot.fullPath = out + "/full.bmp";
    if (!saveBitmap(shot.fullPath, IX_FORMAT_GRAY8, 1280, 960, shot.full.data(), error)) return false;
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
    shot.irisPath = out + "/iris.bmp";
    if (shot.irisRc == IX_OK && !saveBitmap(shot.irisPath, IX_FORMAT_GRAY8, W, H, shot.iris.data(), error)) return false;
    return true;
}

std::string acquireJson(bool acquired, uint32_t frames, const StillShot &shot, const std::string &previewPath) {
    const IX_IRIS_IMAGE &record = shot.record;
    bool found = shot.irisRc == IX_OK;
    char json[2048];
    std::snprintf(json, sizeof json,
                  "{\n  \"acquired\": %s,\n  \"frames\": %u,\n  \"irisFound\": %s,\n"
                  "  \"iris\": {\"xOffset\": %d, \"yOffset\": %d, \"pupilCenterX\": %d, \"pupilCenterY\": %d,"
                  " \"pupilRadius\": %d, \"irisCenterX\": %d, \"irisCenterY\": %d, \"irisRadius\": %d},\n"
                  "  \"quality\": {\"focus\": %d, \"saturation\": %d, \"snRatio\": %d, \"avgGrayLevel\": %d,"
                  " \"contrast\": %d, \"occlusionPct\": %d},\n"
                  "  \"files\": {\"preview\": %s, \"still\": %s, \"full\": %s, \"iris\": %s}\n}\n",
                  acquired ? "true" : "false", frames, found ? "true" : "false", record.xOffset, record.yOffset,
                  record.pupilCenterX, record.pupilCenterY, record.pupilRadius, record.irisCenterX, record.irisCenterY,
                  record.irisRadius, record.quality_Focus, record.quality_Saturation, record.quality_SNRatio,
                  record.quality_AvgGrayLevel, record.quality_Contrast, record.quality_OcclusionPct,
                  jsonString(previewPath).c_str(), jsonString(shot.stillPath).c_str(), jsonString(shot.fullPath).c_str(),
                  found ? jsonString(shot.irisPath).c_str() : "null");
    return json;
}

int cmdAcquire(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kHelp, stdout); return EXIT_OK; }
    std::string timeoutText = "20", maxText = "600", out = ".";
    a.value("--timeout", timeoutText);
    a.value("--max-frames", maxText);
    a.value("--out", out);
    std::string truthDir;
    const bool truth = a.value("--truth", truthDir);
    bool overlay = !a.flag("--no-overlay");
    if (!a.items.empty()) { usageError("unexpected argument '" + a.items[0] + "'", "acquire"); return EXIT_USAGE; }
    uint32_t timeout = 0, maxFrames = 0;
    if (!parseUint(timeoutText, timeout) || timeout < 1) { usageError("--timeout takes seconds, at least 1", "acquire"); return EXIT_USAGE; }
    if (!parseUint(maxText, maxFrames) || maxFrames < 1) { usageError("--max-frames takes a number, at least 1", "acquire"); return EXIT_USAGE; }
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
    if (!applySteps(preview)) return EXIT_LIBRARY;

    std::vector<uint8_t> frame(W * H * 3);
    uint16_t nominal = get16(IX_CTRL_NOMINAL_DISTANCE);
    auto start = std::chrono::steady_clock::now();
    uint32_t n = 0, inRange = 0, acquiredAt = 0;
    while (n < maxFrames) {
        uint32_t length = 0;
        uint32_t rc = IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length);
        if (rc != IX_OK) { libraryError("grabbing a preview frame", rc); return EXIT_LIBRARY; }
        ++n;
        uint16_t distance = get16(IX_CTRL_DISTANCE);
        int state = distanceState(distance, nominal);
        inRange = state == 1 ? inRange + 1 : 0;
        uint16_t gain = sensorGain(), shutter = get16(IX_CTRL_SHUTTER), ir = get16(IX_CTRL_IR_ILLUMINATION);
        uint16_t acquired = get16(IX_CTRL_ACQUIRED);
        if (o.json)
            std::fprintf(stderr, "{\"frame\": %u, \"distance\": %u, \"state\": %d, \"gain\": %u, \"shutter\": %u, \"illumination\": %u, \"inRange\": %u, \"acquired\": %u}\n",
                         n, distance, state, gain, shutter, ir, inRange, acquired);
        else
            std::printf("frame %3u  distance %3u %-9s  gain %2u  shutter %3u  illumination %2u  in range %3u  acquired %u\n",
                        n, distance, kStates[state], gain, shutter, ir, inRange, acquired);
        if (acquired) { acquiredAt = n; break; }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout)) break;
    }
    std::string previewPath = out + "/preview.bmp";
    if (!saveBitmap(previewPath, IX_FORMAT_RGB24, W, H, frame.data(), error)) return fileError("acquire", error);

    StillShot shot;
    if (!takeStillShot(out, shot, error)) {
        std::fprintf(stderr, "ixcam: %s\n", error.c_str());
        return EXIT_LIBRARY;
    }
    std::string truthFiles;
    if (truth && saveTruth(session.simCamera(), truthDir, truthFiles) != EXIT_OK) return EXIT_LIBRARY;
    const IX_IRIS_IMAGE &record = shot.record;
    uint32_t irc = shot.irisRc;
    const std::string &stillPath = shot.stillPath, &fullPath = shot.fullPath, &irisPath = shot.irisPath;
    std::string text = acquireJson(acquiredAt != 0, n, shot, previewPath);
    const char *json = text.c_str();
    std::string resultPath = out + "/result.json";
    if (!writeFile(resultPath, json, std::char_traits<char>::length(json), error)) return fileError("acquire", error);
    if (o.json) {
        std::fputs(json, stdout);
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
        std::printf("pictures: %s, %s, %s%s%s\nfigures:  %s\n", previewPath.c_str(), stillPath.c_str(), fullPath.c_str(),
                    irc == IX_OK ? ", " : "", irc == IX_OK ? irisPath.c_str() : "", resultPath.c_str());
        if (truth) std::printf("truth:    %s\n", truthFiles.c_str());
    }
    return acquiredAt ? EXIT_OK : EXIT_LIBRARY;
}

}  // namespace cli

/*
 * Frames: what one read of the bulk pipe or of the driver delivers.
 *
 * A read first honours injected faults and the capture switch (control 6 of
 * the selected bank), then hands out the next queued frame or renders one from
 * the current registers: output size, a sensor window clipped to the sensor,
 * YUY2 or the camera's MJPEG. A frame that does not fit the read is lost, as
 * an overflowing bulk transfer loses it.
 */
#include "camera.h"

#include <algorithm>
#include <cstring>

using namespace ixsim;

namespace {

/* Clip a window (offset, size; size 0 = the whole sensor) to a sensor axis.
 * An offset at or past the edge keeps the last line, so a window never
 * becomes empty. */
void clipAxis(uint32_t sensor, uint32_t offset, uint32_t size, uint32_t &outOffset, uint32_t &outSize) {
    if (sensor == 0) {
        outOffset = 0;
        outSize = 0;
        return;
    }
    if (size == 0) {
        offset = 0;
        size = sensor;
    }
    if (offset >= sensor) offset = sensor - 1;
    outOffset = offset;
    outSize = std::min(size, sensor - offset);
}

}  // namespace

size_t ixsim_camera::renderFrame(uint64_t number, uint8_t *out, size_t capacity) {
    const int source = currentSource();
    const auto &bank = bankRegisters[source];
    RenderSettings rs{};
    rs.source = source;
    rs.sensorWidth = bank[kCtrlSensorWidth];
    rs.sensorHeight = bank[kCtrlSensorHeight];
    rs.outputWidth = bank[kCtrlOutputWidth];
    rs.outputHeight = bank[kCtrlOutputHeight];
    if (rs.outputWidth == 0 || rs.outputHeight == 0 || rs.sensorWidth == 0 || rs.sensorHeight == 0) return 0;
    clipAxis(rs.sensorWidth, bank[kCtrlWindowX], bank[kCtrlWindowWidth], rs.windowX, rs.windowWidth);
    clipAxis(rs.sensorHeight, bank[kCtrlWindowY], bank[kCtrlWindowHeight], rs.windowY, rs.windowHeight);
    rs.mjpeg = bank[kCtrlTransfer] == kTransferMjpeg;

    /* The illuminator, shutter and gain of the NIR sensor; the scene always
     * has a little ambient light (as much as illuminator value 20), and
     * shutter 0 is the sensor's free-running default. */
    const uint16_t ir = globalRegisters[kCtrlIrLevel];
    rs.irLevel = ir > 20 ? ir : 20;
    const uint16_t shutter = bank[kCtrlShutter];
    rs.shutter = shutter ? shutter : 250;
    rs.gain = sensorRegisters[source][kSensorRegGain];
    rs.eye = eye;
    rs.seed = seed;
    rs.frameNumber = number;

    /* The tone curve of data block 13, read in place (the lock is held), or
     * the identity before the host sent one. */
    static const std::array<uint8_t, 256> identity = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
        return t;
    }();
    auto toneBlock = blocks.find(kBlockToneCurve);
    rs.tone = toneBlock != blocks.end() ? toneBlock->second.data() : identity.data();

    const size_t yuy2Size = size_t{rs.outputWidth} * rs.outputHeight * 2;
    const bool realistic = source == 0 && (posed || scene != kScenePlain);
    auto draw = [&](uint8_t *to) {
        if (!realistic) {
            renderYuy2(rs, to, renderScratch);
        } else {
            FrameRecord &r = lastFrame;
            const double exposure =
                kExposureScale * 255.0 * (rs.irLevel / 160.0) * (rs.shutter / 250.0) * (rs.gain / 24.0);
            EyePose pose, before;
            realisticPose(framesDelivered, r.person, pose);
            realisticPose(framesDelivered ? framesDelivered - 1 : 0, r.person, before);
            r.geometry = geometryOf(r.person, pose, &before, rs.irLevel, globalRegisters[kCtrlNominalDistance]);
            r.map = {rs.outputWidth, rs.outputHeight, static_cast<double>(rs.windowX), static_cast<double>(rs.windowY),
                     static_cast<double>(rs.windowWidth) / rs.outputWidth,
                     static_cast<double>(rs.windowHeight) / rs.outputHeight};
            renderEye(r.person, r.geometry, r.map, exposure, rs.gain, rs.tone, seed, number, eyeScratch, to);
            globalRegisters[kCtrlDistance] = static_cast<uint16_t>(pose.present ? pose.distance : 0);
        }
        if (source != 0) return;
        FrameRecord &r = lastFrame;
        r.valid = true;
        r.realistic = realistic;
        r.frame = framesDelivered;
        r.sensorWidth = rs.sensorWidth;
        r.sensorHeight = rs.sensorHeight;
        r.windowX = rs.windowX;
        r.windowY = rs.windowY;
        r.windowWidth = rs.windowWidth;
        r.windowHeight = rs.windowHeight;
        r.plain = rs.eye;
        if (!realistic)
            r.map = {rs.outputWidth, rs.outputHeight, static_cast<double>(rs.windowX), static_cast<double>(rs.windowY),
                     static_cast<double>(rs.windowWidth) / rs.outputWidth,
                     static_cast<double>(rs.windowHeight) / rs.outputHeight};
    };
    if (!rs.mjpeg) {
        /* Straight into the reader's buffer; a frame that cannot fit is lost
         * anyway, so it is not drawn. */
        if (out && yuy2Size <= capacity) draw(out);
        return yuy2Size;
    }

    uint16_t quant[128];
    auto quantBlock = blocks.find(kBlockQuantTables);
    if (quantBlock != blocks.end()) {
        for (int i = 0; i < 128; ++i)
            quant[i] = static_cast<uint16_t>(quantBlock->second[2 * i] | (quantBlock->second[2 * i + 1] << 8));
    } else {
        defaultQuantTables(quant);
    }
    yuy2Scratch.resize(yuy2Size);
    draw(yuy2Scratch.data());
    if (!encodeMjpeg(yuy2Scratch.data(), rs.outputWidth, rs.outputHeight, quant, frameScratch, mjpegScratch))
        return 0;
    if (out && frameScratch.size() <= capacity) std::memcpy(out, frameScratch.data(), frameScratch.size());
    return frameScratch.size();
}

DWORD ixsim_camera::frameRead(uint32_t face, uint8_t *buffer, uint32_t length, uint32_t *delivered,
                              bool *tooLarge) {
    *delivered = 0;
    if (tooLarge) *tooLarge = false;
    if (takeFailure(IXSIM_EV_FRAME_READ)) {
        record(IXSIM_EV_FRAME_READ, face, 0, 0, 0, nullptr, false);
        return ERROR_GEN_FAILURE;
    }
    if (bankRegisters[currentSource()][kCtrlCaptureMode] == 0) {
        /* Nothing streams: the read times out at once. */
        record(IXSIM_EV_FRAME_READ, face, 0, 0, 0, nullptr, false);
        return ERROR_SEM_TIMEOUT;
    }

    size_t size;
    if (!queued.empty()) {
        const std::vector<uint8_t> frame = std::move(queued.front());
        queued.pop_front();
        size = frame.size();
        if (size <= length && size) std::memcpy(buffer, frame.data(), size);
    } else {
        size = renderFrame(frameNumber, buffer, length);
        if (size == 0) {
            record(IXSIM_EV_FRAME_READ, face, 0, 0, 0, nullptr, false);
            return ERROR_GEN_FAILURE;
        }
    }
    ++frameNumber;

    if (size > length) {
        if (tooLarge) *tooLarge = true;
        record(IXSIM_EV_FRAME_READ, face, 0, 0, 0, nullptr, false);
        return ERROR_GEN_FAILURE;
    }
    *delivered = static_cast<uint32_t>(size);
    ++framesDelivered;
    record(IXSIM_EV_FRAME_READ, face, 0, 0, *delivered, nullptr, true);
    return ERROR_SUCCESS;
}

extern "C" size_t ixsim_render_frame(ixsim_camera *cam, void *out, size_t capacity) {
    if (!cam || !out) return 0;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (cam->bankRegisters[cam->currentSource()][kCtrlCaptureMode] == 0) return 0;
    const size_t size = cam->renderFrame(cam->frameNumber, static_cast<uint8_t *>(out), capacity);
    return size <= capacity ? size : 0;
}

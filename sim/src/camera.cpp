/*
 * The simulated camera: power-on state, the register file with its per-source
 * banks and sensor command registers, data blocks, the wire log, injected
 * faults, and the C API that tests and tools use.
 *
 * The subtle part is which register lives where: a sensor's settings follow
 * camera control 38, everything else is one register for the camera, and a
 * read of 65 answers with the sensor register that the last select command
 * named. The bus is called without the camera's lock held, because withdrawing
 * a device waits for calls that are still inside it.
 */
#include "camera.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

using namespace ixsim;

namespace ixsim {

bool isPerSourceControl(uint16_t control) {
    switch (control) {
    case kCtrlCaptureMode:
    case kCtrlTransfer:
    case kCtrlShutterBase:
    case kCtrlWindowWidth:
    case kCtrlWindowHeight:
    case kCtrlOutputWidth:
    case kCtrlOutputHeight:
    case kCtrlWindowX:
    case kCtrlWindowY:
    case kCtrlSensorWidth:
    case kCtrlSensorHeight:
    case kCtrlShutter:
        return true;
    default:
        return false;
    }
}

}  // namespace ixsim

namespace {

const GUID kWinUsbClass = {0xA2C84FFB, 0x0660, 0x4298, {0x80, 0xCD, 0xA8, 0x06, 0xBC, 0x1F, 0xCC, 0x3F}};
const GUID kDriverClass = {0x02736DDA, 0xCC13, 0x4585, {0xB8, 0x5D, 0x75, 0x31, 0xC0, 0xB9, 0x13, 0x7B}};

/* Device paths carry an instance number so that several cameras in one
 * process never share a path. */
std::atomic<uint32_t> nextInstance{1};

std::u16string instanceDigits(uint32_t n) {
    std::u16string s(7, u'0');
    for (int i = 6; i >= 0 && n; --i, n /= 10) s[static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + n % 10);
    return s;
}

bool validKind(uint32_t kind) { return kind >= IXSIM_EV_CTRL_GET && kind <= IXSIM_EV_DEVICE_INFO; }

}  // namespace

ixsim_camera::ixsim_camera(uint32_t seedValue) : seed(seedValue) {
    const std::u16string id = instanceDigits(nextInstance.fetch_add(1));
    usbPath = u"\\\\?\\usb#vid_1209&pid_0001#" + id + u"#{a2c84ffb-0660-4298-80cd-a806bc1fcc3f}";
    driverPath = u"\\\\?\\ixsim#iris_camera#" + id + u"#{02736dda-cc13-4585-b85d-7531c0b9137b}";

    globalRegisters.assign(kRegisterCount, 0);
    for (int s = 0; s < kSources; ++s) {
        bankRegisters[s].assign(kRegisterCount, 0);
        sensorRegisters[s].assign(kRegisterCount, 0);
        bankRegisters[s][kCtrlShutterBase] = 15000;
        sensorRegisters[s][kSensorRegGain] = 16;
    }
    bankRegisters[0][kCtrlSensorWidth] = 1280;
    bankRegisters[0][kCtrlSensorHeight] = 1024;
    bankRegisters[1][kCtrlSensorWidth] = 640;
    bankRegisters[1][kCtrlSensorHeight] = 480;

    globalRegisters[kCtrlNominalDistance] = 128;
    globalRegisters[kCtrlStatus66] = 0x0102;
    globalRegisters[kCtrlStatus67] = 0x0002;
    globalRegisters[kCtrlStatus68] = 0x0001;

    eye.present = 1;
    eye.centerX = 640;
    eye.centerY = 512;
    eye.pupilRadius = 48;
    eye.irisRadius = 120;
    eye.distance = 128;
    globalRegisters[kCtrlDistance] = static_cast<uint16_t>(eye.distance);
}

int ixsim_camera::currentSource() const { return globalRegisters[kCtrlSource] ? 1 : 0; }

uint16_t ixsim_camera::peekControl(int source, uint16_t control) const {
    source = source ? 1 : 0;
    if (control == kCtrlSensorData) return sensorRegisters[source][sensorSelect];
    if (isPerSourceControl(control)) return bankRegisters[source][control];
    return globalRegisters[control];
}

void ixsim_camera::storeControl(int source, uint16_t control, uint16_t value) {
    source = source ? 1 : 0;
    if (control == kCtrlSensorData) {
        sensorRegisters[source][sensorSelect] = value;
        globalRegisters[control] = value;
    } else if (isPerSourceControl(control)) {
        bankRegisters[source][control] = value;
    } else {
        globalRegisters[control] = value;
    }
}

void ixsim_camera::wireWrite(uint16_t control, uint16_t value) {
    if (control == kCtrlSensorData) {
        globalRegisters[control] = value;
        const uint16_t command = globalRegisters[kCtrlSensorCommand];
        if (command == kSensorCmdSelect) sensorSelect = value;
        else if (command == kSensorCmdWrite) sensorRegisters[currentSource()][sensorSelect] = value;
        return;
    }
    storeControl(currentSource(), control, value);
}

void ixsim_camera::storeBlock(uint16_t control, const uint8_t *data) {
    auto &block = blocks[control];
    std::memcpy(block.data(), data, kBlockSize);
}

bool ixsim_camera::takeFailure(uint32_t kind) {
    if (!validKind(kind) || failPending[kind] == 0) return false;
    --failPending[kind];
    return true;
}

void ixsim_camera::record(uint32_t kind, uint32_t face, uint16_t control, uint16_t value, uint32_t length,
                          const uint8_t wire[8], bool ok) {
    ixsim_event e{};
    e.kind = kind;
    e.face = face;
    e.control = control;
    e.value = value;
    e.length = length;
    if (wire) std::memcpy(e.wire, wire, 8);
    e.ok = ok ? 1 : 0;
    events.push_back(e);
}

DWORD ixsim_camera::open(int face) {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (face != IXSIM_WINUSB && face != IXSIM_DRIVER) return ERROR_FILE_NOT_FOUND;
    if (!(published & face)) return ERROR_FILE_NOT_FOUND;
    if (busyFaces & face) return ERROR_ACCESS_DENIED;
    ++openCount[face];
    return ERROR_SUCCESS;
}

void ixsim_camera::close(int face) {
    std::lock_guard<std::recursive_mutex> g(lock);
    if ((face == IXSIM_WINUSB || face == IXSIM_DRIVER) && openCount[face] > 0) --openCount[face];
}

/* ---- C API ---- */

extern "C" {

ixsim_camera *ixsim_create(uint32_t seed) {
    ixplat::busNoteSimulatedDevice();
    return new (std::nothrow) ixsim_camera(seed);
}

void ixsim_destroy(ixsim_camera *cam) {
    if (!cam) return;
    ixsim_unplug(cam);
    delete cam;
}

int ixsim_plug(ixsim_camera *cam, int faces) {
    if (!cam || (faces & ~(IXSIM_WINUSB | IXSIM_DRIVER)) || !faces) return -1;
    int toPublish;
    {
        std::lock_guard<std::recursive_mutex> g(cam->lock);
        toPublish = faces & ~cam->published;
    }
    if (toPublish & IXSIM_WINUSB) {
        if (ixplat::busPublish(cam, IXSIM_WINUSB, kWinUsbClass, cam->usbPath.c_str()) != 0) return -1;
        std::lock_guard<std::recursive_mutex> g(cam->lock);
        cam->published |= IXSIM_WINUSB;
    }
    if (toPublish & IXSIM_DRIVER) {
        if (ixplat::busPublish(cam, IXSIM_DRIVER, kDriverClass, cam->driverPath.c_str()) != 0) return -1;
        std::lock_guard<std::recursive_mutex> g(cam->lock);
        cam->published |= IXSIM_DRIVER;
    }
    return 0;
}

void ixsim_unplug(ixsim_camera *cam) {
    if (!cam) return;
    {
        std::lock_guard<std::recursive_mutex> g(cam->lock);
        if (!cam->published) return;
    }
    ixplat::busWithdraw(cam);
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->published = 0;
    cam->openCount[1] = cam->openCount[2] = 0;
}

void ixsim_set_busy(ixsim_camera *cam, int faces, int busy) {
    if (!cam) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    faces &= IXSIM_WINUSB | IXSIM_DRIVER;
    if (busy) cam->busyFaces |= faces;
    else cam->busyFaces &= ~faces;
}

/* The sensor data register 65 is one command register for the camera: it
 * reaches the sensor that camera control 38 selects, whatever `source` says. */
uint16_t ixsim_get_register(const ixsim_camera *cam, int source, uint16_t cameraControl) {
    if (!cam) return 0;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (cameraControl == kCtrlSensorData) source = cam->currentSource();
    return cam->peekControl(source, cameraControl);
}

void ixsim_set_register(ixsim_camera *cam, int source, uint16_t cameraControl, uint16_t value) {
    if (!cam) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (cameraControl == kCtrlSensorData) source = cam->currentSource();
    cam->storeControl(source, cameraControl, value);
}

uint16_t ixsim_get_sensor_register(const ixsim_camera *cam, uint16_t reg) {
    if (!cam) return 0;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    return cam->sensorRegisters[cam->currentSource()][reg];
}

uint16_t ixsim_get_source_sensor_register(const ixsim_camera *cam, int source, uint16_t reg) {
    if (!cam) return 0;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    return cam->sensorRegisters[source ? 1 : 0][reg];
}

void ixsim_set_sensor_register(ixsim_camera *cam, int source, uint16_t reg, uint16_t value) {
    if (!cam) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->sensorRegisters[source ? 1 : 0][reg] = value;
}

int ixsim_get_block(const ixsim_camera *cam, uint16_t cameraControl, uint8_t out[256]) {
    if (!cam || !out) return -1;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    auto it = cam->blocks.find(cameraControl);
    if (it == cam->blocks.end()) return -1;
    std::memcpy(out, it->second.data(), kBlockSize);
    return 0;
}

size_t ixsim_log_size(const ixsim_camera *cam) {
    if (!cam) return 0;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    return cam->events.size();
}

int ixsim_log_get(const ixsim_camera *cam, size_t index, ixsim_event *out) {
    if (!cam || !out) return -1;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (index >= cam->events.size()) return -1;
    *out = cam->events[index];
    return 0;
}

void ixsim_log_clear(ixsim_camera *cam) {
    if (!cam) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->events.clear();
}

int ixsim_queue_frame(ixsim_camera *cam, const void *bytes, size_t length) {
    if (!cam || (!bytes && length) || length > 0xFFFFFFFFu) return -1;
    const auto *p = static_cast<const uint8_t *>(bytes);
    std::vector<uint8_t> frame(p, p + length);
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->queued.push_back(std::move(frame));
    return 0;
}

void ixsim_set_eye(ixsim_camera *cam, const ixsim_eye *eye) {
    if (!cam) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (eye) cam->eye = *eye;
    else cam->eye = ixsim_eye{};
    cam->globalRegisters[kCtrlDistance] = static_cast<uint16_t>(cam->eye.distance);
}

void ixsim_get_eye(const ixsim_camera *cam, ixsim_eye *out) {
    if (!cam || !out) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    *out = cam->eye;
}

void ixsim_fail(ixsim_camera *cam, uint32_t kind, uint32_t count) {
    if (!cam || !validKind(kind)) return;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->failPending[kind] = count;
}

uint64_t ixsim_frames_delivered(const ixsim_camera *cam) {
    if (!cam) return 0;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    return cam->framesDelivered;
}

const ixsim_char16 *ixsim_device_path(const ixsim_camera *cam, int face) {
    if (!cam) return nullptr;
    if (face == IXSIM_WINUSB) return reinterpret_cast<const ixsim_char16 *>(cam->usbPath.c_str());
    if (face == IXSIM_DRIVER) return reinterpret_cast<const ixsim_char16 *>(cam->driverPath.c_str());
    return nullptr;
}

}  // extern "C"

// libFuzzer target for the twelve exports as a host drives them: the input is
// a short program of calls against the simulated camera, which is created and
// plugged (both faces) once per process.
//
// Each step is one byte choosing the call (its value modulo 32; 0 to 15 as
// listed below, 16 to 31 the same calls except open and close), followed by
// the bytes of its arguments (missing bytes read as 0); at most kSteps steps
// run per input.
// The steps: open (through WinUSB, through the driver, or with both busy),
// close, control reads (identifiers 0 to 300, lengths 0, 1, 2, odd and large,
// NULL pLength), control writes through both entries, capture start and
// stop, source switches, frame grabs with fuzzed buffer sizes, frames queued
// on the camera (rendered, encoded from a synthetic eye at any size, the
// input's own bytes, or one of these with bytes flipped), stand-alone
// decompression of the last grab or of such a frame, the iris search on a
// drawn picture, the four file exports into a private temporary folder, a
// different eye in view, and failures injected into the camera and into the
// platform calls, the cable pulled, no performance counter. The counter
// steps a fixed 33 ms a reading, so that a run depends on the input alone.
//
// Every buffer handed to the library ends exactly where its memory ends (a
// reused block with the part before it poisoned, or a heap block of its own),
// so any read or write past one is caught. After each input the library is
// closed, the faults are cleared, and no allocation of the library may be
// left.
//
// Frames are kept small so that a run costs what its calls cost rather than
// what large pictures cost: writes of the resolution and of the output size
// stay at 352 x 288 and below, encoded eyes at 320 x 240, pictures for the
// iris search at 640 x 400, except for one input in 16 (chosen by the
// input's hash), which may ask for any size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "eye.h"
#include "fuzz_support.h"
#include "ixcam/ixcam.h"

namespace {

constexpr int kSteps = 40;
// Opens per input: each one sets up the whole camera and its work memory (the
// dearest call by far); further open steps are skipped.
constexpr int kOpens = 2;
constexpr size_t kLargest = size_t(16) << 20;

ixsim_camera *camera = nullptr;
ixsim_eye defaultEye{};
int64_t baseline = 0;
std::string folder;
bool unplugged = false;
bool largeInput = false;  // this input may use large pictures

// Blocks reused for what the steps hand to the library; larger requests get
// blocks of their own.
ixfuzz::ExactBuffer &reused(int which) {
    static ixfuzz::ExactBuffer blocks[2] = {ixfuzz::ExactBuffer(size_t(2) << 20), ixfuzz::ExactBuffer(size_t(2) << 20)};
    return blocks[which];
}
struct Block {
    std::vector<uint8_t> own;
    uint8_t *p = nullptr;
    Block(int which, size_t n, uint8_t fill) {
        if (n <= reused(which).capacity()) {
            p = reused(which).place(n, fill);
        } else {
            own.assign(n, fill);
            p = own.data();
        }
    }
};

// A performance counter that steps 33 ms a reading, so that timed decisions
// (the auto-acquire hold time) follow the input alone.
int64_t ticks = 0;
int64_t counter(void *) { return ticks += 33; }
void steadyClock(int64_t frequency) { ixplat_set_clock(counter, frequency, nullptr); }

struct Input {
    const uint8_t *data;
    size_t size, pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t bytes(int n) {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) v |= uint32_t(byte()) << (8 * k);
        return v;
    }
    std::vector<uint8_t> take(size_t n) {
        n = std::min(n, size - pos);
        std::vector<uint8_t> v(data + pos, data + pos + n);
        pos += n;
        return v;
    }
};

// The last image a grab delivered, as the host would keep it.
std::vector<uint8_t> lastImage;

void newCamera() {
    if (camera) ixsim_destroy(camera);
    camera = ixsim_create(1);
    if (camera == nullptr || ixsim_plug(camera, IXSIM_WINUSB | IXSIM_DRIVER) != 0) std::abort();
    ixsim_get_eye(camera, &defaultEye);
}

void closeAll() {
    IxClose();
    if (camera) ixsim_destroy(camera);
    camera = nullptr;
    if (!folder.empty()) {
        for (const char *name : {"/a.bmp", "/b.bmp", "/a.jpg", "/b.jpg"}) unlink((folder + name).c_str());
        rmdir(folder.c_str());
    }
}

void setUpOnce() {
    static bool done = [] {
        ixplat_set_debug_sink(nullptr, nullptr);
        newCamera();
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ixcam-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()) == nullptr) std::abort();
        folder = name.data();
        baseline = ixplat_live_allocations();
        std::atexit(closeAll);
        return true;
    }();
    (void)done;
}

// ---------------------------------------------------------------- frames

uint64_t imageBytes() {
    uint16_t width = 0, height = 0;
    IxGetControlValue(IX_CTRL_DEST_WIDTH, &width, 2, nullptr);
    IxGetControlValue(IX_CTRL_DEST_HEIGHT, &height, 2, nullptr);
    // Enough for every format, the full-resolution still (whose output size
    // reads 1280 x 960 while it runs) and the JPEG file image.
    return uint64_t(width) * height * 4 + 4096;
}

// A frame as the camera or a host's store might hold it.
std::vector<uint8_t> makeFrame(Input &in) {
    std::vector<uint8_t> frame;
    const uint8_t kind = in.byte();
    switch (kind % 4) {
    case 0:
        frame.resize(size_t(std::min<uint64_t>(imageBytes(), kLargest)));
        frame.resize(ixsim_render_frame(camera, frame.data(), frame.size()));
        break;
    case 1: {
        uint32_t width = 2 * (1 + in.byte() % 200), height = 1 + in.bytes(2) % 400;
        if (!largeInput) width = std::min<uint32_t>(width, 320), height = std::min<uint32_t>(height, 240);
        const int32_t cx = int32_t(in.byte() * width / 256), cy = int32_t(in.byte() * height / 256);
        const int32_t pupil = 1 + in.byte() % 40, iris = pupil + in.byte() % 60;
        const std::vector<uint8_t> yuy2 = ixfuzz::eyeYuy2(width, height, cx, cy, pupil, iris);
        frame.resize(yuy2.size() + 4096);
        frame.resize(ixsim_encode_mjpeg(yuy2.data(), width, height, nullptr, frame.data(), frame.size()));
        break;
    }
    case 2: frame = lastImage; break;
    default: frame = in.take(in.bytes(2) % 4096); break;
    }
    // Now and then cut short, and some bytes changed.
    if (kind & 0x10) frame.resize(frame.size() * in.byte() / 256);
    const uint8_t flips = (kind >> 5) & 7;
    for (uint8_t k = 0; k < flips && !frame.empty(); ++k) frame[in.bytes(3) % frame.size()] ^= uint8_t(1 + in.byte());
    return frame;
}

// ---------------------------------------------------------------- steps

uint32_t pickLength(Input &in) {
    static const uint32_t kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 64, 511, 512, 513, 4096};
    const uint8_t b = in.byte();
    if (b < 200) return kLengths[b % (sizeof kLengths / sizeof kLengths[0])];
    return in.bytes(2) % 70000;
}

// Buffer size around what is needed: 0-127 all of it, more a fraction, 255 none.
uint64_t around(uint64_t full, uint8_t choice) { return choice < 128 ? full : full * (choice - 127) / 128; }

void readControl(Input &in) {
    const uint32_t id = in.bytes(2) % 301;
    const uint32_t length = pickLength(in);
    const uint8_t how = in.byte();
    std::vector<uint8_t> buffer(length, 0xA5);
    uint32_t reported = 0xDEADBEEF;
    void *memory = length == 0 && (how & 1) ? nullptr : buffer.data();
    const uint32_t rc = IxGetControlValue(id, memory, length, (how & 2) ? nullptr : &reported);
    // An identifier beyond the catalogue touches nothing of the caller's.
    if (id >= 256 && (rc != IX_ERROR && rc != IX_ERROR_INVALID_ID)) std::abort();
    if (id >= 256 && (reported != 0xDEADBEEF || std::count(buffer.begin(), buffer.end(), 0xA5) != long(length)))
        std::abort();
}

uint32_t pickId(Input &in) {
    // Mostly the identifiers that do something, else anything up to 300.
    static const uint8_t kUseful[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  15,  17,
                                      18, 23, 24, 25, 29, 30, 31, 32, 33, 34,  38,  41,  42,  46,  47,  49,
                                      126, 127, 128, 129, 130, 132, 133, 134, 137, 138, 146, 149};
    const uint8_t b = in.byte();
    if (b < 192) return kUseful[b % sizeof kUseful];
    return in.bytes(2) % 301;
}

uint32_t pickValue(Input &in) {
    const uint8_t b = in.byte();
    if (b < 128) return b % 32;
    if (b < 192) return in.bytes(2);
    return in.bytes(4);
}

// Sizes above 352 x 288 only for large inputs.
uint32_t smallSize(uint32_t id, uint32_t value) {
    if (largeInput) return value;
    if (id == IX_CTRL_RESOLUTION && value > 5 && value <= 14) return 1 + value % 5;
    if (id == IX_CTRL_DEST_WIDTH && value > 352) return value % 353;
    if (id == IX_CTRL_DEST_HEIGHT && value > 288) return value % 289;
    return value;
}

void writeControl(Input &in, bool throughPointer) {
    const uint32_t id = pickId(in);
    const uint32_t value = smallSize(id, pickValue(in));
    const uint32_t length = pickLength(in);
    if (!throughPointer) {
        IxSetControlValue(id, value, length);
        return;
    }
    // The writers read 16 bits: the host's memory holds at least that.
    const uint8_t how = in.byte();
    std::vector<uint8_t> memory((how & 1) ? 4 : 2);
    std::memcpy(memory.data(), &value, memory.size());
    IxSetControlPValue(id, (how & 0xF0) == 0xF0 ? nullptr : memory.data(), length);
}

void grab(Input &in) {
    const uint8_t choice = in.byte(), how = in.byte();
    const uint64_t size = std::min<uint64_t>(around(imageBytes(), choice), kLargest);
    Block buffer(0, size_t(size), 0xA5);
    uint32_t length = 0;
    const bool noBuffer = choice == 255, noLength = how == 255;
    const uint32_t rc = IxGetImage(noBuffer ? nullptr : buffer.p, uint32_t(size), noLength ? nullptr : &length);
    if (rc == IX_OK && !noBuffer && !noLength) {
        if (length > size) std::abort();  // more delivered than the buffer holds
        lastImage.assign(buffer.p, buffer.p + length);
    }
}

void queueFrame(Input &in) {
    const std::vector<uint8_t> frame = makeFrame(in);
    ixsim_queue_frame(camera, frame.data(), frame.size());
}

// The size a frame's first SOF0 header gives, 4 bytes a pixel; a little when it has none.
uint64_t decodedBytes(const std::vector<uint8_t> &frame) {
    for (size_t i = 0; i + 9 <= frame.size(); ++i)
        if (frame[i] == 0xFF && frame[i + 1] == 0xC0)
            return uint64_t((frame[i + 5] << 8) | frame[i + 6]) * ((frame[i + 7] << 8) | frame[i + 8]) * 4;
    return 64;
}

void decompress(Input &in) {
    static const uint32_t kFormats[] = {1, 2, 4, 6, 7, 1, 2, 6, 3, 11, 19};
    const uint32_t format = kFormats[in.byte() % (sizeof kFormats / sizeof kFormats[0])];
    const uint8_t choice = in.byte();
    const std::vector<uint8_t> frame = makeFrame(in);
    const uint64_t size = around(decodedBytes(frame), choice);
    if (size > kLargest) return;
    Block buffer(0, static_cast<size_t>(size), 0);
    IxDecompressMjpg(choice == 255 ? nullptr : buffer.p, uint32_t(size), frame.empty() ? nullptr : frame.data(),
                     uint32_t(frame.size()), format);
}

void irisImage(Input &in) {
    static const int32_t kWidths[] = {320, 640, 1280};
    static const int32_t kHeights[] = {180, 360, 720};
    const uint8_t pick = in.byte();
    int32_t width = kWidths[pick % 3], height = kHeights[pick % 3];
    if (pick & 0x10) width = 1 + int32_t(in.bytes(2) % 1600);
    if (pick & 0x20) height = 1 + int32_t(in.bytes(2) % 1200);
    int32_t irisWidth = int16_t(in.bytes(2)), irisHeight = int16_t(in.bytes(2));
    if (!largeInput) {
        if (width == 1280 && height == 720) width = 640, height = 360;
        width = std::min(width, 640), height = std::min(height, 400);
        irisWidth = std::min(irisWidth, 640), irisHeight = std::min(irisHeight, 400);
    }
    const size_t irisBytes = irisWidth > 0 && irisHeight > 0 ? size_t(irisWidth) * size_t(irisHeight) : 0;
    if (irisBytes > kLargest) return;

    // A dark disc with a bright spot on a lighter ground, rows bottom-up.
    const size_t imageBytes = size_t(width) * size_t(height);
    Block picture(0, imageBytes, in.byte());
    uint8_t *const image = picture.p;
    const int32_t cx = in.byte() * width / 256, cy = in.byte() * height / 256, r = in.byte() * width / 1024;
    const uint8_t dark = in.byte(), bright = in.byte();
    for (int32_t y = std::max(0, cy - r); y < std::min(height, cy + r + 1); ++y)
        for (int32_t x = std::max(0, cx - r); x < std::min(width, cx + r + 1); ++x) {
            const int32_t dx = x - cx, dy = y - cy;
            uint8_t &p = image[size_t(height - 1 - y) * size_t(width) + size_t(x)];
            if (dx * dx + dy * dy <= r * r) p = dark;
            if (dx * dx + dy * dy <= 4) p = bright;
        }
    Block iris(1, std::max<size_t>(irisBytes, 1), 0);
    IX_IRIS_IMAGE record{};
    record.pImage = (pick & 0xC0) == 0xC0 ? nullptr : image;
    record.camImageWidth = width;
    record.camImageHeight = height;
    record.pIrisImage = (pick & 0xC0) == 0x80 ? nullptr : iris.p;
    record.irisImageWidth = irisWidth;
    record.irisImageHeight = irisHeight;
    IxGetIrisImage((pick & 0xC0) == 0x40 && (pick & 0x0C) == 0x0C ? nullptr : &record);
}

// File names inside the private folder, a folder that does not exist, the
// folder itself and the empty name.
std::string fileName(uint8_t pick, const char *extension) {
    switch (pick % 5) {
    case 0: return folder + "/a" + extension;
    case 1: return folder + "/b" + extension;
    case 2: return folder + "/missing/c" + extension;
    case 3: return folder;
    default: return "";
    }
}

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

void saveBmp(Input &in) {
    const uint8_t pick = in.byte();
    const std::string name = fileName(pick, ".bmp");
    std::vector<uint8_t> pixels;
    if (pick & 0x10) pixels = lastImage;
    else pixels = in.take(in.bytes(2) % 8192);
    std::vector<uint8_t> header = in.take(in.byte() % 64);
    if (pick & 0x20) {
        // A plausible BITMAPINFOHEADER: size, width, height, planes, bits.
        header.assign(40, 0);
        const uint32_t fields[] = {40, in.bytes(2), in.bytes(2), 1u | (24u << 16)};
        std::memcpy(header.data(), fields, sizeof fields);
    }
    const void *p = (pick & 0xC0) == 0xC0 ? nullptr : pixels.data();
    const void *h = (pick & 0xC0) == 0x80 ? nullptr : header.data();
    if (pick & 0x08) IxSaveBmpW(wide(name).c_str(), p, uint32_t(pixels.size()), h, uint32_t(header.size()));
    else IxSaveBmpA(name.c_str(), p, uint32_t(pixels.size()), h, uint32_t(header.size()));
}

void saveJpg(Input &in) {
    const uint8_t pick = in.byte();
    const std::string name = fileName(pick, ".jpg");
    const std::vector<uint8_t> frame = makeFrame(in);
    const uint8_t *f = (pick & 0xC0) == 0xC0 || frame.empty() ? nullptr : frame.data();
    if (pick & 0x08) IxSaveJpgW(wide(name).c_str(), f, uint32_t(frame.size()));
    else IxSaveJpgA(name.c_str(), f, uint32_t(frame.size()));
}

void openCamera(Input &in) {
    const uint8_t face = in.byte() % 4;
    if (face == 1) ixsim_set_busy(camera, IXSIM_WINUSB, 1);
    if (face == 2) ixsim_set_busy(camera, IXSIM_WINUSB | IXSIM_DRIVER, 1);
    IxOpen();
    ixsim_set_busy(camera, IXSIM_WINUSB | IXSIM_DRIVER, 0);
}

void fault(Input &in) {
    static const char *const kCalls[] = {
        "WaitForSingleObject", "ReleaseMutex", "CreateMutexW", "WinUsb_ReadPipe", "WinUsb_ControlTransfer",
        "WinUsb_GetDescriptor", "WinUsb_Initialize", "WinUsb_QueryInterfaceSettings",
        "WinUsb_SetCurrentAlternateSetting", "ReadFile", "WriteFile", "CreateFileA", "CreateFileW",
        "DeviceIoControl", "SetupDiGetClassDevsW", "SetupDiEnumDeviceInterfaces",
        "SetupDiGetDeviceInterfaceDetailW", "QueryPerformanceCounter", "QueryPerformanceFrequency", "_vscwprintf",
        "vswprintf_s", "OutputDebugStringW"};
    static const uint32_t kErrors[] = {5, 31, 112, 121, 995, 1167};
    const uint8_t kind = in.byte(), skip = in.byte() % 8, count = 1 + in.byte() % 3;
    if (kind == 255) {  // the cable pulled; plugged in again after the input
        ixsim_unplug(camera);
        unplugged = true;
    } else if (kind == 254) {
        steadyClock(0);  // no performance counter
    } else if (kind < 64) ixsim_fail(camera, 1 + kind % 6, count);
    else if (kind < 96) ixplat_fail_allocations(skip, count);
    else
        ixplat_fail_call(kCalls[kind % (sizeof kCalls / sizeof kCalls[0])], skip, count,
                         kErrors[in.byte() % (sizeof kErrors / sizeof kErrors[0])]);
}

void setEye(Input &in) {
    ixsim_eye eye{};
    eye.present = in.byte() & 1;
    eye.centerX = int32_t(in.bytes(2) % 2600);
    eye.centerY = int32_t(in.bytes(2) % 2000);
    eye.pupilRadius = in.byte();
    eye.irisRadius = eye.pupilRadius + in.byte();
    eye.distance = int32_t(in.bytes(2));
    ixsim_set_eye(camera, &eye);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    largeInput = ixfuzz::rarely(data, size, 16);
    Input in{data, size};
    lastImage.clear();
    ticks = 0;
    steadyClock(1000);
    // Queued frames are delivered first: while some wait, every frame read is one of them.
    uint64_t seen = ixsim_frames_delivered(camera), waiting = 0;

    int opens = 0;
    for (int step = 0; step < kSteps && in.more(); ++step) {
        // Opening costs far more than any other call (it sets up the whole
        // camera), so open and close take one step byte in 32 each; the
        // other bytes from 16 up repeat the rest.
        const uint8_t op = in.byte() % 32;
        switch (op < 16 ? op : op < 18 ? op - 14 : op - 16) {
        case 0: if (++opens <= kOpens) openCamera(in); else in.byte(); break;
        case 1: IxClose(); break;
        case 2: case 3: readControl(in); break;
        case 4: writeControl(in, false); break;
        case 5: writeControl(in, true); break;
        case 6: IxSetControlValue(IX_CTRL_CAPTURE, in.byte() % 4, 2); break;
        case 7: IxSetControlValue(IX_CTRL_VIDEO_SOURCE, in.byte() % 3, 2); break;
        case 8: case 9: grab(in); break;
        case 10: queueFrame(in); ++waiting; break;
        case 11: decompress(in); break;
        case 12: irisImage(in); break;
        case 13: if (in.byte() & 1) saveJpg(in); else saveBmp(in); break;
        case 14: fault(in); break;
        default: setEye(in); break;
        }
        const uint64_t now = ixsim_frames_delivered(camera);
        waiting -= std::min(waiting, now - seen);
        seen = now;
    }

    IxClose();
    // Nothing of this input stays allocated, so that libFuzzer's count of
    // allocations and frees balances and it does not go looking for a leak.
    std::vector<uint8_t>().swap(lastImage);
    if (unplugged && ixsim_plug(camera, IXSIM_WINUSB | IXSIM_DRIVER) != 0) std::abort();
    unplugged = false;
    ixplat_reset();
    ixplat_set_debug_sink(nullptr, nullptr);
    for (uint32_t kind = 1; kind <= 6; ++kind) ixsim_fail(camera, kind, 0);
    ixsim_set_eye(camera, &defaultEye);
    // Everything the library allocated is freed by IxClose.
    if (ixplat_live_allocations() != baseline) std::abort();
    // A frame queued and never read would reach the next input: start afresh.
    if (waiting != 0) newCamera();
    return 0;
}

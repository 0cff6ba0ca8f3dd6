/*
 * The simulated camera's state, shared by its faces and its frame pipeline.
 *
 * One ixsim_camera is one device on libixplatform's bus with two faces (the
 * WinUSB firmware and the vendor driver) over one register file. Most of the
 * bookkeeping comes from the register banks: settings that belong to a sensor
 * are kept once per video source (camera control 38 picks the bank), the rest
 * once for the camera, and the sensor's own registers sit behind the command
 * pair 64/65. Every entry point takes the camera's mutex, so the C API may be
 * used from a test thread while the library drives the faces.
 */
#ifndef IXSIM_CAMERA_H
#define IXSIM_CAMERA_H

#include <ixplatform/bus.h>
#include <ixsim/ixsim.h>

#include "scenes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ixsim {

/* Camera control numbers the simulator gives a meaning to. */
enum : uint16_t {
    kCtrlCaptureMode = 6,
    kCtrlTransfer = 10,
    kCtrlShutterBase = 14,
    kCtrlWindowWidth = 27,
    kCtrlWindowHeight = 28,
    kCtrlOutputWidth = 29,
    kCtrlOutputHeight = 30,
    kCtrlWindowX = 31,
    kCtrlWindowY = 32,
    kCtrlSensorWidth = 33,
    kCtrlSensorHeight = 34,
    kCtrlShutter = 37,
    kCtrlSource = 38,
    kCtrlIrLevel = 49,
    kCtrlDistance = 60,
    kCtrlNominalDistance = 61,
    kCtrlStatus66 = 66,
    kCtrlStatus67 = 67,
    kCtrlStatus68 = 68,
    kCtrlSensorCommand = 64,
    kCtrlSensorData = 65,
};

enum : uint16_t { kBlockToneCurve = 13, kBlockQuantTables = 25 };
enum : uint16_t { kSensorCmdSelect = 32, kSensorCmdWrite = 33, kSensorRegGain = 53 };
enum : uint16_t { kTransferMjpeg = 16 };

constexpr int kSources = 2;
constexpr size_t kRegisterCount = 65536;
constexpr uint32_t kDeviceInfoSize = 1542;
constexpr uint32_t kBlockSize = 256;

/* The camera's identity, the same on both faces. */
inline constexpr char16_t kManufacturer[] = u"ixsim";
inline constexpr char16_t kProduct[] = u"Simulated NIR iris camera";
inline constexpr char16_t kSerialNumber[] = u"0000001";

/* Camera controls kept once per video source. */
bool isPerSourceControl(uint16_t control);

/* T.81 zig-zag sequence: entry k is the natural (row-major) index of the k-th
 * coefficient (T.81 Figure A.6). */
extern const uint8_t kZigzagToNatural[64];

/* The 128 quantisation entries (luminance then chrominance, zig-zag order) the
 * encoder uses before any data block 25: T.81 Tables K.1 and K.2 halved, at
 * least 1. */
void defaultQuantTables(uint16_t out[128]);

/* Everything one rendered frame depends on, taken from the registers. */
struct RenderSettings {
    int source;
    uint32_t sensorWidth, sensorHeight;
    uint32_t windowX, windowY, windowWidth, windowHeight; /* clipped to the sensor */
    uint32_t outputWidth, outputHeight;
    bool mjpeg;
    uint32_t irLevel, shutter, gain;   /* effective values: IR and shutter 0 already replaced */
    ixsim_eye eye;
    const uint8_t *tone;               /* 256 entries */
    uint32_t seed;
    uint64_t frameNumber;
};

/* Exposure scale: with the library's open-time tone curve the mean grey level
 * of its exposure window around the default eye is about 140 at IR 160,
 * shutter 250 and gain 24. */
extern const double kExposureScale;

/* The iris texture of one eye shape, filled as pixels ask for it: its
 * trigonometry is the costly part of a frame and depends only on the offset
 * from the eye's centre, so later frames of the same eye only look it up. */
struct IrisTextureCache {
    int64_t irisRadius = -1, pupilRadius = -1;   /* the shape the entries belong to */
    std::vector<int16_t> byOffset;               /* (2R + 1)² reflectances, row-major */
    std::vector<double> byRadius2;               /* per squared radius: two radial terms */
};

/* Per-frame geometry of one output column or row, and the reused buffers. */
struct AxisGeometry {
    bool inBox;        /* within the eye's bounding box on this axis */
    int64_t d;         /* offset from the eye's centre */
    int64_t d2, s2;    /* squared offsets from the centre and from the reflection */
    double e;          /* d² over the eye opening's semi-axis squared */
};
struct RenderScratch {
    std::vector<uint32_t> colX, rowY;
    std::vector<AxisGeometry> columns;
    std::vector<uint8_t> patternRows;
    IrisTextureCache iris;
};

/* Render one YUY2 frame (outputWidth × outputHeight × 2 bytes, top row first). */
void renderYuy2(const RenderSettings &settings, uint8_t *out, RenderScratch &scratch);

/* Reused buffers of the encoder: one 8-line band of each plane. */
struct MjpegScratch {
    std::vector<uint8_t> y, cb, cr;
};

/* Encode YUY2 as the camera's MJPEG frame into out (resized to the frame).
 * quantZigzag: 128 entries, luminance then chrominance, zig-zag order. */
bool encodeMjpeg(const uint8_t *yuy2, uint32_t width, uint32_t height, const uint16_t quantZigzag[128],
                 std::vector<uint8_t> &out, MjpegScratch &scratch);

}  // namespace ixsim

struct ixsim_camera final : public ixplat::BusDevice {
    explicit ixsim_camera(uint32_t seed);
    ~ixsim_camera() override = default;

    /* BusDevice: both faces. */
    DWORD open(int face) override;
    void close(int face) override;
    /* WinUSB face (usb_face.cpp). */
    DWORD winusbInitialize(int face) override;
    DWORD queryInterfaceSettings(UCHAR alternate, USB_INTERFACE_DESCRIPTOR *out) override;
    DWORD setAlternateSetting(UCHAR setting) override;
    DWORD controlTransfer(const WINUSB_SETUP_PACKET &setup, UCHAR *buffer, ULONG length,
                          ULONG *transferred) override;
    DWORD getDescriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG length,
                        ULONG *transferred) override;
    DWORD readPipe(UCHAR pipe, UCHAR *buffer, ULONG length, ULONG *transferred) override;
    /* Driver face (driver_face.cpp). */
    DWORD ioControl(DWORD code, const void *in, DWORD inLength, void *out, DWORD outLength,
                    DWORD *returned) override;
    DWORD read(void *buffer, DWORD length, DWORD *bytesRead) override;

    /* ---- everything below is used with `lock` held ---- */

    int currentSource() const;
    /* What a control read returns, for one source's bank. */
    uint16_t peekControl(int source, uint16_t control) const;
    /* A value held by the camera, without command side effects. */
    void storeControl(int source, uint16_t control, uint16_t value);
    /* A control write as it arrives on the wire (command registers act). */
    void wireWrite(uint16_t control, uint16_t value);
    void storeBlock(uint16_t control, const uint8_t *data);
    /* An injected failure is pending for this kind: consume one. */
    bool takeFailure(uint32_t kind);
    void record(uint32_t kind, uint32_t face, uint16_t control, uint16_t value, uint32_t length,
                const uint8_t wire[8], bool ok);
    /* One frame read on either face (frames.cpp). */
    DWORD frameRead(uint32_t face, uint8_t *buffer, uint32_t length, uint32_t *delivered,
                    bool *tooLarge = nullptr);
    /* Render the current source's frame for a frame number; returns its
     * length (0: no output size), and the frame is in out only when that
     * length is at most capacity. */
    size_t renderFrame(uint64_t frameNumber, uint8_t *out, size_t capacity);
    /* The descriptor answer shared by WinUsb_GetDescriptor and GET_DESCRIPTOR. */
    DWORD describe(UCHAR type, UCHAR index, UCHAR *buffer, ULONG length, ULONG *transferred);

    mutable std::recursive_mutex lock; /* recursive: ixsim_lock holds it across calls */
    const uint32_t seed;
    std::u16string usbPath, driverPath;
    int published = 0;    /* faces on the bus */
    int busyFaces = 0;
    int openCount[3] = {0, 0, 0};

    std::array<std::vector<uint16_t>, ixsim::kSources> bankRegisters;
    std::array<std::vector<uint16_t>, ixsim::kSources> sensorRegisters;
    std::vector<uint16_t> globalRegisters;
    uint16_t sensorSelect = 0;
    std::map<uint16_t, std::array<uint8_t, ixsim::kBlockSize>> blocks;

    std::vector<ixsim_event> events;
    std::array<uint32_t, 8> failPending{};

    std::deque<std::vector<uint8_t>> queued;
    ixsim_eye eye{};
    uint64_t frameNumber = 0;       /* frames produced: seeds the noise */
    uint64_t framesDelivered = 0;

    std::vector<uint8_t> yuy2Scratch, frameScratch;
    ixsim::RenderScratch renderScratch;
    ixsim::MjpegScratch mjpegScratch;

    /* The scene of source 0 (scenes.cpp): plain until chosen; its clock
     * counts frames delivered since sceneStart. A fixed pose replaces it. */
    int scene = ixsim::kScenePlain;
    uint64_t sceneStart = 0;
    bool posed = false;
    ixsim::EyePerson posedPerson{};
    ixsim::EyePose posedPose{};
    ixsim::EyeScratch eyeScratch;
    ixsim::FrameRecord lastFrame;                 /* the truth of the last frame drawn on source 0 */
    mutable ixsim::PersonCache truthCache;        /* textures for class maps asked for later */
    mutable std::vector<uint8_t> truthLashes;     /* their lash coverage, reused */
    /* The realistic eye's person and pose at a scene time. */
    void realisticPose(uint64_t time, ixsim::EyePerson &person, ixsim::EyePose &pose) const;
};

#endif

// IxOpen and IxClose over the real libusb: the same wire log, device
// information and trace as over the in-process bus; a camera that is busy,
// not accessible or absent; nothing left behind by IxClose.
#include "usb_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using usbtest::UsbCamera;

std::vector<std::string> withoutDevicePath(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (l.rfind("getDeviceName: DevName - ", 0) != 0) out.push_back(l);
    return out;
}

struct Information {
    std::string manufacturer, product, serial;
    uint32_t vendor = 0, productId = 0, version = 0;
};

Information information() {
    Information info;
    char text[256];
    uint32_t n = 0;
    std::memset(text, 0, sizeof text);
    IxGetControlValue(IX_CTRL_MANUFACTURER_A, text, sizeof text - 1, &n);
    info.manufacturer = text;
    std::memset(text, 0, sizeof text);
    IxGetControlValue(IX_CTRL_PRODUCT_A, text, sizeof text - 1, &n);
    info.product = text;
    std::memset(text, 0, sizeof text);
    IxGetControlValue(IX_CTRL_SERIAL_NUMBER_A, text, sizeof text - 1, &n);
    info.serial = text;
    IxGetControlValue(IX_CTRL_VENDOR_ID, &info.vendor, 2, &n);
    IxGetControlValue(IX_CTRL_PRODUCT_ID, &info.productId, 2, &n);
    IxGetControlValue(IX_CTRL_DRIVER_VERSION, &info.version, 2, &n);
    return info;
}

void expectSameEvents(const std::vector<ixsim_event> &a, const std::vector<ixsim_event> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].face, b[i].face);
        EXPECT_EQ(a[i].control, b[i].control);
        EXPECT_EQ(a[i].value, b[i].value);
        EXPECT_EQ(a[i].length, b[i].length);
        EXPECT_EQ(0, std::memcmp(a[i].wire, b[i].wire, 8));
        EXPECT_EQ(a[i].ok, b[i].ok);
    }
}

TEST_F(UsbCamera, OpenAndCloseMatchTheInProcessBusFaceByFace) {
    // The same camera in-process first, on its WinUSB face.
    ixsim_camera *local = ixsim_create(1);
    ASSERT_EQ(ixsim_plug(local, IXSIM_WINUSB), 0);
    ixtest::TraceLog localTrace;
    ixplat_set_debug_sink(&ixtest::TraceLog::sink, &localTrace);
    ASSERT_EQ(IxOpen(), IX_OK) << ::testing::PrintToString(localTrace.lines);
    const Information localInfo = information();
    IxClose();
    const std::vector<ixsim_event> localLog = ixtest::eventsOf(local);
    ixsim_destroy(local);

    ixplat_set_debug_sink(&ixtest::TraceLog::sink, &trace);
    ASSERT_EQ(IxOpen(), IX_OK) << ::testing::PrintToString(trace.lines);
    const Information usbInfo = information();
    IxClose();

    expectSameEvents(localLog, log());
    EXPECT_EQ(withoutDevicePath(localTrace.lines), withoutDevicePath(trace.lines));
    EXPECT_EQ(usbInfo.manufacturer, "ixsim");
    EXPECT_EQ(usbInfo.product, "Simulated NIR iris camera");
    EXPECT_EQ(usbInfo.serial, "0000001");
    EXPECT_EQ(usbInfo.vendor, 0x1209u);
    EXPECT_EQ(usbInfo.productId, 0x0001u);
    EXPECT_EQ(usbInfo.version, 0x0100u);
    EXPECT_EQ(localInfo.manufacturer, usbInfo.manufacturer);
    EXPECT_EQ(localInfo.serial, usbInfo.serial);
    EXPECT_TRUE(trace.has("getDeviceName: DevName - \\\\?\\usb#vid_1209&pid_0001#1-1#{a2c84ffb-0660-4298-80cd-a806bc1fcc3f}\n"));
}

// Refused twice over: held by another program, and held by this process
// through a second handle. The WinUSB attempt is busy (17) with the
// platform's reason, the driver class has no device, IxOpen returns 16.
TEST_F(UsbCamera, BusyCameraIsRefusedAsWindowsRefusesAnExclusiveOpen) {
    usb->setClaimedElsewhere(true);
    EXPECT_EQ(IxOpen(), IX_ERROR_NOT_CONNECTED);
    const std::vector<std::string> expected = {
        "usb: 1209:0001 at 1-1 is in use by another program or handle\n",
        "IxOpen: CreateFile Error - 00000005\n", "IxOpen: Device Busy\n", "ixio_Open: 17\n",
        "getDeviceName: SetupDiEnumDeviceInterfaces Error - 00000103\n", "IxOpen: Device Not Connected\n",
        "ixio_Open: 16\n", "IxOpen: Error - 16\n"};
    ASSERT_GE(trace.lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(trace.lines.begin() + 2, trace.lines.begin() + 2 + expected.size()), expected);
    EXPECT_FALSE(usb->claimed());

    usb->setClaimedElsewhere(false);
    ASSERT_EQ(IxOpen(), IX_OK);
    const size_t descriptors = usbtest::openDescriptors();
    const std::string path = usbtest::offeredPaths().at(0);
    const std::u16string wide(path.begin(), path.end());
    HANDLE second = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(usbtest::openDescriptors(), descriptors);  // the refused handle let go of its node again
}

TEST_F(UsbCamera, NoPermissionNamesTheNodeAndTheUdevRule) {
    usb->setNoPermission(true);
    EXPECT_EQ(IxOpen(), IX_ERROR_NOT_CONNECTED);
    usb->setNoPermission(false);
    EXPECT_TRUE(trace.has("usb: no permission to open /dev/bus/usb/001/002 (1209:0001 at 1-1); install "
                          "packaging/udev/70-ixcam.rules as /etc/udev/rules.d/70-ixcam.rules and plug the "
                          "camera in again\n"));
    const long busy = trace.find("IxOpen: Device Busy\n");
    EXPECT_GT(busy, 0);
    EXPECT_EQ(trace.find("ixio_Open: 17\n"), busy + 1);
    EXPECT_TRUE(trace.has("IxOpen: 16\n"));
    ASSERT_EQ(IxOpen(), IX_OK);
}

// Real devices are looked for by default, not once a simulated camera exists
// in the process (so in-process tests never pick up a camera on the desk),
// and as the host says when it says so.
TEST_F(UsbCamera, DiscoveryFollowsTheHostsChoiceAndStopsForSimulatedCameras) {
    EXPECT_EQ(usbtest::offeredPaths().size(), 1u);
    ixplat_set_usb_discovery(0);
    EXPECT_TRUE(usbtest::offeredPaths().empty());
    EXPECT_EQ(IxOpen(), IX_ERROR_NOT_CONNECTED);
    ixplat_set_usb_discovery(-1);  // automatic: this process has made a simulated camera
    EXPECT_TRUE(usbtest::offeredPaths().empty());
    ixplat_set_usb_discovery(1);
    ASSERT_EQ(IxOpen(), IX_OK);
}

TEST_F(UsbCamera, AbsentCameraIsNotConnected) {
    usb->unplug();
    ASSERT_TRUE(usbtest::waitOffered(0));
    EXPECT_EQ(IxOpen(), IX_ERROR_NOT_CONNECTED);
    EXPECT_EQ(trace.find("getDeviceName: SetupDiEnumDeviceInterfaces Error - 00000103\n"), 1);
    EXPECT_FALSE(usb->claimed());
}

TEST_F(UsbCamera, CloseLeavesNoHandleClaimOrAllocation) {
    const int64_t before = ixplat_live_allocations();
    const size_t descriptors = usbtest::openDescriptors();
    ASSERT_EQ(IxOpen(), IX_OK);
    EXPECT_EQ(usbtest::openDescriptors(), descriptors + 1);
    EXPECT_TRUE(usb->claimed());
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    std::vector<uint8_t> frame(640 * 480 * 3);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK)
        << ::testing::PrintToString(trace.lines);
    EXPECT_EQ(IxClose(), IX_OK);
    EXPECT_FALSE(usb->claimed());
    EXPECT_EQ(usb->urbsInFlight(), 0u);
    EXPECT_EQ(usbtest::openDescriptors(), descriptors);
    EXPECT_EQ(ixplat_live_allocations(), before);
}

// A control read whose data stage comes back one byte short fails as a
// stalled request does, with the platform's trace; nothing is taken from it
// (control 45 reads 0 after a failed read).
TEST_F(UsbCamera, ShortControlDataStageFailsTheRequest) {
    ASSERT_EQ(IxOpen(), IX_OK);
    ixsim_set_register(cam, 0, 16, 0x1234);
    usb->setShortControlReads(true);
    uint16_t value = 0xBEEF;
    uint32_t length = 0;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_CAMERA_16, &value, 2, &length), IX_OK);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(trace.has("usb: control request C0 61 to 1209:0001 moved 1 of 2 bytes\n"));
    EXPECT_TRUE(trace.has("ixdCtrlGet Error: 0000001F\n"));
    usb->setShortControlReads(false);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_CAMERA_16, &value, 2, &length), IX_OK);
    EXPECT_EQ(value, 0x1234);
}

// Devices that carry the camera's identifiers but not its shape, or whose
// descriptors are short or lie about their lengths: never offered, never
// crashing, each listed with the reason.
TEST(UsbBadDevices, AreNotOfferedAndSayWhy) {
    const std::vector<uint8_t> device = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 1};
    const std::vector<uint8_t> config = {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 0x00, 0x02, 0};
    struct Case {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;  // written over the configuration at `at`
        size_t keep;                 // configuration bytes kept (0: all)
    };
    const Case cases[] = {
        {"bulk IN on 0x82", 20, {0x82}, 0},
        {"interrupt endpoint 0x81", 21, {0x03}, 0},
        {"not vendor-specific", 14, {0x0E}, 0},
        {"interface length lies", 9, {200}, 0},
        {"endpoint cut off", 0, {}, 20},
    };
    ixplat_reset();
    ixsim_camera *cam = ixsim_create(1);
    ixplat_set_usb_discovery(1);
    uint8_t address = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cfg = config;
        std::copy(c.bytes.begin(), c.bytes.end(), cfg.begin() + static_cast<long>(c.at));
        if (c.keep) cfg.resize(c.keep);
        usbemu::Options options;
        // A new device each time, in another port, as plugging another gives.
        const std::string name = "1-" + std::to_string(address);
        options.name = name.c_str();
        options.address = address++;
        options.descriptors = device;
        options.descriptors.insert(options.descriptors.end(), cfg.begin(), cfg.end());
        usbemu::EmulatedCamera usb(cam, options);
        usb.plug();
        // Listed (it has the identifiers) once libusb knows it, if it takes it at all.
        ixplat_usb_device found{};
        int n = 0;
        for (int i = 0; i < 50 && n == 0; ++i) {
            n = ixplat_usb_list(&found, 1);
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (n == 1) {
            EXPECT_EQ(found.taken, 0);
            EXPECT_NE(std::string(found.reason).find("listed in IXCAM_USB_DEVICES, but"), std::string::npos) << found.reason;
        }
        EXPECT_TRUE(usbtest::offeredPaths().empty());
        EXPECT_EQ(IxOpen(), IX_ERROR_NOT_CONNECTED);
        usb.unplug();
        for (int i = 0; i < 100 && ixplat_usb_list(nullptr, 0) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ixsim_destroy(cam);
    ixplat_reset();
}

// Without IXCAM_USB_DEVICES a device is the camera when its Microsoft OS 2.0
// descriptor set, or its OS 1.0 extended properties, name the WinUSB
// interface class; one that names another class, or whose property lies
// about its length, is not taken.
TEST(UsbOsDescriptors, NameTheInterfaceClassOrTheDeviceIsNotTaken) {
    auto utf16 = [](const std::string &s, size_t nuls) {
        std::vector<uint8_t> out;
        for (char c : s) { out.push_back(static_cast<uint8_t>(c)); out.push_back(0); }
        for (size_t i = 0; i < nuls; ++i) { out.push_back(0); out.push_back(0); }
        return out;
    };
    auto set = [&](const std::string &guid, int lengthLie) {
        const std::vector<uint8_t> name = utf16("DeviceInterfaceGUIDs", 1), value = utf16(guid, 2);
        const size_t record = 10 + name.size() + value.size();
        std::vector<uint8_t> s = {10, 0, 0, 0, 0, 0, 3, 6, 0, 0};
        const uint8_t r[] = {uint8_t(record), uint8_t(record >> 8), 4, 0, 7, 0, uint8_t(name.size()), 0};
        s.insert(s.end(), r, r + 8);
        s.insert(s.end(), name.begin(), name.end());
        const size_t v = value.size() + static_cast<size_t>(lengthLie);
        s.push_back(uint8_t(v));
        s.push_back(uint8_t(v >> 8));
        s.insert(s.end(), value.begin(), value.end());
        s[8] = uint8_t(s.size());
        s[9] = uint8_t(s.size() >> 8);
        return s;
    };
    const std::string camera = "{A2C84FFB-0660-4298-80CD-A806BC1FCC3F}";
    // OS 1.0: "MSFT100" and the vendor code; extended properties with one section.
    auto properties = [&](const std::string &guid, int lengthLie) {
        const std::vector<uint8_t> name = utf16("DeviceInterfaceGUID", 1), value = utf16(guid, 1);
        const size_t section = 14 + name.size() + value.size(), total = 10 + section;
        std::vector<uint8_t> p = {uint8_t(total), uint8_t(total >> 8), 0, 0, 0, 1, 5, 0, 1, 0,
                                  uint8_t(section), uint8_t(section >> 8), 0, 0, 1, 0, 0, 0,
                                  uint8_t(name.size()), 0};
        p.insert(p.end(), name.begin(), name.end());
        const size_t v = value.size() + static_cast<size_t>(lengthLie);
        const uint8_t vl[] = {uint8_t(v), uint8_t(v >> 8), 0, 0};
        p.insert(p.end(), vl, vl + 4);
        p.insert(p.end(), value.begin(), value.end());
        return p;
    };
    struct Case { const char *what; bool os10; std::string guid; int lengthLie; bool taken; };
    const Case cases[] = {
        {"names the camera's class", false, camera, 0, true},
        {"names the class in lower case", false, "{a2c84ffb-0660-4298-80cd-a806bc1fcc3f}", 0, true},
        {"names another class", false, "{02736DDA-CC13-4585-B85D-7531C0B9137B}", 0, false},
        {"value length beyond its record", false, camera, 2, false},
        {"OS 1.0 properties name the camera's class", true, camera, 0, true},
        {"OS 1.0 value length beyond its section", true, camera, 2, false},
    };
    const std::string listed = std::getenv("IXCAM_USB_DEVICES");
    unsetenv("IXCAM_USB_DEVICES");
    ixplat_reset();
    ixsim_camera *cam = ixsim_create(1);
    ixplat_set_usb_discovery(1);
    uint8_t address = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        usbemu::Options options;
        const std::string name = "1-" + std::to_string(address);
        options.name = name.c_str();
        options.address = address++;
        options.descriptors.resize(ixsim_usb_descriptors(cam, nullptr, 0));
        ixsim_usb_descriptors(cam, options.descriptors.data(), options.descriptors.size());
        options.osVendorCode = 0x20;
        if (c.os10) {
            options.osString = utf16("MSFT100", 0);
            options.osString.insert(options.osString.begin(), {18, 3});
            options.osString.insert(options.osString.end(), {0x20, 0});
            options.osProperties = properties(c.guid, c.lengthLie);
        } else {
            options.descriptors[2] = 0x01;  // bcdUSB 2.01: it has a BOS descriptor
            options.osSet = set(c.guid, c.lengthLie);
        }
        const uint8_t uuid[16] = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C, 0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
        if (!c.os10) {
            options.bos = {5, 0x0F, 33, 0, 1, 28, 0x10, 0x05, 0};
            options.bos.insert(options.bos.end(), uuid, uuid + 16);
            const uint8_t info[] = {0, 0, 3, 6, uint8_t(options.osSet.size()), uint8_t(options.osSet.size() >> 8), 0x20, 0};
            options.bos.insert(options.bos.end(), info, info + 8);
        }
        usbemu::EmulatedCamera usb(cam, options);
        usb.plug();
        ixplat_usb_device found{};
        int n = 0;
        for (int i = 0; i < 100 && n == 0; ++i) {
            n = ixplat_usb_list(&found, 1);
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(n, 1);
        EXPECT_EQ(found.taken, c.taken ? 1 : 0) << found.reason;
        EXPECT_EQ(std::string(found.reason).find("its Microsoft OS descriptors name") == 0, c.taken) << found.reason;
        EXPECT_EQ(IxOpen(), c.taken ? IX_OK : IX_ERROR_NOT_CONNECTED);
        IxClose();
        usb.unplug();
        for (int i = 0; i < 100 && ixplat_usb_list(nullptr, 0) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ixsim_destroy(cam);
    ixplat_reset();
    setenv("IXCAM_USB_DEVICES", listed.c_str(), 1);
}

}  // namespace

// IxOpen and IxClose against the simulated camera: which face attaches and
// with what result and messages, the device information, the close-time
// writes, repeated opens and closes, and allocation failures during open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <ixplatform/win32.h>

#include "sim_fixture.h"

namespace {

using ixtest::BothFaces;
using ixtest::SimCamera;
using Lines = std::vector<std::string>;

// What one attempt logs when its device class has no camera. The 00000103 is a Windows error in
// hex (ERROR_NO_MORE_ITEMS, 259), while the 16 in the last line is the attempt's own result in
// decimal. A table row holds this block once for each class that comes up empty.
const Lines kNotConnected = {
    "getDeviceName: SetupDiEnumDeviceInterfaces Error - 00000103\n",
    "IxOpen: Device Not Connected\n",
    "ixio_Open: 16\n",
};
// What an attempt logs when the device exists but refuses to open: 00000005 is
// ERROR_ACCESS_DENIED, and the attempt's result is 17. The device has been found by then, so users
// of this block put a "getDeviceName: DevName - " line ahead of it.
const Lines kBusy = {
    "IxOpen: CreateFile Error - 00000005\n",
    "IxOpen: Device Busy\n",
    "ixio_Open: 17\n",
};

Lines concat(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Line by line; an expected line without its "\n" stands for every line that
// begins with it (the device path of "getDeviceName: DevName - %s\n").
void expectLines(const Lines &actual, const Lines &expected)
{
    // A length mismatch returns from this helper alone, not from the calling test, and it keeps
    // the loop from indexing past the shorter list. The full actual log is printed, since a single
    // extra message shifts the later lines.
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string &e = expected[i];
        // The back() call needs the empty check before it. In the other branch, rfind(e, 0) can
        // match only at position 0, so a result of 0 means "starts with e".
        if (!e.empty() && e.back() == '\n')
            EXPECT_EQ(actual[i], e) << "line " << i;
        else
            EXPECT_EQ(actual[i].rfind(e, 0), 0u) << "line " << i << ": " << actual[i];
    }
}

// Attachment results as tables: which faces exist, which are busy.
struct Attach {
    const char *name;
    // A mask of IXSIM_ face bits, like busy below; 0 plugs nothing in, and the test then skips the
    // call altogether.
    int plugged;
    int busy;
    uint32_t result;
    Lines lines;   // the whole debugger output of a failed IxOpen
};

class Attachment : public SimCamera, public ::testing::WithParamInterface<Attach> {};

TEST_P(Attachment, ResultAndMessages)
{
    const Attach &a = GetParam();
    if (a.plugged) plug(a.plugged);
    if (a.busy) ixsim_set_busy(cam, a.busy, 1);
    EXPECT_EQ(IxOpen(), a.result);
    expectLines(trace.lines, a.lines);
    // A recognisable fill value: after a failed open the read must return IX_ERROR and also leave
    // the caller's variable as it was.
    uint16_t v = 0x5A5A;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_VENDOR_ID, &v, 2, nullptr), IX_ERROR);
    EXPECT_EQ(v, 0x5A5A);
}

// The end of a failed open: IxOpen names the code, runs the close path itself (hence "IxClose"
// without a call from the test), then reports the code it returns.
const Lines kFailTail16 = {"IxOpen: Error - 16\n", "IxClose\n", "IxOpen: 16\n"};
const Lines kFailTail17 = {"IxOpen: Error - 17\n", "IxClose\n", "IxOpen: 17\n"};

// The result of the last attempt wins. In WinUsbBusyNoDriver the WinUSB class gives 17, then the
// missing driver face gives 16, so IxOpen returns 16. In DriverOnlyBusy the order is 16 then 17,
// so it returns 17.
INSTANTIATE_TEST_SUITE_P(
    Faces, Attachment,
    ::testing::Values(
        Attach{"NoCamera", 0, 0, 16, concat({{"IxOpen:\n"}, kNotConnected, kNotConnected, kFailTail16})},
        Attach{"WinUsbBusyNoDriver", IXSIM_WINUSB, IXSIM_WINUSB, 16,
               concat({{"IxOpen:\n"}, {"getDeviceName: DevName - "}, kBusy, kNotConnected, kFailTail16})},
        Attach{"DriverOnlyBusy", IXSIM_DRIVER, IXSIM_DRIVER, 17,
               concat({{"IxOpen:\n"}, kNotConnected, {"getDeviceName: DevName - "}, kBusy, kFailTail17})}),
    [](const ::testing::TestParamInfo<Attach> &i) { return std::string(i.param.name); });

// Discovery and opening failing on the WinUSB class: the attempt ends with
// its messages and result, and the driver class is tried next.
struct DiscoveryStep {
    const char *name;
    // Name of the platform function to fail, in the spelling that ixplat_fail_call takes.
    const char *call;
    uint32_t skip;  // calls of it let through first
    Lines lines;    // from the failure to the attempt's result
    uint32_t aloneResult;  // with no driver face to fall back on
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Failures then show the step's name instead of a dump of its bytes.
void PrintTo(const DiscoveryStep &s, std::ostream *os) { *os << s.name; }

class DiscoveryFailure : public SimCamera, public ::testing::WithParamInterface<DiscoveryStep> {};

TEST_P(DiscoveryFailure, WinUsbAttemptEndsAndTheDriverClassOpens)
{
    const DiscoveryStep &s = GetParam();
    plug(IXSIM_WINUSB | IXSIM_DRIVER);
    // ERROR_GEN_FAILURE is 31, which the expected messages show as 0000001F. Just one call fails,
    // so the driver attempt that follows can make the same calls and succeed.
    ixplat_fail_call(s.call, s.skip, 1, ERROR_GEN_FAILURE);
    ASSERT_EQ(IxOpen(), IX_OK);
    const long first = trace.find(s.lines.front());
    ASSERT_GE(first, 0);
    // Compares as many lines as the step lists, starting at the failure; what the attempt logged
    // earlier is left out. The min keeps the end iterator inside the log when it is shorter than
    // expected, so that case shows up as a mismatch below.
    const Lines got(trace.lines.begin() + first,
                    trace.lines.begin() + std::min(trace.lines.size(), size_t(first) + s.lines.size()));
    EXPECT_EQ(got, s.lines);
    // The driver version tells the faces apart: 0x0102 is read through the driver face and 0x0100
    // through WinUSB. The loop below adds that the failed WinUSB attempt left no event in the
    // camera's log.
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0102);
    for (const auto &e : log()) EXPECT_EQ(e.face, uint32_t(IXSIM_DRIVER));
}

TEST_P(DiscoveryFailure, WithoutDriverTheOpenFails)
{
    const DiscoveryStep &s = GetParam();
    plug(IXSIM_WINUSB);
    ixplat_fail_call(s.call, s.skip, 1, ERROR_GEN_FAILURE);
    // This is the result of the driver attempt that comes second, not of the failed step: in the
    // CreateFile case WinUSB ends with 1, yet with no driver face to find, IxOpen returns 16.
    EXPECT_EQ(IxOpen(), s.aloneResult);
    EXPECT_TRUE(trace.has(s.lines.front()));
    uint16_t v = 0x5A5A;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_VENDOR_ID, &v, 2, nullptr), IX_ERROR);
    // Disarms the injection so that the second open runs undisturbed; it must attach, which shows
    // that the failed one left nothing in its way.
    ixplat_fail_call(nullptr, 0, 0, 0);
    EXPECT_EQ(IxOpen(), IX_OK);
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0100);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DiscoveryFailure,
    ::testing::Values(
        DiscoveryStep{"ClassDevices", "SetupDiGetClassDevsW", 0,
                      {"getDeviceName: hDevInfo == 0\n", "IxOpen: Device Not Connected\n", "ixio_Open: 16\n"}, 16},
        // The first detail call only asks for the size; the second fills it in.
        DiscoveryStep{"InterfaceDetailSize", "SetupDiGetDeviceInterfaceDetailW", 0,
                      {"getDeviceName: SetupDiGetDeviceInterfaceDetail Error - 0000001F\n",
                       "IxOpen: Device Not Connected\n", "ixio_Open: 16\n"},
                      16},
        DiscoveryStep{"InterfaceDetail", "SetupDiGetDeviceInterfaceDetailW", 1,
                      {"getDeviceName: SetupDiGetDeviceInterfaceDetail Error - 0000001F\n",
                       "IxOpen: Device Not Connected\n", "ixio_Open: 16\n"},
                      16},
        // Any refusal but access denied is a plain failure, not a busy device.
        DiscoveryStep{"CreateFile", "CreateFileW", 0, {"IxOpen: CreateFile Error - 0000001F\n", "ixio_Open: 1\n"}, 16}),
    [](const ::testing::TestParamInfo<DiscoveryStep> &i) { return std::string(i.param.name); });

TEST_F(SimCamera, DriverFaceAloneOpensInDriverMode)
{
    open(IXSIM_DRIVER);
    // The 16 belongs to the WinUSB attempt, which runs first and finds nothing; the 0 is the
    // driver attempt. The message expected to be absent is one of the WinUSB set-up steps.
    EXPECT_TRUE(trace.has("ixio_Open: 16\n"));
    EXPECT_TRUE(trace.has("ixio_Open: 0\n"));
    EXPECT_FALSE(trace.has("device initialized successfully\n"));
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0102);
    for (const auto &e : log()) EXPECT_EQ(e.face, uint32_t(IXSIM_DRIVER));
}

TEST_F(SimCamera, WinUsbBusyFallsBackToTheDriverFace)
{
    plug(IXSIM_WINUSB | IXSIM_DRIVER);
    ixsim_set_busy(cam, IXSIM_WINUSB, 1);
    ASSERT_EQ(IxOpen(), IX_OK);
    // A busy WinUSB face does not end the open: its 17 appears in the log, but the free driver
    // face decides the result.
    EXPECT_TRUE(trace.has("ixio_Open: 17\n"));
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0102);
}

TEST_F(SimCamera, WinUsbFaceIsPreferred)
{
    open(IXSIM_WINUSB | IXSIM_DRIVER);
    const Lines steps = {"device initialized successfully\n", "WinUsb_QueryInterfaceSettings successful\n",
                         "WinUsb_SetCurrentAlternateSetting successful\n", "ixio_Open: 0\n"};
    // Each search starts where the previous step was found, so the loop checks order while
    // allowing other messages in between.
    long at = 0;
    for (const auto &s : steps) {
        at = trace.find(s, size_t(at));
        ASSERT_GE(at, 0) << s;
    }
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0100);
    for (const auto &e : log()) EXPECT_EQ(e.face, uint32_t(IXSIM_WINUSB));
}

// Each WinUSB set-up step failing: that attempt gives 1 and the driver class
// is tried next.
struct SetupStep {
    const char *call;
    const char *message;
};

class WinUsbSetupFailure : public SimCamera, public ::testing::WithParamInterface<SetupStep> {};

TEST_P(WinUsbSetupFailure, AttemptFailsCleanlyAndTheDriverIsTried)
{
    const SetupStep &s = GetParam();
    plug(IXSIM_WINUSB | IXSIM_DRIVER);
    ixplat_fail_call(s.call, 0, 1, ERROR_GEN_FAILURE);
    ASSERT_EQ(IxOpen(), IX_OK);
    long failed = trace.find(s.message);
    ASSERT_GE(failed, 0);
    // The result has to be the very next line, so no later set-up step ran or logged anything
    // after the failing one.
    EXPECT_EQ(trace.find("ixio_Open: 1\n"), failed + 1);
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0102);
}

TEST_P(WinUsbSetupFailure, WithoutDriverTheOpenFailsWithNotConnected)
{
    const SetupStep &s = GetParam();
    plug(IXSIM_WINUSB);
    ixplat_fail_call(s.call, 0, 1, ERROR_GEN_FAILURE);
    // The WinUSB attempt itself gives 1, but the driver class is tried after it and finds no
    // device, and that answer is the one returned.
    EXPECT_EQ(IxOpen(), IX_ERROR_NOT_CONNECTED);
    EXPECT_TRUE(trace.has(s.message));
    // Nothing was left open: the next attempt attaches.
    ixplat_fail_call(nullptr, 0, 0, 0);
    EXPECT_EQ(IxOpen(), IX_OK);
    EXPECT_EQ(get16(IX_CTRL_DRIVER_VERSION), 0x0100);
}

// The call names double as test name suffixes, so they must stay unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, WinUsbSetupFailure,
    ::testing::Values(SetupStep{"WinUsb_Initialize", "WinUsb_Initialize Error: 0000001F\n"},
                      SetupStep{"WinUsb_QueryInterfaceSettings", "WinUsb_QueryInterfaceSettings Error: 0000001F\n"},
                      SetupStep{"WinUsb_SetCurrentAlternateSetting",
                                "WinUsb_SetCurrentAlternateSetting Error: 0000001F\n"}),
    [](const ::testing::TestParamInfo<SetupStep> &i) { return std::string(i.param.call); });

// Device information, both faces.
class DeviceInfo : public BothFaces {};

TEST_P(DeviceInfo, IdentifiersAndStrings)
{
    openFace();
    const bool winusb = face() == IXSIM_WINUSB;
    Lines expected = {"ixio_GetDeviceInfo:\n",
                      winusb ? "    VersionDriver:   0100\n" : "    VersionDriver:   0102\n",
                      "    ManufacturerId:  1209\n",
                      "    ProductId:       0001\n",
                      "    ManufacturerStr: ixsim\n",
                      "    ProductStr:      Simulated NIR iris camera\n",
                      "    SerialNumberStr: 0000001\n"};
    long at = trace.find(expected[0]);
    ASSERT_GE(at, 0);
    // The block must be contiguous and in this order. Using at() makes a log that ends early throw
    // and fail the test instead of reading past the end.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(trace.lines.at(size_t(at) + i), expected[i]);
    if (winusb) {
        const Lines detail = {"idVendor: 0x1209\n", "idProduct: 0x0001\n", "Manufacturer String: ixsim\n",
                              "Product String: Simulated NIR iris camera\n", "SerialNumber String: 0000001\n"};
        // These lines are expected on the WinUSB face alone, and has() checks that they are
        // present without fixing their order.
        for (const auto &l : detail) EXPECT_TRUE(trace.has(l)) << l;
    }
    EXPECT_EQ(get16(IX_CTRL_VENDOR_ID), 0x1209);
}

IXTEST_BOTH_FACES(DeviceInfo);

TEST_F(SimCamera, DescriptorFailuresDoNotStopTheOpen)
{
    plug(IXSIM_WINUSB);
    // One failure hits the device descriptor; two also hit string descriptor 0. In both rounds the
    // IDs read as 0 and the device information block is missing, but the open succeeds.
    for (uint32_t failures : {1u, 2u}) {
        trace.clear();
        ixsim_fail(cam, IXSIM_EV_DESCRIPTOR, failures);
        ASSERT_EQ(IxOpen(), IX_OK) << failures;
        bool error = false;
        // Matched by prefix, because the test does not fix the error code at the end. The string 0
        // message has different text before its "Error", so it cannot satisfy this check.
        for (const auto &l : trace.lines) error = error || l.rfind("WinUsb_GetDescriptor Error: ", 0) == 0;
        EXPECT_TRUE(error);
        EXPECT_TRUE(trace.has("idVendor: 0x0000\n"));
        EXPECT_FALSE(trace.has("ixio_GetDeviceInfo:\n"));
        EXPECT_FALSE(trace.has("Manufacturer String: ixsim\n"));
        bool string0 = false;
        for (const auto &l : trace.lines) string0 = string0 || l.rfind("WinUsb_GetDescriptor STRING 0 Error: ", 0) == 0;
        EXPECT_EQ(string0, failures == 2);
        // Starting from 0xFFFF proves that the 0 below was written by the library and not just
        // left in the variable.
        uint16_t id = 0xFFFF;
        EXPECT_EQ(IxGetControlValue(IX_CTRL_VENDOR_ID, &id, 2, nullptr), IX_OK);
        EXPECT_EQ(id, 0);
        IxClose();
    }
}

TEST_F(SimCamera, DriverDeviceInfoFailureDoesNotStopTheOpen)
{
    plug(IXSIM_DRIVER);
    // The driver face counterpart of the descriptor test: the device information request fails
    // once, the error is logged, and the open carries on without the information block.
    ixsim_fail(cam, IXSIM_EV_DEVICE_INFO, 1);
    ASSERT_EQ(IxOpen(), IX_OK);
    bool error = false;
    for (const auto &l : trace.lines) error = error || l.rfind("ixio_GetDeviceInfo Error: ", 0) == 0;
    EXPECT_TRUE(error);
    EXPECT_FALSE(trace.has("ixio_GetDeviceInfo:\n"));
}

// The whole reported output of a successful open, line by line, and the
// first requests on the wire, on each face alone.
class OpenSequence : public BothFaces {};

TEST_P(OpenSequence, EveryReportedMessageInOrder)
{
    openFace();
    const bool winusb = face() == IXSIM_WINUSB;
    Lines expected = {"IxOpen:\n"};
    if (winusb) {
        expected.insert(expected.end(),
                        {"getDeviceName: DevName - \\\\?\\usb#", "device initialized successfully\n",
                         "WinUsb_QueryInterfaceSettings successful\n",
                         "WinUsb_SetCurrentAlternateSetting successful\n", "ixio_Open: 0\n", "idVendor: 0x1209\n",
                         "idProduct: 0x0001\n", "langId: 0x0409\n", "Manufacturer String: ixsim\n",
                         "Product String: Simulated NIR iris camera\n", "SerialNumber String: 0000001\n"});
    } else {
        // With only the driver face plugged in, the log still begins with the complete failed
        // WinUSB attempt. The path after it has no newline, so expectLines takes it as a prefix,
        // as it does "sizeof(IX_IPF): " further down.
        expected.insert(expected.end(), kNotConnected.begin(), kNotConnected.end());
        expected.insert(expected.end(), {"getDeviceName: DevName - \\\\?\\", "ixio_Open: 0\n"});
    }
    expected.insert(expected.end(),
                    {"ixio_GetDeviceInfo:\n", winusb ? "    VersionDriver:   0100\n" : "    VersionDriver:   0102\n",
                     "    ManufacturerId:  1209\n", "    ProductId:       0001\n", "    ManufacturerStr: ixsim\n",
                     "    ProductStr:      Simulated NIR iris camera\n", "    SerialNumberStr: 0000001\n",
                     "ixSetVideoSource: 0\n", "ixInitCamHw: ResMax - 000A, 1280 x 1024\n",
                     "Nominal Distance: 128\n", "sizeof(IX_IPF): ",
                     "ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n", "IxOpen: 0\n"});
    // The line counts must match as well, so any message added to or dropped from a successful
    // open has to be reflected in this list.
    expectLines(trace.lines, expected);

    // After the device information: controls 45 and 44 read camera controls
    // 16 and 8, then source 0 is selected before anything else is sent.
    std::vector<ixsim_event> wire;
    // Keeps control reads and writes only; descriptor and device information events come earlier
    // in the log and would shift the indexes checked below.
    for (const auto &e : log())
        if (e.kind == IXSIM_EV_CTRL_GET || e.kind == IXSIM_EV_CTRL_SET) wire.push_back(e);
    ASSERT_GE(wire.size(), 3u);
    EXPECT_EQ(wire[0].kind, uint32_t(IXSIM_EV_CTRL_GET));
    EXPECT_EQ(wire[0].control, 16);
    EXPECT_EQ(wire[1].kind, uint32_t(IXSIM_EV_CTRL_GET));
    EXPECT_EQ(wire[1].control, 8);
    EXPECT_EQ(wire[2].kind, uint32_t(IXSIM_EV_CTRL_SET));
    EXPECT_EQ(wire[2].control, 38);
    EXPECT_EQ(wire[2].value, 0);
    const auto first = log().front();
    EXPECT_EQ(first.kind, uint32_t(winusb ? IXSIM_EV_DESCRIPTOR : IXSIM_EV_DEVICE_INFO));
}

IXTEST_BOTH_FACES(OpenSequence);

// Close.
class CloseSequence : public BothFaces {};

TEST_P(CloseSequence, RangeIndicatorCaptureAndCamera23ThenHandles)
{
    openFace();
    // A running stream gives the close something to stop. Log and trace are cleared afterwards, so
    // the checks below see the close alone.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxClose(), IX_OK);
    using Set = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(sets(), (std::vector<Set>{{18, 0}, {6, 0}, {23, 0}}));
    EXPECT_EQ(log().size(), 3u) << "nothing but the three writes";
    for (const auto &e : log()) EXPECT_EQ(e.ok, 1u) << "sent after the handles were released";
    EXPECT_EQ(trace.lines, (Lines{"IxClose\n"}));
    EXPECT_EQ(ixsim_get_register(cam, 0, 6), 0);

    // Closed: a second close sends nothing, every device export answers 1.
    ixsim_log_clear(cam);
    // Closing again is not an error: it returns IX_OK without touching the camera.
    EXPECT_EQ(IxClose(), IX_OK);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_CAMERA_07, 1, 2), IX_ERROR);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
}

TEST_P(CloseSequence, OpenTwiceClosesTheFirstAttachment)
{
    openFace();
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    ASSERT_EQ(IxOpen(), IX_OK);
    EXPECT_EQ(trace.lines.at(0), "IxOpen:\n");
    // The second IxOpen announces itself first and then closes the old attachment, so the three
    // closing writes come ahead of the new session's source selection in the log.
    EXPECT_EQ(trace.lines.at(1), "IxClose\n");
    auto s = sets();
    ASSERT_GE(s.size(), 4u);
    using Set = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(s[0], Set(18, 0));
    EXPECT_EQ(s[1], Set(6, 0));
    EXPECT_EQ(s[2], Set(23, 0));
    EXPECT_EQ(s[3], Set(38, 0));   // source 0 selected before any other setting
    // The stream started in the first session must not carry over: the new one begins with capture
    // stopped and source 0.
    EXPECT_EQ(get16(IX_CTRL_CAPTURE), 0);
    EXPECT_EQ(get16(IX_CTRL_VIDEO_SOURCE), 0);
}

IXTEST_BOTH_FACES(CloseSequence);

TEST_F(SimCamera, AllocationFailuresDuringOpenLeaveNothingBehind)
{
    plug(IXSIM_WINUSB);
    // Taken after plug, so that whatever the simulator allocated for the camera is not counted as
    // a leak.
    const int64_t baseline = ixplat_live_allocations();
    bool sawFailure = false;
    Lines exits = {"IxOpen: ixmjpg_Init Error\n", "IxOpen: ixIpf_Init() error\n",
                   "IxOpen: Init_Auto_Acquire() error\n"};
    std::vector<bool> sawExit(exits.size(), false);
    // Each round fails one allocation further on: skip 0 fails the first, skip 3 the fourth. Once
    // skip passes the number an open makes, nothing fails. If the open grows beyond 64 allocations
    // before one of the listed exits, the sawExit checks at the end fail and the bound needs
    // raising.
    for (uint32_t skip = 0; skip < 64; ++skip) {
        trace.clear();
        ixplat_fail_allocations(skip, 1);
        uint32_t rc = IxOpen();
        // Disarmed right after the open, so that an unused failure cannot strike the checks or the
        // close below.
        ixplat_fail_allocations(0, 0);
        for (size_t i = 0; i < exits.size(); ++i)
            if (trace.has(exits[i])) {
                sawExit[i] = true;
                EXPECT_EQ(rc, IX_ERROR) << exits[i];
                EXPECT_TRUE(trace.has("IxOpen: Error - 1\n"));
            }
        // The result is not required to be a failure for each skip; when it is one, the heap must
        // be back at the baseline before IxClose is called, so the failed open has to clean up by
        // itself.
        if (rc != IX_OK) {
            sawFailure = true;
            uint16_t v = 0x5A5A;
            EXPECT_EQ(IxGetControlValue(IX_CTRL_VENDOR_ID, &v, 2, nullptr), IX_ERROR) << skip;
            EXPECT_EQ(ixplat_live_allocations(), baseline) << "after failed open, skip " << skip;
        }
        IxClose();
        EXPECT_EQ(ixplat_live_allocations(), baseline) << "skip " << skip;
    }
    EXPECT_TRUE(sawFailure);
    // Guards against the loop passing without having reached each of the three named exits.
    for (size_t i = 0; i < exits.size(); ++i) EXPECT_TRUE(sawExit[i]) << exits[i];
}

TEST_F(SimCamera, MutexCreationFailureFailsTheOpen)
{
    plug(IXSIM_WINUSB);
    const int64_t baseline = ixplat_live_allocations();
    ixplat_fail_call("CreateMutexW", 0, 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(IxOpen(), IX_ERROR);
    // The failure exit follows the source selection at once: no message of
    // its own, no iris context, no auto-acquire state.
    long at = trace.find("Nominal Distance: 128\n");
    ASSERT_GE(at, 0);
    // Compares everything after the "Nominal Distance" line, so a message from any later set-up
    // step would make the test fail.
    EXPECT_EQ(Lines(trace.lines.begin() + at + 1, trace.lines.end()),
              (Lines{"IxOpen: Error - 1\n", "IxClose\n", "IxOpen: 1\n"}));
    EXPECT_EQ(ixplat_live_allocations(), baseline);
    uint16_t v = 0;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_VENDOR_ID, &v, 2, nullptr), IX_ERROR);
}

}  // namespace

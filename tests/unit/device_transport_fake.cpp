// Attachment and device information against a hand-made device on the bus,
// for what the simulated camera never does: descriptors that claim more than
// they deliver, short descriptors, very long device paths, unterminated
// strings in the driver's block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <ixplatform/bus.h>
#include <ixplatform/ixplatform.h>

#include "core/device.h"
#include "io/transport.h"
#include "sim_fixture.h"

namespace {

// Drives ixio_Open and ixio_GetDeviceInfo against a scripted device. FakeCamera answers the bus
// calls from plain byte vectors that a test edits, and counts what was asked of it. The FakeBus
// fixture publishes it under one of two faces, WinUSB or driver, and opens it through the static
// device record, which is zeroed before and after each test. A test then changes the bytes, calls
// ixio_GetDeviceInfo and checks the return value, the record and the trace log.
constexpr int kWinUsbFace = 1;
constexpr int kDriverFace = 2;

// An empty byte vector makes the request fail with ERROR_GEN_FAILURE. With bytes present, a
// nonzero error is returned in place of the data.
struct Descriptor {
    std::vector<uint8_t> bytes;   // what the device holds
    long deliver = -1;            // bytes actually transferred; -1: all that fit
    DWORD error = 0;
};

// The bus is given a pointer to this object, so it has to be withdrawn before the object is
// destroyed.
class FakeCamera : public ixplat::BusDevice {
public:
    Descriptor device;
    Descriptor strings[4];
    // The driver's block: two 16-bit words, a 512-byte string, a 16-bit word and two more 512-byte
    // strings, 4 + 512 + 2 + 1024 = 1542 bytes.
    std::vector<uint8_t> info = std::vector<uint8_t>(1542, 0);
    std::vector<USHORT> languagesAsked;
    int opens = 0;
    int closes = 0;

    DWORD open(int) override { ++opens; return 0; }
    void close(int) override { ++closes; }
    DWORD winusbInitialize(int) override { return 0; }
    DWORD queryInterfaceSettings(UCHAR, USB_INTERFACE_DESCRIPTOR *out) override
    {
        std::memset(out, 0, sizeof(*out));
        return 0;
    }
    DWORD setAlternateSetting(UCHAR) override { return 0; }
    DWORD controlTransfer(const WINUSB_SETUP_PACKET &, UCHAR *, ULONG, ULONG *transferred) override
    {
        *transferred = 0;
        return 0;
    }
    // Three limits apply to the transfer: what the device holds, the caller's buffer and the
    // deliver setting. An 18-byte descriptor with deliver at 8 hands over 8 bytes and still
    // reports success, while its first byte goes on claiming the full length.
    DWORD getDescriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG length,
                        ULONG *transferred) override
    {
        const Descriptor *d = nullptr;
        if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) d = &device;
        if (type == USB_STRING_DESCRIPTOR_TYPE && index < 4) d = &strings[index];
        // Recorded before the failure checks, so a string request that fails is listed too. String
        // 0 is left out because it is the language list itself.
        if (type == USB_STRING_DESCRIPTOR_TYPE && index != 0) languagesAsked.push_back(language);
        if (d == nullptr || d->bytes.empty()) return ERROR_GEN_FAILURE;
        if (d->error) return d->error;
        size_t n = std::min<size_t>(d->bytes.size(), length);
        if (d->deliver >= 0) n = std::min<size_t>(n, size_t(d->deliver));
        std::memcpy(buffer, d->bytes.data(), n);
        *transferred = ULONG(n);
        return 0;
    }
    DWORD readPipe(UCHAR, UCHAR *, ULONG, ULONG *) override { return ERROR_SEM_TIMEOUT; }
    DWORD ioControl(DWORD code, const void *, DWORD, void *out, DWORD outLength, DWORD *returned) override
    {
        if (code != IOCTL_IX_GET_DEVICE_INFO || outLength < info.size()) return ERROR_INVALID_PARAMETER;
        std::memcpy(out, info.data(), info.size());
        *returned = DWORD(info.size());
        return 0;
    }
    DWORD read(void *, DWORD, DWORD *) override { return ERROR_SEM_TIMEOUT; }
};

// Without bLength the true size goes into the first byte, which holds at most 255. 127 characters
// make 256 bytes, which would wrap to 0, so such a caller has to pass bLength itself.
std::vector<uint8_t> stringDescriptor(const std::u16string &s, int bLength = -1)
{
    std::vector<uint8_t> d(2 + 2 * s.size());
    d[0] = uint8_t(bLength >= 0 ? bLength : int(d.size()));
    d[1] = USB_STRING_DESCRIPTOR_TYPE;
    for (size_t i = 0; i < s.size(); ++i) {
        d[2 + 2 * i] = uint8_t(s[i]);
        d[3 + 2 * i] = uint8_t(s[i] >> 8);
    }
    return d;
}

// Words are stored low byte first: 0x34, 0x12 is the vendor 0x1234, 0x78, 0x56 the product 0x5678,
// and 0x00, 0x01 the device release 0x0100, which the tests expect in VersionDriver.
std::vector<uint8_t> deviceDescriptor(uint8_t iManufacturer, uint8_t iProduct, uint8_t iSerial)
{
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, iManufacturer, iProduct,
            iSerial, 1};
}

std::string narrow(const WCHAR *s) { return ixtest::narrow(s); }

class FakeBus : public ::testing::Test {
protected:
    FakeCamera camera;
    ixtest::TraceLog log;
    IX_DEVICE *d = ixDeviceRecord();

    void SetUp() override
    {
        ixplat_reset();
        ixplat_set_debug_sink(&ixtest::TraceLog::sink, &log);
        std::memset(static_cast<void *>(d), 0, sizeof(*d));
        camera.device.bytes = deviceDescriptor(1, 2, 3);
        camera.strings[0].bytes = {4, 3, 0x09, 0x04};
        camera.strings[1].bytes = stringDescriptor(u"Acme");
        camera.strings[2].bytes = stringDescriptor(u"Eye camera");
        camera.strings[3].bytes = stringDescriptor(u"42");
    }
    void TearDown() override
    {
        // The WinUSB handle was made from the device handle, so it is released first. The record
        // is zeroed only after both, since it holds the handles and the flags that say which of
        // them exist.
        if (d->accessMode == 1) WinUsb_Free(d->hWinUsb);
        if (d->isOpen) CloseHandle(d->hDevice);
        ixplat::busWithdraw(&camera);
        std::memset(static_cast<void *>(d), 0, sizeof(*d));
        ixplat_reset();
    }
    void attach(int face, const std::u16string &path = u"\\\\?\\usb#fake#1")
    {
        // The face numbers start at 1 and the interface table at 0: WinUSB is face 1 and entry 0,
        // the driver is face 2 and entry 1.
        ASSERT_EQ(ixplat::busPublish(&camera, face, interfaceTable[face == kWinUsbFace ? 0 : 1].classGuid,
                                     path.c_str()),
                  0);
        ASSERT_EQ(ixio_Open(d, face == kWinUsbFace ? 0 : 1), IX_OK);
        // Drops the messages of the opening, so that a test sees only those of its own calls.
        log.clear();
    }
};

TEST_F(FakeBus, DevicePathLongerThanAnyFixedBufferOpens)
{
    std::u16string path = u"\\\\?\\usb#vid_1209&pid_0001#" + std::u16string(900, u'a') + u"#{guid}";
    ASSERT_EQ(ixplat::busPublish(&camera, kWinUsbFace, interfaceTable[0].classGuid, path.c_str()), 0);
    ASSERT_EQ(ixio_Open(d, 0), IX_OK);
    EXPECT_EQ(camera.opens, 1);
    EXPECT_EQ(d->accessMode, 1);
    EXPECT_TRUE(log.has("getDeviceName: DevName - " + narrow(path.c_str()) + "\n"));
}

TEST_F(FakeBus, FailedWinUsbSetUpClosesTheDevice)
{
    ASSERT_EQ(ixplat::busPublish(&camera, kWinUsbFace, interfaceTable[0].classGuid, u"\\\\?\\usb#fake#1"), 0);
    for (const char *call :
         {"WinUsb_Initialize", "WinUsb_QueryInterfaceSettings", "WinUsb_SetCurrentAlternateSetting"}) {
        // The counters restart for each call, so one open and one close belong to this failure
        // alone. The next round also needs the record back in its closed state, as it opens the
        // same device again.
        camera.opens = camera.closes = 0;
        ixplat_fail_call(call, 0, 1, ERROR_GEN_FAILURE);
        EXPECT_EQ(ixio_Open(d, 0), IX_ERROR) << call;
        // Switches the injected failure off before the next round.
        ixplat_fail_call(nullptr, 0, 0, 0);
        EXPECT_EQ(camera.opens, 1) << call;
        EXPECT_EQ(camera.closes, 1) << call;
        EXPECT_EQ(d->isOpen, 0);
        EXPECT_EQ(d->accessMode, 0);
        EXPECT_EQ(d->hWinUsb, nullptr);
        EXPECT_EQ(d->hDevice, INVALID_HANDLE_VALUE);
    }
}

TEST_F(FakeBus, DetailAllocationFailureIsNotConnectedAndLeavesNothing)
{
    ASSERT_EQ(ixplat::busPublish(&camera, kWinUsbFace, interfaceTable[0].classGuid, u"\\\\?\\usb#fake#1"), 0);
    int64_t before = ixplat_live_allocations();
    ixplat_fail_allocations(0, 1);
    EXPECT_EQ(ixio_Open(d, 0), IX_ERROR_NOT_CONNECTED);
    ixplat_fail_allocations(0, 0);
    // The failure comes before the device is touched, so there is no handle to close.
    EXPECT_EQ(camera.opens, 0);
    EXPECT_EQ(d->isOpen, 0);
    EXPECT_EQ(ixplat_live_allocations(), before);
    EXPECT_TRUE(log.has("IxOpen: Device Not Connected\n"));
    EXPECT_TRUE(log.has("ixio_Open: 16\n"));
}

TEST_F(FakeBus, StringsAreCutToWhatWasTransferred)
{
    attach(kWinUsbFace);
    // bLength claims 200 bytes, three characters arrive.
    camera.strings[2].bytes = stringDescriptor(u"Abcdefgh", 200);
    // 8 bytes are the 2-byte header and three 2-byte characters, so the product string ends at
    // "Abc" despite the claimed 200.
    camera.strings[2].deliver = 8;
    camera.strings[3].bytes = stringDescriptor(u"", 1);   // bLength below 2: empty
    EXPECT_EQ(ixio_GetDeviceInfo(d), IX_OK);
    EXPECT_EQ(d->VersionDriver, 0x0100);
    EXPECT_EQ(d->ManufacturerId, 0x1234);
    EXPECT_EQ(d->ProductId, 0x5678);
    EXPECT_EQ(narrow(d->ManufacturerStr), "Acme");
    EXPECT_EQ(narrow(d->ProductStr), "Abc");
    EXPECT_EQ(narrow(d->SerialNumberStr), "");
    // One request for each of the three strings, all in the language read from string 0.
    EXPECT_EQ(camera.languagesAsked, (std::vector<USHORT>{0x0409, 0x0409, 0x0409}));
    EXPECT_TRUE(log.has("langId: 0x0409\n"));
    EXPECT_TRUE(log.has("    ProductStr:      Abc\n"));
}

TEST_F(FakeBus, LongOddStringStopsAt255Characters)
{
    attach(kWinUsbFace);
    // An odd bLength leaves half a character over: (255 - 2) / 2 = 126, so the last of the 127
    // characters is dropped.
    camera.strings[1].bytes = stringDescriptor(std::u16string(127, u'm'), 255);
    // The type byte is 'p' as well and not the string type, and the string is still read. Each
    // character is 0x7070, so the test checks the length and not the text.
    camera.strings[2].bytes.assign(256, 'p');   // bLength 0x70 = 112: 55 characters
    camera.strings[2].bytes[0] = 0x70;
    EXPECT_EQ(ixio_GetDeviceInfo(d), IX_OK);
    EXPECT_EQ(narrow(d->ManufacturerStr), std::string(126, 'm'));
    EXPECT_EQ(std::char_traits<char16_t>::length(d->ProductStr), 55u);
}

TEST_F(FakeBus, ShortOrFailedDeviceDescriptorGivesNoIdentifiersAndNoStrings)
{
    // 17 bytes is one short of a full device descriptor. It has to fail like a reported error,
    // although the transfer itself succeeds.
    struct Case { long deliver; DWORD error; const char *message; };
    const Case cases[] = {
        {17, 0, nullptr},
        {-1, ERROR_GEN_FAILURE, "WinUsb_GetDescriptor Error: 0000001F\n"},
    };
    attach(kWinUsbFace);
    for (const Case &c : cases) {
        log.clear();
        camera.languagesAsked.clear();
        camera.device.deliver = c.deliver;
        camera.device.error = c.error;
        // Cleared each round, so that the zero checks below speak for this call.
        d->ManufacturerId = d->ProductId = 0;
        EXPECT_EQ(ixio_GetDeviceInfo(d), IX_ERROR);
        EXPECT_EQ(d->ManufacturerId, 0);
        EXPECT_EQ(d->ProductId, 0);
        EXPECT_TRUE(camera.languagesAsked.empty());
        EXPECT_EQ(narrow(d->ManufacturerStr), "");
        if (c.message) {
            EXPECT_TRUE(log.has(c.message));
        }
        EXPECT_TRUE(log.has("idVendor: 0x0000\n"));
        EXPECT_FALSE(log.has("ixio_GetDeviceInfo:\n"));
    }
}

// With three bytes the language stays 0, and the strings are still requested, now with language 0.
// The fake answers whatever the language, so the manufacturer arrives, yet the call as a whole
// returns IX_ERROR.
TEST_F(FakeBus, LanguageNeedsFourBytesOfStringZero)
{
    attach(kWinUsbFace);
    camera.strings[0].bytes = {4, 3, 0x09, 0x04};
    camera.strings[0].deliver = 3;
    EXPECT_EQ(ixio_GetDeviceInfo(d), IX_ERROR);
    EXPECT_TRUE(log.has("langId: 0x0000\n"));
    EXPECT_EQ(camera.languagesAsked, (std::vector<USHORT>{0, 0, 0}));
    EXPECT_EQ(narrow(d->ManufacturerStr), "Acme");
}

// One failed string turns the result into IX_ERROR but does not discard the strings that were
// read.
TEST_F(FakeBus, StringReadFailureNamesTheIndex)
{
    attach(kWinUsbFace);
    camera.strings[3].error = ERROR_GEN_FAILURE;
    EXPECT_EQ(ixio_GetDeviceInfo(d), IX_ERROR);
    EXPECT_TRUE(log.has("WinUsb_GetDescriptor STRING 3 Error: 0000001F\n"));
    EXPECT_EQ(narrow(d->ProductStr), "Eye camera");
    EXPECT_EQ(narrow(d->SerialNumberStr), "");
}

TEST_F(FakeBus, DriverBlockStringsAreAlwaysTerminated)
{
    attach(kDriverFace);
    camera.info[0] = 0x02; camera.info[1] = 0x01;       // VersionDriver 0x0102
    camera.info[2] = 0x09; camera.info[3] = 0x12;       // ManufacturerId 0x1209
    camera.info[516] = 0x01; camera.info[517] = 0x00;   // ProductId
    // Fills bytes 4 to 515, right up to ProductId at 516. Of the 256 characters only 255 may come
    // back, because the last place is needed for the terminator.
    for (int i = 0; i < 256; ++i) camera.info[4 + 2 * i] = 'M';   // no terminator
    const char *product = "Iris";
    // Only the low bytes are written. The high bytes and the rest of the field are still zero,
    // which ends this string.
    for (int i = 0; product[i]; ++i) camera.info[518 + 2 * i] = uint8_t(product[i]);
    EXPECT_EQ(ixio_GetDeviceInfo(d), IX_OK);
    EXPECT_EQ(d->VersionDriver, 0x0102);
    EXPECT_EQ(d->ManufacturerId, 0x1209);
    EXPECT_EQ(d->ProductId, 1);
    EXPECT_EQ(narrow(d->ManufacturerStr), std::string(255, 'M'));
    EXPECT_EQ(narrow(d->ProductStr), "Iris");
    EXPECT_EQ(narrow(d->SerialNumberStr), "");
    EXPECT_TRUE(log.has("    VersionDriver:   0102\n"));
    EXPECT_TRUE(log.has("    ManufacturerId:  1209\n"));
}

}  // namespace

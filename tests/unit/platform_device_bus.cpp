// SetupAPI enumeration, CreateFile on device paths and the WinUSB and driver
// calls over the device bus, with a small fake device; a pulled cable.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ixplatform/bus.h>
#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

namespace {

const GUID kClassA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kClassB = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kEmpty = {0x55555555, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

struct FakeDevice : ixplat::BusDevice {
    DWORD openResult = ERROR_SUCCESS;
    int opens = 0, closes = 0;
    std::vector<WINUSB_SETUP_PACKET> setups;

    DWORD open(int) override { return openResult == ERROR_SUCCESS ? (++opens, ERROR_SUCCESS) : openResult; }
    void close(int) override { ++closes; }
    DWORD winusbInitialize(int) override { return ERROR_SUCCESS; }
    DWORD queryInterfaceSettings(UCHAR, USB_INTERFACE_DESCRIPTOR *out) override {
        *out = USB_INTERFACE_DESCRIPTOR{9, 4, 0, 0, 1, 0xFF, 0, 0, 0};
        return ERROR_SUCCESS;
    }
    DWORD setAlternateSetting(UCHAR) override { return ERROR_SUCCESS; }
    DWORD controlTransfer(const WINUSB_SETUP_PACKET &setup, UCHAR *buffer, ULONG length, ULONG *transferred) override {
        setups.push_back(setup);
        if (setup.RequestType & 0x80) for (ULONG i = 0; i < length; ++i) buffer[i] = static_cast<UCHAR>(0xA0 + i);
        *transferred = length;
        return ERROR_SUCCESS;
    }
    DWORD getDescriptor(UCHAR, UCHAR, USHORT, UCHAR *, ULONG, ULONG *transferred) override {
        *transferred = 0;
        return ERROR_SUCCESS;
    }
    DWORD readPipe(UCHAR, UCHAR *buffer, ULONG length, ULONG *transferred) override {
        std::memset(buffer, 0x5A, length);
        *transferred = length + 100;  // a faulty count: must be clamped
        return ERROR_SUCCESS;
    }
    DWORD ioControl(DWORD code, const void *, DWORD, void *out, DWORD outLength, DWORD *returned) override {
        if (outLength >= 4) std::memcpy(out, &code, 4);
        *returned = outLength;
        return ERROR_SUCCESS;
    }
    DWORD read(void *buffer, DWORD length, DWORD *bytesRead) override {
        std::memset(buffer, 0x33, length);
        *bytesRead = length;
        return ERROR_SUCCESS;
    }
};

// The device path of member `index` of a fresh set of `cls`, through the
// two-call detail pattern; empty when there is no such member.
std::u16string pathOf(const GUID &cls, DWORD index) {
    HDEVINFO set = SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    std::u16string path;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &cls, index, &data)) {
        DWORD required = 0;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<unsigned char> buffer(required);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
        path = reinterpret_cast<const char16_t *>(buffer.data() + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath));
    } else {
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return path;
}

class PlatformDeviceBus : public ::testing::Test {
protected:
    FakeDevice first, second, other;
    void SetUp() override {
        ixplat_reset();
        ASSERT_EQ(ixplat::busPublish(&second, 0, kClassA, u"\\\\?\\usb#second#{a}"), 0);
        ASSERT_EQ(ixplat::busPublish(&other, 0, kClassB, u"\\\\?\\usb#other#{b}"), 0);
        ASSERT_EQ(ixplat::busPublish(&first, 0, kClassA, u"\\\\?\\usb#first#{a}"), 0);
    }
    void TearDown() override {
        for (FakeDevice *d : {&first, &second, &other}) ixplat::busWithdraw(d);
    }
};

TEST_F(PlatformDeviceBus, EnumeratesOneClassInPlugOrder) {
    EXPECT_EQ(pathOf(kClassA, 0), u"\\\\?\\usb#second#{a}");
    EXPECT_EQ(pathOf(kClassA, 1), u"\\\\?\\usb#first#{a}");
    EXPECT_EQ(pathOf(kClassA, 2), u"");
    EXPECT_EQ(pathOf(kClassB, 0), u"\\\\?\\usb#other#{b}");
    EXPECT_EQ(pathOf(kEmpty, 0), u"");

    ixplat::busWithdraw(&second);
    EXPECT_EQ(pathOf(kClassA, 0), u"\\\\?\\usb#first#{a}");
}

TEST_F(PlatformDeviceBus, DetailSizesAndRecordChecks) {
    HDEVINFO set = SetupDiGetClassDevsW(&kClassA, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data) - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kClassA, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kClassA, 0, &data));
    EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &kClassA, sizeof(GUID)), 0);

    const DWORD expected = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (18 + 1) * 2;
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, expected);

    std::vector<unsigned char> buffer(required + 8, 0xEE);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
    detail->cbSize = 6;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required - 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ(buffer[required], 0xEE);  // nothing beyond the required size
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(SetupDiGetClassDevsW(&kClassA, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PlatformDeviceBus, OpensFacesAndReachesTheDevice) {
    // Device paths compare without regard to case.
    HANDLE h = CreateFileW(u"\\\\?\\USB#FIRST#{A}", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(first.opens, 1);

    WINUSB_INTERFACE_HANDLE usb = nullptr;
    ASSERT_TRUE(WinUsb_Initialize(h, &usb));
    USB_INTERFACE_DESCRIPTOR descriptor{};
    EXPECT_TRUE(WinUsb_QueryInterfaceSettings(usb, 0, &descriptor));
    EXPECT_EQ(descriptor.bNumEndpoints, 1);
    UCHAR value[2] = {};
    ULONG transferred = 0;
    WINUSB_SETUP_PACKET read = {0xC0, 0x61, 0, 0x3D, 2};
    EXPECT_TRUE(WinUsb_ControlTransfer(usb, read, value, 2, &transferred, nullptr));
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(value[0], 0xA0);
    ASSERT_EQ(first.setups.size(), 1u);
    EXPECT_EQ(first.setups[0].Index, 0x3D);

    UCHAR frame[64];
    EXPECT_TRUE(WinUsb_ReadPipe(usb, 0x81, frame, sizeof frame, &transferred, nullptr));
    EXPECT_EQ(transferred, sizeof frame);

    DWORD out = 0, returned = 0;
    EXPECT_TRUE(DeviceIoControl(h, 0x22E004, nullptr, 0, &out, 4, &returned, nullptr));
    EXPECT_EQ(out, 0x22E004u);

    // A file handle is no interface handle, and vice versa.
    EXPECT_FALSE(WinUsb_ReadPipe(h, 0x81, frame, sizeof frame, &transferred, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(usb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_TRUE(WinUsb_Free(usb));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(first.closes, 1);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PlatformDeviceBus, BusyAndUnknownPaths) {
    first.openResult = ERROR_ACCESS_DENIED;
    EXPECT_EQ(CreateFileW(u"\\\\?\\usb#first#{a}", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileW(u"\\\\?\\usb#nobody#{a}", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformDeviceBus, PulledCableFailsEveryHandleButRelease) {
    auto device = std::make_unique<FakeDevice>();
    ASSERT_EQ(ixplat::busPublish(device.get(), 1, kClassB, u"\\\\?\\usb#pulled#{b}"), 0);
    HANDLE h = CreateFileA("\\\\?\\usb#pulled#{b}", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    ASSERT_TRUE(WinUsb_Initialize(h, &usb));

    ixplat::busWithdraw(device.get());
    device.reset();  // the bus must never touch it again

    UCHAR frame[16];
    ULONG transferred = 7;
    DWORD read = 7;
    EXPECT_FALSE(WinUsb_ReadPipe(usb, 0x81, frame, sizeof frame, &transferred, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(transferred, 0u);
    EXPECT_FALSE(WinUsb_SetCurrentAlternateSetting(usb, 0));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(ReadFile(h, frame, sizeof frame, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(DeviceIoControl(h, 0x22E000, frame, 8, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    EXPECT_TRUE(WinUsb_Free(usb));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(CreateFileW(u"\\\\?\\usb#pulled#{b}", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

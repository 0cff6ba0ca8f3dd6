// The ixcam command on the emulated USB camera: a separate process that
// reaches the device through the same emulated node.
#include "usb_fixture.h"

#include <cstdio>

namespace {

using usbtest::UsbCamera;

struct Output {
    int status = -1;
    std::string text;
};

Output ixcam(const std::string &args) {
    Output out;
    const std::string command = std::string(IXCAM_BIN_DIR) + "/ixcam " + args + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.text.append(chunk, n);
    const int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST_F(UsbCamera, IxcamInfoAndListSeeTheCameraOnUsb) {
    Output info = ixcam("--camera usb info");
    EXPECT_EQ(info.status, 0) << info.text;
    EXPECT_NE(info.text.find("Simulated NIR iris camera"), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("0000001"), std::string::npos) << info.text;

    Output list = ixcam("list");
    EXPECT_EQ(list.status, 0) << list.text;
    EXPECT_NE(list.text.find("1-1        1209:0001  bus 001 device 002  taken"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("ixsim / Simulated NIR iris camera / 0000001"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("listed in IXCAM_USB_DEVICES"), std::string::npos) << list.text;

    usb->setClaimedElsewhere(true);
    Output busy = ixcam("--camera usb --trace info");
    EXPECT_EQ(busy.status, 1) << busy.text;
    EXPECT_NE(busy.text.find("is in use by another program or handle"), std::string::npos) << busy.text;
    EXPECT_NE(busy.text.find("IX_ERROR_NOT_CONNECTED (16)"), std::string::npos) << busy.text;
}

}  // namespace

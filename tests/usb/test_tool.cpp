// The ixcam command on the emulated USB camera: a separate process that
// reaches the device through the same emulated node.
#include "usb_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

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

// One GET over loopback with the Host header the viewer expects; the body.
std::string httpGet(uint16_t port, const std::string &path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
            char chunk[4096];
            ssize_t n;
            while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) response.append(chunk, size_t(n));
        }
    }
    close(fd);
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

TEST_F(UsbCamera, ViewStreamsTheCameraOnUsb) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const std::string tool = std::string(IXCAM_BIN_DIR) + "/ixcam";
        execl(tool.c_str(), tool.c_str(), "--camera", "usb", "view", "--port", "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // "ixcam view: http://127.0.0.1:N/"
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
    const size_t colon = line.rfind(':');
    const uint16_t port = colon == std::string::npos ? 0 : uint16_t(std::atoi(line.c_str() + colon + 1));
    ASSERT_NE(port, 0) << line;

    // The camera thread opens the camera on USB and streams from it.
    std::string state;
    for (int i = 0; i < 200; ++i) {
        state = httpGet(port, "/api/state");
        if (state.find("\"connected\":true") != std::string::npos && state.find("\"frame\":0,") == std::string::npos &&
            state.find("\"frame\":") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_NE(state.find("\"connected\":true"), std::string::npos) << state;
    EXPECT_EQ(state.find("\"frame\":0,"), std::string::npos) << state;

    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

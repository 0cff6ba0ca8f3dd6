// `ixcam view` as a child process on a free port, and a plain HTTP reader for
// its long-lived responses (the MJPEG stream, the event stream).
#ifndef IXCAM_TESTS_VIEW_SERVER_H
#define IXCAM_TESTS_VIEW_SERVER_H

#include <httplib.h>
#include <jpeglib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" char **environ;

namespace viewtest {

class ViewServer {
public:
    // Starts ixcam view with the given extra arguments; false when it did
    // not print its address in time.
    bool start(std::vector<std::string> args = {}, bool testHooks = true) {
        char tmpl[] = "/tmp/ixcam-view-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        int out[2];
        if (pipe(out) != 0) return false;
        std::vector<std::string> argv = {IXCAM_BIN_DIR "/ixcam", "view", "--port", "0", "--out", dir};
        if (testHooks) argv.push_back("--test-hooks");
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv;
        for (auto &a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) { close(out[0]); pid = -1; return false; }
        stdoutFd = out[0];
        std::string line;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{stdoutFd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[256];
            ssize_t n = read(stdoutFd, c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
        size_t at = line.find("http://127.0.0.1:");
        if (at == std::string::npos) return false;
        port = std::atoi(line.c_str() + at + 17);
        hostPort = "127.0.0.1:" + std::to_string(port);
        auto page = client().Get("/");
        if (!page || page->status != 200) return false;
        size_t t = page->body.find("name=\"ixcam-token\" content=\"");
        if (t == std::string::npos) return false;
        token = page->body.substr(t + 28, 32);
        return waitState("\"capturing\":true");
    }

    // Sends the signal and waits for the exit; the exit status, or -1 when it
    // did not end within the time or ended by a signal.
    int stop(int sig = SIGTERM, int waitMs = 8000) {
        if (pid <= 0) return -1;
        kill(pid, sig);
        int status = 0;
        for (int waited = 0; waited < waitMs; waited += 20) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }

    ~ViewServer() {
        if (pid > 0) stop(SIGKILL, 2000);
        if (stdoutFd >= 0) close(stdoutFd);
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        return c;
    }
    // A POST as the page sends it.
    httplib::Result post(const std::string &path, const std::string &body = "") const {
        httplib::Headers h = {{"X-Ixcam-Token", token}, {"Origin", "http://" + hostPort}};
        return client().Post(path.c_str(), h, body, "application/x-www-form-urlencoded");
    }
    // The camera's frame counter as the state reports it.
    long frameCount() const {
        std::string st = state();
        const std::string key = "\"frame\":";
        size_t at = st.find(key);
        return at == std::string::npos ? -1 : std::atol(st.c_str() + at + key.size());
    }
    std::string state() const {
        auto r = client().Get("/api/state");
        return r && r->status == 200 ? r->body : "";
    }
    // Polls the state until it contains `text`.
    bool waitState(const std::string &text, int timeoutMs = 10000) const {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (state().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    pid_t pid = -1;
    int stdoutFd = -1;
    int port = 0;
    std::string hostPort, token, dir;
};

// A raw connection that sends one GET and reads the answer as it comes.
class RawGet {
public:
    // receiveBuffer: a small window for a client that reads slowly or never.
    RawGet(int port, const std::string &path, int receiveBuffer = 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) { close(fd); fd = -1; return; }
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    }
    ~RawGet() { if (fd >= 0) close(fd); }
    // Reads until `text` is in the buffer after `from`; its position or npos.
    size_t waitFor(const std::string &text, size_t from = 0, int timeoutMs = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t at = data.find(text, from);
            if (at != std::string::npos) return at;
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !readSome(left)) return std::string::npos;
        }
    }
    // One read; false on timeout or when the server closed.
    bool readSome(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (fd < 0 || poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) { closed = true; return false; }
        data.append(buf, static_cast<size_t>(n));
        return true;
    }
    // True when the server ends the connection within the time.
    bool waitClosed(int timeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!closed && std::chrono::steady_clock::now() < until) readSome(50);
        return closed;
    }
    int status() {
        if (waitFor("\r\n\r\n") == std::string::npos || data.size() < 12) return -1;
        return std::atoi(data.c_str() + 9);
    }
    int fd = -1;
    bool closed = false;
    std::string data;
};

// The next JPEG part of an MJPEG stream read through RawGet, from `from` on.
struct Part {
    std::string headers, jpeg;
    // A header's value ("" when absent); names as the server writes them.
    std::string header(const std::string &name) const {
        size_t at = ("\r\n" + headers).find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        size_t begin = at + name.size() + 2, end = headers.find("\r\n", begin);
        return headers.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    // X-Frame: the camera's number of the frame in the part.
    long frame() const { return std::atol(header("X-Frame").c_str()); }
};
inline bool nextPart(RawGet &s, size_t &from, Part &part, int timeoutMs = 3000) {
    const std::string boundary = "--ixframe\r\n";
    size_t b = s.waitFor(boundary, from, timeoutMs);
    if (b == std::string::npos) return false;
    size_t h = s.waitFor("\r\n\r\n", b, timeoutMs);
    if (h == std::string::npos) return false;
    size_t next = s.waitFor("\r\n" + boundary, h + 4, timeoutMs);
    if (next == std::string::npos) return false;
    part.headers = s.data.substr(b + boundary.size(), h - b - boundary.size());
    part.jpeg = s.data.substr(h + 4, next - h - 4);
    from = next + 2;
    return true;
}

// A JPEG decoded by libjpeg: size, components, and the top-down samples.
struct Picture {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;
};
inline Picture decodeJpeg(const std::string &bytes) {
    struct Err {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } err;
    Picture p;
    jpeg_decompress_struct c;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<Err *>(ci->err)->jump, 1); };
    err.pub.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return Picture{};
    }
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    p.width = static_cast<int>(c.output_width);
    p.height = static_cast<int>(c.output_height);
    p.components = c.output_components;
    p.samples.resize(static_cast<size_t>(p.width) * p.height * p.components);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &p.samples[static_cast<size_t>(c.output_scanline) * p.width * p.components];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    p.ok = true;
    return p;
}

}  // namespace viewtest

#endif

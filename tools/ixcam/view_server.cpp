// ixcam view: the HTTP side. Every request is checked before it is routed:
// the Host header must name the address and port we listen on (on loopback
// also localhost, 127.0.0.1 or [::1] with our port; a page that rebinds its
// own name to 127.0.0.1 is refused), and a POST must carry this run's token
// and, when it has an Origin, the one of the Host it names. Bad input is
// answered here with a JSON error and never reaches the camera thread. The
// request endpoints go through handle(), which needs no socket; the
// long-lived responses (the MJPEG stream and the state events) are the
// server's own and capped so that they cannot take every worker thread.
#include <httplib.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <pthread.h>
#include <random>
#include <spawn.h>
#include <sstream>

#include "view.h"

extern "C" char **environ;

namespace view {

extern const char kViewPage[];

namespace {

const char *kBoundary = "ixframe";

std::string randomToken() {
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 4; ++i) {
        char b[9];
        std::snprintf(b, sizeof b, "%08x", rd());
        t += b;
    }
    return t;
}

Response jsonResponse(const Reply &reply) {
    Response res;
    res.status = reply.status;
    res.body = cli::jsonText(reply.body);
    return res;
}

Response errorResponse(int status, const std::string &message) { return jsonResponse(errorReply(status, message)); }

bool equalTimeSafe(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isLoopback(const std::string &addr) {
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr == "localhost";
}

bool isWildcard(const std::string &addr) { return addr == "0.0.0.0" || addr == "::"; }

std::string hostPortOf(const Site &site) {
    const bool v6 = site.listen.find(':') != std::string::npos;
    return (v6 ? "[" + site.listen + "]" : site.listen) + ":" + std::to_string(site.port);
}

// The Host header a browser sends for this server. A listener on loopback
// also answers to the loopback names with our port (no other page can make
// a browser send those); one on every address accepts any address literal
// with our port, never a name: only a name can be rebound by another page.
bool hostAllowed(const Site &site, const std::string &header) {
    const std::string host = lower(header), port = ":" + std::to_string(site.port);
    if (host == lower(hostPortOf(site))) return true;
    if (isLoopback(site.listen))
        return host == "localhost" + port || host == "127.0.0.1" + port || host == "[::1]" + port;
    if (!isWildcard(site.listen)) return false;
    if (host.size() <= port.size() || host.compare(host.size() - port.size(), port.size(), port)) return false;
    std::string name = host.substr(0, host.size() - port.size());
    for (char c : name)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '[' || c == ']')) return false;
    return true;
}

// A decimal number of at most 10 digits that fits in 32 bits.
bool parseNumber(const std::string &s, uint32_t &out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// "name=...&value=..." exactly: each key once, nothing else.
bool parseControlForm(const std::string &body, std::string &name, std::string &value, std::string &error) {
    bool haveName = false, haveValue = false;
    size_t at = 0;
    while (at <= body.size()) {
        size_t amp = body.find('&', at);
        std::string pair = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t eq = pair.find('=');
        if (eq == std::string::npos) { error = "malformed form field '" + pair + "'"; return false; }
        std::string key = pair.substr(0, eq), val = pair.substr(eq + 1);
        if (key == "name" && !haveName) { name = val; haveName = true; }
        else if (key == "value" && !haveValue) { value = val; haveValue = true; }
        else { error = "unexpected form field '" + key + "'"; return false; }
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    if (!haveName || !haveValue) { error = "the form needs name and value"; return false; }
    return true;
}

const char *kFiles[][2] = {
    {"preview.bmp", "image/bmp"}, {"still.bmp", "image/bmp"},  {"full.bmp", "image/bmp"},
    {"iris.bmp", "image/bmp"},    {"still.jpg", "image/jpeg"}, {"iris.jpg", "image/jpeg"},
    {"result.json", "application/json"}, {"iris-segmented.png", "image/png"},
    {"iris.iir", "application/octet-stream"},
};

// GET /acquired/ID/FILE: a file of the last finished acquisition.
Response acquiredFile(Camera &camera, const std::string &path) {
    const std::string prefix = "/acquired/";
    size_t slash = path.find('/', prefix.size());
    uint32_t id = 0;
    auto o = camera.acquireOutcome();
    if (slash == std::string::npos || !o || o->state != "done" || slash - prefix.size() > 6 ||
        !parseNumber(path.substr(prefix.size(), slash - prefix.size()), id) || id != o->id)
        return errorResponse(404, "no such acquisition");
    const std::string name = path.substr(slash + 1);
    for (const auto &f : kFiles) {
        if (name != f[0]) continue;
        std::ifstream in(o->folder + "/" + name, std::ios::binary);
        if (!in) return errorResponse(404, "no such file");
        std::ostringstream s;
        s << in.rdbuf();
        Response res;
        res.contentType = f[1];
        res.body = s.str();
        res.headers.emplace_back("Content-Disposition", "inline; filename=\"" + name + "\"");
        return res;
    }
    return errorResponse(404, "no such file");
}

// A job on the camera thread; its own refusal carries its HTTP status.
Response ask(Camera &camera, std::function<Reply()> job) {
    Reply reply;
    if (!camera.call(std::move(job), reply)) return errorResponse(503, "the camera did not answer");
    return jsonResponse(reply);
}

Response postControl(Camera &camera, const std::string &body) {
    std::string name, text, error;
    if (!parseControlForm(body, name, text, error)) return errorResponse(400, error);
    const PageControl *control = findControl(name);
    if (!control) return errorResponse(400, "unknown control '" + name + "'");
    uint32_t value = 0;
    if (!parseNumber(text, value)) return errorResponse(400, "malformed number '" + text + "'");
    if (value < control->min || value > control->max)
        return errorResponse(400, name + " takes " + std::to_string(control->min) + " to " + std::to_string(control->max));
    if (control->field == &Settings::format && value != IX_FORMAT_RGB24 && value != IX_FORMAT_RGB565 &&
        value != IX_FORMAT_GRAY8 && value != IX_FORMAT_YUY2 && value != IX_FORMAT_MJPG && value != IX_FORMAT_JPEG)
        return errorResponse(400, "format takes 2, 4, 6, 7, 11 or 19");
    return ask(camera, [&camera, control, value] { return camera.setControl(*control, value); });
}

httplib::Server::HandlerResponse refuse(httplib::Response &out, const Response &res) {
    out.status = res.status;
    out.set_content(res.body, res.contentType);
    return httplib::Server::HandlerResponse::Handled;
}

Request requestOf(const httplib::Request &req) {
    return {req.method,
            req.path,
            req.get_header_value("Host"),
            req.get_header_value("Origin"),
            req.get_header_value("X-Ixcam-Token"),
            req.get_header_value("Content-Type"),
            req.body};
}

std::atomic<bool> g_stopping{false};

}  // namespace

Site makeSite(const std::string &listen, int port, bool testHooks) {
    Site site;
    site.listen = listen;
    site.port = port;
    site.testHooks = testHooks;
    site.token = randomToken();
    site.page = kViewPage;
    for (size_t at; (at = site.page.find("{{TOKEN}}")) != std::string::npos;) site.page.replace(at, 9, site.token);
    return site;
}

bool admit(const Site &site, const Request &req, Response &res) {
    if (!hostAllowed(site, req.host)) {
        res = errorResponse(403, "the Host header does not name this server");
        return false;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        // A page's own requests carry its origin, which is the Host it names.
        if (!req.origin.empty() && lower(req.origin) != "http://" + lower(req.host)) {
            res = errorResponse(403, "requests from another origin are refused");
            return false;
        }
        if (!equalTimeSafe(req.token, site.token)) {
            res = errorResponse(403, "missing or wrong token");
            return false;
        }
    }
    return true;
}

Response handle(Camera &camera, const Site &site, const Request &req) {
    Response res;
    if (!admit(site, req, res)) return res;
    const std::string &path = req.path;
    if (req.method == "GET" || req.method == "HEAD") {
        if (path == "/") {
            res.contentType = "text/html; charset=utf-8";
            res.body = site.page;
            res.headers = {{"X-Frame-Options", "DENY"},
                           {"Content-Security-Policy",
                            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                            "img-src 'self'; connect-src 'self'; frame-ancestors 'none'"}};
            return res;
        }
        if (path == "/api/state") {
            res.body = camera.stateJson();
            return res;
        }
        if (path == "/api/clock") return jsonResponse({200, Json{{"us", nowUs()}}});
        if (path.rfind("/acquired/", 0) == 0) return acquiredFile(camera, path);
        return errorResponse(404, "no such resource");
    }
    if (req.method != "POST") return errorResponse(404, "no such resource");
    if (path == "/api/control") return postControl(camera, req.body);
    std::function<Reply()> job;
    if (path == "/api/acquire") job = [&camera] { return camera.beginAcquire(); };
    else if (path == "/api/reconnect") job = [&camera] { return camera.reconnect(); };
    else if (site.testHooks && path == "/api/test/unplug") job = [&camera] { return camera.pull(); };
    else if (site.testHooks && path == "/api/test/replug") job = [&camera] { return camera.replug(); };
    else return errorResponse(404, "no such resource");
    if (!req.body.empty()) return errorResponse(400, "this request takes no body");
    return ask(camera, std::move(job));
}

int serve(Camera &camera, const ServerConfig &config) {
    // SIGINT and SIGTERM are taken by sigwait below, in this thread only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    const size_t cap = config.streamCap;
    // Streams and event streams, each up to the cap, and room beside them for
    // the page, the controls and keep-alive connections.
    server.new_task_queue = [cap] { return new httplib::ThreadPool(2 * cap + 8); };
    server.set_payload_max_length(1024);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(5);
    server.set_write_timeout(2);
    server.set_tcp_nodelay(true);
    // A small send buffer (inherited by every accepted connection): a
    // browser that reads slowly is a few frames behind at most and then
    // misses frames, instead of the kernel queueing seconds of them.
    server.set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        int size = 128 * 1024;
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    });

    int port = config.port;
    if (port == 0) {
        port = server.bind_to_any_port(config.listen);
    } else if (!server.bind_to_port(config.listen, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "ixcam view: cannot listen on %s:%d\n", config.listen.c_str(), config.port);
        return cli::EXIT_LIBRARY;
    }
    const Site site = makeSite(config.listen, port, config.testHooks);
    const std::string hostPort = hostPortOf(site);

    std::atomic<size_t> streams{0}, eventStreams{0};

    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        Response refusal;
        if (!admit(site, requestOf(req), refusal)) return refuse(res, refusal);
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty()) {
            const char *what = res.status == 404 ? "no such resource" : res.status == 413 ? "request body too large"
                             : res.status == 400 ? "bad request" : "request refused";
            Response e = errorResponse(res.status, what);
            res.set_content(e.body, e.contentType);
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.Get("/stream.mjpg", [&](const httplib::Request &, httplib::Response &res) {
        if (streams.fetch_add(1) >= cap) {
            streams.fetch_sub(1);
            refuse(res, errorResponse(503, "too many streams open"));
            return;
        }
        // Each part: its headers (with the frame's number and grab time on
        // the clock /api/clock reads), the picture and at once the boundary
        // after it, so that a browser's own multipart reader shows the part
        // without waiting for the next one.
        struct StreamState {
            uint64_t last = 0;
            bool started = false;
            std::string buffer;
        };
        auto st = std::make_shared<StreamState>();
        res.set_content_provider(
            std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
            [&camera, st](size_t, httplib::DataSink &sink) {
                if (g_stopping) return false;
                if (!st->started) {
                    st->started = true;
                    const std::string first = std::string("--") + kBoundary + "\r\n";
                    if (!sink.write(first.data(), first.size())) return false;
                }
                auto j = camera.waitJpeg(st->last, 200);
                if (g_stopping) return false;
                if (!j || j->number == st->last) return true;
                st->buffer = "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(j->bytes.size()) +
                             "\r\nX-Frame: " + std::to_string(j->number) +
                             "\r\nX-Timestamp: " + std::to_string(j->grabUs) + "\r\n\r\n";
                st->buffer.append(j->bytes.begin(), j->bytes.end());
                st->buffer += std::string("\r\n--") + kBoundary + "\r\n";
                st->last = j->number;
                return sink.write(st->buffer.data(), st->buffer.size());
            },
            [&streams](bool) { streams.fetch_sub(1); });
    });

    server.Get("/events", [&](const httplib::Request &, httplib::Response &res) {
        if (eventStreams.fetch_add(1) >= cap) {
            eventStreams.fetch_sub(1);
            refuse(res, errorResponse(503, "too many event streams open"));
            return;
        }
        auto first = std::make_shared<bool>(true);
        res.set_content_provider(
            "text/event-stream",
            [&camera, first](size_t, httplib::DataSink &sink) {
                if (g_stopping) return false;
                if (*first) {
                    *first = false;
                    const char retry[] = "retry: 1000\n\n";
                    if (!sink.write(retry, sizeof retry - 1)) return false;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (g_stopping) return false;
                }
                std::string msg = "data: " + camera.stateJson() + "\n\n";
                return sink.write(msg.data(), msg.size());
            },
            [&eventStreams](bool) { eventStreams.fetch_sub(1); });
    });

    // Everything else: the request endpoints, through the same function a
    // test or fuzz target calls.
    auto route = [&](const httplib::Request &req, httplib::Response &out) {
        Response res = handle(camera, site, requestOf(req));
        out.status = res.status;
        for (const auto &[name, value] : res.headers) out.set_header(name, value);
        out.set_content(res.body, res.contentType);
    };
    server.Get(".*", route);
    server.Post(".*", route);

    std::string url = "http://" + hostPort + "/";
    if (!isLoopback(config.listen))
        std::fprintf(stderr,
                     "ixcam view: warning: listening on %s, not only this machine; anyone who can reach it and "
                     "knows the address sees the camera\n",
                     config.listen.c_str());
    std::printf("ixcam view: %s\n", url.c_str());
    std::fflush(stdout);
    if (config.open) {
        pid_t pid;
        const char *argv[] = {"xdg-open", url.c_str(), nullptr};
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            std::fprintf(stderr, "ixcam view: could not start a browser; open %s yourself\n", url.c_str());
    }

    std::thread listener([&] { server.listen_after_bind(); });
    int sig = 0;
    sigwait(&signals, &sig);
    std::fprintf(stderr, "ixcam view: %s, stopping\n", sig == SIGINT ? "interrupted" : "terminated");
    g_stopping = true;
    server.stop();
    listener.join();
    camera.stop();
    return cli::EXIT_OK;
}

}  // namespace view

// ixcam view: the HTTP side. Every request is checked before it is routed:
// the Host header must name the address and port we listen on (a page that
// rebinds its own name to 127.0.0.1 is refused), and a POST must carry this
// run's token and, when it has an Origin, ours. Bad input is answered here with
// a JSON error and never reaches the camera thread. Long-lived responses (the
// MJPEG stream and the state events) are capped so that they cannot take every
// worker thread.
#include <httplib.h>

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
const char *kPartHead = "Content-Type: image/jpeg\r\n\r\n";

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

void jsonReply(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void jsonError(httplib::Response &res, int status, const std::string &message) {
    jsonReply(res, status, "{\"status\": " + std::to_string(status) + ", \"error\": " + cli::jsonString(message) + "}");
}

bool equalTimeSafe(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

bool isLoopback(const std::string &addr) {
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr == "localhost";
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
    {"result.json", "application/json"},
};

std::atomic<bool> g_stopping{false};

}  // namespace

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
    const bool v6 = config.listen.find(':') != std::string::npos;
    const std::string hostPort = (v6 ? "[" + config.listen + "]" : config.listen) + ":" + std::to_string(port);
    const std::string origin = "http://" + hostPort;
    const bool wildcard = config.listen == "0.0.0.0" || config.listen == "::";
    const std::string token = randomToken();
    std::string page = kViewPage;
    for (size_t at; (at = page.find("{{TOKEN}}")) != std::string::npos;) page.replace(at, 9, token);

    std::atomic<size_t> streams{0}, eventStreams{0};

    // A listener on every address accepts any address literal with our port,
    // never a name: only a name can be rebound by another page.
    auto hostAllowed = [&](const std::string &host) {
        if (host == hostPort) return true;
        if (!wildcard) return false;
        std::string suffix = ":" + std::to_string(port);
        if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix)) return false;
        std::string name = host.substr(0, host.size() - suffix.size());
        for (char c : name)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '[' || c == ']'))
                return false;
        return true;
    };

    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        if (!hostAllowed(req.get_header_value("Host"))) {
            jsonError(res, 403, "the Host header does not name this server");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
                jsonError(res, 403, "requests from another origin are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!equalTimeSafe(req.get_header_value("X-Ixcam-Token"), token)) {
                jsonError(res, 403, "missing or wrong token");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty()) {
            const char *what = res.status == 404 ? "no such resource" : res.status == 413 ? "request body too large"
                             : res.status == 400 ? "bad request" : "request refused";
            jsonError(res, res.status, what);
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.Get("/", [&](const httplib::Request &, httplib::Response &res) {
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                       "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'");
        res.set_content(page, "text/html; charset=utf-8");
    });

    server.Get("/api/state", [&](const httplib::Request &, httplib::Response &res) {
        jsonReply(res, 200, camera.stateJson());
    });
    server.Get("/api/clock", [&](const httplib::Request &, httplib::Response &res) {
        jsonReply(res, 200, "{\"us\": " + std::to_string(nowUs()) + "}");
    });

    server.Get("/stream.mjpg", [&](const httplib::Request &, httplib::Response &res) {
        if (streams.fetch_add(1) >= cap) {
            streams.fetch_sub(1);
            jsonError(res, 503, "too many streams open");
            return;
        }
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
                    std::string head = std::string("--") + kBoundary + "\r\n" + kPartHead;
                    if (!sink.write(head.data(), head.size())) return false;
                }
                auto j = camera.waitJpeg(st->last, 200);
                if (g_stopping) return false;
                if (!j || j->number == st->last) return true;
                // The picture, then at once the boundary and the next part's
                // headers: the browser shows a part only once it has read them.
                st->buffer.assign(j->bytes.begin(), j->bytes.end());
                st->buffer += std::string("\r\n--") + kBoundary + "\r\n" + kPartHead;
                st->last = j->number;
                return sink.write(st->buffer.data(), st->buffer.size());
            },
            [&streams](bool) { streams.fetch_sub(1); });
    });

    server.Get("/events", [&](const httplib::Request &, httplib::Response &res) {
        if (eventStreams.fetch_add(1) >= cap) {
            eventStreams.fetch_sub(1);
            jsonError(res, 503, "too many event streams open");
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

    server.Get(R"(/acquired/(\d{1,6})/([a-z]+\.[a-z]+))", [&](const httplib::Request &req, httplib::Response &res) {
        auto o = camera.acquireOutcome();
        uint32_t id = 0;
        if (!o || o->state != "done" || !parseNumber(req.matches[1], id) || id != o->id)
            return jsonError(res, 404, "no such acquisition");
        std::string name = req.matches[2];
        for (const auto &f : kFiles) {
            if (name != f[0]) continue;
            std::ifstream in(o->folder + "/" + name, std::ios::binary);
            if (!in) return jsonError(res, 404, "no such file");
            std::ostringstream s;
            s << in.rdbuf();
            res.set_header("Content-Disposition", "inline; filename=\"" + name + "\"");
            res.set_content(s.str(), f[1]);
            return;
        }
        jsonError(res, 404, "no such file");
    });

    auto answer = [&](httplib::Response &res, std::function<std::string()> job) {
        std::string reply;
        if (!camera.call(std::move(job), reply)) return jsonError(res, 503, "the camera did not answer");
        // A job's own refusal carries its HTTP status.
        int status = 200;
        if (reply.rfind("{\"status\": ", 0) == 0) status = std::atoi(reply.c_str() + 11);
        jsonReply(res, status, reply);
    };

    server.Post("/api/control", [&](const httplib::Request &req, httplib::Response &res) {
        std::string name, text, error;
        if (!parseControlForm(req.body, name, text, error)) return jsonError(res, 400, error);
        const PageControl *control = findControl(name);
        if (!control) return jsonError(res, 400, "unknown control '" + name + "'");
        uint32_t value = 0;
        if (!parseNumber(text, value)) return jsonError(res, 400, "malformed number '" + text + "'");
        if (value < control->min || value > control->max)
            return jsonError(res, 400, name + " takes " + std::to_string(control->min) + " to " + std::to_string(control->max));
        if (name == "format" && value != IX_FORMAT_RGB24 && value != IX_FORMAT_RGB565 && value != IX_FORMAT_GRAY8 &&
            value != IX_FORMAT_YUY2 && value != IX_FORMAT_MJPG && value != IX_FORMAT_JPEG)
            return jsonError(res, 400, "format takes 2, 4, 6, 7, 11 or 19");
        answer(res, [&camera, control, value] { return camera.setControl(*control, value); });
    });
    auto noBody = [](const httplib::Request &req, httplib::Response &res) {
        if (req.body.empty()) return true;
        jsonError(res, 400, "this request takes no body");
        return false;
    };
    server.Post("/api/acquire", [&](const httplib::Request &req, httplib::Response &res) {
        if (noBody(req, res)) answer(res, [&camera] { return camera.beginAcquire(); });
    });
    server.Post("/api/reconnect", [&](const httplib::Request &req, httplib::Response &res) {
        if (noBody(req, res)) answer(res, [&camera] { return camera.reconnect(); });
    });
    if (config.testHooks) {
        server.Post("/api/test/unplug", [&](const httplib::Request &req, httplib::Response &res) {
            if (noBody(req, res)) answer(res, [&camera] { return camera.pull(); });
        });
        server.Post("/api/test/replug", [&](const httplib::Request &req, httplib::Response &res) {
            if (noBody(req, res)) answer(res, [&camera] { return camera.replug(); });
        });
    }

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

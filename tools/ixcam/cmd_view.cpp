// ixcam view: the live preview, the controls and the acquire button in a local
// web page. Parses the options, starts the camera owner and serves until
// SIGINT or SIGTERM, then closes the camera.
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "view.h"

namespace cli {

namespace {

const char *kHelp =
    "usage: ixcam view [--port N] [--listen ADDR] [--open] [--out DIR] [--timeout S] [--unpaced] [--test-hooks]\n"
    "  Serves the live preview with its controls and the acquire button at http://ADDR:N/\n"
    "  (printed on start; ADDR 127.0.0.1 and N any free port by default). --open starts the\n"
    "  desktop's browser on it. Each acquisition saves its pictures and result.json in\n"
    "  DIR/acquire-K (DIR '.' by default) and waits at most S seconds (default 20) for the eye.\n"
    "  The simulated camera is paced to 30 frames per second unless --unpaced.\n"
    "  --test-hooks adds POST /api/test/unplug and /api/test/replug, which pull the simulated\n"
    "  camera's cable and put it back (for tests). Stops on SIGINT or SIGTERM.\n";

}  // namespace

int cmdView(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kHelp, stdout); return EXIT_OK; }
    view::ServerConfig server;
    view::Camera::Config camera;
    camera.options = o;
    std::string portText = "0", timeoutText = "20";
    a.value("--port", portText);
    a.value("--listen", server.listen);
    a.value("--out", camera.outDir);
    a.value("--timeout", timeoutText);
    server.open = a.flag("--open");
    server.testHooks = a.flag("--test-hooks");
    camera.paced = !a.flag("--unpaced");
    if (!a.items.empty()) { usageError("unexpected argument '" + a.items[0] + "'", "view"); return EXIT_USAGE; }
    uint32_t port = 0;
    if (!parseUint(portText, port) || port > 65535) { usageError("--port takes 0 to 65535", "view"); return EXIT_USAGE; }
    if (!parseUint(timeoutText, camera.acquireTimeoutSec) || camera.acquireTimeoutSec < 1) {
        usageError("--timeout takes seconds, at least 1", "view");
        return EXIT_USAGE;
    }
    if (server.listen.empty()) { usageError("--listen takes an address", "view"); return EXIT_USAGE; }
    server.port = static_cast<int>(port);
    std::string error;
    if (!ensureFolder(camera.outDir, error)) return fileError("view", error);

    // Before any thread starts, so that the stop signals reach only the
    // server's sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    view::Camera owner(camera);
    owner.start();
    int rc = view::serve(owner, server);
    owner.stop();
    return rc;
}

}  // namespace cli

// ixcam view: the live preview, the controls and the acquire button in a local
// web page. Parses the options, starts the camera owner and serves until
// SIGINT or SIGTERM, then closes the camera.
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>

#include <CLI/CLI.hpp>

#include "view.h"

namespace cli {

namespace {

const char *kFooter =
    "Serves the live preview with its controls and the acquire button at http://ADDR:N/\n"
    "(printed on start). --open starts the desktop's browser on it. Each acquisition saves\n"
    "its pictures and result.json in DIR/acquire-K and waits at most S seconds for the eye.\n"
    "Stops on SIGINT or SIGTERM.";

struct ViewArgs {
    view::ServerConfig server;
    view::Camera::Config camera;
    bool unpaced = false;
};

int runView(const Globals &o, ViewArgs &a) {
    view::ServerConfig &server = a.server;
    view::Camera::Config &camera = a.camera;
    camera.options = o;
    camera.paced = !a.unpaced;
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

}  // namespace

void addView(CLI::App &app, Globals &g) {
    auto a = std::make_shared<ViewArgs>();
    CLI::App *sub = app.add_subcommand("view", "the live preview with its controls in a local web page");
    sub->footer(kFooter);
    sub->add_option("--port", a->server.port, "port to listen on (default: any free one)")
        ->check(CLI::Range(0, 65535))
        ->type_name("N");
    sub->add_option("--listen", a->server.listen, "address to listen on (default 127.0.0.1)")
        ->check(CLI::Validator([](std::string &v) { return v.empty() ? "takes an address" : ""; }, ""))
        ->type_name("ADDR");
    sub->add_flag("--open", a->server.open, "start the desktop's browser on the page");
    sub->add_option("--out", a->camera.outDir, "folder for the acquisitions (default '.')")->type_name("DIR");
    sub->add_option("--timeout", a->camera.acquireTimeoutSec, "seconds an acquisition waits for the eye (default 20)")
        ->check(CLI::PositiveNumber)
        ->type_name("S");
    sub->add_flag("--unpaced", a->unpaced, "the simulated camera as fast as it goes, not 30 frames per second");
    sub->add_flag("--test-hooks", a->server.testHooks,
                  "POST /api/test/unplug and /api/test/replug pull the simulated camera's cable and put it back");
    sub->callback([&g, a] {
        if (g.scene.empty()) g.scene = defaultScene("view");
        g.status = runView(g, *a);
    });
}

}  // namespace cli

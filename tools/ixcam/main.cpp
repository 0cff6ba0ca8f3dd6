// ixcam: a host's whole workflow with the iris camera, from the command line.
// CLI11 parses the global options (before or after the command) and the
// commands, each registered by its own add* function; a command runs in its
// subcommand's callback. CLI11's parse errors and the commands' own usage
// errors leave with exit status 2 and one line naming the command's --help.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "cli.h"

namespace {

const char *kFooter =
    "'ixcam COMMAND --help' describes a command.\n"
    "exit status: 0 success, 1 library or file error, 2 usage error";

void addGlobals(CLI::App &app, cli::Globals &g) {
    app.add_option("--camera", g.camera,
                   "sim: the simulated camera plugged in-process on its WinUSB face (the default);\n"
                   "sim-driver: the same on its driver face; usb: a real camera on USB (Linux; see README)")
        ->type_name("sim|sim-driver|usb")
        ->check(CLI::Validator(
            [](std::string &v) {
                return v == "sim" || v == "sim-driver" || v == "usb" ? std::string()
                                                                     : "takes sim, sim-driver or usb, not '" + v + "'";
            },
            ""));
    app.add_option("--seed", g.seed, "seed of the simulated camera (default 1)")->type_name("N");
    app.add_option("--scene", g.scene,
                   "what the simulated camera shows: " + cli::sceneNames() +
                       " (plain, the plain eye, is the default of most commands; realistic that of acquire and view)")
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string &v) {
                return cli::knownScene(v) ? std::string() : "takes one of " + cli::sceneNames() + ", not '" + v + "'";
            },
            ""));
    app.add_flag("--trace", g.trace, "the library's debugger output on stderr");
    app.add_flag("--json", g.json, "machine-readable output on stdout");
}

// "ixcam capture" for the deepest command the arguments reached.
std::string commandPath(const CLI::App &app) {
    std::string path = "ixcam";
    for (const CLI::App *a = &app;;) {
        auto parsed = a->get_subcommands();
        if (parsed.empty()) return path;
        a = parsed.front();
        path += " " + a->get_name();
    }
}

}  // namespace

int main(int argc, char **argv) {
    cli::Globals g;
    CLI::App app("ixcam: a host's whole workflow with the iris camera", "ixcam");
    app.footer(kFooter);
    app.fallthrough();  // global options may follow the command
    addGlobals(app, g);
    cli::addInfo(app, g);
    cli::addGet(app, g);
    cli::addSet(app, g);
    cli::addCapture(app, g);
    cli::addAcquire(app, g);
    cli::addIris(app, g);
    cli::addDecode(app, g);
    cli::addView(app, g);
    cli::addList(app, g);
    cli::addRecord(app, g);
    cli::addQuality(app, g);
    app.add_subcommand("help", "this text")->callback([&app] { std::fputs(app.help().c_str(), stdout); });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);  // --help
        const std::string command = commandPath(app);
        std::fprintf(stderr, "%s: %s (see '%s --help')\n", command.c_str(), e.what(), command.c_str());
        return cli::EXIT_USAGE;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ixcam: %s\n", e.what());
        return cli::EXIT_LIBRARY;
    }
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stderr);
        return cli::EXIT_USAGE;
    }
    return g.status;
}

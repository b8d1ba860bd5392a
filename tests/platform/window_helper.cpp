// Creates one X window with chosen identity properties, prints its id and
// keeps it until killed.
//
//   x11_window_helper [--class INSTANCE,CLASS] [--gtk-id ID] [--kde-file FILE]
//                     [--pid N | --no-pid] [--transient-for WINDOW] [--activate]
//
// The window carries this process's pid unless told otherwise, as real
// applications do.

#include "XTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    using namespace vintrel::xtest;
    WindowSpec spec;
    spec.pid = static_cast<uint32_t>(getpid());
    bool activate = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--class") {
            const std::string value = next();
            const size_t comma = value.find(',');
            spec.wmInstance = value.substr(0, comma);
            spec.wmClass = comma == std::string::npos ? "" : value.substr(comma + 1);
        } else if (arg == "--gtk-id") {
            spec.gtkApplicationId = next();
        } else if (arg == "--kde-file") {
            spec.kdeDesktopFile = next();
        } else if (arg == "--pid") {
            spec.pid = static_cast<uint32_t>(std::stoul(next()));
        } else if (arg == "--no-pid") {
            spec.pid.reset();
        } else if (arg == "--transient-for") {
            spec.transientFor = static_cast<xcb_window_t>(std::stoul(next()));
        } else if (arg == "--activate") {
            activate = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t window = createWindow(conn, spec);
    if (activate) setActiveWindow(conn, window);
    std::printf("%u\n", window);
    std::fflush(stdout);

    while (true) pause();
}

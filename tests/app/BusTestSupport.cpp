#include "BusTestSupport.h"

#include "vintrel_config.h"

#include <xcb/xcb.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vintrel::bustest {

using xtest::Child;

// Writes the configuration, starts the daemon on it and takes the address from its first output
// line. If the file cannot be opened or no line comes within 5 seconds, address_ stays empty and
// ok() is false. The folder is declared before the daemon, so the daemon member is destroyed while
// its socket folder still exists.
PrivateBus::PrivateBus() {
    const QString socket = dir_.filePath("bus");
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral(R"(<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(socket)
                   .toUtf8());
    // Flushes the text to disk before the daemon starts reading it.
    file.close();
    // With --nofork the daemon stays the very process Child started, and --print-address=1 sends
    // the address to the captured standard output.
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.toStdString(), "--nofork",
                                 "--print-address=1"},
        std::vector<std::string>{}, true);
    if (const std::optional<std::string> line = daemon_->readLine(5000)) address_ = *line;
}

// Collects the output until it ends, then goes by the exit status: anything but 0 gives nullopt,
// so an error reply and a timeout look alike to the caller. A reply without values is still a
// non-empty optional.
std::optional<std::string> callForReply(const PrivateBus& bus, const std::string& dest,
                                        const std::string& path, const std::string& method,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dbus-send",
                                     "--bus=" + bus.address(),
                                     "--print-reply",
                                     "--reply-timeout=5000",
                                     "--dest=" + dest,
                                     path,
                                     method};
    argv.insert(argv.end(), args.begin(), args.end());
    Child send(argv, {}, true);
    // The 6 seconds per line outlast the 5 second reply timeout given to dbus-send, so dbus-send
    // gives up first and its exit status tells the result.
    std::string reply;
    while (const std::optional<std::string> line = send.readLine(6000)) reply += *line + "\n";
    if (send.wait(2000) != 0) return std::nullopt;
    return reply;
}

bool call(const PrivateBus& bus, const std::string& dest, const std::string& path,
          const std::string& method, const std::vector<std::string>& args) {
    return callForReply(bus, dest, path, method, args).has_value();
}

std::unique_ptr<Child> startFake(const std::string& name, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env) {
    // The Python with GObject introspection, whatever python3 is first on PATH.
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(VINTREL_TEST_FAKES) + "/" + name + ".py"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto fake = std::make_unique<Child>(argv, env, true);
    // Waiting for the line keeps a test from calling the service too early. Any other first line,
    // or none within 10 seconds, gives nullptr.
    if (fake->readLine(10000) != "ready") return nullptr;
    return fake;
}

// Makes the folders that env() points the app to, except state, which is only named there. The
// runtime folder is limited to its owner, as the XDG rules demand of XDG_RUNTIME_DIR.
AppHome::AppHome() {
    for (const char* sub : {"data", "config", "tmp", "run", "cwd"}) QDir(root_.path()).mkdir(sub);
    QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString AppHome::dataFolder() const {
    return path("data") + "/" + QLatin1String(config::appId);
}

// A display of ":5" gives DISPLAY=:5 and the xcb platform; an empty one leaves both values empty.
// The caller's extra entries come last.
std::vector<std::string> AppHome::env(const std::string& display,
                                      const std::vector<std::string>& extra) const {
    const auto var = [this](const char* name, const char* sub) {
        return std::string(name) + "=" + path(sub).toStdString();
    };
    std::vector<std::string> env = {"DISPLAY=" + display, "WAYLAND_DISPLAY=",
                                    // No display: a shot renders offscreen.
                                    display.empty() ? "QT_QPA_PLATFORM=" : "QT_QPA_PLATFORM=xcb",
                                    var("XDG_DATA_HOME", "data"), var("XDG_CONFIG_HOME", "config"),
                                    var("XDG_STATE_HOME", "state"), var("TMPDIR", "tmp"),
                                    var("XDG_RUNTIME_DIR", "run")};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The name follows the local date at the time of the call, as in 2024-03-09.json. A missing file
// and one that is not a JSON object both give an empty object.
QJsonObject AppHome::today() const {
    QFile file(dataFolder() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::unique_ptr<Child> startApp(const AppHome& home, const std::vector<std::string>& env,
                                const std::vector<std::string>& args, bool captureStdout) {
    // The shell receives the working folder as $0 and the binary with its arguments as $@, so none
    // of them needs quoting. exec replaces the shell, so the child's pid is the app's own, which
    // popoverShown compares with. If cd fails, the app is not started.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"",
                                     home.path("cwd").toStdString(), VINTREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, env, captureStdout);
}

namespace {

// Searches the tree below the window depth first for a viewable window, 340 wide, whose pid
// property equals pid. The window passed in is not tested itself.
bool hasPopover(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr);
    if (!tree) return false;
    bool found = false;
    // Points into the tree reply, so that reply may be freed only after the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; !found && i < xcb_query_tree_children_length(tree); ++i) {
        const xcb_window_t child = children[i];
        auto* prop = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, child, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // The length of 4 bytes, one 32-bit cardinal, is checked before the value is read; a
        // window without the property has length 0.
        const bool ours =
            prop && xcb_get_property_value_length(prop) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(prop)) == static_cast<uint32_t>(pid);
        std::free(prop);
        auto* attrs =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, child), nullptr);
        auto* geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, child), nullptr);
        found =
            ours && attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && geo && geo->width == 340;
        std::free(attrs);
        std::free(geo);
        // Window managers often put a client window inside a frame of their own, so looking at the
        // root's direct children is not enough.
        if (!found) found = hasPopover(conn, child, pidAtom, pid);
    }
    std::free(tree);
    return found;
}

}  // namespace

bool popoverShown(const std::string& display, pid_t pid) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    bool shown = false;
    // xcb_connect returns a connection object even when it fails, so the error is asked for here
    // and the disconnect below runs either way.
    if (!xcb_connection_has_error(conn)) {
        const char name[] = "_NET_WM_PID";
        // The 0 has the server create the atom if it does not exist yet, so an unused name is no
        // special case.
        auto* atom =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        if (atom) shown = hasPopover(conn, root, atom->atom, pid);
        std::free(atom);
    }
    xcb_disconnect(conn);
    return shown;
}

}  // namespace vintrel::bustest

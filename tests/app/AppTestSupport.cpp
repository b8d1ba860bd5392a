/*
 * Gives the end-to-end tests a throwaway home for the real binary and a view of its windows from
 * outside. AppHome names the folders and builds the environment pointing the binary at them;
 * startApp takes both and launches the process. Afterwards the day files are read back through
 * AppHome, and Screen finds the process's windows by walking the X window tree. The two sides
 * share only the folder layout and the process id, so windows are matched by _NET_WM_PID rather
 * than by title.
 */
#include "AppTestSupport.h"

#include "vintrel_config.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <cstdlib>

namespace vintrel::apptest {

// A file that cannot be opened reads as empty, just like an empty file, so callers can poll for
// one that is not written yet.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

AppHome::AppHome() {
    for (const char* sub : {"data", "config", "tmp", "run", "cwd"}) QDir(root_.path()).mkdir(sub);
    // The runtime directory has to belong to its user alone (0700), which mkdir under a usual
    // umask would not give.
    QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString AppHome::dataFolder() const {
    return path("data") + "/" + QLatin1String(config::appId);
}

QString AppHome::socketPath() const {
    // The effective user id ends the name, so for user 1000 the path ends in "-1000".
    return path("run") + "/" + QLatin1String(config::appId) + "-" + QString::number(::geteuid());
}

QString AppHome::todayFile() const {
    return dataFolder() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".json";
}

// Builds the defaults first and then applies `extra` in order, so of two assignments to one name
// the later wins.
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
    for (const std::string& assignment : extra) {
        // The '=' stays in the prefix, so "DISPLAY=:5" replaces "DISPLAY=" but neither
        // "WAYLAND_DISPLAY=" nor a longer name that merely begins alike. Each entry needs its '=':
        // without one the prefix is empty and matches the first variable.
        const std::string name = assignment.substr(0, assignment.find('=') + 1);
        const auto same = std::find_if(env.begin(), env.end(),
                                       [&](const std::string& e) { return e.starts_with(name); });
        if (same != env.end())
            *same = assignment;
        else
            env.push_back(assignment);
    }
    return env;
}

// A missing or unparsable file gives a null document, whose object is empty.
QJsonObject AppHome::today() const {
    return QJsonDocument::fromJson(readFile(todayFile())).object();
}

std::map<std::string, std::string> AppHome::dayFiles() const {
    std::map<std::string, std::string> files;
    const QDir dir(dataFolder());
    for (const QString& name : dir.entryList({"*.json"}, QDir::Files))
        files[name.toStdString()] = readFile(dir.filePath(name)).toStdString();
    return files;
}

// Sums over the days: 60 seconds in one file and 30 in the next give 90. An entry without an
// integer "seconds" adds -1, so on its own it shows up as -1 instead of passing for zero.
std::map<QString, qint64> AppHome::recorded() const {
    std::map<QString, qint64> seconds;
    for (const auto& [name, text] : dayFiles()) {
        const QJsonObject apps =
            QJsonDocument::fromJson(QByteArray::fromStdString(text)).object()["apps"].toObject();
        for (auto app = apps.begin(); app != apps.end(); ++app)
            seconds[app.key()] += app.value().toObject()["seconds"].toInteger(-1);
    }
    return seconds;
}

// The seconds go into the tenth hour slot (index 9) as well as the total, so 120 gives an hours
// sum of 120 too. `bundle` is inserted unescaped and must hold no quotes, backslashes or
// %-markers.
void AppHome::writeDay(const QString& bundle, qint64 seconds) const {
    QDir().mkpath(dataFolder());
    const QString date = QDate::currentDate().toString("yyyy-MM-dd");
    QFile f(dataFolder() + "/" + date + ".json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"apps":{"%1":{"hours":[0,0,0,0,0,0,0,0,0,%2],"name":"%1",)"
                           R"("seconds":%2}},"date":"%3"})")
                .arg(bundle)
                .arg(seconds)
                .arg(date)
                .toUtf8());
}

// The display must already accept connections, because the root window is read from the connection
// setup straight away.
Screen::Screen(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
    const char name[] = "_NET_WM_PID";
    // The length leaves out the terminating NUL. The 0 asks the server to create the atom if no
    // client has yet, so a Screen may be made before the app starts.
    auto* reply =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr);
    pidAtom_ = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

Screen::~Screen() {
    xcb_disconnect(conn_);
}

std::vector<QRect> Screen::windowsOf(pid_t pid) {
    std::vector<QRect> found;
    visit(root_, pid, found);
    return found;
}

std::optional<QRect> Screen::popover(pid_t pid) {
    for (const QRect& r : windowsOf(pid))
        if (r.width() == 340) return r;
    return std::nullopt;
}

std::optional<QRect> Screen::trayIcon(pid_t pid) {
    for (const QRect& r : windowsOf(pid))
        if (r.width() <= 64 && r.height() <= 64) return r;
    return std::nullopt;
}

// Depth first, a parent before its children. It descends below windows that don't match too, since
// a window manager or tray may have put the app's window inside one of its own. A window that
// vanishes during the walk gives a null reply and is skipped.
void Screen::visit(xcb_window_t window, pid_t pid, std::vector<QRect>& found) {
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (const std::optional<QRect> r = ownViewable(children[i], pid)) found.push_back(*r);
        visit(children[i], pid, found);
    }
    std::free(tree);
}

std::optional<QRect> Screen::ownViewable(xcb_window_t window, pid_t pid) {
    auto* prop = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    // The property must hold exactly one 32-bit value; when it is absent the length is 0 and the
    // window is not counted.
    const bool ours =
        prop && xcb_get_property_value_length(prop) == 4 &&
        *static_cast<uint32_t*>(xcb_get_property_value(prop)) == static_cast<uint32_t>(pid);
    std::free(prop);
    if (!ours) return std::nullopt;
    auto* attrs =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped, so one mapped inside a
    // hidden parent is left out.
    const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    if (!viewable) return std::nullopt;
    auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    // Geometry gives a position relative to the parent, so the window's own origin (0, 0) is
    // translated to the root instead.
    auto* pos = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr);
    std::optional<QRect> rect;
    if (geo && pos) rect = QRect(pos->dst_x, pos->dst_y, geo->width, geo->height);
    std::free(geo);
    std::free(pos);
    return rect;
}

std::unique_ptr<Child> startApp(const AppHome& home, const std::vector<std::string>& env,
                                const std::vector<std::string>& args, Output output) {
    // The shell takes the cwd folder as $0 and the binary with its arguments as "$@", so spaces in
    // them need no quoting. exec keeps the shell's process id for the app, which the window search
    // relies on, and && keeps the binary from starting in a wrong folder.
    const std::string command = output == Output::StdoutAndStderr ? "cd \"$0\" && exec \"$@\" 2>&1"
                                                                  : "cd \"$0\" && exec \"$@\"";
    std::vector<std::string> argv = {"sh", "-c", command, home.path("cwd").toStdString(),
                                     VINTREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, env, output != Output::None);
}

}  // namespace vintrel::apptest

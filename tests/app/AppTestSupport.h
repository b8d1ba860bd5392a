#pragma once

// The real binary in the end-to-end tests: its folders inside one temporary
// folder, the environment that points it there, its start, what it wrote, and
// its windows on an X server.

#include "XTestSupport.h"

#include <sys/types.h>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vintrel::apptest {

using xtest::Child;

QByteArray readFile(const QString& path);

// data (XDG_DATA_HOME), config, tmp (TMPDIR), run (XDG_RUNTIME_DIR, 0700) and
// cwd, the folder the app starts in.
class AppHome {
  public:
    AppHome();
    QString path(const QString& sub) const { return root_.filePath(sub); }
    QString dataFolder() const;
    QString lockFile() const { return dataFolder() + "/instance.lock"; }
    QString socketPath() const;
    QString todayFile() const;

    // The environment of an app under X `display` (none when empty). Each of
    // `extra` ("NAME=value") replaces the variable of that name or is added.
    std::vector<std::string> env(const std::string& display,
                                 const std::vector<std::string>& extra = {}) const;

    // Today's day file, once written; empty when there is none.
    QJsonObject today() const;
    // The day files by name. A test may run across midnight, so none is
    // picked by the date.
    std::map<std::string, std::string> dayFiles() const;
    // Seconds per application over all day files.
    std::map<QString, qint64> recorded() const;
    // Today's file with one application in it, as a former run left it.
    void writeDay(const QString& bundle, qint64 seconds) const;

  private:
    QTemporaryDir root_;
};

// What the test reads of the app's output.
enum class Output {
    None,
    Stdout,
    StdoutAndStderr,  // merged, in the order written
};

// What an X server shows of the app's windows, over a connection of its own.
class Screen {
  public:
    explicit Screen(const std::string& display);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Viewable windows of process `pid`, in root coordinates.
    std::vector<QRect> windowsOf(pid_t pid);
    // The popover: a viewable window of `pid`, 340 wide.
    std::optional<QRect> popover(pid_t pid);
    // The tray icon: a small viewable window of `pid`.
    std::optional<QRect> trayIcon(pid_t pid);

  private:
    void visit(xcb_window_t window, pid_t pid, std::vector<QRect>& found);
    std::optional<QRect> ownViewable(xcb_window_t window, pid_t pid);

    xcb_connection_t* conn_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The app, started in `home`'s cwd so that relative paths stay relative.
std::unique_ptr<Child> startApp(const AppHome& home, const std::vector<std::string>& env,
                                const std::vector<std::string>& args = {},
                                Output output = Output::None);

}  // namespace vintrel::apptest

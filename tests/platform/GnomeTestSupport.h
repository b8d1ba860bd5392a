#pragma once

// A real GNOME Shell, headless, on session and system buses of its own, with
// a temporary home. It starts in the Overview, where no window has focus:
// leaveOverview() first.

#include "WaylandTestSupport.h"

#include <QDBusConnection>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace vintrel::wltest {

// In code for GnomeShell::eval(): the shell's seat, where virtual input
// devices are made. GNOME 51 has no Clutter.get_default_backend().
inline constexpr char kDefaultSeat[] =
    "(imports.gi.Clutter.get_default_backend ? imports.gi.Clutter.get_default_backend()"
    " : global.stage.context.get_backend()).get_default_seat()";

class GnomeShell {
  public:
    // With `extensionDir` (a built extension's folder, named by its uuid),
    // the extension is copied into the home before the shell starts, and
    // enabled with `enabled`; the extensions installed on the system that
    // `systemExtensions` names by uuid are enabled too.
    // With `unsafe`, a test extension of its own puts the shell in unsafe
    // mode, for eval(), click() and screenshot().
    explicit GnomeShell(const QString& extensionDir = {}, bool enabled = true,
                        const QStringList& systemExtensions = {}, bool unsafe = false);
    ~GnomeShell();
    bool ok() const { return shell_.has_value(); }

    std::string waylandDisplay() const { return runtimeDir() + "/gnome-test"; }
    std::string runtimeDir() const { return dir_.filePath("run").toStdString(); }
    std::string sessionBus() const { return session_.address(); }
    std::string systemBus() const { return system_.address(); }
    std::vector<std::string> clientEnv() const;
    // A connection of the test's own to the shell's session bus.
    QDBusConnection connect(const QString& name) const;

    // Closes the Overview the shell opens once it has started; true once it
    // is closed. Once only.
    bool leaveOverview();
    // A key press and release through Mutter's remote desktop, as a user's.
    bool pressKey(unsigned keysym);
    // The extension's state as the shell reports it once it has loaded it:
    // 1 enabled, and its error text, empty when none.
    std::pair<int, QString> extensionState(const QString& uuid) const;
    bool setExtensionEnabled(const QString& uuid, bool enabled) const;

    // Unsafe mode only. Runs `script` in the shell; its value as JSON text,
    // nothing when it failed.
    std::optional<QString> eval(const QString& script) const;
    // The pointer of a Clutter virtual device to (x, y); true once the
    // shell has it there.
    bool movePointer(double x, double y) const;
    // A press and release of pointer `button` at (x, y), or of the key
    // `keysym`, through a Clutter virtual device, as the user's own input.
    bool click(double x, double y, int button = 1) const;
    bool typeKey(unsigned keysym) const;
    // The screen into a PNG at `path`.
    bool screenshot(const QString& path) const;
    // Runs gnome-extensions with `args` as the shell's user would; true when
    // it succeeds.
    bool runExtensionsTool(const std::vector<std::string>& args) const;

  private:
    bool loading(const QString& uuid) const;
    std::pair<int, QString> reportedState(const QString& uuid) const;

    QTemporaryDir dir_;
    SessionBus system_;
    SessionBus session_;
    std::vector<std::string> shellEnv_;
    std::optional<Child> logind_;
    std::optional<Child> shell_;
    // The remote desktop session whose devices are the seat's keyboard and
    // pointer; it ends with the shell.
    QString inputSession_;
};

}  // namespace vintrel::wltest

#pragma once

// Real Wayland compositors, headless, for the end-to-end tests and the
// benchmark: sway, Wayfire and labwc (run as an unprivileged user: they
// refuse root) and KWin, each with the sockets in a temporary folder of its
// own.

#include "ActivitySource.h"
#include "XTestSupport.h"

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vintrel::wltest {

using xtest::Child;

// The identifier of the application `source` has in front, "(none)" when none.
inline std::string bundleOf(platform::FrontmostAppSource& source) {
    const platform::FrontmostApp* app = source.frontmostApplication();
    return app && app->bundle ? *app->bundle : std::string("(none)");
}

// Runs the Qt event loop (if there is one) until `done` holds or `timeoutMs`
// passed.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

bool acceptsConnection(const std::string& socketPath);

// A headless sway. Its Wayland socket keeps its path across kill() and
// start(); the IPC socket is named by sway, anew on each start, as in a
// session.
class Sway {
  public:
    static constexpr unsigned kUser = 65534;  // nobody

    Sway();
    ~Sway();
    bool start();
    void kill();
    bool running() const { return process_.has_value(); }

    // Absolute: clients of another user cannot look it up by name.
    std::string waylandDisplay() const { return runtimeDir() + "/wayland-1"; }
    std::string ipcSocket() const { return ipcSocket_; }
    std::string runtimeDir() const { return dir_.filePath("run").toStdString(); }
    // What a client of this sway needs in its environment.
    std::vector<std::string> clientEnv() const;
    // Runs a sway command through swaymsg; true when sway accepted it.
    bool command(const std::string& command) const;

  private:
    QTemporaryDir dir_;
    std::optional<Child> process_;
    std::string ipcSocket_;
};

// A headless Wayfire, run as nobody like sway, without XWayland, with only
// the plugins the app needs (0.8 and later have the foreign-toplevel and idle
// protocols as plugins). Before 0.10 (wlroots 0.19) it needs a GPU render
// node, which these machines lack: a preloaded library of the tests
// (wayfire_software_gl) gives it a software renderer; 0.10 takes wlroots'
// software renderer by itself.
class Wayfire {
  public:
    Wayfire();
    ~Wayfire();
    bool running() const { return process_.has_value(); }
    // Wayfire's version as major * 100 + minor (0.9 is 9), 0 when unknown.
    int version() const { return version_; }

    // The first free name in its own runtime folder.
    std::string waylandDisplay() const { return runtimeDir() + "/wayland-1"; }
    std::string runtimeDir() const { return dir_.filePath("run").toStdString(); }
    std::vector<std::string> clientEnv() const;

  private:
    QTemporaryDir dir_;
    std::optional<Child> process_;
    int version_ = 0;
};

// A headless labwc, run as nobody like sway, with its one output of 1280 x 720
// and no settings of a user's. Not on Debian 12: `installed()` says whether
// there is one to start.
class Labwc {
  public:
    Labwc();
    ~Labwc();
    static bool installed();
    bool running() const { return process_.has_value(); }

    // wlroots' first free name in its own runtime folder.
    std::string waylandDisplay() const { return display_; }
    std::string runtimeDir() const { return dir_.filePath("run").toStdString(); }
    std::vector<std::string> clientEnv() const;

  private:
    QTemporaryDir dir_;
    std::optional<Child> process_;
    std::string display_;
};

// A session bus of its own.
class SessionBus {
  public:
    SessionBus();
    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    // The runtime folder of the services it starts: the accessibility bus's
    // launcher puts its socket there under a fixed name, which buses of two
    // tests running side by side must not share.
    QTemporaryDir runtime_;
    Child daemon_;
    std::string address_;
};

// A headless KWin (--virtual) on the given session bus. /usr/bin/kwin_wayland
// carries file capabilities that fail here: a copy of it runs.
class KWin {
  public:
    explicit KWin(std::string busAddress);
    ~KWin();
    bool start();
    void kill();

    std::string waylandDisplay() const { return runtimeDir() + "/kwin-test"; }
    std::string runtimeDir() const { return dir_.filePath("run").toStdString(); }
    std::vector<std::string> clientEnv() const;
    // KWin's major version (5, 6), 0 when unknown.
    int majorVersion() const { return majorVersion_; }
    // How Plasma's shell of this KWin makes its panels reserve space, as the
    // kwin_panel helper takes it: "plasma-shell" (5) or "layer-shell" (6).
    std::string panelShell() const { return majorVersion_ >= 6 ? "layer-shell" : "plasma-shell"; }

  private:
    QTemporaryDir dir_;
    std::string busAddress_;
    std::optional<Child> process_;
    int majorVersion_ = 0;
};

// A Qt window with `appId` as its Wayland app_id, shown on the compositor
// that `env` names. Empty when it could not be shown.
std::unique_ptr<Child> showWindow(const std::string& appId, const std::vector<std::string>& env);

// A desktop entry `<id>.desktop` in `dataHome`/applications with a Chinese
// name.
void writeDesktopEntry(const QString& dataHome, const QString& id, const QString& name,
                       const QString& chineseName);

// `idle`, watching a compositor without input devices with a threshold of
// 2 s since just now: it counts from its start past the threshold, then a key
// typed on `waylandDisplay` through the virtual keyboard (wtype) brings it back
// under a second. Call with ASSERT_NO_FATAL_FAILURE.
void expectIdleUntilAKey(platform::IdleTimeSource& idle, const std::string& waylandDisplay);

// Runs the real binary as a client of the compositor that `env` names, in
// front of a window of org.example.Editor, then of org.example.Viewer (which
// takes the focus as it opens), three seconds each; then ends it with SIGTERM
// and checks today's file: both apps with their Chinese names and the seconds
// each was in front. Call with ASSERT_NO_FATAL_FAILURE.
void expectRecordedSwitch(const std::vector<std::string>& env);

// Runs the real binary as a client of the compositor that `env` names, in
// front of a window of org.example.Editor, for three seconds; then ends the
// compositor with `endCompositor`. The app must end too, and today's file
// must hold the seconds it recorded. Call with ASSERT_NO_FATAL_FAILURE.
void expectRecordedUntilTheCompositorGoes(const std::vector<std::string>& env,
                                          const std::function<void()>& endCompositor);

// Runs the real binary as above for two seconds, then sends it SIGTERM and
// ends the compositor `gap` apart, the signal first or last, as a logout
// does. The app must exit by itself (no crash) with its seconds in today's
// file. Call with ASSERT_NO_FATAL_FAILURE.
void expectCleanEndBesideTheCompositor(const std::vector<std::string>& env,
                                       const std::function<void()>& endCompositor, bool signalFirst,
                                       std::chrono::milliseconds gap);

}  // namespace vintrel::wltest

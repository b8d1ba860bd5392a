#pragma once

// Real X servers and windows for the end-to-end tests and the benchmark.

#include <xcb/xcb.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vintrel::xtest {

// Polls `done` every 50 ms until it holds; false after `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// A child process, killed (SIGKILL) and reaped when this goes.
class Child {
  public:
    // Runs `argv` (looked up in PATH) with `env` added to ours ("NAME=value").
    // With `captureStdout`, the child's standard output can be read by line.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          bool captureStdout = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // One line of the child's output; nothing on EOF or after `timeoutMs`.
    std::optional<std::string> readLine(int timeoutMs = 5000);
    // Exit status after it ends by itself; -1 on timeout.
    int wait(int timeoutMs = 5000);
    void kill();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// An Xvfb server on a display of its own.
//
// Servers that pick their own number (Xvfb -displayfd) take the lowest free
// one, so tests running in parallel would soon take a number that a killed
// server here left. Ours therefore live on numbers from 100 up, spread by
// process id, and a killed server's number stays reserved in this process
// until a server is started on it again or the killed object goes.
class XServer {
  public:
    // `number` < 0 picks a free display; `extraArgs` go to Xvfb as they are.
    explicit XServer(int number = -1, const std::vector<std::string>& extraArgs = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return number_ >= 0; }
    int number() const { return number_; }
    std::string display() const { return std::string(":").append(std::to_string(number_)); }
    // Ends the server abruptly, as a crash would; clients connecting to its
    // display are refused until a server is started on the same number.
    void kill();

  private:
    bool start(int number, int reservation);
    // Kills the server; its number, reserved, or -1.
    int end();

    std::vector<std::string> extraArgs_;
    std::optional<Child> process_;
    int number_ = -1;
    int started_ = -1;  // the number this object's server ran on
};

// The command of an XEmbed tray along the top edge at the right end of the
// screen, about 200 x 24: trayer, or stalonetray where the release has no
// trayer (sid). Run it with DISPLAY set.
std::vector<std::string> xembedTrayCommand();

// What the helper program puts on a window.
struct WindowSpec {
    std::optional<std::string> wmInstance, wmClass;  // WM_CLASS, as Latin-1 bytes
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    std::optional<uint32_t> pid;  // _NET_WM_PID
    xcb_window_t transientFor = XCB_WINDOW_NONE;
};

// Creates and maps a top-level window with the properties of `spec`.
xcb_window_t createWindow(xcb_connection_t* conn, const WindowSpec& spec);

// Makes `window` the active one the way a window manager announces it:
// _NET_ACTIVE_WINDOW on the root, of type WINDOW. Waits until the server has it.
void setActiveWindow(xcb_connection_t* conn, xcb_window_t window);

}  // namespace vintrel::xtest

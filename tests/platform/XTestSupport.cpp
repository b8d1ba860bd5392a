/*
 * Runs helper programs and private Xvfb servers for tests and creates X windows with chosen
 * identity properties. A Child is forked with prepared arguments and environment, optionally with
 * its stdout on a pipe that readLine() drains, and is reaped by wait() or kill(). An XServer holds
 * its Xvfb as a Child and claims its display number by binding the number's abstract socket,
 * before a start by search and again after a kill. Reservations of killed servers sit in a
 * process-wide map, where a later XServer of the same number picks them up.
 */
#include "XTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace vintrel::xtest {

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* conn, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* conn) {
    return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
}

// Format 8 with an explicit length: NUL bytes inside `text` are kept, which WM_CLASS needs.
void setText(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, property, type, 8, text.size(),
                        text.data());
}

}  // namespace

// A program that cannot be run does not fail here: the child exits with 127, which wait() reports.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             bool captureStdout) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the new program; only the copy that dup2() puts on
    // its stdout survives.
    if (captureStdout && pipe2(pipeFds, O_CLOEXEC) != 0) return;

    // Everything the child needs is prepared here: after fork() it may only
    // call async-signal-safe functions.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** var = environ; *var; ++var) {
        const std::string_view assignment = *var;
        // The name keeps its '=', so an override "DISPLAY=:5" replaces DISPLAY but leaves a
        // variable such as DISPLAY_MODE alone.
        const std::string_view name = assignment.substr(0, assignment.find('=') + 1);
        const bool overridden = std::any_of(
            env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name); });
        if (!overridden) environment.emplace_back(assignment);
    }
    // These pointers lead into the strings of `environment`, so they are taken only after the last
    // append: growing the vector would move the strings.
    std::vector<char*> envp;
    for (auto& assignment : environment) envp.push_back(assignment.data());
    envp.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Linux ties this signal to the thread that forked: a Child made in a short-lived thread
        // is killed when that thread ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
        // If the parent died before prctl() took effect, no signal would come; a changed parent
        // pid reveals that.
        if (getppid() != parent) _exit(127);
        dup2(devNull, STDIN_FILENO);
        dup2(captureStdout ? pipeFds[1] : devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(devNull);
    if (captureStdout) {
        // With the parent's write end left open, readLine() would never see end of file after the
        // child's exit.
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
}

Child::~Child() {
    kill();
    if (out_ >= 0) close(out_);
}

// Returns the next line without its newline, or nothing on timeout, end of file or uncaptured
// output. An unfinished last line is not returned but stays in `buffered_`.
std::optional<std::string> Child::readLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Buffered text comes first, since one read may bring more than a line: "shown\nchan"
        // yields "shown" and leaves "chan" for the next call.
        if (const size_t nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        // Recomputed on each pass, so the timeout bounds the whole call and not each chunk.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, n);
    }
}

// Gives the exit code, or 128 plus the signal number: 143 for a child ended by SIGTERM (15). On
// timeout it gives -1 and the child keeps running; a child already reaped gives -1 too.
int Child::wait(int timeoutMs) {
    for (int waited = 0; pid_ > 0 && waited < timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the pid may be reused, so a later kill() must not signal it.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void Child::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting also ensures that the process has let go of its sockets, which XServer::end() needs
    // to bind the same name.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

namespace {

// A server on display N listens on this abstract socket (and on a file of the
// same name). Bound here without listening, it keeps every other server off N,
// and clients connecting to N are refused as by a dead server.
int reserveDisplay(int number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    // The first byte of sun_path stays zero, which marks an abstract name. Every byte within the
    // length counts as part of such a name, so the length must be exact: for display 99 it is the
    // offset of sun_path plus 1 plus 18.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Display number -> reservation of a killed server, until a server is started on it.
std::map<int, int>& reservations() {
    static std::map<int, int> held;
    return held;
}

// Hands the descriptor over to the caller, who must close it; -1 when the number has no
// reservation.
int takeReservation(int number) {
    const auto it = reservations().find(number);
    if (it == reservations().end()) return -1;
    const int fd = it->second;
    reservations().erase(it);
    return fd;
}

// Xvfb leaves its socket file (and lock file, when it made one) behind when
// killed. Only called while the number is reserved, so no other server's files
// go.
void removeLeftovers(int number) {
    unlink(("/tmp/.X" + std::to_string(number) + "-lock").c_str());
    unlink(("/tmp/.X11-unix/X" + std::to_string(number)).c_str());
}

}  // namespace

// A number of 0 or more asks for just that display; a negative one searches for a free display.
XServer::XServer(int number, const std::vector<std::string>& extraArgs) : extraArgs_(extraArgs) {
    if (number >= 0) {
        start(number, takeReservation(number));
        return;
    }
    // The pid spreads test processes running side by side: pid 1234 gives base 534 and the
    // candidates 534 to 583.
    const int base = 100 + static_cast<int>(getpid() % 800);
    for (int candidate = base; candidate < base + 50; ++candidate) {
        const int reservation = reserveDisplay(candidate);
        if (reservation >= 0 && start(candidate, reservation)) return;
    }
}

// Takes ownership of `reservation` and closes it on every path; -1 means there is none.
bool XServer::start(int number, int reservation) {
    // -displayfd: Xvfb writes the display number once it accepts connections.
    int fds[2];
    // No close-on-exec here, unlike in Child: Xvfb must inherit the write end under the number
    // passed in its arguments.
    if (pipe(fds) != 0) {
        if (reservation >= 0) close(reservation);
        return false;
    }
    std::vector<std::string> argv = {"Xvfb",       std::string(":").append(std::to_string(number)),
                                     "-displayfd", std::to_string(fds[1]),
                                     "-screen",    "0",
                                     "640x480x24", "-nolisten",
                                     "tcp"};
    argv.insert(argv.end(), extraArgs_.begin(), extraArgs_.end());
    process_.emplace(argv);
    // The child's copy of the reservation closes when it runs Xvfb.
    if (reservation >= 0) close(reservation);
    // With this end closed, an Xvfb that dies early ends the poll at once instead of after ten
    // seconds.
    close(fds[1]);

    pollfd fd{fds[0], POLLIN, 0};
    // Zeroed, and read one byte short, so that atoi() finds a terminator.
    char text[32] = {};
    if (poll(&fd, 1, 10'000) > 0 && read(fds[0], text, sizeof text - 1) > 0 &&
        std::atoi(text) == number)
        number_ = started_ = number;
    close(fds[0]);
    if (number_ < 0 && process_) {
        process_->kill();
        process_.reset();
    }
    return number_ >= 0;
}

XServer::~XServer() {
    // A server still running is ended and its fresh reservation dropped; after kill(), the one
    // left in the map is released unless a successor took it.
    if (const int fd = end(); fd >= 0) close(fd);
    if (started_ >= 0)
        if (const int fd = takeReservation(started_); fd >= 0) close(fd);
}

// The order matters: the name can be bound only once Xvfb is gone, and the files may go only once
// the name is held. Returns the new reservation, or -1 when no server ran or the bind failed.
int XServer::end() {
    if (!process_) return -1;
    process_->kill();
    process_.reset();
    const int reservation = reserveDisplay(started_);
    if (reservation >= 0) removeLeftovers(started_);
    return reservation;
}

void XServer::kill() {
    if (const int fd = end(); fd >= 0) {
        // An older descriptor under this number is closed first, as overwriting the map entry
        // would leak it.
        if (const int old = takeReservation(started_); old >= 0) close(old);
        reservations()[started_] = fd;
    }
}

std::vector<std::string> xembedTrayCommand() {
    const char* path = std::getenv("PATH");
    bool trayer = false;
    // Each pass tests one folder and cuts it off: "/usr/bin:/bin" tries /usr/bin/trayer, then
    // /bin/trayer. The search stops at the first hit.
    for (std::string rest = path ? path : ""; !trayer && !rest.empty();) {
        const std::size_t colon = rest.find(':');
        trayer = access((rest.substr(0, colon) + "/trayer").c_str(), X_OK) == 0;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    // stalonetray: eight slots of 24 pixels in a row whose right edge is the
    // screen's, icons from the right; no settings file of the user's.
    std::istringstream words(
        trayer ? "trayer --edge top --align right --widthtype pixel --width 200 "
                 "--heighttype pixel --height 24"
               : "stalonetray --config /dev/null --geometry 8x1-0+0 --icon-size 24 "
                 "--icon-gravity NE --grow-gravity NE --no-shrink");
    // Split at whitespace, so no argument above may contain a space.
    std::vector<std::string> argv;
    for (std::string word; words >> word;) argv.push_back(word);
    return argv;
}

xcb_window_t createWindow(xcb_connection_t* conn, const WindowSpec& spec) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);

    // WM_CLASS is two NUL-terminated strings, instance first. A missing half stays as an empty
    // string: class "XTerm" alone makes 7 bytes, starting with a NUL.
    if (spec.wmInstance || spec.wmClass) {
        std::string value = spec.wmInstance.value_or("");
        value += '\0';
        value += spec.wmClass.value_or("");
        value += '\0';
        setText(conn, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, value);
    }
    const xcb_atom_t utf8 = internAtom(conn, "UTF8_STRING");
    if (spec.gtkApplicationId)
        setText(conn, window, internAtom(conn, "_GTK_APPLICATION_ID"), utf8,
                *spec.gtkApplicationId);
    if (spec.kdeDesktopFile)
        setText(conn, window, internAtom(conn, "_KDE_NET_WM_DESKTOP_FILE"), utf8,
                *spec.kdeDesktopFile);
    if (spec.pid)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, internAtom(conn, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &*spec.pid);
    if (spec.transientFor != XCB_WINDOW_NONE)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &spec.transientFor);
    // Mapped only after the properties are set, so whoever reacts to the window's appearance can
    // already read them.
    xcb_map_window(conn, window);
    // The reply comes only after the server has handled the earlier requests, so other clients can
    // use the returned id at once.
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // sync
    return window;
}

// Writes the root property directly, as a window manager would. XCB_WINDOW_NONE is stored as a
// value; the property is not deleted.
void setActiveWindow(xcb_connection_t* conn, xcb_window_t window) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, rootOf(conn),
                        internAtom(conn, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // sync
}

}  // namespace vintrel::xtest

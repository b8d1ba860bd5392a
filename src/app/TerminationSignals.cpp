#include "TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace vintrel {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler

void onSignal(int signal) {
    const int saved = errno;
    const char number = static_cast<char>(signal);
    // Async-signal-safe; a full socket buffer only drops a repeat.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &number, 1);
    errno = saved;
}

void ignoreSignal(int) {}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A write to a peer that went away (a compositor, a tray, a bus, at
    // logout all at once) fails with EPIPE instead of ending the process
    // before its last flush. A handler that does nothing rather than SIG_IGN,
    // which programs we start would inherit; kept until the process ends.
    struct sigaction pipe = {};
    pipe.sa_handler = ignoreSignal;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipe, nullptr);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) {
        return;  // no bridge: the signals keep their default action
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::drain() {
    char numbers[16];
    const ssize_t n = ::read(pipeFds[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i) emit received(numbers[i]);
}

}  // namespace vintrel

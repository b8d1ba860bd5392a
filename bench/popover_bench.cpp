// Time from a click on the tray icon, or a tray's activation, to the popover
// mapped in its place (a measurement, not a test): on headless sway, labwc and
// Wayfire, waybar's icon at the bottom clicked with a virtual pointer, from
// the press to the popover's first frame as the app's Wayland log times it
// (the popover is a layer surface there: no compositor lists it); on a
// headless KWin with the pointer in the bottom right corner, and on Xvfb with
// a StatusNotifierItem watcher, from the activation sent over D-Bus as a tray
// does. ROUNDS times each. For each desktop it prints the median and the
// slowest time, and how many times the popover was first shown anywhere but
// its place. A compositor that is not installed is left out.
//
//   popover_bench [ROUNDS]   (default 10; run as root, like the tests)
//
// The first opening of each run also makes the popover's content and is shown
// apart from the others.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "LayerPopoverSupport.h"
#include "WaylandTestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace vintrel;
using Clock = std::chrono::steady_clock;

namespace {

struct Round {
    double ms;
    bool inPlace;
};

// The first opening makes the popover's content (it is not made until then)
// and is shown apart.
void print(const char* desktop, std::vector<Round> rounds) {
    if (rounds.empty()) {
        std::printf("%-7s no measurement\n", desktop);
        return;
    }
    const Round first = rounds.front();
    const long misplaced =
        std::count_if(rounds.begin(), rounds.end(), [](auto& r) { return !r.inPlace; });
    rounds.erase(rounds.begin());
    std::sort(rounds.begin(), rounds.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
    std::printf("%-7s click or activation -> mapped in place: first %.1f ms", desktop, first.ms);
    if (!rounds.empty())
        std::printf(", then median %.1f ms, slowest %.1f ms over %zu", rounds[rounds.size() / 2].ms,
                    rounds.back().ms, rounds.size());
    std::printf("; first seen elsewhere: %ld times\n", misplaced);
}

std::optional<QJsonObject> registeredItem(xtest::Child& watcher) {
    const std::optional<std::string> line = watcher.readLine(15000);
    if (!line) return std::nullopt;
    const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
    if (item.contains("error")) return std::nullopt;
    return item;
}

// Sends Activate without waiting for the reply: the clock runs from the send.
void activate(QDBusConnection& bus, const QJsonObject& item) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        item.value("service").toString(), item.value("path").toString(),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call.setArguments({0, 0});
    bus.send(call);
}

double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The popover as a layer surface, waybar at the bottom of `desktop`'s output.
std::vector<Round> layer(const layertest::Desktop& desktop, int rounds) {
    using namespace layertest;
    std::vector<Round> out;
    std::vector<std::string> env;
    const std::shared_ptr<void> compositor = desktop.start(env);
    bustest::PrivateBus session;
    if (!compositor || !session.ok()) return out;
    const std::vector<std::string> clientEnv = env;
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.address());
    Waybar waybar(false, env);
    auto items = bustest::startFake("tray_items", {}, env);
    if (!items) return out;
    apptest::AppHome home;
    std::vector<std::string> appEnv = home.env("", env);
    appEnv.push_back("WAYLAND_DEBUG=1");
    auto app = apptest::startApp(home, appEnv, {}, apptest::Output::StdoutAndStderr);
    if (!registeredItem(*items)) return out;
    Mouse mouse(desktop.output, clientEnv);
    PopoverLog log(*app);
    const QSize size = desktop.output;
    const QPoint icon(size.width() - 9, size.height() - Waybar::kHeight / 2);
    const QPoint elsewhere(size.width() / 2, size.height() / 3);
    // Misses while waybar shows no icon yet are tried again.
    for (int i = 0, misses = 0; i < rounds && misses < 10;) {
        const size_t before = log.openings().size();
        const std::optional<int64_t> pressed = mouse.click(icon);
        if (!pressed) return out;
        if (!log.until([&] { return log.openings().size() > before && log.last()->drawnAt; },
                       3000)) {
            ++misses;
            pause(600);
            continue;
        }
        const PopoverLog::Opening shown = *log.last();
        // Against the bottom edge, at its right end, given its role before
        // its first frame.
        const bool inPlace = !shown.drawnBeforeRole && shown.anchor == (2 | 8) && !log.toplevel();
        out.push_back({log.msBetween(*pressed, *shown.drawnAt), inPlace});
        ++i;
        pause(100);
        mouse.click(elsewhere);
        log.until([&] { return log.last()->closed; }, 3000);
        // Clicks on the icon further apart than a double click.
        pause(600);
    }
    return out;
}

std::vector<Round> kwin(int rounds) {
    std::vector<Round> out;
    bustest::PrivateBus session;
    if (!session.ok()) return out;
    wltest::KWin kwin(session.address());
    const std::vector<std::string> env = kwin.clientEnv();
    auto watcher = bustest::startFake("tray_watcher", {}, env);
    if (!watcher) return out;
    apptest::AppHome home;
    auto app = apptest::startApp(home, home.env("", env));
    const auto item = registeredItem(*watcher);
    if (!item) return out;
    auto windows = bustest::startFake("kwin_windows", {std::to_string(app->pid())}, env);
    if (!windows) return out;
    xtest::Child pointer({VINTREL_KWIN_POINTER, "1279", "799"}, env);
    pointer.wait(5000);
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(session.address()), "kwin");
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        activate(bus, *item);
        // The fake reports the window as KWin adds it, after the app's script placed it.
        std::optional<QJsonObject> report;
        while (since(t0) < 3000) {
            const auto line = windows->readLine(3000);
            if (!line) break;
            const QJsonObject w =
                QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
            if (w.value("caption").toString() == "Vintrel") {
                report = w;
                break;
            }
        }
        if (!report) continue;
        const double ms = since(t0);
        const int right = report->value("x").toInt() + report->value("width").toInt();
        const int bottom = report->value("y").toInt() + report->value("height").toInt();
        out.push_back({ms, right == 1280 && bottom == 800});
        pause(100);
        activate(bus, *item);
        pause(500);
    }
    return out;
}

std::vector<Round> x11(int rounds) {
    std::vector<Round> out;
    xtest::XServer x;
    bustest::PrivateBus session;
    if (!x.ok() || !session.ok()) return out;
    const std::vector<std::string> busEnv = {"DBUS_SESSION_BUS_ADDRESS=" + session.address()};
    auto watcher = bustest::startFake("tray_watcher", {}, busEnv);
    if (!watcher) return out;
    apptest::AppHome home;
    auto app = apptest::startApp(home, home.env(x.display(), busEnv));
    const auto item = registeredItem(*watcher);
    if (!item) return out;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(session.address()), "x11");
    apptest::Screen screen(x.display());
    const auto popoverShown = [&] { return screen.popover(app->pid()).has_value(); };
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        activate(bus, *item);
        bool shown = false;
        while (!(shown = popoverShown()) && since(t0) < 3000) {
        }
        if (!shown) continue;
        // Qt places the popup before it maps it.
        out.push_back({since(t0), true});
        pause(100);
        activate(bus, *item);
        while (popoverShown() && since(t0) < 6000) pause(5);
        pause(400);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // waybar and the app need a runtime folder.
    QTemporaryDir runtime;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QCoreApplication qt(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    for (const layertest::Desktop* desktop :
         {&layertest::kSway, &layertest::kLabwc, &layertest::kWayfire}) {
        if (QStandardPaths::findExecutable(desktop->program).isEmpty()) continue;
        print(desktop->name.c_str(), layer(*desktop, rounds));
    }
    print("KWin", kwin(rounds));
    print("X11", x11(rounds));
    return 0;
}

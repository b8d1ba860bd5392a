// From a click on our extension's clock in GNOME Shell's top bar to the
// popover on screen under it (a measurement, not a test): a headless GNOME
// Shell in unsafe mode, the real app, and a Clutter virtual pointer that
// clicks the button. Inside the shell, the time from the click to the
// window's map, and to the first frame the stage paints after it, plus where
// the window was in that frame (it must show in its place, not move there).
//
//   gnome_popover_bench [ROUNDS]   (default 20)

#include "GnomeTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace vintrel;

QJsonValue evalJson(const wltest::GnomeShell& shell, const QString& script) {
    const std::optional<QString> result = shell.eval(script);
    if (!result) return QJsonValue::Undefined;
    return QJsonDocument::fromJson("[" + result->toUtf8() + "]").array().at(0);
}

// Arms the timers, then clicks at (x, y), in one go inside the shell.
const char* kClickAndTime =
    "(() => { const {Clutter, GLib} = imports.gi; const wm = global.window_manager;"
    "global._timed = null; const t0 = GLib.get_monotonic_time();"
    "const id = wm.connect('map', (w, actor) => { const win = actor.meta_window;"
    "if (win.get_title() !== 'Vintrel') return; wm.disconnect(id);"
    "global._timed = {map: (GLib.get_monotonic_time() - t0) / 1000};"
    "const pid = global.stage.connect('after-paint', () => { global.stage.disconnect(pid);"
    "const r = win.get_frame_rect(); Object.assign(global._timed, {x: r.x, y: r.y, w: r.width,"
    "painted: (GLib.get_monotonic_time() - t0) / 1000}); }); });"
    "if (!global._testPointer) global._testPointer ="
    " %3.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
    "const p = global._testPointer;"
    "p.notify_absolute_motion(GLib.get_monotonic_time(), %1 + 1, %2);"
    "p.notify_absolute_motion(GLib.get_monotonic_time(), %1, %2);"
    "p.notify_button(GLib.get_monotonic_time(), 1, Clutter.ButtonState.PRESSED);"
    "p.notify_button(GLib.get_monotonic_time(), 1, Clutter.ButtonState.RELEASED);"
    "return true; })()";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    wltest::GnomeShell shell(QStringLiteral(VINTREL_GNOME_EXTENSION_DIR), true, {}, true);
    if (!shell.ok()) {
        std::fprintf(stderr, "gnome-shell did not start\n");
        return 1;
    }
    QTemporaryDir home;
    for (const char* sub : {"data", "config", "state", "tmp", "run"}) QDir(home.path()).mkdir(sub);
    QFile::setPermissions(home.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<std::string> env = shell.clientEnv();
    const auto dir = [&](const char* sub) { return home.filePath(sub).toStdString(); };
    env.insert(env.end(), {"XDG_DATA_HOME=" + dir("data"), "XDG_CONFIG_HOME=" + dir("config"),
                           "XDG_STATE_HOME=" + dir("state"), "TMPDIR=" + dir("tmp"),
                           "XDG_RUNTIME_DIR=" + dir("run")});
    wltest::Child app({VINTREL_BINARY}, env);

    const QString button = QStringLiteral(
        "(() => { const b = Main.panel.statusArea['org.vintrel.Vintrel'];"
        "if (!b || !b.is_mapped()) return null; const [x, y] = b.get_transformed_position();"
        "const [w, h] = b.get_transformed_size(); return {x, y, w, h}; })()");
    QJsonObject at;
    const bool ready = wltest::waitFor(
        [&] {
            at = evalJson(shell, button).toObject();
            // Laid out: mapped, it is at 0,0 with no size until its first allocation.
            return at.value("w").toDouble() > 0 &&
                   shell.eval(QStringLiteral("Main.layoutManager._startingUp")) ==
                       QStringLiteral("false");
        },
        15000);
    if (!ready) {
        std::fprintf(stderr, "no clock in the top bar\n");
        return 1;
    }
    shell.eval(QStringLiteral("Main.overview.hide()"));
    wltest::waitFor(
        [&] {
            return shell.eval(QStringLiteral(
                       "Main.overview.visible || Main.overview.animationInProgress")) == "false";
        },
        5000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Where it is now: the top bar may have moved it since, as other items came.
    at = evalJson(shell, button).toObject();
    const double x = at.value("x").toDouble() + at.value("w").toDouble() / 2;
    const double y = at.value("y").toDouble() + at.value("h").toDouble() / 2;
    const int right = int(at.value("x").toDouble() + at.value("w").toDouble());
    const int top = int(at.value("y").toDouble() + at.value("h").toDouble());

    // The pointer on the clock a moment before the first click, as a
    // user's is.
    if (!shell.movePointer(x, y)) {
        std::fprintf(stderr, "the pointer did not move\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> mapped, painted;
    int elsewhere = 0;
    for (int i = 0; i < rounds; ++i) {
        shell.eval(QString::fromLatin1(kClickAndTime)
                       .arg(x)
                       .arg(y)
                       .arg(QLatin1String(wltest::kDefaultSeat)));
        QJsonObject timed;
        wltest::waitFor(
            [&] {
                timed = evalJson(shell, QStringLiteral("global._timed")).toObject();
                return timed.contains("painted");
            },
            5000);
        if (!timed.contains("painted")) {
            std::fprintf(stderr, "round %d: the popover did not show: %s\n", i,
                         shell
                             .eval(QStringLiteral(
                                 "[global._timed, Main.overview.visible,"
                                 "global.get_window_actors().map(a => a.meta_window.get_title())]"))
                             .value_or(QStringLiteral("?"))
                             .toUtf8()
                             .constData());
            return 1;
        }
        mapped.push_back(timed.value("map").toDouble());
        painted.push_back(timed.value("painted").toDouble());
        if (timed.value("y").toInt() != top ||
            timed.value("x").toInt() + timed.value("w").toInt() != right)
            ++elsewhere;
        // Closed by a click on the empty desktop; the app takes a click just
        // after closing for the closing click, so wait past that.
        shell.click(300, 600);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("click on the GNOME top-bar clock to the popover under it, %d rounds:\n", rounds);
    // The first opening also makes the popover's window, and its content
    // unless the pointer on the clock had the app make it already.
    std::printf("  first opening:  mapped %.1f ms, painted %.1f ms\n", mapped.front(),
                painted.front());
    if (rounds > 1) {
        mapped.erase(mapped.begin());
        painted.erase(painted.begin());
        std::printf(
            "  the others:     mapped median %.1f ms (worst %.1f), painted median %.1f ms "
            "(worst %.1f)\n",
            median(mapped), *std::max_element(mapped.begin(), mapped.end()), median(painted),
            *std::max_element(painted.begin(), painted.end()));
    }
    std::printf("  first frame elsewhere than under the button: %d of %d\n", elsewhere, rounds);
    return 0;
}

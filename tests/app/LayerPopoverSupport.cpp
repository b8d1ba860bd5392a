/*
 * Sets the stage for the popover tests and reads back what happened. A desktop's start function
 * replaces the caller's environment with the one its clients need, and the bar and the mouse
 * helper are then started with it. Each click is a line sent to the helper and a line read back,
 * while the popover log turns the app's Wayland debug output into a record of openings. That
 * record advances only inside `until`, so conditions on it belong there.
 */
#include "LayerPopoverSupport.h"

#include "WaylandTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vintrel::layertest {

// Style stays empty and is passed explicitly, so waybar does not pick up a user's own. If either
// file cannot be opened, no process is started.
Waybar::Waybar(bool top, const std::vector<std::string>& env) {
    QFile config(dir_.filePath("config")), style(dir_.filePath("style.css"));
    if (!config.open(QIODevice::WriteOnly) || !style.open(QIODevice::WriteOnly)) return;
    config.write(QByteArray(R"({"layer": "top", "position": ")") + (top ? "top" : "bottom") +
                 R"(", "height": )" + QByteArray::number(kHeight) +
                 R"(, "modules-right": ["tray"]})");
    // Closing flushes QFile's buffer; waybar reads the files by path and must find them complete.
    config.close();
    style.close();
    process_.emplace(std::vector<std::string>{"waybar", "-c", config.fileName().toStdString(), "-s",
                                              style.fileName().toStdString()},
                     env);
}

Mouse::Mouse(QSize layout, const std::vector<std::string>& env) {
    const std::string fifo = dir_.filePath("clicks").toStdString();
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    // `exec` replaces the shell, so the child waited for later is the helper itself.
    helper_.emplace(std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$1\" \"$2\" < \"$3\"",
                                             VINTREL_SWAY_CLICK, std::to_string(layout.width()),
                                             std::to_string(layout.height()), fifo},
                    env, true);
    // Blocks until the shell opens the reading end, hence after the start. Close-on-exec keeps
    // later children from holding the pipe open past the destructor.
    in_ = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
}

Mouse::~Mouse() {
    // Closing first gives the helper end of file; only then is waiting for its exit useful.
    if (in_ >= 0) close(in_);
    if (helper_) helper_->wait(2000);
}

std::optional<int64_t> Mouse::click(QPoint at) {
    const std::string line = std::to_string(at.x()) + ' ' + std::to_string(at.y()) + '\n';
    if (in_ < 0 || write(in_, line.data(), line.size()) != ssize_t(line.size()))
        return std::nullopt;
    const std::optional<std::string> answer = helper_->readLine(5000);
    // "ok MICROSECONDS"
    const QStringList words = QString::fromStdString(answer.value_or("")).split(' ');
    if (words.size() != 2 || words[0] != "ok") return std::nullopt;
    return words[1].toLongLong();
}

bool PopoverLog::until(const std::function<bool()>& done, int timeoutMs) {
    // Drains every line already there before asking `done`, so the condition sees the latest
    // state.
    return wltest::waitFor(
        [&] {
            while (std::optional<std::string> line = app_.readLine(10)) take(*line);
            return done();
        },
        timeoutMs);
}

void PopoverLog::take(const std::string& text) {
    // "[MS.US] {queue} -> object@id.request(args)"; newer libwayland writes '#'.
    // The time: "[MS.US]", or from libwayland 1.24 on "[HH:MM:SS.US]".
    static const QRegularExpression call(QStringLiteral(
        R"(^\[\s*(?:(\d+):(\d+):)?(\d+)\.(\d+)\].*?(-> )?(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$)"));
    QRegularExpressionMatch m = call.match(QString::fromStdString(text));
    if (!m.hasMatch()) return;
    timeOfDay_ = !m.captured(1).isEmpty();
    // Microseconds in both forms: "[1234567.890]" gives 1234567890, "[01:02:03.000004]" gives
    // 3723000004.
    const int64_t at = timeOfDay_
                           ? ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
                              m.captured(3).toLongLong()) *
                                     1000000 +
                                 m.captured(4).toLongLong()
                           : m.captured(3).toLongLong() * 1000 + m.captured(4).toLongLong();
    // The call itself.
    static const QRegularExpression rest(
        QStringLiteral(R"(^\[[^\]]*\].*?(-> )?(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$)"));
    m = rest.match(QString::fromStdString(text));
    if (!m.hasMatch()) return;
    const bool request = !m.captured(1).isEmpty();
    const QString type = m.captured(2), message = m.captured(4);
    const std::string object = m.captured(3).toStdString();
    const QStringList args = m.captured(5).split(QStringLiteral(", "));
    // The number after the separator: "new id wl_surface@31" gives "31".
    const auto id = [](const QString& arg) {
        return arg.section(QRegularExpression(QStringLiteral("[@#]")), 1).toStdString();
    };
    if (request && message == "create_surface") {
        // Wayland reuses object ids, so a new surface must not inherit an old one's attach.
        attached_.erase(id(args.value(0)));
    } else if (request && type == "wl_surface" && message == "attach") {
        attached_.insert(object);
        for (Opening& o : openings_)
            if (!o.closed && o.surface == object && !o.drawnAt) o.drawnAt = at;
    } else if (request && message == "get_layer_surface" && args.value(3) == "3") {
        // The fourth argument is the layer, 3 being overlay; surfaces on other layers are not
        // recorded.
        Opening o;
        o.role = id(args.value(0));
        o.surface = id(args.value(1));
        o.drawnBeforeRole = attached_.count(o.surface) > 0;
        openings_.push_back(o);
    } else if (request && type == "zwlr_layer_surface_v1" && message == "set_size") {
        if (Opening* o = byRole(object))
            o->size = QSize(args.value(0).toInt(), args.value(1).toInt());
    } else if (request && type == "zwlr_layer_surface_v1" && message == "set_anchor") {
        if (Opening* o = byRole(object)) o->anchor = args.value(0).toUInt();
    } else if (request && type == "zwlr_layer_surface_v1" && message == "destroy") {
        if (Opening* o = byRole(object)) o->closed = true;
    } else if (!request && type == "wl_surface" && message == "enter") {
        for (Opening& o : openings_)
            if (!o.closed && o.surface == object) o.onScreen = true;
    } else if (!request && type == "wl_pointer" && message == "enter") {
        // The arguments are serial, surface, x and y, the position being relative to the surface.
        for (Opening& o : openings_)
            if (!o.closed && o.surface == id(args.value(1)))
                o.pointer = QPointF(args.value(2).toDouble(), args.value(3).toDouble());
    } else if (request && message == "get_toplevel") {
        toplevel_ = true;
    }
}

double PopoverLog::msBetween(int64_t realTimeUs, int64_t logTime) const {
    // The short form is a 32-bit microsecond count that wraps; unsigned subtraction survives it:
    // from 4294967000 to 500 is 796, or 0.796 ms.
    if (!timeOfDay_) return uint32_t(logTime - uint32_t(realTimeUs)) / 1000.0;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(realTimeUs / 1000);
    const int64_t day = int64_t(86400) * 1000000;
    const int64_t of = int64_t(local.time().msecsSinceStartOfDay()) * 1000 + realTimeUs % 1000;
    // Wraps at midnight: from 23:59:59.999 to 00:00:00.001 is 2 ms. A log time before the real one
    // comes out as nearly a day, never negative.
    return (((logTime - of) % day + day) % day) / 1000.0;
}

PopoverLog::Opening* PopoverLog::byRole(const std::string& id) {
    // Closed openings are passed over because their ids may be in use again.
    for (Opening& o : openings_)
        if (o.role == id && !o.closed) return &o;
    return nullptr;
}

namespace {
template <typename Compositor>
std::shared_ptr<void> started(std::vector<std::string>& env) {
    auto compositor = std::make_shared<Compositor>();
    if (!compositor->running()) return nullptr;
    env = compositor->clientEnv();
    // The shared pointer to void still runs the compositor's own destructor when the last copy
    // goes.
    return compositor;
}
}  // namespace

// The sizes must match the real outputs, since tests compute click positions from them.
const Desktop kSway{"Sway", "sway", QSize(1280, 800), started<wltest::Sway>};
const Desktop kWayfire{"Wayfire", "wayfire", QSize(1280, 720), started<wltest::Wayfire>};
const Desktop kLabwc{"Labwc", "labwc", QSize(1280, 720), started<wltest::Labwc>};

}  // namespace vintrel::layertest

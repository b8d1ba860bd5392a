// The popover as a wlr layer surface: the real binary on headless sway,
// Wayfire and labwc, with waybar's tray at the top or the bottom of the
// output, clicked with a virtual pointer as a mouse would. Where the popover
// is comes from the compositor itself: a click inside it reaches its surface
// at a position the app's Wayland log shows (WAYLAND_DEBUG), and a click
// outside it closes it.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "WaylandTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;

// waybar 30 high with its tray alone at the right end, on the top or bottom
// edge, on the layer above windows.
class Waybar {
  public:
    Waybar(bool top, const std::vector<std::string>& env) {
        QFile config(dir_.filePath("config")), style(dir_.filePath("style.css"));
        if (!config.open(QIODevice::WriteOnly) || !style.open(QIODevice::WriteOnly)) return;
        config.write(QByteArray(R"({"layer": "top", "position": ")") + (top ? "top" : "bottom") +
                     R"(", "height": 30, "modules-right": ["tray"]})");
        config.close();
        style.close();
        process_.emplace(std::vector<std::string>{"waybar", "-c", config.fileName().toStdString(),
                                                  "-s", style.fileName().toStdString()},
                         env);
    }

  private:
    QTemporaryDir dir_;
    std::optional<xtest::Child> process_;
};

// A virtual pointer that stays plugged in for the whole test, as a mouse does:
// clients see one device, not a new one for each click.
class Mouse {
  public:
    Mouse(QSize layout, const std::vector<std::string>& env) {
        const std::string fifo = dir_.filePath("clicks").toStdString();
        if (mkfifo(fifo.c_str(), 0600) != 0) return;
        helper_.emplace(std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$1\" \"$2\" < \"$3\"",
                                                 VINTREL_SWAY_CLICK, std::to_string(layout.width()),
                                                 std::to_string(layout.height()), fifo},
                        env, true);
        in_ = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~Mouse() {
        if (in_ >= 0) close(in_);
        if (helper_) helper_->wait(2000);
    }
    bool click(QPoint at) {
        const std::string line = std::to_string(at.x()) + ' ' + std::to_string(at.y()) + '\n';
        return in_ >= 0 && write(in_, line.data(), line.size()) == ssize_t(line.size()) &&
               helper_->readLine(5000) == "ok";
    }

  private:
    QTemporaryDir dir_;
    std::optional<xtest::Child> helper_;
    int in_ = -1;
};

// The popover's openings, read from the app's Wayland log: each a
// wl_surface given the layer role on the overlay layer.
class PopoverLog {
  public:
    struct Opening {
        std::string surface, role;
        QSize size;
        bool drawnBeforeRole = false;  // a buffer on the surface before its role
        bool drawn = false;
        bool closed = false;
        std::optional<QPointF> pointer;  // where the pointer entered it
    };

    explicit PopoverLog(xtest::Child& app) : app_(app) {}

    // Reads the log until `done` holds, for at most `timeoutMs`.
    bool until(const std::function<bool()>& done, int timeoutMs = 5000) {
        return wltest::waitFor(
            [&] {
                while (std::optional<std::string> line = app_.readLine(10)) take(*line);
                return done();
            },
            timeoutMs);
    }
    const std::vector<Opening>& openings() const { return openings_; }
    Opening* last() { return openings_.empty() ? nullptr : &openings_.back(); }
    bool toplevel() const { return toplevel_; }

  private:
    void take(const std::string& text) {
        // "[time] {queue} -> object@id.request(args)"; newer libwayland writes '#'.
        static const QRegularExpression call(
            QStringLiteral(R"((-> )?(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$)"));
        const QRegularExpressionMatch m = call.match(QString::fromStdString(text));
        if (!m.hasMatch()) return;
        const bool request = !m.captured(1).isEmpty();
        const QString object = m.captured(2) + '@' + m.captured(3), message = m.captured(4);
        const QStringList args = m.captured(5).split(QStringLiteral(", "));
        const auto id = [](const QString& arg) {
            return arg.section(QRegularExpression(QStringLiteral("[@#]")), 1).toStdString();
        };
        if (request && message == "create_surface") {
            attached_.erase(id(args.value(0)));
        } else if (request && message == "attach" && m.captured(2) == "wl_surface") {
            attached_.insert(m.captured(3).toStdString());
            for (Opening& o : openings_)
                if (!o.closed && o.surface == m.captured(3).toStdString()) o.drawn = true;
        } else if (request && message == "get_layer_surface" && args.value(3) == "3") {
            Opening o;
            o.role = id(args.value(0));
            o.surface = id(args.value(1));
            o.drawnBeforeRole = attached_.count(o.surface) > 0;
            openings_.push_back(o);
        } else if (request && message == "set_size" && m.captured(2) == "zwlr_layer_surface_v1") {
            if (Opening* o = byRole(m.captured(3)))
                o->size = QSize(args.value(0).toInt(), args.value(1).toInt());
        } else if (request && message == "destroy" && m.captured(2) == "zwlr_layer_surface_v1") {
            if (Opening* o = byRole(m.captured(3))) o->closed = true;
        } else if (!request && message == "enter" && m.captured(2) == "wl_pointer") {
            for (Opening& o : openings_)
                if (!o.closed && o.surface == id(args.value(1)))
                    o.pointer = QPointF(args.value(2).toDouble(), args.value(3).toDouble());
        } else if (request && message == "get_toplevel") {
            toplevel_ = true;
        }
    }
    Opening* byRole(const QString& id) {
        for (Opening& o : openings_)
            if (o.role == id.toStdString() && !o.closed) return &o;
        return nullptr;
    }

    xtest::Child& app_;
    std::vector<Opening> openings_;
    std::set<std::string> attached_;
    bool toplevel_ = false;
};

// One compositor, running, with what its clients need.
struct Desktop {
    std::string name;
    QString program;
    QSize output;
    std::function<std::shared_ptr<void>(std::vector<std::string>&)> start;
};

// Keeps `compositor` alive and gives its client environment.
template <typename Compositor>
std::shared_ptr<void> started(std::vector<std::string>& env) {
    auto compositor = std::make_shared<Compositor>();
    if (!compositor->running()) return nullptr;
    env = compositor->clientEnv();
    return compositor;
}

struct Case {
    Desktop desktop;
    bool top;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.desktop.name << (c.top ? "Top" : "Bottom");
}

class LayerPopover : public testing::TestWithParam<Case> {};

// Clicked on waybar's icon, the popover opens against the bar's inner edge
// with the icon within its span, given its layer role before its first frame
// (never shown elsewhere first, never a window of its own); the icon closes it
// again, three times, and then a click on the window in the middle closes it.
TEST_P(LayerPopover, ClickedOnWaybarsIconItOpensAgainstTheBarAndAClickElsewhereClosesIt) {
    const Case& c = GetParam();
    if (QStandardPaths::findExecutable(c.desktop.program).isEmpty())
        GTEST_SKIP() << c.desktop.program.toStdString() << " is not installed";
    std::vector<std::string> env;
    std::shared_ptr<void> compositor = c.desktop.start(env);
    ASSERT_TRUE(compositor) << c.desktop.name << " did not start";
    bustest::PrivateBus session;
    ASSERT_TRUE(session.ok());
    const std::vector<std::string> clientEnv = env;
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.address());
    auto editor = wltest::showWindow("org.example.Editor", clientEnv);
    ASSERT_TRUE(editor);

    Waybar waybar(c.top, env);
    auto items = bustest::startFake("tray_items", {}, env);
    ASSERT_TRUE(items) << "waybar's watcher never came";
    AppHome home;
    std::vector<std::string> appEnv = home.env("", env);
    appEnv.push_back("WAYLAND_DEBUG=1");
    auto app = apptest::startApp(home, appEnv, {}, apptest::Output::StdoutAndStderr);
    ASSERT_TRUE(items->readLine(10000)) << "no item registered with waybar";
    // waybar draws the icon once it has read the item.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const QSize output = c.desktop.output;
    const int bar = 30;
    const QPoint icon(output.width() - 9, c.top ? bar / 2 : output.height() - bar / 2);
    Mouse mouse(output, clientEnv);
    PopoverLog log(*app);
    const auto open = [&]() -> PopoverLog::Opening* {
        const size_t before = log.openings().size();
        if (!mouse.click(icon)) return nullptr;
        if (!log.until([&] { return log.openings().size() > before && log.last()->drawn; }))
            return nullptr;
        return log.last();
    };

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        PopoverLog::Opening* shown = open();
        ASSERT_TRUE(shown) << "the click on the icon opened nothing";
        EXPECT_FALSE(shown->drawnBeforeRole);
        EXPECT_EQ(shown->size.width(), 340);
        EXPECT_GE(shown->size.height(), 430);
        if (round == 0) {
            // A click on the popover's row along the bar's inner edge, straight
            // off the icon, lands on it: the compositor says where on it.
            const int inner = c.top ? bar : output.height() - bar - 1;
            ASSERT_TRUE(mouse.click({icon.x(), inner}));
            ASSERT_TRUE(log.until([&] { return log.last()->pointer.has_value(); }))
                << "the click next to the bar missed the popover";
            const QPoint local = log.last()->pointer->toPoint();
            const QPoint topLeft(icon.x() - local.x(), inner - local.y());
            if (c.top) {
                EXPECT_EQ(topLeft.y(), bar);
            } else {
                EXPECT_EQ(topLeft.y() + shown->size.height() - 1, inner);
            }
            EXPECT_LE(topLeft.x(), icon.x());
            EXPECT_LE(topLeft.x() + 340, output.width());
            EXPECT_FALSE(log.last()->closed) << "a click on it closed it";
        }
        // The icon again (under the transparent layer that catches clicks
        // elsewhere), or, the last time, the window in the middle.
        const QPoint elsewhere = round < 3 ? icon : QPoint(output.width() / 2, output.height() / 2);
        ASSERT_TRUE(mouse.click(elsewhere));
        EXPECT_TRUE(log.until([&] { return log.last()->closed; })) << "still open";
        // Past the moment in which the click that closed it would not open it.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
    }
    EXPECT_FALSE(log.toplevel()) << "the app made a window of its own";
}

const Desktop kSway{"Sway", "sway", QSize(1280, 800), started<wltest::Sway>};
const Desktop kWayfire{"Wayfire", "wayfire", QSize(1280, 720), started<wltest::Wayfire>};
const Desktop kLabwc{"Labwc", "labwc", QSize(1280, 720), started<wltest::Labwc>};

INSTANTIATE_TEST_SUITE_P(, LayerPopover,
                         testing::Values(Case{kSway, true}, Case{kSway, false},
                                         Case{kWayfire, true}, Case{kWayfire, false},
                                         Case{kLabwc, true}, Case{kLabwc, false}),
                         [](const auto& info) {
                             return info.param.desktop.name + (info.param.top ? "Top" : "Bottom");
                         });

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

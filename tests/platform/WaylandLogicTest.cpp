// The logic of the Wayland backends, without a compositor: the sway IPC
// framing and messages, the idle figure from notifications, the choice of
// backend, and how an app_id becomes an application.

#include "AppIdentity.h"
#include "IdleEstimate.h"
#include "LayerShellPlacement.h"
#include "SessionDetection.h"
#include "SwayBars.h"
#include "SwayIpc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

// Table rows leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vintrel::platform {
namespace {

using namespace std::chrono_literals;

// ---- sway IPC

TEST(SwayIpcReader, SplitsMessagesWhateverTheChunks) {
    // A message is a 14-byte header (6 of magic, 4 of length, 4 of type) and its payload, so this
    // stream is 21 + 14 + 30 = 65 bytes. The middle message has no payload and must still come out
    // as a message of its own.
    const QByteArray stream = swayipc::encode(swayipc::kGetTree, R"({"a":1})") +
                              swayipc::encode(swayipc::kWindowEvent, "") +
                              swayipc::encode(swayipc::kSubscribe, R"({"success":true})");
    // 1 and 7 cut headers and payloads apart, 14 is exactly one header, and 1000 delivers all 65
    // bytes in a single append.
    for (const int chunk : {1, 7, 14, 1000}) {
        SCOPED_TRACE(chunk);
        swayipc::Reader reader;
        std::vector<swayipc::Message> messages;
        // The last chunk is shortened to what is left, since sliced() must stay inside the stream.
        // The reader is drained after each append because one chunk may complete several messages:
        // with 1000, all three come out of the first round.
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(
                QByteArrayView(stream).sliced(at, std::min<qsizetype>(chunk, stream.size() - at)));
            while (auto message = reader.next()) messages.push_back(*message);
        }
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].type, swayipc::kGetTree);
        EXPECT_EQ(messages[0].payload, R"({"a":1})");
        EXPECT_EQ(messages[1].type, swayipc::kWindowEvent);
        EXPECT_TRUE(messages[1].payload.isEmpty());
        EXPECT_EQ(messages[2].type, swayipc::kSubscribe);
        // An empty result from next() can mean "need more bytes" or "out of step"; broken() tells
        // the two apart, and cutting a good stream anywhere must not set it.
        EXPECT_FALSE(reader.broken());
    }
}

TEST(SwayIpcReader, AStreamOutOfStepIsBroken) {
    // Six wrong magic bytes and eight zeros make a whole header, so the reader has enough to judge
    // and cannot simply be waiting for more.
    swayipc::Reader wrongMagic;
    wrongMagic.append(QByteArray("i3-ipX") + QByteArray(8, '\0'));
    EXPECT_FALSE(wrongMagic.next());
    EXPECT_TRUE(wrongMagic.broken());

    // A length no tree reaches: never waited for.
    QByteArray huge = swayipc::encode(swayipc::kGetTree, "");
    // The length field follows the 6 magic bytes, in the machine's own byte order. One byte over
    // the limit is the smallest length to refuse. No payload is appended, so a reader without the
    // check would also return nothing from next(); only broken() shows that it gave up.
    const uint32_t length = swayipc::Reader::kMaxPayload + 1;
    std::memcpy(huge.data() + 6, &length, sizeof length);
    swayipc::Reader tooLong;
    tooLong.append(huge);
    EXPECT_FALSE(tooLong.next());
    EXPECT_TRUE(tooLong.broken());
}

// One message and the focus it must yield. With `moves` false the message says nothing about the
// focus and the later fields are unused. With `moves` true and neither appId nor wmClass set, the
// focus is known to be on no window, as on an empty workspace.
struct FocusCase {
    const char* name;
    uint32_t type;  // kGetTree for a tree
    const char* json;
    bool moves;                        // the message says where the focus is
    std::optional<std::string> appId;  // of the focused window, when one
    std::string wmClass;
    std::optional<uint32_t> pid;
};

// A failing case prints as its name, not as bytes.
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.name;
}

class SwayFocus : public testing::TestWithParam<FocusCase> {};

// The result has two levels that must not be mixed up: no Focus at all means the message leaves
// the focus as it was, while a Focus without a window means that nothing is in front now.
TEST_P(SwayFocus, ReadsWhereTheFocusIs) {
    const FocusCase& c = GetParam();
    const std::optional<swayipc::Focus> focus = c.type == swayipc::kGetTree
                                                    ? swayipc::focusInTree(c.json)
                                                    : swayipc::focusFromEvent(c.type, c.json);
    ASSERT_EQ(focus.has_value(), c.moves);
    if (!focus) return;
    // A row describes a window when it gives an app id (Wayland) or a class (XWayland). A pid
    // alone would not count.
    const bool window = c.appId || !c.wmClass.empty();
    ASSERT_EQ(focus->window.has_value(), window);
    if (!window) return;
    EXPECT_EQ(focus->window->waylandAppId, c.appId);
    EXPECT_EQ(focus->window->wmClass, c.wmClass);
    EXPECT_EQ(focus->window->pid, c.pid);
}

// The focused window is four levels below the root, inside a split container, and an unfocused
// sibling comes before it. A reader that stopped at the first window, or looked only directly
// under the workspace, would answer Other or nothing instead of Editor with pid 12.
constexpr const char* kTree = R"({"type":"root","focused":false,"nodes":[
  {"type":"output","name":"__i3","nodes":[{"type":"workspace","name":"__i3_scratch","nodes":[]}]},
  {"type":"output","name":"HEADLESS-1","focused":false,"nodes":[
    {"type":"workspace","name":"1","focused":false,"nodes":[
      {"type":"con","focused":false,"layout":"splitv","nodes":[
        {"type":"con","focused":false,"app_id":"org.example.Other","pid":11,"nodes":[]},
        {"type":"con","focused":true,"app_id":"org.example.Editor","pid":12,"nodes":[]}]}],
     "floating_nodes":[]}]}]})";
// The focused window is listed only in floating_nodes, so a walk through nodes alone misses it.
// Its app_id is null, which must read as no app id rather than as an empty one; the class comes
// from window_properties.
constexpr const char* kFloatingTree = R"({"type":"root","nodes":[{"type":"output","nodes":[
  {"type":"workspace","focused":false,"nodes":[],"floating_nodes":[
    {"type":"floating_con","focused":true,"app_id":null,"pid":40,"shell":"xwayland",
     "window_properties":{"class":"Gimp","instance":"gimp"},"nodes":[]}]}]}]})";
// The focus is on the workspace itself, so the answer is a Focus with no window, not "no answer".
constexpr const char* kEmptyWorkspaceTree = R"({"type":"root","nodes":[{"type":"output","nodes":[
  {"type":"workspace","focused":true,"nodes":[],"floating_nodes":[]}]}]})";

// Rows that end after `true` expect a focus on no window. An event's "change" decides before its
// container does: a title change on the focused window moves nothing, while its close empties the
// focus and the close of an unfocused window is ignored. The test names come from the row names,
// so these must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, SwayFocus,
    testing::Values(
        FocusCase{"TreeNestedWindow", swayipc::kGetTree, kTree, true, "org.example.Editor", "", 12},
        FocusCase{"TreeFloatingXWayland", swayipc::kGetTree, kFloatingTree, true, std::nullopt,
                  "Gimp", 40},
        FocusCase{"TreeEmptyWorkspace", swayipc::kGetTree, kEmptyWorkspaceTree, true},
        FocusCase{"TreeNotJson", swayipc::kGetTree, "{\"nodes\":[", false},
        FocusCase{"WindowFocus", swayipc::kWindowEvent,
                  R"({"change":"focus","container":{"type":"con","focused":true,
                      "app_id":"org.example.Editor","pid":7,"nodes":[]}})",
                  true, "org.example.Editor", "", 7},
        FocusCase{"WindowTitleChange", swayipc::kWindowEvent,
                  R"({"change":"title","container":{"type":"con","focused":true,
                      "app_id":"org.example.Editor","pid":7}})",
                  false},
        FocusCase{"FocusedWindowCloses", swayipc::kWindowEvent,
                  R"({"change":"close","container":{"type":"con","focused":true,
                      "app_id":"org.example.Editor","pid":7}})",
                  true},
        FocusCase{"BackgroundWindowCloses", swayipc::kWindowEvent,
                  R"({"change":"close","container":{"type":"con","focused":false,
                      "app_id":"org.example.Other","pid":8}})",
                  false},
        FocusCase{"WorkspaceToEmpty", swayipc::kWorkspaceEvent,
                  R"({"change":"focus","current":{"type":"workspace","focused":true,"nodes":[]},
                      "old":{"type":"workspace","focused":false,"nodes":[]}})",
                  true},
        FocusCase{"WorkspaceWithWindow", swayipc::kWorkspaceEvent,
                  R"({"change":"focus","current":{"type":"workspace","focused":false,"nodes":[
                      {"type":"con","focused":true,"app_id":"org.example.Other","pid":9}]}})",
                  true, "org.example.Other", "", 9},
        FocusCase{"WorkspaceRenamed", swayipc::kWorkspaceEvent,
                  R"({"change":"rename","current":{"type":"workspace","focused":true}})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two outputs side by side, the focused workspace on the right one: its
// output's areas, whatever the order of the replies.
TEST(SwayBars, TheFocusedWorkspacesOutput) {
    // The workspace's rect is what the bars leave free: on B it starts at y 30 and is 1050 high,
    // against an output of 1080 from y 0, so a bar of 30 sits on top. The outputs are listed in
    // the other order, so they have to be matched by name, not by index.
    const QByteArray workspaces = R"([
        {"name":"1","output":"A","focused":false,"rect":{"x":0,"y":0,"width":1280,"height":800}},
        {"name":"2","output":"B","focused":true,"rect":{"x":1280,"y":30,"width":1920,"height":1050}}])";
    const QByteArray outputs = R"([
        {"name":"B","rect":{"x":1280,"y":0,"width":1920,"height":1080}},
        {"name":"A","rect":{"x":0,"y":0,"width":1280,"height":800}}])";
    const std::optional<swayipc::OutputAreas> areas =
        swayipc::focusedOutputAreas(workspaces, outputs);
    ASSERT_TRUE(areas);
    EXPECT_EQ(areas->output, QRect(1280, 0, 1920, 1080));
    EXPECT_EQ(areas->usable, QRect(1280, 30, 1920, 1050));
    // An output sway does not list: no bar is known.
    const auto alone = swayipc::focusedOutputAreas(workspaces, "[]");
    // The areas are still given, but output and usable are equal, which trayEnd() reads as no bar.
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->output, alone->usable);

    // Without a focused workspace, or with a reply that does not parse, there are no areas at all.
    EXPECT_FALSE(swayipc::focusedOutputAreas(R"([{"focused":false}])", outputs));
    EXPECT_FALSE(swayipc::focusedOutputAreas("not json", outputs));
}

// A 1280 x 800 output at (1280, 0) with bars of 30 on one side (two on two
// sides: the wider wins): the tray's end of the bar, in the output's own
// coordinates.
TEST(SwayBars, TheTraysEndOfTheWidestBar) {
    using namespace layershell;
    // The output starts at x 1280 so that a global coordinate left in the result shows up: the
    // right end must be 1279, the last pixel of the width, not 2559. On the side bars the spot is
    // measured downwards, to 799.
    const QRect output(1280, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect usable;
        ClickSpot spot;
    };
    // A bar's width is the gap between the output and the usable area. In the last row the gap is
    // 10 at the top and 800 - 10 - 750 = 40 at the bottom, so the bottom wins. With no gap on any
    // side the answer is the top edge.
    const Case cases[] = {
        {"NoBar", output, {kTop, 1279}},
        {"Top", QRect(1280, 30, 1280, 770), {kTop, 1279}},
        {"Bottom", QRect(1280, 0, 1280, 770), {kBottom, 1279}},
        {"Left", QRect(1310, 0, 1250, 800), {kLeft, 799}},
        {"Right", QRect(1280, 0, 1250, 800), {kRight, 799}},
        {"WideBottomThinTop", QRect(1280, 10, 1280, 750), {kBottom, 1279}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(swayipc::trayEnd({output, c.usable}), c.spot);
    }
}

// The pointer on a 1280 x 800 output: the nearest edge, and where along it.
TEST(LayerShellPlacement, AClickIsOnTheEdgeNearestThePointer) {
    using namespace layershell;
    // The second number of a spot is the x on the top and bottom edges and the y on the left and
    // right ones.
    const QSize output(1280, 800);
    EXPECT_EQ(spotOfPointer(output, {1265, 14}), (ClickSpot{kTop, 1265}));
    // A corner tie: 1265 is 15 short of the width and 785 is 15 short of the height. The bottom
    // edge wins over the right one, so a click in the corner counts as on a bottom bar.
    EXPECT_EQ(spotOfPointer(output, {1265, 785}), (ClickSpot{kBottom, 1265}));
    EXPECT_EQ(spotOfPointer(output, {10, 700}), (ClickSpot{kLeft, 700}));
    EXPECT_EQ(spotOfPointer(output, {1270, 400}), (ClickSpot{kRight, 400}));
    // Outside (a pointer reported on the output's border): clamped.
    EXPECT_EQ(spotOfPointer(output, {1400, -5}), (ClickSpot{kTop, 1279}));
}

// A popover of 340 x 430 on a 1280 x 800 output: against the click's edge,
// centred on the click along it, inside the output, anchored to the nearer
// end with the margin that puts it there.
TEST(LayerShellPlacement, AgainstTheEdgeCentredOnTheClickInsideTheOutput) {
    using namespace layershell;
    // Centring takes half the popover off the click: 170 along the top and bottom edges, 215 along
    // the sides. The start is then held between 0 and the free length, 1280 - 340 = 940 or 800 -
    // 430 = 370.
    const QSize size(340, 430), output(1280, 800);
    struct Case {
        const char* name;
        ClickSpot spot;
        Anchoring anchoring;
    };
    // Margins are left, top, right, bottom. A click at 800 on top starts the popover at 630 and
    // ends it at 970, which leaves 310 on the right, the nearer end. At 400 it starts at 230,
    // nearer to the left. At 1265 the start of 1095 is held at 940, so the right margin is 0. On
    // the right edge, 300 - 215 gives the top margin of 85.
    const Case cases[] = {
        {"TopTrayEnd", {kTop, 1265}, {kTop | kRight, QMargins(0, 0, 0, 0)}},
        {"TopMiddleRight", {kTop, 800}, {kTop | kRight, QMargins(0, 0, 310, 0)}},
        {"TopLeftEnd", {kTop, 20}, {kTop | kLeft, QMargins(0, 0, 0, 0)}},
        {"TopMiddleLeft", {kTop, 400}, {kTop | kLeft, QMargins(230, 0, 0, 0)}},
        {"BottomTrayEnd", {kBottom, 1279}, {kBottom | kRight, QMargins(0, 0, 0, 0)}},
        {"LeftLow", {kLeft, 799}, {kLeft | kBottom, QMargins(0, 0, 0, 0)}},
        {"RightHigh", {kRight, 300}, {kRight | kTop, QMargins(0, 85, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(popoverAnchoring(size, output, c.spot), c.anchoring);
    }
    // An output narrower than the popover: from its left end.
    EXPECT_EQ(popoverAnchoring(size, QSize(300, 800), {kTop, 250}),
              (Anchoring{kTop | kRight, QMargins(0, 0, 0, 0)}));
}

// ---- idle from notifications: one at 1 s, one at the 300 s threshold

TEST(IdleEstimate, FollowsTheNotifications) {
    using Clock = IdleEstimate::Clock;
    // The estimate gets each time as an argument, so the test covers 700 s without waiting; t0 is
    // just the clock's zero.
    const Clock::time_point t0{};
    // The first argument of idled() is an index into this list: 0 is the 1 s notification, 1 the
    // 300 s one.
    IdleEstimate idle({1000ms, 300s}, t0);

    // Nothing heard yet: input counts as at start, and below a second is all
    // that can be said until the 1 s notification idles.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 500ms), 0.5);
    // The figure stops at 1.0, the shortest timeout: a longer silence would have been reported as
    // idle, so more than that cannot be claimed.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 900s), 1.0);

    // Input at 10 s, silence since: the 1 s one idles at 11 s.
    idle.resumed(t0 + 10s);
    // An idle event dates the last input to its own time less its timeout: 11 s - 1 s = 10 s. From
    // then on the figure grows without the cap, so at 250 s it is 240.
    idle.idled(0, t0 + 11s);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 11s), 1.0);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 250s), 240.0);
    // The threshold one idles late (a busy compositor): the first still dates
    // the input; the figure passes 300 exactly at 310 s.
    idle.idled(1, t0 + 310500ms);
    // Dating from the late event would put the input at 310.5 - 300 = 10.5 s and make the figure
    // half a second short at 310 s. The date from the first event has to stay.
    EXPECT_LT(idle.secondsSinceLastInput(t0 + 309999ms), 300.0);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 310s), 300.0);
    // A repeated event changes nothing.
    idle.idled(0, t0 + 400s);
    // Taken as new, the event would date the input to 399 s and drop the figure to 1.0.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 400s), 390.0);

    // Input again.
    idle.resumed(t0 + 500s);
    // resumed() drops the old date and brings the cap back, so 20 s later the figure is 1.0 again
    // and not 20.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 500s), 0.0);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 520s), 1.0);  // typing on

    // Made anew (compositor restarted): as at start.
    idle.idled(0, t0 + 600s);
    // The idle event at 600 s dates the input to 599 s; had reset() kept that, the figure here
    // would be 101.
    idle.reset(t0 + 700s);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 700s), 0.0);
}

// With one entry in the list, index 0 is the 300 s notification. Its event at 300 s dates the
// input to t0, so the figure is 301 one second later. Before the event it must stay under 300, or
// the threshold would be passed without notice.
TEST(IdleEstimate, OnlyAThresholdNotificationStillDecidesTheThreshold) {
    const IdleEstimate::Clock::time_point t0{};
    IdleEstimate idle({300s}, t0);
    EXPECT_LT(idle.secondsSinceLastInput(t0 + 299s), 300.0);
    idle.idled(0, t0 + 300s);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(t0 + 301s), 301.0);
}

// ---- which backend

struct BackendCase {
    const char* name;
    // The fields are positional, and the ones a row leaves out are false.
    SessionProbe probe;
    Backend expected;
    bool hasMessage;
};

void PrintTo(const BackendCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseBackend : public testing::TestWithParam<BackendCase> {};

TEST_P(ChooseBackend, PicksWhatAnswers) {
    const BackendCase& c = GetParam();
    // The rows fix an order of preference. Without Wayland a Sway socket is ignored. Sway wins
    // over the toplevel protocol that it also offers. KWin is chosen only with an idle protocol,
    // while GNOME Shell is chosen with or without one. An idle protocol alone is not enough, since
    // nothing then tells the window in front.
    const BackendChoice choice = chooseBackend(c.probe);
    EXPECT_EQ(choice.backend, c.expected);
    // Message and reason come together or not at all; in the table only Backend::None has them.
    // Each must be a single line.
    EXPECT_EQ(!choice.message.isEmpty(), c.hasMessage);
    EXPECT_EQ(!choice.reason.isEmpty(), c.hasMessage);
    EXPECT_FALSE(choice.reason.contains('\n'));
    EXPECT_FALSE(choice.message.contains('\n'));
}

// Fields: wayland, x11, swaySocket, wlrToplevels, idleProtocol, kwin, gnomeShell.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ChooseBackend,
    testing::Values(
        BackendCase{"X11", {false, true}, Backend::X11, false},
        BackendCase{"X11WithStaleSwaySocket", {false, true, true}, Backend::X11, false},
        BackendCase{"NoDisplayAtAll", {}, Backend::None, true},
        BackendCase{"Sway", {true, true, true, true, true}, Backend::Sway, false},
        BackendCase{"SwayBeforeToplevels", {true, false, true, true, true}, Backend::Sway, false},
        BackendCase{"OtherWlroots", {true, false, false, true, true}, Backend::Wlroots, false},
        BackendCase{"KWin", {true, true, false, false, true, true}, Backend::KWin, false},
        BackendCase{
            "KWinWithoutIdle", {true, true, false, false, false, true}, Backend::None, true},
        BackendCase{
            "GnomeShell", {true, true, false, false, false, false, true}, Backend::Gnome, false},
        BackendCase{"GnomeShellWithIdleProtocol",
                    {true, true, false, false, true, false, true},
                    Backend::Gnome,
                    false},
        BackendCase{"UnknownWayland", {true, true, false, false, true}, Backend::None, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- app_id to application

struct AppIdCase {
    const char* name;
    WindowIdentity window;
    // Empty only when the window gives nothing to go by. An app id without a desktop entry is
    // still a bundle, but then localizedName is empty.
    std::optional<std::string> bundle;
    std::optional<std::string> localizedName;
};

void PrintTo(const AppIdCase& c, std::ostream* os) {
    *os << c.name;
}

class WaylandIdentity : public testing::TestWithParam<AppIdCase> {};

TEST_P(WaylandIdentity, MatchesTheDesktopEntry) {
    QTemporaryDir dir;
    const std::filesystem::path apps = dir.filePath("applications").toStdString();
    std::filesystem::create_directories(apps);
    // The stream is a temporary, closed at the end of this statement, so the entry is on disk
    // before DesktopEntries is made below.
    std::ofstream(apps / "org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\n";
    // The file's id and its StartupWMClass differ, so "firefox" can be matched only through the
    // class and must still give the id firefox-esr. There is no Chinese name here, so the plain
    // Name is expected even under zh_CN.
    std::ofstream(apps / "firefox-esr.desktop")
        << "[Desktop Entry]\nType=Application\nName=Firefox ESR\nStartupWMClass=firefox\n";
    DesktopEntries entries({dir.path().toStdString()}, "zh_CN.UTF-8");

    const AppIdCase& c = GetParam();
    // 4242 stands for the app's own pid. A window with that pid gets the own id given last,
    // whatever its app id says.
    const FrontmostApp app = identifyApp(c.window, entries, 4242, "org.vintrel.Self");
    EXPECT_EQ(app.bundle, c.bundle);
    EXPECT_EQ(app.name, c.localizedName);
}

// An identity as a native Wayland window has it: the XWayland fields stay empty.
WindowIdentity appId(std::string id, std::optional<uint32_t> pid = std::nullopt) {
    WindowIdentity window;
    window.waylandAppId = std::move(id);
    window.pid = pid;
    return window;
}

// "Ours" carries the app id of an existing entry and still yields no Editor name, so the pid is
// decided before the entries are. For an XWayland window without an entry the bundle is the class,
// "Gimp", not the instance.
INSTANTIATE_TEST_SUITE_P(
    AppIds, WaylandIdentity,
    testing::Values(
        AppIdCase{"EntryId", appId("org.example.Editor"), "org.example.Editor", "编辑器"},
        AppIdCase{"DesktopFileName", appId("org.example.Editor.desktop"), "org.example.Editor",
                  "编辑器"},
        AppIdCase{"ClassLike", appId("firefox"), "firefox-esr", "Firefox ESR"},
        AppIdCase{"OtherCase", appId("ORG.EXAMPLE.EDITOR"), "org.example.Editor", "编辑器"},
        AppIdCase{"Unknown", appId("org.example.Missing"), "org.example.Missing", std::nullopt},
        AppIdCase{"Ours", appId("org.example.Editor", 4242), "org.vintrel.Self", std::nullopt},
        AppIdCase{"XWaylandClass", WindowIdentity{.wmInstance = "gimp", .wmClass = "Gimp"}, "Gimp",
                  std::nullopt},
        AppIdCase{"NothingKnown", WindowIdentity{}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vintrel::platform

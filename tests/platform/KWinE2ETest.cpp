// The KDE Plasma sources against a real headless KWin (--virtual) on a
// session bus of the test's own: the KWin script reporting activations, and
// idle notifications.

#include "KWinActivity.h"
#include "WaylandIdle.h"
#include "WaylandTestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace vintrel::platform {
namespace {

using namespace std::chrono_literals;
using wltest::bundleOf;
using wltest::Child;
using wltest::KWin;
using wltest::SessionBus;
using wltest::waitFor;

// Serves both as the window's app id and as the desktop entry's id, so the lookup of the Chinese
// name works only while the two uses match.
const QString kEditor = QStringLiteral("org.example.Editor");
const QString kViewer = QStringLiteral("org.example.Viewer");

// QtDBus keeps connections by name for the whole process and hands back an existing one whatever
// the address, so each test needs names of its own. Two names on one bus give two separate
// clients, each with its own unique bus name.
QDBusConnection connectTo(const SessionBus& bus, const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                         QString::fromLatin1(name));
}

// Blocks for the answer. An error reply, as when nobody owns org.kde.KWin, gives false just like a
// script that isn't loaded.
bool scriptLoaded(QDBusConnection bus, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                       "org.kde.kwin.Scripting", "isScriptLoaded");
    call.setArguments({name});
    const QDBusReply<bool> reply = bus.call(call);
    return reply.isValid() && reply.value();
}

TEST(KWinFrontmost, FollowsActivationsAndComesBackWithKWin) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    // Declared after the bus, so it is destroyed before the bus it was started on.
    KWin kwin(bus.address());
    QDBusConnection connection = connectTo(bus, "frontmost");
    ASSERT_TRUE(connection.isConnected());
    QTemporaryDir data;
    wltest::writeDesktopEntry(data.path(), kEditor, "Editor", "编辑器");
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "zh_CN.UTF-8");

    // Opened before the source exists: no activation happens after the script loads, so the script
    // has to report the window already active.
    auto editor = wltest::showWindow(kEditor.toStdString(), kwin.clientEnv());
    ASSERT_TRUE(editor);
    auto activity = std::make_unique<KWinActivity>(connection, "org.vintrel.Self", entries, 150ms);
    // What is in front when the script starts counts.
    ASSERT_TRUE(waitFor([&] { return bundleOf(*activity) == "org.example.Editor"; }, 10000))
        << bundleOf(*activity);
    EXPECT_EQ(activity->frontmostApplication()->name, "编辑器");
    EXPECT_TRUE(scriptLoaded(connection, "org.vintrel.Self.activation"));

    // A new window takes the focus, closing it gives it back.
    auto viewer = wltest::showWindow(kViewer.toStdString(), kwin.clientEnv());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitFor([&] { return bundleOf(*activity) == "org.example.Viewer"; }))
        << bundleOf(*activity);
    viewer.reset();
    ASSERT_TRUE(waitFor([&] { return bundleOf(*activity) == "org.example.Editor"; }))
        << bundleOf(*activity);

    // KWin goes away and comes back: the script is loaded again.
    editor.reset();
    kwin.kill();
    // This wait has to come before the restart: the last wait looks for the same id, and a
    // leftover Editor would satisfy it at once.
    ASSERT_TRUE(waitFor([&] { return activity->frontmostApplication() == nullptr; }));
    ASSERT_TRUE(kwin.start());
    editor = wltest::showWindow(kEditor.toStdString(), kwin.clientEnv());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(waitFor([&] { return bundleOf(*activity) == "org.example.Editor"; }, 10000))
        << bundleOf(*activity);

    // Gone at quit.
    activity.reset();
    // Needs no wait: the query goes over the connection the source was given, and D-Bus keeps the
    // order of messages between two peers, so KWin gets it after whatever the destructor sent
    // there.
    EXPECT_FALSE(scriptLoaded(connection, "org.vintrel.Self.activation"));
}

TEST(KWinIdle, CountsFromTheLastInputAndStopsAtUserActivity) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    KWin kwin(bus.address());
    WaylandIdle idle(kwin.waylandDisplay(), 2s);
    ASSERT_TRUE(waitFor([&] { return idle.isWatching(); }));
    EXPECT_LT(idle.secondsSinceLastInput(), 1.0);
    // Without input the value only grows, so once it has reached 2.0 the later check for less than
    // 1.0 can pass only if the count was started again.
    ASSERT_TRUE(waitFor([&] { return idle.secondsSinceLastInput() >= 2.0; }, 5000));

    QDBusConnection connection = connectTo(bus, "idle");
    const QDBusMessage reply = connection.call(
        QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/ScreenSaver",
                                       "org.freedesktop.ScreenSaver", "SimulateUserActivity"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitFor([&] { return idle.secondsSinceLastInput() < 1.0; }));
}

TEST(KWinApp, RecordsTheAppInFrontUnderItsChineseName) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    KWin kwin(bus.address());
    wltest::expectRecordedSwitch(kwin.clientEnv());
}

// A logout on Plasma: the app and KWin end within milliseconds, in either order.
TEST(KWinApp, EndingBesideKWinNeitherCrashesNorLosesSeconds) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    KWin kwin(bus.address());
    // Each order runs twice, and the rounds alternate, so both are also tried after a restart of
    // KWin.
    for (const bool signalFirst : {true, false, true, false}) {
        SCOPED_TRACE(signalFirst ? "SIGTERM first" : "KWin first");
        ASSERT_TRUE(kwin.start());
        // A fatal failure inside the helper only returns from the helper; this macro ends the test
        // too, instead of going on to the next round.
        ASSERT_NO_FATAL_FAILURE(wltest::expectCleanEndBesideTheCompositor(
            kwin.clientEnv(), [&] { kwin.kill(); }, signalFirst, std::chrono::milliseconds(5)));
    }
}

// ---- the receiver's logic, with a stand-in for KWin on the bus

// Owns org.kde.KWin and takes the script as KWin would; reports activations
// the way the script does.
class FakeKWin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
  public:
    // The object is registered before the name, so a client that sees org.kde.KWin appear can call
    // /Scripting at once. Only the slots are exported; activate() stays a plain method for the
    // test.
    explicit FakeKWin(QDBusConnection bus) : bus_(std::move(bus)) {
        bus_.registerObject("/Scripting", this, QDBusConnection::ExportAllSlots);
        bus_.registerService("org.kde.KWin");
    }
    QString loadedScript;

    // Each string becomes an argument of its own, so the editor's list arrives as four strings,
    // not one array. `from` decides which sender the receiver sees. The call blocks with the event
    // loop running, because the receiver answers from this same thread; a plain blocking call
    // would hold up the reply it waits for.
    void activate(QDBusConnection from, const QString& receiver, const QStringList& window) {
        QDBusMessage call = QDBusMessage::createMethodCall(receiver, KWinActivity::kObjectPath,
                                                           KWinActivity::kInterface, "Activated");
        for (const QString& field : window) call << field;
        // Returns once the receiver handled it.
        from.call(call, QDBus::BlockWithGui);
    }

  public slots:
    // Reads the file during the call, so the text stays available whatever happens to the file
    // later. An unreadable file still returns 1 but leaves loadedScript empty.
    int loadScript(const QString& path, const QString&) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) loadedScript = QString::fromUtf8(file.readAll());
        return 1;
    }
    // The script is never run; activations come from activate() alone.
    void start() {}
    bool unloadScript(const QString&) { return true; }

  private:
    QDBusConnection bus_;
};

TEST(KWinReceiver, AnEmptyActivationCountsOnlyWhenNoWindowFollows) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    QDBusConnection kwinSide = connectTo(bus, "fake-kwin");
    FakeKWin kwin(kwinSide);
    QTemporaryDir data;
    wltest::writeDesktopEntry(data.path(), kEditor, "Editor", "编辑器");
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "zh_CN.UTF-8");
    QDBusConnection appSide = connectTo(bus, "receiver");
    KWinActivity activity(appSide, "org.vintrel.Self", entries, 400ms);
    ASSERT_TRUE(waitFor([&] { return !kwin.loadedScript.isEmpty(); }));
    // The script calls back to this very connection.
    EXPECT_TRUE(kwin.loadedScript.contains(appSide.baseService()));

    const QString receiver = appSide.baseService();
    const QStringList editor = {"org.example.Editor", "editor", "org.example.Editor", "77"};
    const QStringList none = {"", "", "", ""};
    kwin.activate(kwinSide, receiver, editor);
    // Checked without waiting, since activate() returns after the receiver has handled the call.
    ASSERT_EQ(bundleOf(activity), "org.example.Editor");
    EXPECT_EQ(activity.frontmostApplication()->name, "编辑器");

    // The empty activation before every switch: nothing shows of it.
    kwin.activate(kwinSide, receiver, none);
    EXPECT_EQ(bundleOf(activity), "org.example.Editor");
    kwin.activate(kwinSide, receiver, {"Gimp", "gimp", "", "78"});  // an X11 window
    // With the third string empty, the id comes from the first one.
    EXPECT_EQ(bundleOf(activity), "Gimp");
    // Expected to run its full 800 ms, twice the 400 ms given to the source: had Gimp not
    // cancelled the pending empty activation, it would take effect at about 400 ms and show up
    // here.
    EXPECT_FALSE(waitFor([&] { return activity.frontmostApplication() == nullptr; }, 800));

    // One that nothing follows: nothing in front.
    kwin.activate(kwinSide, receiver, none);
    EXPECT_TRUE(waitFor([&] { return activity.frontmostApplication() == nullptr; }, 2000));

    // Only KWin is heard.
    QDBusConnection stranger = connectTo(bus, "stranger");
    // Sends the editor while nothing is in front, so accepting the call would change the result.
    // This connection doesn't own org.kde.KWin.
    kwin.activate(stranger, receiver, editor);
    EXPECT_EQ(activity.frontmostApplication(), nullptr);
}

}  // namespace
}  // namespace vintrel::platform

#include "KWinE2ETest.moc"

// The application object has to exist before the tests run, since QtDBus and the waits on its
// events depend on it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

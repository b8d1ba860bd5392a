/*
 * Checks how the autostart entry is written, read back, removed and escaped, against throwaway
 * folders instead of the user's own config. The fixture builds the item on a temporary folder, and
 * its two helpers go to the file directly, so what the item reports is compared with what is on
 * disk. The execValue cases need no files at all. The last two tests go through StatsModel
 * instead: they make the write fail, then look at the message, the login state and, on the full
 * disk, the bytes left behind.
 */
#include "AutostartLoginItem.h"
#include "FakePlatform.h"
#include "SmallDisk.h"
#include "StatsModel.h"
#include "Store.h"
#include "Tracker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vintrel::platform {
namespace {

class AutostartLoginItemTest : public testing::Test {
  protected:
    QTemporaryDir config;
    // Must stay below config: members are initialised in declaration order, and this one takes its
    // folder from config.path().
    AutostartLoginItem item{config.path(), "/opt/vintrel/bin/vintrel"};

    // Gives empty bytes both for a missing and for an empty file, so absence is checked with
    // QFile::exists instead.
    QByteArray entry() const {
        QFile f(item.filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Makes the folder first, since opening a file for writing does not create its parents. A
    // failed ASSERT here only leaves this helper, not the calling test.
    void writeEntry(const QByteArray& text) {
        QDir().mkpath(config.filePath("autostart"));
        QFile f(item.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(AutostartLoginItemTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    const QString path = config.path() + "/autostart/org.vintrel.Vintrel.desktop";
    EXPECT_EQ(item.filePath(), path);
    EXPECT_FALSE(item.isEnabled());

    QString error;
    ASSERT_TRUE(item.registerItem(error)) << error.toStdString();
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(entry().startsWith("[Desktop Entry]\n"));
    // The newlines at both ends make this match a whole line, so extra arguments or a prefix
    // before Exec would fail.
    EXPECT_TRUE(entry().contains("\nExec=\"/opt/vintrel/bin/vintrel\" --autostart\n"))
        << entry().toStdString();

    EXPECT_TRUE(QFile::exists(path));

    ASSERT_TRUE(item.unregisterItem(error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(item.isEnabled());
    // Nothing to remove is not an error.
    EXPECT_TRUE(item.unregisterItem(error));
}

TEST_F(AutostartLoginItemTest, HiddenTrueInTheMainGroupDisables) {
    struct Case {
        QByteArray text;
        bool enabled;
    };
    // Spaces around the equals sign are accepted, the key must match in full, and a Hidden line in
    // a later group does not count. An entry without the key is enabled, even an empty file.
    const Case cases[] = {
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHiddenSetting=true\n", true},
        {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
        {"", true},
    };
    for (const Case& c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.text.toStdString();
    }
    // Registering again overrides a hidden entry.
    writeEntry("[Desktop Entry]\nHidden=true\n");
    QString error;
    ASSERT_TRUE(item.registerItem(error));
    EXPECT_TRUE(item.isEnabled());
}

TEST(AutostartExec, QuotesAndEscapesThePath) {
    EXPECT_EQ(AutostartLoginItem::execValue("/usr/bin/vintrel"), "\"/usr/bin/vintrel\"");
    EXPECT_EQ(AutostartLoginItem::execValue("/home/a b/vintrel"), "\"/home/a b/vintrel\"");
    // Dollar, backquote and double quote each end up with two backslashes before them in the file.
    // The C++ literal doubles those once more, so four in the source are two in the value.
    EXPECT_EQ(AutostartLoginItem::execValue("/x/$HOME`\"/v"), "\"/x/\\\\$HOME\\\\`\\\\\"/v\"");
    // One backslash in the path becomes four in the value, and a percent sign is doubled: 100%
    // turns into 100%%.
    EXPECT_EQ(AutostartLoginItem::execValue("/x\\y/100%"), "\"/x\\\\\\\\y/100%%\"");
    // The newline becomes a backslash and the letter n, so the rest of the path stays inside the
    // Exec value and cannot form a Hidden line of its own.
    EXPECT_EQ(AutostartLoginItem::execValue("/x/a\nHidden=true"), "\"/x/a\\nHidden=true\"");
}

// The failure reaches the user through the model's message, with the system's reason.
TEST_F(AutostartLoginItemTest, BlockedFolderGivesTheFailureText) {
    {
        // A plain file under the folder's name keeps the folder from being created, so registering
        // has nowhere to write.
        QFile blocker(config.filePath("autostart"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Tracker tracker(std::make_unique<Store>(false, std::nullopt, systemClock()), {}, std::nullopt);
    FakeUrlOpener opener;
    StatsModel model(tracker, item, opener);

    model.toggleLogin();
    ASSERT_TRUE(model.message().has_value());
    const QString prefix = QStringLiteral("开机启动设置失败：");
    EXPECT_TRUE(model.message()->startsWith(prefix)) << model.message()->toStdString();
    EXPECT_GT(model.message()->size(), prefix.size());  // a reason follows
    EXPECT_FALSE(model.loginEnabled());
}

// A full disk must neither empty the entry nor be reported as success.
TEST(AutostartFullDisk, KeepsTheEntryAndSaysWhy) {
    testing_support::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    AutostartLoginItem item(disk.path(), "/opt/vintrel/bin/vintrel");
    QDir().mkpath(disk.filePath("autostart"));
    // Starting from a hidden entry makes the login state false, so the toggle below tries to
    // register and has to replace existing content.
    const QByteArray hidden = "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n";
    {
        QFile f(item.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hidden);
    }
    // Filled only after the block above has closed the file; otherwise the entry's own buffered
    // bytes might no longer fit.
    ASSERT_TRUE(disk.fill());
    Tracker tracker(std::make_unique<Store>(false, std::nullopt, systemClock()), {}, std::nullopt);
    FakeUrlOpener opener;
    StatsModel model(tracker, item, opener);
    ASSERT_FALSE(model.loginEnabled());

    model.toggleLogin();
    EXPECT_EQ(model.message(), QStringLiteral("开机启动设置失败：No space left on device"));
    EXPECT_FALSE(model.loginEnabled());
    QFile f(item.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), hidden);
}

}  // namespace
}  // namespace vintrel::platform

/*
 * Covers the way a popover frame reaches its text file: turning Qt's top-left coordinates into
 * bottom-left ones, formatting them as one line, and replacing the file. The first two are pure
 * functions checked with plain numbers. The write tests use a fresh folder each and look at the
 * whole folder afterwards, so stray files count as failures.
 */
#include "FrameFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vintrel {
namespace {

// Flooring would give -4 for -3.2 and -1 for -0.9, and rounding would give 11 for 10.7. A value
// between -1 and 0 prints as 0, without a sign.
TEST(FrameLine, TruncatesTowardZero) {
    EXPECT_EQ(frameLine(QRectF(10.7, -3.2, 340, 430)), "10,-3,340,430\n");
    EXPECT_EQ(frameLine(QRectF(-0.9, 0.99, 340.5, 1200.9)), "0,0,340,1200\n");
    EXPECT_EQ(frameLine(QRectF(-12.5, -1000, 340, 430)), "-12,-1000,340,430\n");
}

TEST(FrameLine, OriginMovesToTheLowerLeftOfThePrimaryScreen) {
    // A 1920 x 1080 primary screen; a popover 24 px below its top edge.
    const QRect primary(0, 0, 1920, 1080);
    // The new y is the distance from the screen's bottom to the window's bottom: 1080 - 24 - 430 =
    // 626.
    EXPECT_EQ(toBottomLeftOrigin(QRectF(1500, 24, 340, 430), primary),
              QRectF(1500, 1080 - 24 - 430, 340, 430));
    // The primary screen right of another one: x counts from its left edge, and
    // a window above its top gets a y beyond its height.
    const QRect right(1280, 0, 1920, 1080);
    // x is 1000 - 1280 = -280. The window's lower edge is at 750 and its upper edge at 1180, 100
    // beyond the screen's height.
    EXPECT_EQ(toBottomLeftOrigin(QRectF(1000, -100, 340, 430), right),
              QRectF(-280, 1080 + 100 - 430, 340, 430));
}

TEST(FrameFile, NameJoinedToTheTemporaryFolder) {
    EXPECT_EQ(frameFilePath(), QDir::tempPath() + "/kestrow-demo-frame.txt");
}

class AtomicWrite : public testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("frame.txt"); }
    // The marker text keeps an unreadable file apart from an empty one.
    static QByteArray read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Hidden and system entries are included so that a dot-named temporary file would show up.
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
};

// The second text is shorter, so writing over the old bytes without truncating would leave a
// visible tail.
TEST_F(AtomicWrite, ReplacesAWholeLongerFileAndLeavesNoTemporaryBehind) {
    ASSERT_TRUE(writeFrameFile(path(), "1000,2000,340,1430\n"));
    ASSERT_TRUE(writeFrameFile(path(), "1,2,3,4\n"));
    EXPECT_EQ(read(path()), "1,2,3,4\n");
    EXPECT_EQ(entries(), QStringList{"frame.txt"});
}

TEST_F(AtomicWrite, ReplacesASymlinkInsteadOfWritingThroughIt) {
    const QString victim = dir.filePath("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_TRUE(QFile::link(victim, path()));

    ASSERT_TRUE(writeFrameFile(path(), "1,2,3,4\n"));
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(read(path()), "1,2,3,4\n");
    // The link's target keeps its content, which shows that the link itself was replaced.
    EXPECT_EQ(read(victim), "keep me");
}

TEST_F(AtomicWrite, FailsQuietlyInAMissingFolder) {
    // The missing parent is reported as false and is not created, as the empty listing confirms.
    EXPECT_FALSE(writeFrameFile(dir.filePath("missing/frame.txt"), "1,2,3,4\n"));
    EXPECT_TRUE(entries().isEmpty());
}

}  // namespace
}  // namespace vintrel

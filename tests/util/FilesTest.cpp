/*
 * Runs the atomic write, the regular-file read and the folder creation against real files, links,
 * FIFOs and a full disk, and checks both the outcome and the error number. The helpers look at the
 * result through QFile, lstat and directory listings instead of the functions under test. Several
 * tests end by listing the folder, so a temporary file left behind makes them fail. The umask
 * belongs to the whole process, so tests that depend on it set it through a guard.
 */
#include "Files.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vintrel {
namespace {

using testing_support::SmallDisk;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QByteArray read(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    // A fatal assertion needs a function that returns void, and it leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    // lstat does not follow links, so a link is reported as a link. A missing path gives 0, which
    // matches no file type.
    return ::lstat(native(path).constData(), &info) == 0 ? info.st_mode : 0;
}

QStringList entries(const QString& dir) {
    // Without QDir::System, Qt leaves FIFOs and other special files out of the list.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the umask for one test and puts the old one back.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

class AtomicWrite : public testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const char* name = "file") const { return dir.filePath(name); }
};

TEST_F(AtomicWrite, FollowsASymlinkOnlyWhenAsked) {
    write(path("victim"), "old");
    ASSERT_TRUE(QFile::link(path("victim"), path("link")));
    // The second option says whether to follow the link: the target gets the new text and the link
    // stays one.
    ASSERT_TRUE(writeFileAtomically(native(path("link")), "followed", {0600, true}));
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink());
    EXPECT_EQ(read(path("victim")), "followed");

    // Now the link itself gives way to a regular file, and its former target keeps "followed".
    ASSERT_TRUE(writeFileAtomically(native(path("link")), "replaced", {0600, false}));
    EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
    EXPECT_EQ(read(path("link")), "replaced");
    EXPECT_EQ(read(path("victim")), "followed");
    EXPECT_EQ(entries(dir.path()), (QStringList{"link", "victim"}));
}

TEST_F(AtomicWrite, NewFilesTakeTheGivenModeAndReplacedFilesKeepTheirs) {
    Umask mask(022);
    ASSERT_TRUE(writeFileAtomically(native(path("private")), "x", {0600, true}));
    // The umask 022 takes the write bits of group and others from 0666, which leaves 0644. It
    // takes nothing from 0600.
    ASSERT_TRUE(writeFileAtomically(native(path("shared")), "x", {0666, true}));
    EXPECT_EQ(modeOf(path("private")) & 07777, 0600u);
    EXPECT_EQ(modeOf(path("shared")) & 07777, 0644u);  // the umask applies

    // The user made one group-readable; a rewrite must not undo that.
    ASSERT_EQ(::chmod(native(path("private")).constData(), 0640), 0);
    // Still asks for 0600, but that is for new files only; the 0640 already on the file has to be
    // carried over.
    ASSERT_TRUE(writeFileAtomically(native(path("private")), "y", {0600, true}));
    EXPECT_EQ(modeOf(path("private")) & 07777, 0640u);
    EXPECT_EQ(read(path("private")), "y");
}

// A FIFO would block an open for writing until a reader comes; a device must
// not be replaced by a file. Neither is touched, and nothing is left behind.
TEST_F(AtomicWrite, NeverReplacesWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo(native(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("fifo"), path("link-to-fifo")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const struct {
        const char* name;
        int error;
    } cases[] = {{"fifo", EEXIST}, {"link-to-fifo", EEXIST}, {"folder", EISDIR}};
    for (const auto& c : cases) {
        EXPECT_EQ(writeFileAtomically(native(path(c.name)), "x").error, c.error) << c.name;
    }
    // The error alone would not show that the path was left as it was, so the types are checked
    // again.
    EXPECT_TRUE(S_ISFIFO(modeOf(path("fifo"))));
    EXPECT_TRUE(S_ISLNK(modeOf(path("link-to-fifo"))));
    EXPECT_EQ(entries(dir.path()), (QStringList{"fifo", "folder", "link-to-fifo"}));
}

TEST_F(AtomicWrite, FailureGivesTheSystemsReason) {
    const FileResult result = writeFileAtomically(native(path("missing/file")), "x");
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(result.reason(), "No such file or directory");
    // The missing parent folder is not created on the way.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// The fault this helper exists for: a write that fails for want of space must
// not leave an empty or partial file in place of a good one.
TEST(AtomicWriteFullDisk, KeepsTheOldFileWholeAndSaysWhy) {
    SmallDisk disk;
    // A small disk cannot be mounted everywhere, so the test is skipped there and does not fail.
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    const QString path = disk.filePath("day.json");
    const QByteArray good(3000, 'g');
    ASSERT_TRUE(writeFileAtomically(native(path), good));
    ASSERT_TRUE(disk.fill());

    // The new content is longer than the old and the disk is already full, so the write runs out
    // of space before it can take the old file's place.
    const FileResult result = writeFileAtomically(native(path), QByteArray(5000, 'n'));
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.reason(), "No space left on device");
    EXPECT_EQ(read(path), good);
    // Only the filler and the old file remain: the unfinished temporary was removed.
    EXPECT_EQ(entries(disk.path()), (QStringList{".filler", "day.json"}));

    disk.free();
    // The same path can be written once there is room, so the failure left nothing in the way.
    EXPECT_TRUE(writeFileAtomically(native(path), "new"));
    EXPECT_EQ(read(path), "new");
}

TEST(ReadRegularFile, ReadsFilesAndRefusesEverythingElseWithoutBlocking) {
    QTemporaryDir dir;
    write(dir.filePath("day"), "content");
    ASSERT_TRUE(QFile::link(dir.filePath("day"), dir.filePath("link")));
    // Nobody writes to this FIFO, so an ordinary open for reading would hang the test.
    ASSERT_EQ(::mkfifo(native(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("fifo"), dir.filePath("link-to-fifo")));
    const struct {
        // Links are followed and judged by their target. /dev/zero is here because reading it
        // would never end. With an error, the content has to stay empty.
        QString path;
        int error;
        std::string content;
    } cases[] = {
        {dir.filePath("day"), 0, "content"},
        {dir.filePath("link"), 0, "content"},
        {dir.filePath("missing"), ENOENT, ""},
        {dir.filePath("fifo"), EINVAL, ""},
        {dir.filePath("link-to-fifo"), EINVAL, ""},
        {dir.path(), EISDIR, ""},
        {"/dev/zero", EINVAL, ""},
    };
    for (const auto& c : cases) {
        std::string content;
        EXPECT_EQ(readRegularFile(native(c.path), content).error, c.error) << c.path.toStdString();
        EXPECT_EQ(content, c.content) << c.path.toStdString();
    }
}

TEST(CreateFolders, MakesMissingFoldersWithTheModeAndLeavesExistingOnes) {
    Umask mask(022);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder 0700, the very mode asked for below. With 0755 a wrongly
    // changed existing folder shows up.
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
    const QString leaf = dir.filePath("a/b/c");
    ASSERT_TRUE(createFolders(native(leaf), 0700));
    // The folders made on the way to the leaf get the mode too, not just the last one.
    EXPECT_EQ(modeOf(dir.filePath("a")) & 07777, 0700u);
    EXPECT_EQ(modeOf(leaf) & 07777, 0700u);
    EXPECT_EQ(modeOf(dir.path()) & 07777, 0755u);
    EXPECT_TRUE(createFolders(native(leaf), 0700));  // already there

    write(dir.filePath("plain"), "x");
    // Something exists at this path but it is no folder, so it must not pass as already there.
    EXPECT_EQ(createFolders(native(dir.filePath("plain")), 0700).error, ENOTDIR);
}

}  // namespace
}  // namespace vintrel

#include "Notice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace vintrel {
namespace {

struct NoticeCase {
    const char* name;
    std::optional<QString> lastTold;  // nothing: no state file
    QString reason;
    bool fromAutostart;
    bool tell;
};

class NoticeMemoryTest : public testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeMemoryTest, TellsOncePerStartButNotAgainFromAutostart) {
    const NoticeCase& c = GetParam();
    QTemporaryDir dir;
    // In a folder not made yet, as at the first start.
    const QString file = dir.filePath("state/org.vintrel.Vintrel/last-notice");
    const NoticeMemory memory(file);
    if (c.lastTold) memory.remember(*c.lastTold);
    EXPECT_EQ(memory.shouldTell(c.reason, c.fromAutostart), c.tell);

    memory.remember(c.reason);
    // What the next start from autostart finds.
    EXPECT_FALSE(memory.shouldTell(c.reason, true));
    EXPECT_EQ(QFile::exists(file), !c.reason.isEmpty());
    if (!c.reason.isEmpty()) {
        EXPECT_EQ(QFile(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoticeMemoryTest,
    testing::Values(NoticeCase{"firstStart", std::nullopt, "A", false, true},
                    NoticeCase{"firstAutostart", std::nullopt, "A", true, true},
                    NoticeCase{"sameReasonFromAutostart", QString("A"), "A", true, false},
                    NoticeCase{"sameReasonByTheUser", QString("A"), "A", false, true},
                    NoticeCase{"newReasonFromAutostart", QString("A"), "B", true, true},
                    NoticeCase{"allWellAgain", QString("A"), "", true, false},
                    NoticeCase{"nothingToTell", std::nullopt, "", false, false}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

// A state path that is no regular file (a folder here) is never read or
// replaced: the user is told, as when nothing was remembered.
TEST(NoticeMemory, AStatePathThatIsNoFileIsLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("last-notice");
    ASSERT_TRUE(QDir().mkpath(path));
    const NoticeMemory memory(path);
    EXPECT_TRUE(memory.shouldTell("A", true));
    memory.remember("A");
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
}  // namespace vintrel

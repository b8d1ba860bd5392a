/*
 * Pins down how parseArguments turns raw command-line bytes into LaunchOptions. One table runs
 * through a parameterized test for the flags and the shot path, and a second test loops over the
 * sync folder's forms. Both compare whole byte strings, so a value that is decoded or altered on
 * the way fails.
 */
#include "Arguments.h"

#include <gtest/gtest.h>

#include <optional>

namespace vintrel {
namespace {

// An absent shotPath (nullopt) differs from an empty one. The last three flags default to false,
// so a row names them only as far as it needs them.
struct ArgumentCase {
    const char* name;
    QByteArrayList arguments;
    bool demo;
    std::optional<QByteArray> shotPath;
    bool help = false;
    bool version = false;
    bool autostart = false;
};

// A failing case prints as its name, not as bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class ArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentsTest, Parses) {
    const ArgumentCase& c = GetParam();
    const LaunchOptions options = parseArguments(c.arguments);
    EXPECT_EQ(options.demo, c.demo);
    EXPECT_EQ(options.shotPath, c.shotPath);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.autostart, c.autostart);
}

const QByteArray kApp = "/usr/bin/vintrel";

// The first argument is scanned like the rest, as "programPathCounts" shows. After --shot the next
// argument is the path whatever it looks like: "--help" there does not ask for help, yet "--demo"
// there is both the path and the demo flag. The lone byte \xE9 is not valid UTF-8, so a round trip
// through text would change it. The names become test name suffixes and must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentsTest,
    testing::Values(
        ArgumentCase{"none", {kApp}, false, std::nullopt},
        ArgumentCase{"demoAfterShotAndPath", {kApp, "--shot", "a.png", "--demo"}, true, "a.png"},
        ArgumentCase{"programPathCounts", {"--demo"}, true, std::nullopt},
        ArgumentCase{"otherCase", {kApp, "--Demo", "--SHOT", "x"}, false, std::nullopt},
        ArgumentCase{"equalsValue", {kApp, "--demo=1", "--shot=x.png"}, false, std::nullopt},
        ArgumentCase{"firstShotWins", {kApp, "--shot", "1.png", "--shot", "2.png"}, false, "1.png"},
        ArgumentCase{"shotTakesDemoAsPath", {kApp, "--shot", "--demo"}, true, "--demo"},
        ArgumentCase{"shotLastIgnored", {kApp, "--demo", "--shot"}, true, std::nullopt},
        ArgumentCase{"shotPathMayLookLikeHelp", {kApp, "--shot", "--help"}, false, "--help"},
        ArgumentCase{
            "shotPathKeepsItsBytes", {kApp, "--shot", "caf\xE9 %1.png"}, false, "caf\xE9 %1.png"},
        ArgumentCase{"help", {kApp, "--demo", "--help"}, true, std::nullopt, true},
        ArgumentCase{"shortHelp", {kApp, "-h"}, false, std::nullopt, true},
        ArgumentCase{"version", {kApp, "--demo", "--version"}, true, std::nullopt, false, true},
        ArgumentCase{
            "shotPathMayLookLikeVersion", {kApp, "--shot", "--version"}, false, "--version"},
        ArgumentCase{"versionOtherCase", {kApp, "--Version", "-v"}, false, std::nullopt},
        ArgumentCase{"autostart", {kApp, "--autostart"}, false, std::nullopt, false, false, true},
        ArgumentCase{
            "shotPathMayLookLikeAutostart", {kApp, "--shot", "--autostart"}, false, "--autostart"}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// Unlike --shot, this option also accepts its value after an '='.
TEST(SyncFolderArgument, TakesTheNextArgumentAsItIs) {
    const struct {
        QByteArrayList arguments;
        std::optional<QByteArray> folder;
        // Tells an option given last without a value from one not given at all; the folder is
        // nullopt in both cases, while an explicit "" is a value.
        bool missing;
    } cases[] = {
        {{kApp, "--sync-folder", "/home/u/Sync"}, "/home/u/Sync", false},
        {{kApp, "--sync-folder", ""}, "", false},  // turns it off
        {{kApp, "--sync-folder=/a b"}, "/a b", false},
        {{kApp, "--sync-folder", "--help"}, "--help", false},
        {{kApp, "--sync-folder", "caf\xE9"}, "caf\xE9", false},
        {{kApp, "--sync-folder"}, std::nullopt, true},
        {{kApp, "--Sync-Folder", "/x"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LaunchOptions options = parseArguments(c.arguments);
        EXPECT_EQ(options.syncFolder, c.folder);
        EXPECT_EQ(options.syncFolderMissing, c.missing);
        // Holds for each row, and matters where "--help" is the folder's name.
        EXPECT_FALSE(options.help);
    }
}

}  // namespace
}  // namespace vintrel

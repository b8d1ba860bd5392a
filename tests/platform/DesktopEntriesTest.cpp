/*
 * Checks how desktop entries are parsed, matched to a locale and indexed, and how the XDG folders,
 * the message locale and the platform services follow from the environment. The parser tests hand
 * text straight to parseDesktopEntry, while the index tests write real files into a temporary tree
 * and move a clock by hand. The environment tests hold a ScopedEnv for the length of one case, so
 * that nothing leaks into the next. The last tests build folders of a given mode, owner or type
 * with make and check which ones are accepted; the cases with a foreign owner run only as root.
 */
#include "DesktopEntries.h"
#include "LocalUser.h"
#include "Services.h"
#include "XdgPaths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace vintrel::platform {
namespace {

namespace fs = std::filesystem;

// The encoding is dropped first, then the rest is tried from most to least specific, the country
// being kept longer than the modifier. C, POSIX and an empty locale give no keys, which leaves
// only the plain Name to match.
TEST(LocaleCandidates, FollowTheDesktopEntryMatchingOrder) {
    const struct {
        const char* locale;
        std::vector<std::string> keys;
    } cases[] = {
        {"sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"zh_CN.UTF-8", {"zh_CN", "zh"}},
        {"sr@latin", {"sr@latin", "sr"}},
        {"de", {"de"}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(localeCandidates(c.locale), c.keys) << c.locale;
}

TEST(ParseDesktopEntry, PicksTheNameOfTheBestMatchingLocale) {
    // Localized keys come before the plain one on purpose: order must not matter.
    const char* text =
        "[Desktop Entry]\n"
        "Name[zh]=Zh\n"
        "Name[zh_CN]=ZhCN\n"
        "Name[sr@latin]=SrLatin\n"
        "Name[sr]=Sr\n"
        "Name=Default\n"
        "Name[de_DE]=DeDE\n";
    // Matching only takes parts away from the locale, never adds them: zh_TW falls back to zh, but
    // de does not reach Name[de_DE] and gets the default. For sr_RS.UTF-8@latin neither
    // sr_RS@latin nor sr_RS is in the text, so sr@latin wins before sr.
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {
        {"zh_CN.UTF-8", "ZhCN"}, {"zh_TW.UTF-8", "Zh"}, {"sr_RS.UTF-8@latin", "SrLatin"},
        {"sr_RS", "Sr"},         {"de", "Default"},     {"fr_FR.UTF-8", "Default"},
        {"C", "Default"},        {"", "Default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDesktopEntry(text, c.locale).name, c.name) << c.locale;
}

// The country outranks the modifier and the encoding plays no part, unlike
// GLib's own lookup by locale.
TEST(ParseDesktopEntry, PrefersTheCountryToTheModifierAndIgnoresTheEncoding) {
    // The candidates for sr_RS.UTF-8@latin are sr_RS@latin, sr_RS, sr@latin and sr. The first is
    // absent here, so the second gives SrRS although SrLatin stands earlier in the text. The key
    // with an encoding is not matched even by the locale spelled just like it.
    const char* text =
        "[Desktop Entry]\n"
        "Name=Default\n"
        "Name[sr@latin]=SrLatin\n"
        "Name[sr_RS.UTF-8]=WithEncoding\n"
        "Name[sr_RS]=SrRS\n";
    for (const char* locale : {"sr_RS.UTF-8@latin", "sr_RS.UTF-8"})
        EXPECT_EQ(parseDesktopEntry(text, locale).name, "SrRS") << locale;
}

// An unknown escape stays as written; a value that is not UTF-8 counts as
// missing, and a file that is not a key file gives nothing at all.
TEST(ParseDesktopEntry, KeepsUnknownEscapesAndDropsValuesThatAreNotText) {
    // In the first case the bytes of Name[zh_CN] are not UTF-8, so the search goes on to zh
    // instead of failing. In the last one a single malformed line costs even the valid Name read
    // before it.
    const struct {
        const char* body;
        std::optional<std::string> name;
    } cases[] = {
        {"Name[zh_CN]=\xff\xfe\nName[zh]=Zh\nName=Default\n", "Zh"},
        {"Name[zh]=odd \\q escape\nName=Default\n", "odd \\q escape"},
        {"Name=ends in a backslash\\\n", "ends in a backslash\\"},
        {"Name=\xc3\n", std::nullopt},
        {"Name=Default\nnot a key, group or comment\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("[Desktop Entry]\n") + c.body;
        EXPECT_EQ(parseDesktopEntry(text, "zh_CN.UTF-8").name, c.name) << c.body;
    }
}

TEST(ParseDesktopEntry, ReadsOnlyTheDesktopEntryGroupAndUnescapesValues) {
    // The lines end in CRLF, so a carriage return left on a value would fail the comparisons
    // below. Groups before and after the wanted one carry their own Name and Icon, to show that
    // neither leaks in, and the semicolon must not split the name as it would a list.
    const char* text =
        "# a comment\r\n"
        "[Other Group]\r\n"
        "Name=Not this\r\n"
        "[Desktop Entry]\r\n"
        "Type = Application\r\n"
        "Name=Two\\sWords\\tand\\\\more; kept whole\r\n"
        "Icon=/opt/app/icon.png\r\n"
        "Icon[de]=ignored\r\n"
        "StartupWMClass=Navigator\r\n"
        "Unknown=\\q stays\r\n"
        "[Desktop Action new-window]\r\n"
        "Name=New Window\r\n"
        "Icon=other\r\n";
    const DesktopEntry entry = parseDesktopEntry(text, "C");
    EXPECT_EQ(entry.name, "Two Words\tand\\more; kept whole");
    EXPECT_EQ(entry.icon, "/opt/app/icon.png");
    EXPECT_EQ(entry.startupWMClass, "Navigator");
    EXPECT_EQ(entry.type, "Application");
    EXPECT_FALSE(entry.hidden);

    // Hidden has to be asked for: without the key an entry counts as shown. A key ahead of any
    // group header yields no name.
    EXPECT_TRUE(parseDesktopEntry("[Desktop Entry]\nHidden=true\n", "C").hidden);
    EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nName=x\n", "C").hidden);
    EXPECT_EQ(parseDesktopEntry("Name=outside any group\n", "C").name, std::nullopt);
}

class DesktopEntriesIndex : public ::testing::Test {
  protected:
    // The header and a Type come first, so a body with its own Type line repeats the key, and the
    // Link case below counts on the later one taking effect. The stream is a temporary, closed at
    // the end of the statement, so the file is complete when this returns.
    void write(const fs::path& dataDir, const std::string& relative, const std::string& body) {
        const fs::path path = dataDir / "applications" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\nType=Application\n" << body;
    }

    // The order of these members matters: they are initialized as declared, and both folders are
    // built from the path of tmp.
    QTemporaryDir tmp;
    fs::path home = fs::path(tmp.path().toStdString()) / "home";
    fs::path system = fs::path(tmp.path().toStdString()) / "system";
    std::chrono::steady_clock::time_point now{};
    // Home is listed before system, which gives its files priority. The clock reads now at each
    // call, so a test moves time by adding to it instead of sleeping.
    DesktopEntries entries{{home, system}, "C", [this] { return now; }};
};

// The index object exists before any file is written, yet finds them: the folders are read at the
// first lookup, so every file has to be in place before it.
TEST_F(DesktopEntriesIndex, FindsEntriesByIdAndByStartupWMClassWithFolderPriority) {
    write(home, "org.example.Editor.desktop", "Name=Mine\n");
    write(system, "org.example.Editor.desktop", "Name=System's\n");
    // A subfolder becomes part of the id, joined with a dash: kde/okular.desktop is kde-okular,
    // and plain okular finds nothing.
    write(system, "kde/okular.desktop", "Name=Okular\nStartupWMClass=okular-bin\n");
    // A hidden entry in home masks the system file of the same id, rather than letting the lookup
    // fall through to it.
    write(home, "org.example.Gone.desktop", "Hidden=true\n");
    write(system, "org.example.Gone.desktop", "Name=Deleted by the user\n");
    write(system, "org.example.Link.desktop", "Type=Link\nName=A link\n");
    write(system, "Inkscape.desktop", "Name=Inkscape\n");
    write(system, "readme.txt", "Name=not an entry\n");

    ASSERT_NE(entries.byId("org.example.Editor"), nullptr);
    EXPECT_EQ(entries.byId("org.example.Editor")->name, "Mine");
    EXPECT_EQ(entries.byId("okular"), nullptr);
    ASSERT_NE(entries.byId("kde-okular"), nullptr);
    // This compares pointers: both lookups must lead to the same stored entry, not to two equal
    // copies.
    EXPECT_EQ(entries.byStartupWMClass("okular-bin"), entries.byId("kde-okular"));
    EXPECT_EQ(entries.byStartupWMClass("Okular-bin"), nullptr);
    EXPECT_EQ(entries.byId("org.example.Gone"), nullptr);
    EXPECT_EQ(entries.byId("org.example.Link"), nullptr);
    EXPECT_EQ(entries.byId("inkscape"), nullptr);
    ASSERT_NE(entries.byIdIgnoringCase("inkscape"), nullptr);
    // The lookup ignores case, but the id comes back as the file name spells it.
    EXPECT_EQ(entries.byIdIgnoringCase("INKSCAPE")->id, "Inkscape");
    EXPECT_EQ(entries.byId("readme"), nullptr);
}

TEST_F(DesktopEntriesIndex, ReadsTheFoldersAgainAfterAMissAtMostOnceAMinute) {
    write(system, "first.desktop", "Name=First\n");
    ASSERT_NE(entries.byId("first"), nullptr);

    // The index is already built, so a new file stays unseen by plain lookups; only
    // rebuildAfterMiss can bring it in.
    write(system, "later.desktop", "Name=Installed later\n");
    EXPECT_EQ(entries.byId("later"), nullptr);
    now += std::chrono::seconds(59);
    EXPECT_FALSE(entries.rebuildAfterMiss());
    EXPECT_EQ(entries.byId("later"), nullptr);

    // 59 + 1 = 60 seconds since the first read: the limit itself already allows a new one.
    now += std::chrono::seconds(1);
    EXPECT_TRUE(entries.rebuildAfterMiss());
    ASSERT_NE(entries.byId("later"), nullptr);
    EXPECT_EQ(entries.byId("later")->name, "Installed later");
    EXPECT_FALSE(entries.rebuildAfterMiss());  // the clock starts again

    now += std::chrono::seconds(60);
    EXPECT_FALSE(entries.rebuildAfterMiss()) << "nothing changed: the files are not read again";
    // The next change lies in a new subfolder, so looking for changes must cover more than the
    // files directly under applications.
    write(system, "sub/nested.desktop", "Name=Nested\n");
    now += std::chrono::seconds(60);
    EXPECT_TRUE(entries.rebuildAfterMiss());
    EXPECT_NE(entries.byId("sub-nested"), nullptr);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
  public:
    // A null value unsets the variable. The old value is copied into a string before the change,
    // since the pointer from getenv may not survive setenv. Give each name once per list: a
    // repeated one would save the value just set, and restoring in list order would end on it.
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    // An empty optional means the variable did not exist, so it is unset again rather than left as
    // an empty string, which some readers tell apart.
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(XdgPaths, FollowTheBaseDirectoryRulesAndLocalePrecedence) {
    {
        ScopedEnv env{{"HOME", "/home/u"}, {"XDG_DATA_HOME", nullptr}, {"XDG_DATA_DIRS", nullptr}};
        EXPECT_EQ(xdgDataDirs(), (std::vector<fs::path>{"/home/u/.local/share", "/usr/local/share",
                                                        "/usr/share"}));
    }
    {
        // Of the four items in the list, the relative one and the empty one between the two colons
        // are dropped. The data home stays in front, the order that gives the user's files
        // priority.
        ScopedEnv env{{"XDG_DATA_HOME", "/data/home"}, {"XDG_DATA_DIRS", "/a:relative/b::/c"}};
        EXPECT_EQ(xdgDataDirs(), (std::vector<fs::path>{"/data/home", "/a", "/c"}));
    }

    // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty value counts as unset, as the
    // third row shows. With none set the result is an empty string, for which localeCandidates
    // gives no keys.
    const struct {
        const char *all, *messages, *lang, *expected;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR", "zh_CN", "de_DE.UTF-8"},
        {nullptr, "fr_FR", "zh_CN", "fr_FR"},
        {"", "", "zh_CN.UTF-8", "zh_CN.UTF-8"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
        EXPECT_EQ(messagesLocale(), c.expected);
    }
}

// The first display is cast because the braced list needs one element type, which a bare nullptr
// beside a string literal would not give.
TEST(CreateServices, WaylandHasNoActivityBackendButIcons) {
    // With XWayland too: it sees only X clients and the input sent to them.
    for (const char* display : {static_cast<const char*>(nullptr), ":0"}) {
        ScopedEnv env{{"DISPLAY", display}, {"WAYLAND_DISPLAY", "wayland-0"}};
        const Services services = createServices("org.vintrel.Vintrel", std::chrono::minutes(5));
        EXPECT_EQ(services.frontmost, nullptr) << (display ? display : "no DISPLAY");
        EXPECT_EQ(services.idle, nullptr);
        EXPECT_TRUE(services.unavailableReason.contains("Wayland"));
        EXPECT_NE(services.icons, nullptr);
        EXPECT_NE(services.urlOpener, nullptr);
    }
}

// A relative base folder is invalid and gives way to the default; a home that
// is unset or relative gives way to the passwd entry's.
TEST(XdgPaths, InvalidBaseFoldersFallBackToTheirDefaults) {
    // Read from the user database, so the expected fallback holds for whichever user runs the
    // test.
    const fs::path passwdHome = ::getpwuid(::getuid())->pw_dir;
    const struct {
        const char *home, *dataHome, *configHome;
        fs::path data, config;
    } cases[] = {
        {"/home/u", nullptr, nullptr, "/home/u/.local/share", "/home/u/.config"},
        {"/home/u", "", "", "/home/u/.local/share", "/home/u/.config"},
        {"/home/u", "/d", "/c", "/d", "/c"},
        {"/home/u", "d", "./c", "/home/u/.local/share", "/home/u/.config"},
        {nullptr, nullptr, nullptr, passwdHome / ".local/share", passwdHome / ".config"},
        {"home/u", "d", nullptr, passwdHome / ".local/share", passwdHome / ".config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " +
                     (c.dataHome ? c.dataHome : "(unset)"));
        // XDG_DATA_DIRS is fixed to one folder, so the list checked below holds exactly that
        // folder after the data home.
        ScopedEnv env{{"HOME", c.home},
                      {"XDG_DATA_HOME", c.dataHome},
                      {"XDG_CONFIG_HOME", c.configHome},
                      {"XDG_DATA_DIRS", "/usr/share"}};
        EXPECT_EQ(xdgDataHome(), c.data);
        EXPECT_EQ(xdgConfigHome(), c.config);
        EXPECT_EQ(xdgDataDirs(), (std::vector<fs::path>{c.data, "/usr/share"}));
        EXPECT_EQ(userDataFolder(), QString::fromStdString(c.data.string()));
    }
}

// Makes `path` per `kind`: "dir 0700", "dir 0755", "file", "link" (to a
// private folder of ours), "nobody's" (a 0700 folder of user nobody), "" (none).
void make(const fs::path& path, const std::string& kind) {
    // The mode is set by chmod, as the umask would otherwise have a say in it. An empty kind
    // matches no branch and leaves the path absent.
    if (kind.rfind("dir", 0) == 0 || kind == "nobody's") {
        fs::create_directory(path);
        ::chmod(path.c_str(), kind == "dir 0755" ? 0755 : 0700);
        if (kind == "nobody's") {
            // Giving a folder away needs root, so callers skip this kind otherwise. A failed
            // ASSERT_EQ returns from this helper only, which is why it returns void; the calling
            // test goes on, marked as failed.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
    } else if (kind == "file") {
        std::ofstream(path) << "x";
    } else if (kind == "link") {
        // The target sits beside the link, inside the caller's temporary folder, and goes with it.
        // It is private and ours, so a refusal can only be due to the link.
        const fs::path target = path.string() + ".target";
        fs::create_directory(target);
        ::chmod(target.c_str(), 0700);
        fs::create_directory_symlink(target, path);
    }
}

// lstat looks at a link itself, not at its target. A missing path gives 0, which cannot pass for
// 0700.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(XdgPaths, TheRuntimeFolderIsUsedOnlyWhenPrivate) {
    const bool root = ::geteuid() == 0;
    const struct {
        std::string kind;
        bool relative, valid;
    } cases[] = {
        {"dir 0700", false, true}, {"dir 0700", true, false}, {"dir 0755", false, false},
        {"file", false, false},    {"", false, false},        {"nobody's", false, false},
    };
    for (const auto& c : cases) {
        if (c.kind == "nobody's" && !root) continue;  // only root can give a folder away
        SCOPED_TRACE(c.kind + (c.relative ? " (relative)" : ""));
        QTemporaryDir base;
        const fs::path dir = fs::path(base.path().toStdString()) / "run";
        make(dir, c.kind);
        // The relative spelling leads to the same valid 0700 folder, so only the form of the path
        // can be the reason it is refused.
        const std::string value = c.relative ? fs::relative(dir).string() : dir.string();
        ScopedEnv env{{"XDG_RUNTIME_DIR", value.c_str()}};
        EXPECT_EQ(xdgRuntimeDir(), c.valid ? std::optional<fs::path>(dir) : std::nullopt);
    }
}

TEST(PrivateRuntimeFolder, MadeInTheTemporaryFolderOnlyWhenSafe) {
    const bool root = ::geteuid() == 0;
    // This is the name privateRuntimeFolder uses, the app id and the effective user id, so a case
    // can put something in its way beforehand.
    const std::string name = "org.example.App-" + std::to_string(::geteuid());
    // A folder of ours with mode 0755 is usable here because it gets narrowed to 0700, while
    // XDG_RUNTIME_DIR with that mode is refused in the test above.
    const struct {
        std::string existing;
        bool usable;
    } cases[] = {
        {"", true},      {"dir 0700", true}, {"dir 0755", true},  // ours: closed to others
        {"file", false}, {"link", false},    {"nobody's", false},
    };
    for (const auto& c : cases) {
        if (c.existing == "nobody's" && !root) continue;
        SCOPED_TRACE(c.existing.empty() ? "(none)" : c.existing);
        QTemporaryDir tmp;
        const fs::path folder = fs::path(tmp.path().toStdString()) / name;
        make(folder, c.existing);
        const std::string tmpdir = tmp.path().toStdString();
        // The relative runtime folder is invalid, which forces the fallback to the temporary
        // folder; TMPDIR points that at this case's own.
        ScopedEnv env{{"XDG_RUNTIME_DIR", "relative/run"}, {"TMPDIR", tmpdir.c_str()}};
        QString problem;
        const std::optional<QString> found =
            privateRuntimeFolder(QStringLiteral("org.example.App"), problem);
        if (c.usable) {
            EXPECT_EQ(found, QString::fromStdString(folder.string()));
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        } else {
            EXPECT_EQ(found, std::nullopt);
            // A refusal must also say which path was at fault, so the message has to name the
            // folder.
            EXPECT_TRUE(problem.contains(QString::fromStdString(folder.string())))
                << problem.toStdString();
        }
    }

    // A private session folder is used as it is.
    QTemporaryDir run;
    ::chmod(QFile::encodeName(run.path()).constData(), 0700);
    // The session folder comes back unchanged, with no subfolder for the app added.
    const std::string runtime = run.path().toStdString();
    ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.c_str()}};
    QString problem;
    EXPECT_EQ(privateRuntimeFolder(QStringLiteral("org.example.App"), problem), run.path());
}

}  // namespace
}  // namespace vintrel::platform

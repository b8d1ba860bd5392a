/*
 * Checks the step from what the GNOME Shell extension reports to the application it stands for,
 * and that the built extension fits this side, all without a running shell. The focus cases send a
 * ShellFocus through windowOf and then identifyApp, against two desktop entries in a temporary
 * folder. The extension tests read the files the build made: one looks for the shared names in the
 * text, the other loads the module variant with gjs, which has to be installed.
 */
#include "GnomeActivity.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vintrel::platform {
namespace {

// ---- what the extension reports, to an application

struct FocusCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only characters
    // googletest accepts there.
    const char* name;
    ShellFocus focus;
    // Empty means that windowOf must report no window at all. An empty localizedName says
    // something else: the application is known, but no name was found for it.
    std::optional<std::string> bundle;
    std::optional<std::string> localizedName;
};

// A failing case prints as its name, not as bytes.
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.name;
}

class GnomeFocus : public testing::TestWithParam<FocusCase> {};

TEST_P(GnomeFocus, NamesTheApplication) {
    QTemporaryDir dir;
    const std::filesystem::path apps = dir.filePath("applications").toStdString();
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\n";
    // StartupWMClass differs from the id on purpose: a window that reports only viewer-bin can
    // reach org.example.Viewer through this key alone.
    std::ofstream(apps / "org.example.Viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nStartupWMClass=viewer-bin\n";
    // With this locale the Editor entry gives its zh_CN name, while the Viewer entry has no
    // localized key and falls back to the plain one.
    DesktopEntries entries({dir.path().toStdString()}, "zh_CN.UTF-8");

    const FocusCase& c = GetParam();
    const std::optional<WindowIdentity> window = windowOf(c.focus);
    // Asserted before the early return, so a case that expects an application cannot pass by
    // getting no window.
    ASSERT_EQ(window.has_value(), c.bundle.has_value());
    if (!window) return;
    // 4242 plays our own process id. OurWindow reports that pid, and it outranks the app id: the
    // result is org.vintrel.Self, although an entry for org.example.Editor exists. The other
    // windows have pid 77.
    const FrontmostApp app = identifyApp(*window, entries, 4242, "org.vintrel.Self");
    EXPECT_EQ(app.bundle, c.bundle);
    EXPECT_EQ(app.name, c.localizedName);
}

// A window without a desktop entry comes with an empty app id ("window:N" in
// the shell) and goes by its WM_CLASS.
INSTANTIATE_TEST_SUITE_P(
    Reports, GnomeFocus,
    testing::Values(
        FocusCase{
            "AppId", {"org.example.Editor", "editor", "", 77}, "org.example.Editor", "编辑器"},
        FocusCase{"AppIdWithoutEntry",
                  {"org.example.Gone", "gone", "", 77},
                  "org.example.Gone",
                  std::nullopt},
        FocusCase{"WmClassOnly", {"", "viewer-bin", "", 77}, "org.example.Viewer", "Viewer"},
        FocusCase{"UnknownWmClass", {"", "Scratch", "", 77}, "Scratch", std::nullopt},
        FocusCase{
            "SandboxedOnly", {"", "", "org.example.Editor", 77}, "org.example.Editor", "编辑器"},
        FocusCase{"OurWindow",
                  {"org.example.Editor", "editor", "", 4242},
                  "org.vintrel.Self",
                  std::nullopt},
        FocusCase{"NoWindow", {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the extension the build made speaks the names this side listens to

TEST(GnomeExtension, BuiltVariantsUseTheClientsNames) {
    const ShellFocusNames names = shellFocusNames(config::appId);
    for (const char* variant : {"43", "45"}) {
        SCOPED_TRACE(variant);
        const QString dir = QStringLiteral(VINTREL_GNOME_EXTENSION_BUILD_DIR "/") +
                            QLatin1String(variant) + QLatin1Char('/') +
                            QLatin1String(config::gnomeExtensionUuid);
        QFile script(dir + QStringLiteral("/extension.js"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(script.readAll());
        // The quotes are part of the search, so a longer name that merely contains this one does
        // not match.
        EXPECT_TRUE(text.contains(QLatin1Char('\'') + names.service + QLatin1Char('\'')));
        EXPECT_TRUE(text.contains(QLatin1Char('\'') + names.path + QLatin1Char('\'')));
        EXPECT_TRUE(text.contains(QLatin1Char('"') + names.interface + QLatin1Char('"')));
        EXPECT_FALSE(text.contains(QLatin1Char('@')));  // nothing left unconfigured
        QFile metadata(dir + QStringLiteral("/metadata.json"));
        ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
        // A plain text match: it depends on the single space after the colon in the metadata file.
        EXPECT_TRUE(metadata.readAll().contains(QByteArray("\"uuid\": \"") +
                                                config::gnomeExtensionUuid + '"'));
    }
}

// GNOME 45 and later cannot run here (Debian 12 has 43): the module variant
// at least parses and links as an ES module under gjs, with the shell's own
// modules stood in for, and its default export is an Extension that enables
// and disables.
TEST(GnomeExtension, ModuleVariantLoadsAsAnEsModule) {
    QFile built(QStringLiteral(VINTREL_GNOME_EXTENSION_BUILD_DIR "/45/") +
                QLatin1String(config::gnomeExtensionUuid) + QStringLiteral("/extension.js"));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(built.readAll());
    // The shell's own modules exist only inside its process, so these imports are pointed at files
    // written below. Each new import of that kind in the extension needs a replacement here and a
    // file beside it.
    script.replace("'resource:///org/gnome/shell/extensions/extension.js'", "'./extension-base.js'")
        .replace("'resource:///org/gnome/shell/ui/main.js'", "'./main.js'")
        .replace("'resource:///org/gnome/shell/ui/panelMenu.js'", "'./panelMenu.js'");
    for (const char* library : {"Shell", "St", "Clutter", "Meta"})
        script.replace(QStringLiteral("'gi://%1'").arg(QLatin1String(library)),
                       QStringLiteral("'./%1.js'").arg(QLatin1String(library)));
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::ofstream(root / "extension.js") << script.toStdString();
    // The extension and check.js both import this one file, so instanceof compares against the
    // same class.
    std::ofstream(root / "extension-base.js")
        << "export class Extension { constructor(metadata) { this.metadata = metadata; } }\n";
    for (const char* library : {"Shell", "St", "Clutter", "Meta"})
        std::ofstream(root / (std::string(library) + ".js")) << "export default {};\n";
    // Linking an ES module fails if a named import has no matching export, so these files must
    // export the names the extension imports, even with nothing behind them.
    std::ofstream(root / "main.js") << "export const panel = {};\n";
    std::ofstream(root / "panelMenu.js") << "export class Button {}\n";
    // enable and disable are only checked to be functions, not called: the substitute modules have
    // nothing for them to work on.
    std::ofstream(root / "check.js")
        << "import {Extension} from './extension-base.js';\n"
           "import Focus from './extension.js';\n"
           "const focus = new Focus({uuid: 'test'});\n"
           "print(focus instanceof Extension && typeof focus.enable === 'function' &&\n"
           "      typeof focus.disable === 'function' ? 'loaded' : 'not an extension');\n";

    // Standard error is merged into the output, so a load error shows up in the failure message.
    // It also means that any warning breaks the exact comparison at the end.
    FILE* gjs = popen(("cd '" + root.string() + "' && gjs -m check.js 2>&1").c_str(), "r");
    ASSERT_NE(gjs, nullptr);
    std::string output;
    char buffer[512];
    while (const size_t n = fread(buffer, 1, sizeof buffer, gjs)) output.append(buffer, n);
    // Closed only after the output was read to its end; pclose waits for the command and gives its
    // exit status.
    EXPECT_EQ(pclose(gjs), 0) << output;
    EXPECT_EQ(output, "loaded\n");
}

}  // namespace
}  // namespace vintrel::platform

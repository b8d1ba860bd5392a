/*
 * Turns a desktop-entry ID into an icon: the ID selects an entry, and its icon value is then
 * either loaded as a file or looked up in the icon theme. A step that finds nothing ends the
 * lookup with an empty result. The search paths are set up just before the first theme lookup, and
 * they are QIcon's static settings, so they apply to the whole process.
 */
#include "DesktopIconSource.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace vintrel::platform {

DesktopIconSource::DesktopIconSource(std::shared_ptr<DesktopEntries> entries,
                                     std::vector<std::filesystem::path> dataDirs)
    : entries_(std::move(entries)), dataDirs_(std::move(dataDirs)) {}

std::optional<QIcon> DesktopIconSource::iconForApp(std::string_view bundle) {
    const DesktopEntry* entry = entries_->byId(bundle);
    // A rebuild invalidates entry pointers, so the lookup is repeated rather than reusing an
    // earlier result.
    if (!entry && entries_->rebuildAfterMiss()) entry = entries_->byId(bundle);
    if (!entry || entry->icon.empty()) return std::nullopt;

    QString name = QString::fromStdString(entry->icon);
    if (QDir::isAbsolutePath(name)) {
        if (!QFileInfo(name).isFile()) return std::nullopt;
        QIcon icon(name);
        if (icon.isNull()) return std::nullopt;
        return icon;
    }

    setUpThemeOnce();
    // Theme names come without extension, but some entries write one anyway.
    for (const char* ext : {".png", ".svg", ".xpm"}) {
        // Each suffix is four characters long, hence chop(4): "gimp.png" becomes "gimp".
        if (name.endsWith(QLatin1String(ext))) name.chop(4);
    }
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) return std::nullopt;
    return icon;
}

void DesktopIconSource::setUpThemeOnce() {
    if (themeSetUp_) return;
    themeSetUp_ = true;

    QStringList themePaths;
    if (const std::filesystem::path home = homeDir(); !home.empty())
        themePaths << QFile::decodeName((home / ".icons").c_str());
    for (const auto& dir : dataDirs_)
        themePaths << QString::fromStdString((dir / "icons").string());
    // The setter replaces the whole list, so Qt's own paths are carried over, after ours and
    // without duplicates.
    for (const QString& path : QIcon::themeSearchPaths()) {
        if (!themePaths.contains(path)) themePaths << path;
    }
    QIcon::setThemeSearchPaths(themePaths);

    QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    if (!fallbackPaths.contains("/usr/share/pixmaps")) fallbackPaths << "/usr/share/pixmaps";
    QIcon::setFallbackSearchPaths(fallbackPaths);

    // Without a desktop environment Qt may know no theme; hicolor is where
    // applications install their icons.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
    // The fallback theme is consulted for icons the current theme lacks; one already configured is
    // kept.
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

}  // namespace vintrel::platform

/*
 * Finds and installs the GNOME Shell extension as plain files below a data folder. Looking and
 * copying share extensionDir(), so a copy lands where the check looks for it. Enabling is left to
 * the user, who gets the command to run as a message.
 */
#include "ExtensionSetup.h"

#include <QDir>
#include <QFile>

namespace vintrel::platform {

namespace {

QString extensionDir(const std::filesystem::path& dataDir, const QString& uuid) {
    return QFile::decodeName(dataDir.c_str()) + QStringLiteral("/gnome-shell/extensions/") + uuid;
}

}  // namespace

bool extensionInstalled(const QString& uuid, const std::filesystem::path& dataHome,
                        const std::vector<std::filesystem::path>& dataDirs) {
    const auto has = [&](const std::filesystem::path& dir) {
        // The folder alone doesn't count; metadata.json must be in it. An empty data folder is
        // skipped, as it would lead to a path at the root.
        return !dir.empty() && QFile::exists(extensionDir(dir, uuid) + "/metadata.json");
    };
    if (has(dataHome)) return true;
    for (const auto& dir : dataDirs)
        if (has(dir)) return true;
    return false;
}

bool copyExtension(const QString& uuid, int shellMajor, const std::filesystem::path& dataHome) {
    if (dataHome.empty()) return false;
    // GNOME 45 moved extensions to ES modules.
    const QString variant =
        shellMajor > 0 && shellMajor < 45 ? QStringLiteral("43") : QStringLiteral("45");
    // Shell 44 takes the "43" files and 45 the "45" ones; an unknown version given as 0 or less
    // also takes "45". The leading ":/" reads from the resources built into the program.
    const QString from = QStringLiteral(":/gnome-extension/") + variant + QLatin1Char('/') + uuid;
    const QString to = extensionDir(dataHome, uuid);
    // Succeeds when the folder is already there, so copying over an earlier install works.
    if (!QDir().mkpath(to)) return false;
    for (const char* name : {"metadata.json", "extension.js", "vintrel-symbolic.svg"}) {
        const QString target = to + QLatin1Char('/') + QLatin1String(name);
        // QFile::copy refuses to overwrite, so an older copy has to go first; removing a file that
        // isn't there does no harm.
        QFile::remove(target);
        if (!QFile::copy(from + QLatin1Char('/') + QLatin1String(name), target)) return false;
        // Resources are read-only; the copy is the user's.
        QFile::setPermissions(
            target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return true;
}

QString enableExtensionMessage(const QString& uuid) {
    return QStringLiteral("请运行 gnome-extensions enable %1，然后注销并重新登录一次，即可开始记录")
        .arg(uuid);
}

}  // namespace vintrel::platform

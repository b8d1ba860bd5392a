#include "AutostartLoginItem.h"

#include "Files.h"
#include "vintrel_config.h"

#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vintrel::platform {

AutostartLoginItem::AutostartLoginItem(const QString& configDir, QString program)
    : dir_(configDir + QLatin1String("/autostart")),
      filePath_(dir_ + QLatin1Char('/') + QLatin1String(config::appId) + QLatin1String(".desktop")),
      program_(std::move(program)) {}

QString AutostartLoginItem::execValue(const QString& program) {
    // Inside double quotes, `"`, backquote, `$` and backslash take a backslash;
    // then the value's own escaping doubles every backslash and writes line
    // breaks as escapes, and `%` (a field code) is written `%%`.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    quoted.replace(QLatin1String("\n"), QLatin1String("\\n"));
    quoted.replace(QLatin1String("\r"), QLatin1String("\\r"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool AutostartLoginItem::isEnabled() const {
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    // Only the main group counts; a "Hidden" in an action group does not.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && line.startsWith("Hidden")) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0 && line.left(eq).trimmed() == "Hidden") {
                return line.mid(eq + 1).trimmed() != "true";
            }
        }
    }
    return true;
}

bool AutostartLoginItem::registerItem(QString& error) {
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(dir_).toStdString(), ec);
    if (ec) {
        error = QString::fromLocal8Bit(ec.message());
        return false;
    }
    const QByteArray entry = QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=") +
                             QByteArray(config::displayName) +
                             "\nExec=" + execValue(program_).toUtf8() +
                             // Tells a start at login from one by the user.
                             " --autostart\nIcon=" + config::appId +
                             "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // Readable by others, as desktop entries are.
    const FileResult written =
        writeFileAtomically(QFile::encodeName(filePath_), entry, {0644, true});
    if (!written) error = written.reason();
    return bool(written);
}

bool AutostartLoginItem::unregisterItem(QString& error) {
    const QByteArray path = QFile::encodeName(filePath_);
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace vintrel::platform

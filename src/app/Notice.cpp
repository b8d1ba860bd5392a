/*
 * Compares a reason with the one kept in the state file. shouldTell() has to be asked before
 * remember(), which overwrites what it compares with.
 */
#include "Notice.h"

#include "Files.h"

#include <QFile>
#include <QFileInfo>

#include <string>

namespace vintrel {

bool NoticeMemory::shouldTell(const QString& reason, bool fromAutostart) const {
    if (reason.isEmpty()) return false;
    if (!fromAutostart) return true;
    std::string last;
    // An unreadable or absent file counts as nothing told yet.
    if (!readRegularFile(QFile::encodeName(stateFile_), last)) return true;
    return QString::fromStdString(last) != reason;
}

void NoticeMemory::remember(const QString& reason) const {
    const QByteArray path = QFile::encodeName(stateFile_);
    // Once forgotten, the same reason is told again if it returns.
    if (reason.isEmpty()) {
        QFile::remove(stateFile_);
        return;
    }
    createFolders(QFile::encodeName(QFileInfo(stateFile_).path()), 0700);
    // Failures stay silent: at worst the user is told once more.
    writeFileAtomically(path, reason.toUtf8(), {0600, false});
}

}  // namespace vintrel

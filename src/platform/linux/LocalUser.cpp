/*
 * Answers who the user is and where their files go, turning the paths from XdgPaths into QStrings
 * and asking the kernel for identities. The runtime folder is the involved case: without a usable
 * XDG one, a per-user folder in the temporary directory is made, opened and checked through its
 * descriptor. User checks compare against the effective user ID.
 */
#include "LocalUser.h"

#include "XdgPaths.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vintrel::platform {

namespace {

std::optional<QString> folder(const std::filesystem::path& path) {
    // An empty path means that no home folder was found; it becomes nullopt so that callers don't
    // build paths from the root.
    if (path.empty()) return std::nullopt;
    return QFile::decodeName(path.c_str());
}

QString systemError(const QString& what, int error) {
    return what + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::optional<QString> userDataFolder() {
    return folder(xdgDataHome());
}

std::optional<QString> userConfigFolder() {
    return folder(xdgConfigHome());
}

std::optional<QString> userStateFolder() {
    return folder(xdgStateHome());
}

std::optional<QString> privateRuntimeFolder(const QString& appId, QString& problem) {
    if (const std::optional<std::filesystem::path> runtime = xdgRuntimeDir())
        return QFile::decodeName(runtime->c_str());

    // A shared temporary folder: anyone may have made this name first, so the
    // folder is used only when it is ours, a real folder and closed to others.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    // The user ID keeps users apart in the shared folder: user 1000 gets /tmp/<appId>-1000.
    const std::string path = base + '/' + appId.toStdString() + '-' + std::to_string(::geteuid());
    const QString name = QFile::decodeName(path.c_str());
    // An existing folder is the normal case from the second run on; whose it is gets settled
    // below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = systemError(name, errno);
        return std::nullopt;
    }
    // A symbolic link or a plain file under this name makes the open fail. The owner check and the
    // mode change then work on the descriptor, so both concern the same folder even if the name is
    // replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = systemError(name, errno);
        return std::nullopt;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    if (!ok) {
        problem = name + QLatin1String(" belongs to another user");
    } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        // Ours, but the umask or someone of ours opened it up.
        problem = systemError(name, errno);
        ok = false;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return name;
}

QByteArray machineId() {
    // systemd's /etc/machine-id; else whatever Qt finds (D-Bus's copy).
    QFile file(QStringLiteral("/etc/machine-id"));
    if (file.open(QIODevice::ReadOnly)) {
        // Trimming drops the newline at the end; a blank file counts as missing and falls through
        // to Qt.
        const QByteArray id = file.read(64).trimmed();
        if (!id.isEmpty()) return id;
    }
    return QSysInfo::machineUniqueId();
}

unsigned userId() {
    return ::geteuid();
}

QString computerName() {
    return QSysInfo::machineHostName();
}

bool peerIsThisUser(qintptr fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel fills in these credentials for a Unix socket, so the peer doesn't state them
    // itself. A failed call or a short answer counts as a different user.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

}  // namespace vintrel::platform

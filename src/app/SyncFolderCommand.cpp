/*
 * Checks the folder given on the command line, keeps it in the settings file, then tells a running
 * instance over its socket. Each step returns early on failure, so a refused path is never written
 * and an unsaved one is never announced. The exit status is 2 for a refused path, 1 when the
 * setting could not be kept, and 0 once it is saved, even if the running instance did not answer.
 */
#include "SyncFolderCommand.h"

#include "LocalUser.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "SyncFolder.h"
#include "vintrel_config.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vintrel {

namespace {

constexpr int kBadFolder = 2;
constexpr int kNotSaved = 1;

void print(FILE* stream, const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Reads errno, so call it right after the failed system call, before anything else can overwrite
// it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

std::optional<QString> syncFolderProblem(const QByteArray& path) {
    if (path.isEmpty()) return std::nullopt;
    if (!path.startsWith('/')) return QStringLiteral("not an absolute path");
    // Kept as text in the settings: the name must survive the trip.
    if (QFile::encodeName(QFile::decodeName(path)) != path)
        return QStringLiteral("the name is not valid in this locale");
    struct stat info {};
    // stat() follows symbolic links, so a link to a folder passes the next check too.
    if (::stat(path.constData(), &info) != 0) return systemError();
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("not a folder");
    // Creating files in a folder takes search permission as well as write permission.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot be written: ") + systemError();
    return std::nullopt;
}

int runSyncFolderCommand(const QByteArray& path, const QByteArray& program) {
    const auto fail = [&](const QString& message, int status) {
        print(stderr, program + ": " + QFile::encodeName(message));
        return status;
    };
    if (const std::optional<QString> problem = syncFolderProblem(path))
        return fail(
            QStringLiteral("--sync-folder \"%1\": %2").arg(QFile::decodeName(path), *problem),
            kBadFolder);
    const std::optional<QString> configHome = platform::userConfigFolder();
    const std::optional<QString> dataHome = platform::userDataFolder();
    if (!configHome || !dataHome)
        return fail(QStringLiteral("no home folder to keep the setting in"), kNotSaved);

    const QString appId = QLatin1String(config::appId);
    const QString file = Settings::fileIn(*configHome + QLatin1Char('/') + appId);
    Settings settings = Settings::read(file);
    // Without a trailing slash, so that one folder is always named the same.
    QString folder = QFile::decodeName(path);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    settings.syncFolder = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
    if (const FileResult written = settings.write(file); !written)
        return fail(QStringLiteral("cannot save the setting in %1: %2").arg(file, written.reason()),
                    kNotSaved);

    if (settings.syncFolder) {
        const std::string id =
            sync::deviceId(config::appId, platform::machineId(), platform::userId());
        print(stdout,
              "Sync folder: " + QFile::encodeName(folder) + "; this computer's day files go to " +
                  QFile::encodeName(folder + QLatin1Char('/') + QString::fromStdString(id)) + "/.");
    } else {
        print(stdout, "No sync folder: only this computer's time is shown.");
    }

    // A running instance takes it up now; otherwise the next start does.
    QString problem;
    // Claiming is how a running instance is detected: Secondary means another process holds the
    // lock or answered on the socket. With any other role there is nobody to tell. If this command
    // becomes Primary, it holds the lock itself until `instance` is destroyed on return.
    SingleInstance instance(*dataHome + QLatin1Char('/') + appId + QLatin1String("/instance.lock"),
                            platform::privateRuntimeFolder(appId, problem));
    if (instance.claim() == SingleInstance::Role::Secondary) {
        if (instance.tellPrimarySettingsChanged())
            print(stdout, "The running Vintrel uses it now.");
        else
            print(stdout, "The running Vintrel did not answer; it uses it from its next start.");
    }
    return 0;
}

}  // namespace vintrel

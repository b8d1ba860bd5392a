#include "SingleInstance.h"

#include "LocalUser.h"
#include "vintrel_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

namespace vintrel {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kSettings = QByteArrayLiteral("settings\n");
constexpr int kProbeMs = 1000;
constexpr int kFolderLockMs = 2000;

// Two starts that both found the socket's name taken by a dead process must not
// both remove it and bind their own: this advisory lock on the socket's folder
// lets one decide at a time. Best effort; closing the descriptor releases it.
class FolderLock {
  public:
    explicit FolderLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        const QDeadlineTimer deadline(kFolderLockMs);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
               !deadline.hasExpired())
            QThread::msleep(10);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

QString lockProblem(QLockFile::LockError error) {
    switch (error) {
        case QLockFile::PermissionError:
            return QStringLiteral("the lock file may not be created");
        case QLockFile::LockFailedError:
            return QStringLiteral("the lock file cannot be read");
        default:
            return QStringLiteral("the lock file cannot be written (is the disk full?)");
    }
}

}  // namespace

SingleInstance::SingleInstance(const QString& lockPath, std::optional<QString> socketFolder,
                               QObject* parent)
    : QObject(parent), lock_(lockPath) {
    // The app runs for months: a lock is stale only when its process is gone,
    // never because of its age.
    lock_.setStaleLockTime(0);
    if (socketFolder) {
        socketPath_ = *socketFolder + QLatin1Char('/') + QLatin1String(config::appId) +
                      QLatin1Char('-') + QString::number(::geteuid());
    }
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim() {
    const bool locked = lock_.tryLock(0);
    if (!locked && lock_.error() == QLockFile::LockFailedError) {
        // Qt has already taken over the lock of a dead process on this host;
        // one it could read the holder from is held.
        qint64 pid = 0;
        QString host, app;
        if (lock_.getLockInfo(&pid, &host, &app)) return Role::Secondary;
    }

    // Also with the lock in hand: an instance that could not write its lock
    // (the disk was full when it started) is known by its socket alone.
    QString socketProblem;
    switch (claimSocket(socketProblem)) {
        case Socket::Listening:
            return Role::Primary;
        case Socket::Answered:
            if (locked) lock_.unlock();
            return Role::Secondary;
        case Socket::Unavailable:
            break;
    }
    if (locked) return Role::Primary;
    problem_ = lockProblem(lock_.error()) + QLatin1String(" and ") + socketProblem;
    return Role::Unknown;
}

SingleInstance::Socket SingleInstance::claimSocket(QString& problem) {
    if (!socketPath_) {
        problem = QStringLiteral("there is no private folder for the socket");
        return Socket::Unavailable;
    }
    const FolderLock oneAtATime(QFileInfo(*socketPath_).path());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Without socket options Qt binds the name itself, which fails while
        // the name exists; with them it would rename over a live instance's.
        auto* server = new QLocalServer(this);
        if (server->listen(*socketPath_)) {
            server_ = server;
            connect(server_, &QLocalServer::newConnection, this,
                    &SingleInstance::acceptConnections);
            return Socket::Listening;
        }
        const bool taken = server->serverError() == QAbstractSocket::AddressInUseError;
        problem = QStringLiteral("the socket cannot be bound: ") + server->errorString();
        delete server;
        if (!taken) return Socket::Unavailable;

        // A live instance answers; the name left by a dead one refuses.
        QLocalSocket probe;
        probe.connectToServer(*socketPath_);
        if (probe.waitForConnected(kProbeMs)) {
            if (platform::peerIsThisUser(probe.socketDescriptor())) return Socket::Answered;
        } else if (probe.error() != QLocalSocket::ConnectionRefusedError) {
            return Socket::Unavailable;
        }
        // Dead, or not ours to heed.
        probe.abort();
        QLocalServer::removeServer(*socketPath_);
    }
    return Socket::Unavailable;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!platform::peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray request = socket->readAll();
            if (request.contains("show")) emit showRequested();
            if (request.contains("settings")) emit settingsChanged();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askPrimaryToShow(int timeoutMs) {
    return askPrimary(kShow, timeoutMs);
}

bool SingleInstance::tellPrimarySettingsChanged(int timeoutMs) {
    return askPrimary(kSettings, timeoutMs);
}

bool SingleInstance::askPrimary(const QByteArray& request, int timeoutMs) {
    if (!socketPath_) return false;
    // The holder may be between taking the lock and listening: try a few times.
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(*socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            // Only an instance of this user hears the request.
            if (!platform::peerIsThisUser(socket.socketDescriptor())) return false;
            socket.write(request);
            const bool sent =
                socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            socket.disconnectFromServer();
            return sent;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

}  // namespace vintrel

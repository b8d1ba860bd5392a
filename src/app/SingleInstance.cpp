#include "SingleInstance.h"

#include "vintrel_config.h"

#include <unistd.h>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace vintrel {

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
}

SingleInstance::SingleInstance(const QString& lockPath, QString serverName, QObject* parent)
    : QObject(parent), lock_(lockPath), serverName_(std::move(serverName)) {
    // The app runs for months: a lock is stale only when its process is gone,
    // never because of its age.
    lock_.setStaleLockTime(0);
}

QString SingleInstance::defaultServerName() {
    QString name = QLatin1String(config::appId) + QLatin1Char('-') + QString::number(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name;
}

bool SingleInstance::becomePrimary() {
    if (!lock_.tryLock(0)) {
        // Only a lock held by a live process means another instance; a folder we
        // cannot write to is the store's problem, and it writes nothing there.
        if (lock_.error() == QLockFile::LockFailedError) return false;
        return true;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a dead holder would make listen() fail; the lock
    // says no live process owns it.
    QLocalServer::removeServer(serverName_);
    if (server_->listen(serverName_)) {
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().contains("show")) emit showRequested();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askPrimaryToShow(int timeoutMs) {
    // The holder may be between taking the lock and listening: try a few times.
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(kShow);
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

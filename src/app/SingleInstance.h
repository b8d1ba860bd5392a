#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace vintrel {

// One persisting instance per user: the first start holds a lock file in the
// data folder (so two processes never write the day files) and listens on a
// local socket; a later start finds the lock taken and asks the first to show
// its popover. A lock left by a dead process is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `lockPath`: a file in the data folder; `serverName`: the local socket.
    SingleInstance(const QString& lockPath, QString serverName, QObject* parent = nullptr);

    // The socket name for this user: app id and uid, in the per-user runtime
    // folder when there is one.
    static QString defaultServerName();

    // Takes the lock and starts listening. False only when another live process
    // holds it.
    bool becomePrimary();
    // From a second start: asks the holder to show its popover. False when no
    // one answered within `timeoutMs`.
    bool askPrimaryToShow(int timeoutMs = 3000);

  signals:
    void showRequested();

  private:
    void acceptConnections();

    QLockFile lock_;
    QString serverName_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vintrel

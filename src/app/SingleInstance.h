#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;

namespace vintrel {

// One persisting instance per user. The first start holds a lock file in the
// data folder (so two processes never write the day files) and listens on a
// local socket in a folder only the user can enter; a later start asks it over
// the socket to show its popover. A lock left by a dead process is taken over.
//
// When the lock cannot be had for any reason but a live holder (a full disk, a
// folder we may not write, an unreadable lock file), the socket decides: its
// name is bound by one process at a time. Peers of another user are ignored.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        Primary,    // this process keeps the day files
        Secondary,  // another live instance does
        Unknown,    // neither the lock nor the socket could be had
    };

    // `lockPath`: a file in the data folder; `socketFolder`: a folder only this
    // user can enter, absent when there is none.
    SingleInstance(const QString& lockPath, std::optional<QString> socketFolder,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and the socket. Listens for show requests when Primary.
    Role claim();
    // Why the role is Unknown, in one line.
    const QString& problem() const { return problem_; }

    // From a second start: asks the holder to show its popover. False when no
    // instance of this user answered within `timeoutMs`.
    bool askPrimaryToShow(int timeoutMs = 3000);
    // Tells the holder that the settings file changed.
    bool tellPrimarySettingsChanged(int timeoutMs = 3000);

  signals:
    void showRequested();
    void settingsChanged();

  private:
    enum class Socket { Listening, Answered, Unavailable };
    Socket claimSocket(QString& problem);
    bool askPrimary(const QByteArray& request, int timeoutMs);
    void acceptConnections();

    QLockFile lock_;
    std::optional<QString> socketPath_;
    QLocalServer* server_ = nullptr;
    QString problem_;
};

}  // namespace vintrel

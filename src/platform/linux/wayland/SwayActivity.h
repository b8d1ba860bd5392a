#pragma once

#include "ActivitySource.h"
#include "DesktopEntries.h"
#include "SwayIpc.h"

#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vintrel::platform {

// The application in front on sway, from its IPC socket: subscribed to window
// and workspace events, with the tree read once after subscribing for the
// state at start. Answers from memory.
//
// When sway goes away nothing is in front, and the socket is tried again
// every `retry`; a sway started anew listens on a new socket in the same
// folder, so when the old one is gone the newest "sway-ipc.*.sock" there is
// tried.
class SwayActivity final : public QObject, public FrontmostAppSource {
    Q_OBJECT
  public:
    SwayActivity(QString socketPath, std::string selfBundle,
                 std::shared_ptr<DesktopEntries> entries,
                 std::chrono::milliseconds retry = std::chrono::seconds(1),
                 QObject* parent = nullptr);
    ~SwayActivity() override;

    const FrontmostApp* frontmostApplication() override;

    bool isConnected() const { return socket_.state() == QLocalSocket::ConnectedState; }
    // The socket last connected to.
    const QString& socketPath() const { return path_; }

  private:
    void connectNow();
    void onConnected();
    void onReadable();
    void onLost();
    void apply(const swayipc::Focus& focus);

    QString path_;
    std::string selfBundle_;
    std::shared_ptr<DesktopEntries> entries_;
    QLocalSocket socket_;
    QTimer retry_;
    swayipc::Reader reader_;
    std::optional<FrontmostApp> app_;
};

}  // namespace vintrel::platform

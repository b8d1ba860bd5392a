#include "SwayActivity.h"

#include "AppIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace vintrel::platform {

namespace {

// sway names its socket sway-ipc.UID.PID.sock: after a restart the PID part
// differs, and a killed sway leaves its old socket behind. The newest of
// `path` and such sockets beside it (the folder is the user's own runtime
// folder).
QString currentSocket(const QString& path) {
    const QFileInfo old(path);
    const QFileInfoList found = QDir(old.absolutePath())
                                    .entryInfoList({QStringLiteral("sway-ipc.*.sock")},
                                                   QDir::System | QDir::Files, QDir::Time);
    if (found.isEmpty()) return path;
    if (old.exists() && old.lastModified() >= found.first().lastModified()) return path;
    return found.first().absoluteFilePath();
}

}  // namespace

SwayActivity::SwayActivity(QString socketPath, std::string selfBundle,
                           std::shared_ptr<DesktopEntries> entries, std::chrono::milliseconds retry,
                           QObject* parent)
    : QObject(parent),
      path_(std::move(socketPath)),
      selfBundle_(std::move(selfBundle)),
      entries_(std::move(entries)) {
    retry_.setSingleShot(true);
    retry_.setInterval(retry);
    connect(&retry_, &QTimer::timeout, this, &SwayActivity::connectNow);
    connect(&socket_, &QLocalSocket::connected, this, &SwayActivity::onConnected);
    connect(&socket_, &QLocalSocket::readyRead, this, &SwayActivity::onReadable);
    // Both a refused connection and a lost one end here.
    connect(&socket_, &QLocalSocket::stateChanged, this,
            [this](QLocalSocket::LocalSocketState state) {
                if (state == QLocalSocket::UnconnectedState) onLost();
            });
    connectNow();
    if (socket_.state() == QLocalSocket::UnconnectedState) onLost();
}

SwayActivity::~SwayActivity() {
    socket_.disconnect(this);
}

const FrontmostApp* SwayActivity::frontmostApplication() {
    return app_ ? &*app_ : nullptr;
}

void SwayActivity::connectNow() {
    if (socket_.state() != QLocalSocket::UnconnectedState) return;
    path_ = currentSocket(path_);
    socket_.connectToServer(path_);
}

void SwayActivity::onConnected() {
    reader_ = {};
    // Events come only after the subscription's reply; the tree asked for
    // after it is then at least as new as any event already sent.
    socket_.write(swayipc::encode(swayipc::kSubscribe, R"(["window","workspace"])"));
    socket_.write(swayipc::encode(swayipc::kGetTree, {}));
}

void SwayActivity::onReadable() {
    reader_.append(socket_.readAll());
    while (std::optional<swayipc::Message> message = reader_.next()) {
        std::optional<swayipc::Focus> focus;
        if (message->type == swayipc::kGetTree)
            focus = swayipc::focusInTree(message->payload);
        else
            focus = swayipc::focusFromEvent(message->type, message->payload);
        if (focus) apply(*focus);
    }
    if (reader_.broken()) socket_.abort();  // reconnects through onLost
}

void SwayActivity::onLost() {
    app_.reset();
    if (!retry_.isActive()) retry_.start();
}

void SwayActivity::apply(const swayipc::Focus& focus) {
    if (!focus.window) {
        app_.reset();
        return;
    }
    app_ = identifyApp(*focus.window, *entries_, static_cast<uint32_t>(getpid()), selfBundle_);
}

}  // namespace vintrel::platform

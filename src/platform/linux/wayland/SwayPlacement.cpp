#include "SwayPlacement.h"

#include "SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRect>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

namespace vintrel::platform {

namespace {
constexpr int kRetryMs = 25;
constexpr int kTries = 40;
// The socket is local and sway answers at once; this only bounds a hung sway.
constexpr int kReplyMs = 200;
}  // namespace

namespace swayipc {

std::optional<QRect> focusedWorkspaceArea(QByteArrayView json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray());
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject workspace = value.toObject();
        if (!workspace.value(QLatin1String("focused")).toBool()) continue;
        const QJsonObject rect = workspace.value(QLatin1String("rect")).toObject();
        const QRect area(rect.value(QLatin1String("x")).toInt(),
                         rect.value(QLatin1String("y")).toInt(),
                         rect.value(QLatin1String("width")).toInt(),
                         rect.value(QLatin1String("height")).toInt());
        if (area.isEmpty()) return std::nullopt;
        return area;
    }
    return std::nullopt;
}

QByteArray topRightCommand(uint32_t pid, const QString& title, const QSize& size,
                           const QRect& area) {
    // Criteria take a regular expression; its escapes also keep a quote from
    // ending the quoted value.
    const QString pattern = QRegularExpression::escape(title);
    const int x = area.x() + std::max(0, area.width() - size.width());
    return QStringLiteral("[pid=%1 title=\"^%2$\"] floating enable, move absolute position %3 %4")
        .arg(pid)
        .arg(pattern)
        .arg(x)
        .arg(area.y())
        .toUtf8();
}

}  // namespace swayipc

SwayPlacement::SwayPlacement(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &SwayPlacement::tryMove);
}

void SwayPlacement::placeTopRight(const QString& title, const QSize& size) {
    retry_.stop();
    command_.clear();
    const std::optional<QByteArray> workspaces = request(swayipc::kGetWorkspaces, {});
    if (!workspaces) return;
    const std::optional<QRect> area = swayipc::focusedWorkspaceArea(*workspaces);
    if (!area) return;
    command_ = swayipc::topRightCommand(static_cast<uint32_t>(getpid()), title, size, *area);
    triesLeft_ = kTries;
    tryMove();
}

void SwayPlacement::tryMove() {
    if (command_.isEmpty() || triesLeft_-- <= 0) return;
    const std::optional<QByteArray> reply = request(swayipc::kRunCommand, command_);
    // sway not answering: give up rather than block again.
    if (!reply) return;
    // One result per command; all succeed once sway knows the window.
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    bool moved = !results.isEmpty();
    for (const QJsonValue& result : results)
        moved = moved && result.toObject().value(QLatin1String("success")).toBool();
    if (moved) return;
    retry_.start();
}

std::optional<QByteArray> SwayPlacement::request(uint32_t type, QByteArrayView payload) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kReplyMs)) return std::nullopt;
    socket.write(swayipc::encode(type, payload));
    swayipc::Reader reader;
    while (socket.waitForReadyRead(kReplyMs)) {
        reader.append(socket.readAll());
        if (std::optional<swayipc::Message> message = reader.next()) {
            if (message->type == type) return message->payload;
        }
        if (reader.broken()) break;
    }
    return std::nullopt;
}

}  // namespace vintrel::platform

#include "SwayPlacement.h"

#include "SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

namespace vintrel::platform {

namespace {
constexpr int kRetryMs = 25;
constexpr int kTries = 40;
// The socket is local and sway answers at once; this only bounds a hung sway.
constexpr int kReplyMs = 200;

QRect rectOf(const QJsonObject& node) {
    const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(),
                 rect.value(QLatin1String("height")).toInt());
}
}  // namespace

namespace swayipc {

std::optional<OutputAreas> focusedOutputAreas(QByteArrayView workspaces, QByteArrayView outputs) {
    QJsonObject focused;
    for (const QJsonValue& value : QJsonDocument::fromJson(workspaces.toByteArray()).array()) {
        if (value.toObject().value(QLatin1String("focused")).toBool()) focused = value.toObject();
    }
    const QRect usable = rectOf(focused);
    if (usable.isEmpty()) return std::nullopt;
    const QString name = focused.value(QLatin1String("output")).toString();
    for (const QJsonValue& value : QJsonDocument::fromJson(outputs.toByteArray()).array()) {
        const QJsonObject output = value.toObject();
        if (output.value(QLatin1String("name")).toString() != name) continue;
        const QRect rect = rectOf(output);
        if (rect.contains(usable)) return OutputAreas{rect, usable};
    }
    // Without its output, the usable area stands for it: no bar is known.
    return OutputAreas{usable, usable};
}

QPoint popoverPosition(const QSize& size, const OutputAreas& areas) {
    const QRect& out = areas.output;
    const QRect& use = areas.usable;
    const int top = use.top() - out.top();
    const int bottom = out.bottom() - use.bottom();
    const int left = use.left() - out.left();
    const int right = out.right() - use.right();
    const int widest = std::max({top, bottom, left, right});
    // The right end of a bar at the top; ties go to the top.
    int x = use.right() + 1 - size.width();
    int y = use.top();
    if (widest > 0 && top != widest) {
        y = use.bottom() + 1 - size.height();
        if (bottom != widest && left == widest) x = use.left();
    }
    // Inside the area; its left and top edges win when the window is larger.
    x = std::max(use.left(), std::min(x, use.right() + 1 - size.width()));
    y = std::max(use.top(), std::min(y, use.bottom() + 1 - size.height()));
    return {x, y};
}

QByteArray windowCriteria(uint32_t pid, const QString& title) {
    // Criteria take a regular expression; its escapes also keep a quote from
    // ending the quoted value.
    return QStringLiteral("[pid=%1 title=\"^%2$\"]")
        .arg(pid)
        .arg(QRegularExpression::escape(title))
        .toUtf8();
}

QByteArray moveCommand(const QByteArray& criteria, const QPoint& position) {
    return criteria + " floating enable, move absolute position " +
           QByteArray::number(position.x()) + ' ' + QByteArray::number(position.y());
}

QByteArray floatingRule(const QByteArray& criteria) {
    return "for_window " + criteria + " floating enable";
}

QByteArray placementRule(const QByteArray& criteria, const QPoint& position) {
    // One command per rule: sway splits a command list at its commas, for_window's too.
    return "for_window " + criteria + " move absolute position " +
           QByteArray::number(position.x()) + ' ' + QByteArray::number(position.y());
}

}  // namespace swayipc

SwayPlacement::SwayPlacement(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &SwayPlacement::tryMove);
}

void SwayPlacement::placeNextToClick(const QString& title, const QSize& size) {
    retry_.stop();
    command_.clear();
    const std::optional<QByteArray> workspaces = request(swayipc::kGetWorkspaces, {});
    if (!workspaces) return;
    const std::optional<QByteArray> outputs = request(swayipc::kGetOutputs, {});
    if (!outputs) return;
    const std::optional<swayipc::OutputAreas> areas =
        swayipc::focusedOutputAreas(*workspaces, *outputs);
    if (!areas) return;
    const QPoint position = swayipc::popoverPosition(size, *areas);
    const QByteArray criteria = swayipc::windowCriteria(static_cast<uint32_t>(getpid()), title);
    if (!floating_) {
        const std::optional<bool> added = run(swayipc::floatingRule(criteria));
        if (!added) return;  // sway not answering: give up rather than block again
        floating_ = *added;
    }
    const QByteArray rule = swayipc::placementRule(criteria, position);
    if (rule != lastRule_) {
        const std::optional<bool> added = run(rule);
        if (!added) return;  // sway not answering: give up rather than block again
        if (*added) lastRule_ = rule;
    }
    command_ = swayipc::moveCommand(criteria, position);
    triesLeft_ = kTries;
    // Not mapped yet: the first look comes after Qt had a moment to show it.
    retry_.start();
}

void SwayPlacement::tryMove() {
    if (command_.isEmpty() || triesLeft_-- <= 0) return;
    const std::optional<bool> moved = run(command_);
    if (moved && !*moved) retry_.start();
}

std::optional<bool> SwayPlacement::run(const QByteArray& command) {
    const std::optional<QByteArray> reply = request(swayipc::kRunCommand, command);
    if (!reply) return std::nullopt;
    // One result per command; all succeed once sway knows the window.
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    bool ok = !results.isEmpty();
    for (const QJsonValue& result : results)
        ok = ok && result.toObject().value(QLatin1String("success")).toBool();
    return ok;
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

/*
 * Asks sway over its IPC socket for the focused workspace and the outputs, and turns the two
 * rectangles into a spot on an output's edge. swayTraySpot runs the two requests in turn on one
 * blocking connection, focusedOutputAreas pairs the workspace with its output, and trayEnd
 * compares the gaps between them. A failed request or the lack of a focused workspace gives an
 * empty result, while an unmatched output still gives a spot.
 */
#include "SwayBars.h"

#include "SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <algorithm>

namespace vintrel::platform {

namespace {
// The socket is local and sway answers at once; this only bounds a hung sway.
constexpr int kReplyMs = 200;

QRect rectOf(const QJsonObject& node) {
    const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(),
                 rect.value(QLatin1String("height")).toInt());
}

// One request on `socket` and its reply; empty on any failure.
std::optional<QByteArray> request(QLocalSocket& socket, uint32_t type) {
    socket.write(swayipc::encode(type, {}));
    swayipc::Reader reader;
    // The limit applies to each wait for more bytes, not to the whole reply, which may arrive in
    // several pieces.
    while (socket.waitForReadyRead(kReplyMs)) {
        reader.append(socket.readAll());
        if (std::optional<swayipc::Message> message = reader.next()) {
            if (message->type == type) return message->payload;
        }
        if (reader.broken()) break;
    }
    return std::nullopt;
}
}  // namespace

namespace swayipc {

std::optional<OutputAreas> focusedOutputAreas(QByteArrayView workspaces, QByteArrayView outputs) {
    QJsonObject focused;
    for (const QJsonValue& value : QJsonDocument::fromJson(workspaces.toByteArray()).array()) {
        if (value.toObject().value(QLatin1String("focused")).toBool()) focused = value.toObject();
    }
    const QRect usable = rectOf(focused);
    // Also catches unreadable JSON and a list with no focused workspace: `focused` then stays an
    // empty object, whose rect is 0 by 0.
    if (usable.isEmpty()) return std::nullopt;
    const QString name = focused.value(QLatin1String("output")).toString();
    for (const QJsonValue& value : QJsonDocument::fromJson(outputs.toByteArray()).array()) {
        const QJsonObject output = value.toObject();
        if (output.value(QLatin1String("name")).toString() != name) continue;
        const QRect rect = rectOf(output);
        // Containment keeps the four gaps in trayEnd from being negative.
        if (rect.contains(usable)) return OutputAreas{rect, usable};
    }
    // Without its output, the usable area stands for it: no bar is known.
    return OutputAreas{usable, usable};
}

// Subtracting the output's origin makes the result local to it. An output at (1920,0) of 1920x1080
// with a usable area at (1920,30) of 1920x1050 has a top gap of 30 and no others, giving {kTop,
// 1919}.
layershell::ClickSpot trayEnd(const OutputAreas& areas) {
    const QRect& out = areas.output;
    const QRect& use = areas.usable;
    const int top = use.top() - out.top();
    const int bottom = out.bottom() - use.bottom();
    const int left = use.left() - out.left();
    const int right = out.right() - use.right();
    const int widest = std::max({top, bottom, left, right});
    using namespace layershell;
    // Equal gaps are settled in the order top, bottom, left, right.
    if (widest == 0 || top == widest) return {kTop, out.width() - 1};
    if (bottom == widest) return {kBottom, out.width() - 1};
    return {left == widest ? kLeft : kRight, out.height() - 1};
}

}  // namespace swayipc

std::optional<layershell::ClickSpot> swayTraySpot(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kReplyMs)) return std::nullopt;
    const std::optional<QByteArray> workspaces = request(socket, swayipc::kGetWorkspaces);
    if (!workspaces) return std::nullopt;
    // Sent only once the first reply is complete, since each request starts with a new Reader that
    // knows nothing of earlier bytes.
    const std::optional<QByteArray> outputs = request(socket, swayipc::kGetOutputs);
    if (!outputs) return std::nullopt;
    const std::optional<swayipc::OutputAreas> areas =
        swayipc::focusedOutputAreas(*workspaces, *outputs);
    if (!areas) return std::nullopt;
    return swayipc::trayEnd(*areas);
}

}  // namespace vintrel::platform

/*
 * Packs and unpacks sway's IPC messages and reduces their JSON to the window that has the focus.
 * Reader::next cuts whole messages out of the buffered stream; their payloads then go to
 * focusInTree for a tree reply or focusFromEvent for an event, and both describe the window
 * through identityOf. Two kinds of "nothing" must stay apart: an empty optional means the message
 * says nothing about the focus, while a Focus without a window means no application is in front.
 */
#include "SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace vintrel::platform::swayipc {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic and two 4-byte numbers: 14 in all.
constexpr qsizetype kHeaderSize = sizeof kMagic + 2 * sizeof(uint32_t);

std::optional<QJsonObject> objectOf(QByteArrayView json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<std::string> textOf(const QJsonValue& value) {
    // A null, missing or empty string counts as absent, so an empty app_id never passes for an
    // identity.
    if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
    return value.toString().toStdString();
}

// A node that holds an application's window (a "view"), rather than a
// workspace, an output or a split container.
bool isView(const QJsonObject& node) {
    // Tests for the keys, not their values: an XWayland window has an app_id that is null and must
    // still count.
    return node.contains(QLatin1String("app_id")) ||
           node.contains(QLatin1String("window_properties"));
}

WindowIdentity identityOf(const QJsonObject& view) {
    WindowIdentity identity;
    identity.waylandAppId = textOf(view.value(QLatin1String("app_id")));
    // XWayland windows: app_id is null, the X properties say who they are.
    const QJsonObject x = view.value(QLatin1String("window_properties")).toObject();
    identity.wmClass = textOf(x.value(QLatin1String("class"))).value_or(std::string());
    identity.wmInstance = textOf(x.value(QLatin1String("instance"))).value_or(std::string());
    const QJsonValue pid = view.value(QLatin1String("pid"));
    // JSON numbers are read as doubles; a missing, zero or negative pid leaves the field at its
    // default.
    if (pid.isDouble() && pid.toDouble() > 0) identity.pid = static_cast<uint32_t>(pid.toDouble());
    return identity;
}

// The focused node under `node` (itself included), depth first.
const QJsonObject* findFocused(const QJsonObject& node, QJsonObject& holder, int depth = 0) {
    if (node.value(QLatin1String("focused")).toBool()) {
        // Copied out because `node` may be a temporary made from a child value in the loop below;
        // the returned pointer has to outlive it, so it points into the caller's `holder`.
        holder = node;
        return &holder;
    }
    if (depth > 64) return nullptr;  // no real tree is this deep
    for (const char* key : {"nodes", "floating_nodes"}) {
        const QJsonArray children = node.value(QLatin1String(key)).toArray();
        for (const QJsonValue& child : children) {
            if (const QJsonObject* found = findFocused(child.toObject(), holder, depth + 1))
                return found;
        }
    }
    return nullptr;
}

Focus focusUnder(const QJsonObject& node) {
    QJsonObject holder;
    const QJsonObject* focused = findFocused(node, holder);
    // A focused workspace or container is not a view, so it gives a Focus without a window, as
    // does a tree with nothing focused.
    if (!focused || !isView(*focused)) return Focus{};
    return Focus{identityOf(*focused)};
}

}  // namespace

QByteArray encode(uint32_t type, QByteArrayView payload) {
    QByteArray out;
    out.reserve(kHeaderSize + payload.size());
    out.append(kMagic, sizeof kMagic);
    const auto length = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(reinterpret_cast<const char*>(&type), sizeof type);
    out.append(payload);
    return out;
}

std::optional<Message> Reader::next() {
    // Once broken, a reader stays so: it does not search for the next magic. A new connection
    // needs a new Reader, as SwayActivity::onConnected makes.
    if (broken_ || buffer_.size() < kHeaderSize) return std::nullopt;
    if (std::memcmp(buffer_.constData(), kMagic, sizeof kMagic) != 0) {
        broken_ = true;
        return std::nullopt;
    }
    uint32_t length = 0;
    uint32_t type = 0;
    std::memcpy(&length, buffer_.constData() + sizeof kMagic, sizeof length);
    std::memcpy(&type, buffer_.constData() + sizeof kMagic + sizeof length, sizeof type);
    // Checked before waiting for the payload, so that a bogus length does not keep the buffer
    // growing.
    if (length > kMaxPayload) {
        broken_ = true;
        return std::nullopt;
    }
    // The bytes stay buffered until the rest arrives: with 30 bytes in and a length of 20, only 16
    // follow the header, so nothing is taken yet.
    if (buffer_.size() - kHeaderSize < static_cast<qsizetype>(length)) return std::nullopt;
    Message message{type, buffer_.mid(kHeaderSize, length)};
    // What remains is the start of the next message, so callers can loop until next() returns
    // nothing.
    buffer_.remove(0, kHeaderSize + length);
    return message;
}

std::optional<Focus> focusInTree(QByteArrayView json) {
    const std::optional<QJsonObject> root = objectOf(json);
    if (!root) return std::nullopt;
    return focusUnder(*root);
}

// Other message types may be passed in too: SwayActivity sends the subscription's reply through
// here, and it falls to the last return.
std::optional<Focus> focusFromEvent(uint32_t type, QByteArrayView json) {
    const std::optional<QJsonObject> event = objectOf(json);
    if (!event) return std::nullopt;
    const QString change = event->value(QLatin1String("change")).toString();
    if (type == kWindowEvent) {
        const QJsonObject container = event->value(QLatin1String("container")).toObject();
        if (!isView(container)) return std::nullopt;
        if (change == QLatin1String("focus")) return Focus{identityOf(container)};
        // The window in front went; the next focus event names what follows.
        if (change == QLatin1String("close") && container.value(QLatin1String("focused")).toBool())
            return Focus{};
        return std::nullopt;
    }
    // The event carries the workspace's own tree, so the focused window is found without asking
    // sway again.
    if (type == kWorkspaceEvent && change == QLatin1String("focus"))
        return focusUnder(event->value(QLatin1String("current")).toObject());
    return std::nullopt;
}

}  // namespace vintrel::platform::swayipc

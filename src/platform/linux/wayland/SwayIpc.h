#pragma once

#include "AppIdentity.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The i3 IPC protocol as sway speaks it on $SWAYSOCK: each message is the
// magic "i3-ipc", a payload length and a type (both 32-bit, native byte
// order), then a JSON payload. Replies carry the request's type; events have
// the high bit set.
namespace vintrel::platform::swayipc {

enum Type : uint32_t {
    kRunCommand = 0,
    kGetWorkspaces = 1,
    kSubscribe = 2,
    kGetOutputs = 3,
    kGetTree = 4,
    kWorkspaceEvent = 0x80000000u,
    kWindowEvent = 0x80000003u,
};

QByteArray encode(uint32_t type, QByteArrayView payload);

struct Message {
    uint32_t type;
    QByteArray payload;
};

// Splits a byte stream into messages.
class Reader {
  public:
    // Far beyond any real tree; a longer one means the stream is broken.
    static constexpr uint32_t kMaxPayload = 64u << 20;

    void append(QByteArrayView bytes) { buffer_.append(bytes); }
    // The next whole message, if one is in. Check broken() when nothing comes.
    std::optional<Message> next();
    bool broken() const { return broken_; }

  private:
    QByteArray buffer_;
    bool broken_ = false;
};

// What a message says about the window in front: a window, or none at all
// (an empty workspace has the focus).
struct Focus {
    std::optional<WindowIdentity> window;
};

// From a GET_TREE reply: where the focus is. Nothing if it cannot be read.
std::optional<Focus> focusInTree(QByteArrayView json);
// From a window or workspace event: the new focus, or nothing when the event
// does not move it.
std::optional<Focus> focusFromEvent(uint32_t type, QByteArrayView json);

}  // namespace vintrel::platform::swayipc

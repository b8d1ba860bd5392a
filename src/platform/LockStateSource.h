#pragma once

namespace vintrel::platform {

// Whether the user's session is locked. Asked once a second, so implementations
// follow the desktop's announcements and answer from memory.
class LockStateSource {
  public:
    virtual ~LockStateSource() = default;
    virtual bool isSessionLocked() = 0;
};

}  // namespace vintrel::platform

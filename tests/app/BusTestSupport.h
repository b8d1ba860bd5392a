#pragma once

// Private D-Bus buses and stand-in desktop services for the end-to-end tests
// of the real binary.

#include "XTestSupport.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vintrel::bustest {

// A dbus-daemon of its own that lets everyone own and call anything and
// starts no service on demand.
class PrivateBus {
  public:
    PrivateBus();
    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<xtest::Child> daemon_;
    std::string address_;
};

// One method call with dbus-send, waiting for its reply; `args` in dbus-send's
// "type:value" form. True when the call was answered without error.
bool call(const PrivateBus& bus, const std::string& dest, const std::string& path,
          const std::string& method, const std::vector<std::string>& args = {});

// The same call, returning dbus-send's printed reply.
std::optional<std::string> callForReply(const PrivateBus& bus, const std::string& dest,
                                        const std::string& path, const std::string& method,
                                        const std::vector<std::string>& args = {});

// A stand-in service written in Python (tests/app/fakes/NAME.py) that says
// "ready" on its first line.
std::unique_ptr<xtest::Child> startFake(const std::string& name,
                                        const std::vector<std::string>& args,
                                        const std::vector<std::string>& env);

using xtest::waitFor;

}  // namespace vintrel::bustest

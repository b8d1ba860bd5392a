#include "BusTestSupport.h"

#include <QFile>

namespace vintrel::bustest {

using xtest::Child;

PrivateBus::PrivateBus() {
    const QString socket = dir_.filePath("bus");
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral(R"(<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(socket)
                   .toUtf8());
    file.close();
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.toStdString(), "--nofork",
                                 "--print-address=1"},
        std::vector<std::string>{}, true);
    if (const std::optional<std::string> line = daemon_->readLine(5000)) address_ = *line;
}

std::optional<std::string> callForReply(const PrivateBus& bus, const std::string& dest,
                                        const std::string& path, const std::string& method,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dbus-send",
                                     "--bus=" + bus.address(),
                                     "--print-reply",
                                     "--reply-timeout=5000",
                                     "--dest=" + dest,
                                     path,
                                     method};
    argv.insert(argv.end(), args.begin(), args.end());
    Child send(argv, {}, true);
    std::string reply;
    while (const std::optional<std::string> line = send.readLine(6000)) reply += *line + "\n";
    if (send.wait(2000) != 0) return std::nullopt;
    return reply;
}

bool call(const PrivateBus& bus, const std::string& dest, const std::string& path,
          const std::string& method, const std::vector<std::string>& args) {
    return callForReply(bus, dest, path, method, args).has_value();
}

std::unique_ptr<Child> startFake(const std::string& name, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env) {
    // The Python with GObject introspection, whatever python3 is first on PATH.
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(VINTREL_TEST_FAKES) + "/" + name + ".py"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto fake = std::make_unique<Child>(argv, env, true);
    if (fake->readLine(10000) != "ready") return nullptr;
    return fake;
}

}  // namespace vintrel::bustest

#pragma once

#include "DayRecord.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel::sync {

// A folder that the user keeps in step between computers with a sync tool.
// Each computer writes only its own subfolder, named by its device id: a copy
// of its day files (same names, same format) and "device.json" with its name.
// It reads the other computers' subfolders and never writes there.

// The device id: 32 hex digits of an HMAC-SHA256 of the app id and the user
// id, keyed with the machine id, so that the machine id itself never leaves
// the computer and two users of one machine are two devices.
std::string deviceId(std::string_view appId, QByteArrayView machineId, unsigned userId);
bool isDeviceId(std::string_view name);

// "yyyy-MM-dd.json" exactly: a sync tool's temporary and conflict files
// (".syncthing.*.tmp", "*.sync-conflict-*", "~syncthing~*", ".~*") never are.
bool isDayFileName(std::string_view name);

inline constexpr char kDeviceFile[] = "device.json";

// The computer's name from "device.json"'s "name"; nothing when the file is
// missing, unreadable or holds no name.
std::optional<std::string> readDeviceName(const QString& deviceFolder);
// "device.json" with `name`, unless the file is there already: the user may
// have edited the name. False when it could not be written.
bool writeDeviceFileIfMissing(const QString& deviceFolder, std::string_view name);

// One other computer, as far as the days asked for go.
struct Device {
    std::string id;
    std::string name;  // from device.json; the id's first digits when it has none
    // Day key -> what its file held when last read well.
    std::map<std::string, DayRecord, std::less<>> days;
};

// The other computers' day files of the days shown, read only when asked
// (after the folder changed), never written, renamed or removed. A file that
// cannot be read counts with what it held when last read well, or not at all,
// and is named once through `warn`.
class OtherDevices {
  public:
    using Warn = std::function<void(const QString& message)>;
    OtherDevices(QString root, std::string ownId, Warn warn);

    // Reads the days `keys` of every other computer; true when anything that
    // devices() shows changed.
    bool reload(const std::vector<std::string>& keys);

    const QString& root() const { return root_; }
    // In id order.
    const std::vector<Device>& devices() const { return devices_; }
    // Counts the reloads that changed something.
    uint64_t revision() const { return revision_; }
    // The folders a watcher should watch: the root and each computer's folder.
    QStringList folders() const;

  private:
    struct Seen {
        int64_t size = -1;
        int64_t mtimeNs = -1;
        bool operator==(const Seen&) const = default;
    };

    QString root_;
    std::string ownId_;
    Warn warn_;
    std::vector<Device> devices_;
    uint64_t revision_ = 0;
    // Per file path: size and time when last looked at, so an unchanged file
    // is not parsed again.
    std::map<std::string, Seen, std::less<>> seen_;
    std::set<std::string, std::less<>> warned_;
};

}  // namespace vintrel::sync

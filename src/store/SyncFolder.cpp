/*
 * Names this computer's subfolder in the synced folder and gathers the day records found in the
 * others. OtherDevices::reload() lists the subfolders whose names have the form of a device id,
 * builds a fresh device list beside the old one and swaps it in if the two differ. Sizes and times
 * remembered in seen_ let it reuse records of unchanged files, and warned_ keeps a bad file from
 * being reported at each reload.
 */
#include "SyncFolder.h"

#include "DayCodec.h"
#include "Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <cerrno>

namespace vintrel::sync {

namespace {

constexpr size_t kDeviceIdLength = 32;
constexpr qsizetype kMaxDeviceFile = 64 * 1024;

std::string pathOf(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

// The machine id is the HMAC key and never appears in the result. The same application, machine
// and user give the same id at each run.
std::string deviceId(std::string_view appId, QByteArrayView machineId, unsigned userId) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, machineId.toByteArray());
    mac.addData(QByteArray(appId.data(), qsizetype(appId.size())));
    // The zero byte keeps the two parts apart: without it "app1" with user 23 and "app" with user
    // 123 would hash the same text.
    mac.addData(QByteArray(1, '\0'));
    mac.addData(QByteArray::number(userId));
    return mac.result().toHex().left(kDeviceIdLength).toStdString();
}

bool isDeviceId(std::string_view name) {
    if (name.size() != kDeviceIdLength) return false;
    for (const char c : name) {
        // Capital letters are refused because toHex() writes small ones.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Store::setMirror() relies on the exact length when it cuts off the extension. Month and day are
// not checked for range.
bool isDayFileName(std::string_view name) {
    constexpr std::string_view shape = "0000-00-00.json";
    if (name.size() != shape.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (shape[i] == '0' ? !digit : name[i] != shape[i]) return false;
    }
    return true;
}

std::optional<std::string> readDeviceName(const QString& deviceFolder) {
    std::string text;
    const QString path = deviceFolder + QLatin1Char('/') + QLatin1String(kDeviceFile);
    if (!readRegularFile(QFile::encodeName(path), text) || qsizetype(text.size()) > kMaxDeviceFile)
        return std::nullopt;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())));
    const QJsonValue name = document.object().value(QLatin1String("name"));
    // A blank name counts as none, so reload() shows the first eight characters of the id instead.
    // A name that is kept is not trimmed.
    if (!name.isString() || name.toString().trimmed().isEmpty()) return std::nullopt;
    return name.toString().toStdString();
}

bool writeDeviceFileIfMissing(const QString& deviceFolder, std::string_view name) {
    const QByteArray path =
        QFile::encodeName(deviceFolder + QLatin1Char('/') + QLatin1String(kDeviceFile));
    struct stat info {};
    // lstat() sees a symbolic link itself, so even a dangling one counts as present. An existing
    // file is left as it is, even if it holds another name.
    if (::lstat(path.constData(), &info) == 0) return true;
    QJsonObject object;
    object.insert(QLatin1String("name"), QString::fromUtf8(name.data(), qsizetype(name.size())));
    return bool(writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

OtherDevices::OtherDevices(QString root, std::string ownId, Warn warn)
    : root_(std::move(root)), ownId_(std::move(ownId)), warn_(std::move(warn)) {}

QStringList OtherDevices::folders() const {
    QStringList folders{root_};
    for (const Device& device : devices_)
        folders << root_ + QLatin1Char('/') + QString::fromStdString(device.id);
    return folders;
}

bool OtherDevices::reload(const std::vector<std::string>& keys) {
    std::vector<std::string> ids;
    const std::string root = pathOf(root_);
    if (DIR* dir = ::opendir(root.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != ownId_ && isDeviceId(name)) ids.emplace_back(name);
        }
        ::closedir(dir);
    }
    // readdir() gives no fixed order, and the comparison at the end goes by position: unsorted ids
    // could look like a change.
    std::sort(ids.begin(), ids.end());

    std::vector<Device> next;
    // Built anew each time, so paths that are gone or no longer asked for are forgotten.
    std::map<std::string, Seen, std::less<>> seen;
    DayReader reader;
    std::string text;
    for (const std::string& id : ids) {
        const std::string folder = root + '/' + id;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        const auto before = std::find_if(devices_.begin(), devices_.end(),
                                         [&](const Device& d) { return d.id == id; });
        Device device{id, {}, {}};
        device.name = readDeviceName(QFile::decodeName(folder.c_str())).value_or(id.substr(0, 8));
        for (const std::string& key : keys) {
            const std::string path = folder + '/' + key + ".json";
            // Points into devices_, which must therefore stay untouched until the swap at the end.
            const DayRecord* had = nullptr;
            if (before != devices_.end()) {
                const auto it = before->days.find(key);
                if (it != before->days.end()) had = &it->second;
            }
            // The earlier record is not carried over here, so a day file that was removed also
            // leaves the result.
            if (::stat(path.c_str(), &info) != 0) continue;  // not there (yet)
            // Time is held in nanoseconds: 5 s and 7 ns become 5000000007.
            const Seen now{int64_t(info.st_size),
                           int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
            // Taken before the file is read: if it is replaced in between, the next reload sees
            // other values and reads it again.
            seen[path] = now;
            const auto last = seen_.find(path);
            if (last != seen_.end() && last->second == now) {
                // Unchanged since last time: what it gave then, if anything.
                if (had) device.days.emplace(key, *had);
                continue;
            }
            std::optional<DayRecord> record;
            const FileResult read = readRegularFile(QByteArray::fromStdString(path), text);
            if (read) record = reader.read(text);
            if (record) {
                // The day its name says, whatever "date" holds.
                device.days.emplace(key, std::move(*record));
                // Once the file reads well, a later failure is worth a new warning.
                warned_.erase(path);
                continue;
            }
            // A file that has become unreadable, perhaps half synced, does not wipe out the
            // figures it gave before.
            if (had) device.days.emplace(key, *had);
            if (warned_.insert(path).second && warn_) {
                warn_(QStringLiteral("skipped %1: %2")
                          .arg(QFile::decodeName(path.c_str()),
                               read ? QStringLiteral("not a day file") : read.reason()));
            }
        }
        next.push_back(std::move(device));
    }
    // Stored even when nothing changed below, so a file merely touched is not read again next
    // time.
    seen_ = std::move(seen);

    const bool same = next.size() == devices_.size() &&
                      std::equal(next.begin(), next.end(), devices_.begin(),
                                 [](const Device& a, const Device& b) {
                                     return a.id == b.id && a.name == b.name && a.days == b.days;
                                 });
    // The revision rises only when ids, names or records differ, not when a file was rewritten
    // with the same content.
    if (same) return false;
    devices_ = std::move(next);
    ++revision_;
    return true;
}

}  // namespace vintrel::sync

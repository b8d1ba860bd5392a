#include "SyncWatch.h"

#include <QFileInfo>

namespace vintrel {

SyncWatch::SyncWatch(sync::OtherDevices devices, std::function<std::vector<std::string>()> keys,
                     QObject* parent)
    : QObject(parent), devices_(std::move(devices)), keys_(std::move(keys)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, &SyncWatch::reloadNow);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &SyncWatch::reloadSoon);
}

void SyncWatch::reloadSoon() {
    if (!pendingSince_.isValid()) pendingSince_.start();
    // A steady stream of changes (a large sync) still gets read now and then.
    const qint64 left = kLatestMs - pendingSince_.elapsed();
    quiet_.start(int(std::clamp<qint64>(left, 0, kQuietMs)));
}

void SyncWatch::reloadNow() {
    quiet_.stop();
    pendingSince_.invalidate();
    const bool changedNow = devices_.reload(keys_());
    watchFolders();
    if (changedNow) emit changed();
}

void SyncWatch::watchFolders() {
    // The root and each computer's folder; while the root is missing (sync
    // stopped, a drive not mounted), the folder it would appear in.
    QStringList wanted = devices_.folders();
    if (!QFileInfo(devices_.root()).isDir()) wanted = {QFileInfo(devices_.root()).path()};
    const QStringList watched = watcher_.directories();
    QStringList gone, added;
    for (const QString& folder : watched) {
        if (!wanted.contains(folder)) gone << folder;
    }
    for (const QString& folder : wanted) {
        if (!watched.contains(folder)) added << folder;
    }
    if (!gone.isEmpty()) watcher_.removePaths(gone);
    if (!added.isEmpty()) watcher_.addPaths(added);
}

}  // namespace vintrel

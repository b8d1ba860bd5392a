#pragma once

#include "SyncFolder.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace vintrel {

// Keeps the other computers' days in the sync folder up to date: reads them
// once at the start, then only a moment after something there changed (a
// sync tool writes a file as several events: they are gathered), or when the
// days shown move on. Nothing is read on a timer of its own.
class SyncWatch : public QObject {
    Q_OBJECT
  public:
    // Quiet this long after the last change before reading, but no longer
    // than kLatestMs after the first.
    static constexpr int kQuietMs = 1000;
    static constexpr int kLatestMs = 10'000;

    // `keys`: the day keys to read, asked at each reading.
    SyncWatch(sync::OtherDevices devices, std::function<std::vector<std::string>()> keys,
              QObject* parent = nullptr);

    const sync::OtherDevices& devices() const { return devices_; }
    // Reads a moment from now, with any changes that follow.
    void reloadSoon();
    void reloadNow();

  signals:
    // What devices() holds changed.
    void changed();

  private:
    void watchFolders();

    sync::OtherDevices devices_;
    std::function<std::vector<std::string>()> keys_;
    QFileSystemWatcher watcher_;
    QTimer quiet_;
    QElapsedTimer pendingSince_;
};

}  // namespace vintrel

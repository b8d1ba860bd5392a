#pragma once

// A small tmpfs on a temporary folder, for writes that meet a full disk.
// Mounting needs root; tests skip with the reason otherwise.

#include <sys/mount.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vintrel::testing_support {

class SmallDisk {
  public:
    SmallDisk() {
        const QByteArray where = QFile::encodeName(dir_.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            skipReason_ = std::string("needs root to mount a small tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Takes every byte left; true once a write has met ENOSPC.
    bool fill() {
        std::FILE* filler = std::fopen(QFile::encodeName(filePath(".filler")).constData(), "wb");
        if (!filler) return false;
        std::setvbuf(filler, nullptr, _IONBF, 0);
        static const char block[4096] = {};
        while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
        }
        while (std::fwrite(block, 1, 1, filler) == 1) {
        }
        const bool full = errno == ENOSPC;
        std::fclose(filler);
        return full;
    }
    // Gives the space back.
    void free() { QFile::remove(filePath(".filler")); }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace vintrel::testing_support

#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vintrel {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxSymlinks = 40;

// A temporary file is ".NAME.SUFFIX", SUFFIX a random 64-bit number in base 36.
constexpr int kTempBase = 36;
constexpr qsizetype kTempSuffixMax = 13;  // digits of 2^64 - 1 in base 36

// NAME when `entry` is named as a temporary file for it, else empty.
QByteArrayView targetOfTemporary(QByteArrayView entry) {
    if (!entry.startsWith('.')) return {};
    const qsizetype dot = entry.lastIndexOf('.');
    const QByteArrayView suffix = entry.sliced(dot + 1);
    if (dot <= 1 || suffix.isEmpty() || suffix.size() > kTempSuffixMax) return {};
    for (const char c : suffix) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return {};
    }
    return entry.sliced(1, dot - 1);
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// Where the symlink at `link` points, relative targets resolved against its folder.
bool readLink(const QByteArray& link, QByteArray& target) {
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0) return false;
    if (n == buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    buffer.truncate(n);
    target = buffer.startsWith('/') ? buffer : folderOf(link) + '/' + buffer;
    return true;
}

bool writeAll(int fd, QByteArrayView content) {
    const char* data = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself durable. The new file is already in place, so a
// failure here changes nothing for the caller.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

QString FileResult::reason() const {
    return QString::fromLocal8Bit(std::strerror(error));
}

FileResult writeFileAtomically(const QByteArray& path, QByteArrayView content,
                               const AtomicWriteOptions& options) {
    // The file that is replaced: `path`, or where its symlinks lead.
    QByteArray target = path;
    struct stat existing {};
    bool exists = false;
    for (int links = 0;; ++links) {
        if (::lstat(target.constData(), &existing) != 0) {
            if (errno != ENOENT) return {errno};
            break;
        }
        exists = true;
        if (!S_ISLNK(existing.st_mode) || !options.followSymlinks) break;
        if (links == kMaxSymlinks) return {ELOOP};
        if (!readLink(target, target)) return {errno};
        exists = false;
    }
    const bool replacesFile = exists && S_ISREG(existing.st_mode);
    if (exists && !replacesFile && !S_ISLNK(existing.st_mode))
        return {S_ISDIR(existing.st_mode) ? EISDIR : EEXIST};

    // A hidden name beside the target, so the rename stays within one file system.
    const QByteArray folder = folderOf(target);
    const QByteArray prefix = folder + "/." + nameOf(target) + '.';
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), kTempBase);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    replacesFile ? mode_t(0600) : options.newFileMode);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return {errno};

    const auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.constData());
        return FileResult{error};
    };
    if (replacesFile && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    if (!writeAll(fd, content)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.constData(), target.constData()) != 0) return fail(errno);
    syncFolder(folder);
    return {};
}

int removeAbandonedTemporaries(const QByteArray& folder,
                               const std::function<bool(QByteArrayView name)>& isTarget) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return 0;
    int removed = 0;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView target = targetOfTemporary(entry->d_name);
        if (target.isEmpty() || !isTarget(target)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != user) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

FileResult readRegularFile(const QByteArray& path, std::string& content) {
    // Looking first keeps devices from being opened at all; the check after
    // opening covers a file swapped in between. O_NONBLOCK: opening a FIFO
    // would otherwise wait for a writer.
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return {errno};
    if (!S_ISREG(info.st_mode)) return {S_ISDIR(info.st_mode) ? EISDIR : EINVAL};
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {errno};
    const auto fail = [fd](int error) {
        ::close(fd);
        return FileResult{error};
    };
    if (::fstat(fd, &info) != 0) return fail(errno);
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);

    content.clear();
    content.reserve(size_t(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        content.append(buffer, size_t(n));
    }
    ::close(fd);
    return {};
}

FileResult createFolders(const QByteArray& path, mode_t mode) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        for (qsizetype end = 1; end <= path.size(); ++end) {
            if (end < path.size() && path.at(end) != '/') continue;
            const QByteArray part = path.left(end);
            if (::mkdir(part.constData(), mode) != 0 && errno != EEXIST) return {errno};
        }
        if (::stat(path.constData(), &info) != 0) return {errno};
    }
    return S_ISDIR(info.st_mode) ? FileResult{} : FileResult{ENOTDIR};
}

}  // namespace vintrel

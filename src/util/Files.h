#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <string>

namespace vintrel {

// The outcome of a file operation: success, or the errno of the step that failed.
struct FileResult {
    int error = 0;

    explicit operator bool() const { return error == 0; }
    // The system's text for the error, for example "No space left on device".
    QString reason() const;
};

struct AtomicWriteOptions {
    // Permissions of a file that does not exist yet, before the umask. A file
    // that is replaced keeps its own.
    mode_t newFileMode = 0600;
    // A symlink at the path: write the file it points to (true), or replace
    // the link itself and never write through it (false).
    bool followSymlinks = true;
};

// Replaces the file at `path` (file-system bytes) as a whole with `content`:
// written to a new file in the same folder, every write checked, synced, then
// renamed over `path`. A reader sees the old content or the new, never a part.
// On failure the old file is untouched and nothing is left behind. Something
// at `path` that is not a regular file (a folder, FIFO, device, socket) is
// never written or replaced.
FileResult writeFileAtomically(const QByteArray& path, QByteArrayView content,
                               const AtomicWriteOptions& options = {});

// Removes what writeFileAtomically leaves in `folder` when the process dies in
// the middle of a write: regular files of this user, named as its temporary
// files are, for a target whose name `isTarget` accepts. Nothing else is
// touched. Returns how many were removed.
int removeAbandonedTemporaries(const QByteArray& folder,
                               const std::function<bool(QByteArrayView name)>& isTarget);

// Reads the whole regular file at `path` (symlinks followed) into `content`.
// Anything else is refused without blocking: a FIFO, a device or a socket is
// never read. ENOENT means nothing is there.
FileResult readRegularFile(const QByteArray& path, std::string& content);

// Creates the folder `path` and any missing parents with `mode` (before the
// umask). Folders that exist keep their modes.
FileResult createFolders(const QByteArray& path, mode_t mode);

}  // namespace vintrel

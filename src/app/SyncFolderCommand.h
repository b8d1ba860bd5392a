#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vintrel {

// Why `path` cannot be the sync folder: not absolute, not a folder, not one
// this user can write; nothing when it can. An empty path turns it off.
std::optional<QString> syncFolderProblem(const QByteArray& path);

// `vintrel --sync-folder PATH`: keeps PATH (empty: none) in the settings and
// has a running instance take it up. Says what it did on standard output,
// what went wrong on standard error; returns the exit status.
int runSyncFolderCommand(const QByteArray& path, const QByteArray& program);

}  // namespace vintrel

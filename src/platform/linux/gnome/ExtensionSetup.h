#pragma once

#include <QString>

#include <filesystem>
#include <vector>

namespace vintrel::platform {

// Where the shell finds an extension: gnome-shell/extensions/<uuid>/ in the
// user's data folder or any of the system's.
bool extensionInstalled(const QString& uuid, const std::filesystem::path& dataHome,
                        const std::vector<std::filesystem::path>& dataDirs);

// Copies the extension this binary carries, in the variant for GNOME Shell
// `shellMajor` (0 when unknown: the newest), into `dataHome`'s
// gnome-shell/extensions/<uuid>/. The user still enables it: the shell's
// settings are theirs.
bool copyExtension(const QString& uuid, int shellMajor, const std::filesystem::path& dataHome);

// What the user must do to turn it on, in one line for the popover.
QString enableExtensionMessage(const QString& uuid);

}  // namespace vintrel::platform

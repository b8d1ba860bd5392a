#pragma once

#include "Files.h"

#include <QString>
#include <optional>

namespace vintrel {

// The few choices the user makes that outlive a run, in one small JSON file
// in the app's settings folder ($XDG_CONFIG_HOME/<app id>/settings.json).
struct Settings {
    // The folder shared with the user's other computers; absent: none.
    std::optional<QString> syncFolder;
    // The popover shows all computers' figures rather than this one's.
    bool allDevices = false;

    bool operator==(const Settings&) const = default;

    static QString fileIn(const QString& configFolder);
    // Defaults for a file that is missing or cannot be read.
    static Settings read(const QString& file);
    // Whole or not at all; creates the folder (0700) when missing.
    FileResult write(const QString& file) const;
};

}  // namespace vintrel

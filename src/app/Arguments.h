#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

namespace vintrel {

// What the command line asks for, from the arguments' own bytes. Switches
// match whole arguments only, exact case, anywhere in the list (the program's
// own path included).
struct LaunchOptions {
    bool demo = false;  // any argument is "--demo"
    // The argument after the first "--shot", if any: a file-system path, kept
    // as the bytes given (it need not be valid UTF-8).
    std::optional<QByteArray> shotPath;
    bool help = false;     // "--help" or "-h", unless taken as the shot path
    bool version = false;  // "--version", unless taken as the shot path
    // "--autostart": started at login by the autostart entry, not by the user.
    bool autostart = false;
    // "--sync-folder PATH" or "--sync-folder=PATH": set the folder shared
    // with the user's other computers (empty: none) and exit. The bytes given.
    std::optional<QByteArray> syncFolder;
    bool syncFolderMissing = false;  // "--sync-folder" with nothing after it
};

LaunchOptions parseArguments(const QByteArrayList& arguments);

// The text printed for --help.
QString usageText(const QString& program);

}  // namespace vintrel

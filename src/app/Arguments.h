#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vintrel {

// What the command line asks for. Switches match whole arguments only, exact
// case, anywhere in the list (the program's own path included).
struct LaunchOptions {
    bool demo = false;                // any argument is "--demo"
    std::optional<QString> shotPath;  // the argument after the first "--shot", if any
    bool help = false;                // "--help" or "-h", unless taken as the shot path
    bool version = false;             // "--version", unless taken as the shot path
};

LaunchOptions parseArguments(const QStringList& arguments);

// The text printed for --help.
QString usageText(const QString& program);

}  // namespace vintrel

/*
 * Turns the raw argument list into launch options and builds the help text. The screenshot path is
 * found first, so that the loop over the arguments can step over it instead of reading it as a
 * switch.
 */
#include "Arguments.h"

namespace vintrel {

LaunchOptions parseArguments(const QByteArrayList& arguments) {
    LaunchOptions options;
    options.demo = arguments.contains("--demo");

    const qsizetype shot = arguments.indexOf("--shot");
    // "--shot" as the last argument is ignored; otherwise the next argument is the
    // path, whatever it looks like.
    if (shot >= 0 && shot + 1 < arguments.size()) options.shotPath = arguments.at(shot + 1);

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // With "--shot --help" the path is "--help" and help stays false.
        if (options.shotPath && i == shot + 1) continue;
        const QByteArray& arg = arguments.at(i);
        // The first folder given wins. A later "--sync-folder" matches nothing here, and the
        // argument after it is then read as an ordinary switch.
        if (arg == "--sync-folder" && !options.syncFolder) {
            // The next argument is the folder, whatever it looks like.
            if (i + 1 < arguments.size())
                options.syncFolder = arguments.at(++i);
            else
                options.syncFolderMissing = true;
            continue;
        }
        if (arg.startsWith("--sync-folder=") && !options.syncFolder) {
            // sizeof counts the terminating null, hence the minus one: 15 - 1 = 14 bytes are cut,
            // and "--sync-folder=/a" leaves "/a". With nothing after the equals sign the option is
            // set but empty, which is distinct from syncFolderMissing.
            options.syncFolder = arg.mid(qsizetype(sizeof "--sync-folder=") - 1);
            continue;
        }
        if (arg == "--help" || arg == "-h") options.help = true;
        if (arg == "--version") options.version = true;
        if (arg == "--autostart") options.autostart = true;
    }
    return options;
}

// The single arg() call fills both places marked %1.
QString usageText(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [--demo] [--shot PATH] [--autostart]\n"
               "       %1 --sync-folder PATH\n"
               "Shows in the tray where your day went: the time spent in each application.\n"
               "\n"
               "  --demo        show fixed demonstration data; no file is read or written\n"
               "  --shot PATH   render the popover into a PNG at PATH, print one line, quit\n"
               "  --autostart   started at login: notify only of a new reason not to record\n"
               "  --sync-folder PATH\n"
               "                keep a copy of the day files in PATH/DEVICE/ and add up the\n"
               "                other computers' copies there: PATH is a folder that a sync\n"
               "                tool such as Syncthing shares between your computers. Kept\n"
               "                in the settings; a running instance takes it up at once.\n"
               "                '' turns it off. Prints what it did and exits\n"
               "  -h, --help    show this help\n"
               "  --version     print the version\n")
        .arg(program);
}

}  // namespace vintrel

// vintrel-report: the recorded time from the day files, for scripts and status bars.
#include "LocalUser.h"
#include "Report.h"
#include "Settings.h"
#include "Store.h"
#include "SyncFolder.h"
#include "vintrel_config.h"

#include <QFile>
#include <QTimeZone>
#include <iostream>

// Gathers what the report needs from the user's folders and settings, then leaves parsing, reading
// and writing to runReport.
int main(int argc, char* argv[]) {
    using namespace vintrel;
    // Has to come before any output on the standard streams.
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    const auto path = [](const QString& folder) {
        return std::filesystem::path(QFile::encodeName(folder).toStdString());
    };
    // Stays empty when there is no user data folder, which runReport is told by the absent value.
    std::optional<std::filesystem::path> dataDir;
    if (const std::optional<QString> home = platform::userDataFolder())
        dataDir = path(*home + QLatin1Char('/') + QLatin1String(config::appId));
    // The environment keeps a reference to this formatter, so it must outlive the runReport call.
    const DayFormatter formatter(QTimeZone::systemTimeZone(), systemClock());
    report::ReportEnvironment environment{dataDir, formatter};

    // The computers that share the sync folder, when one is set.
    if (const std::optional<QString> configHome = platform::userConfigFolder()) {
        const Settings settings = Settings::read(
            Settings::fileIn(*configHome + QLatin1Char('/') + QLatin1String(config::appId)));
        if (settings.syncFolder) {
            environment.syncFolder = path(*settings.syncFolder);
            // Set before the name, whose lookup uses this id as the last part of its path.
            environment.deviceId =
                sync::deviceId(config::appId, platform::machineId(), platform::userId());
            // Falls back to the computer's own name when the sync folder yields none for this
            // device.
            environment.deviceName =
                sync::readDeviceName(*settings.syncFolder + QLatin1Char('/') +
                                     QString::fromStdString(environment.deviceId))
                    .value_or(platform::computerName().toStdString());
        }
    }

    const int status = report::runReport(arguments, environment, std::cout, std::cerr);
    // Buffered output may fail only when flushed, on a full disk for instance. Flushing before the
    // test lets such a failure turn even a status of 0 into 1.
    std::cout.flush();
    return std::cout ? status : 1;
}

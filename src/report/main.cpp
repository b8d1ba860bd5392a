// vintrel-report: the recorded time from the day files, for scripts and status bars.
#include "LocalUser.h"
#include "Report.h"
#include "Store.h"
#include "vintrel_config.h"

#include <QTimeZone>
#include <iostream>

int main(int argc, char* argv[]) {
    using namespace vintrel;
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    std::optional<std::filesystem::path> dataDir;
    if (const std::optional<QString> home = platform::userDataFolder()) {
        const QString dir = *home + QLatin1Char('/') + QLatin1String(config::appId);
        dataDir = std::filesystem::path(dir.toStdString());
    }
    const DayFormatter formatter(QTimeZone::systemTimeZone(), systemClock());

    const int status = report::runReport(arguments, report::ReportEnvironment{dataDir, formatter},
                                         std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : 1;
}

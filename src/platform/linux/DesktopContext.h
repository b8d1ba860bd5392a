#pragma once

#include "DesktopEntries.h"
#include "Services.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vintrel::platform {

// What every desktop's wiring starts from. Each desktop fills in the parts of
// Services that only it knows (what is in front, idle time where it has its
// own, placement, why nothing is recorded); the rest is the same everywhere.
struct DesktopContext {
    // What a window of this very process reports as its identifier.
    std::string selfBundle;
    std::shared_ptr<DesktopEntries> entries;
    // From this much idle time on, a second does not count.
    std::chrono::milliseconds idleThreshold;
    // The data home, then the system's data folders.
    std::vector<std::filesystem::path> dataDirs;
};

}  // namespace vintrel::platform

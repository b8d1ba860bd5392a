#pragma once

#include "AppIconSource.h"
#include "DesktopEntries.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace vintrel::platform {

// An application's icon from its desktop entry's `Icon=`: an absolute path, or
// a name looked up in the icon theme.
class DesktopIconSource final : public AppIconSource {
  public:
    // `dataDirs` as for the entries; their "icons" folders are where themes are
    // searched, so icons are found without a desktop environment too.
    DesktopIconSource(std::shared_ptr<DesktopEntries> entries,
                      std::vector<std::filesystem::path> dataDirs);

    std::optional<QIcon> iconForApp(std::string_view bundle) override;

  private:
    void setUpThemeOnce();

    std::shared_ptr<DesktopEntries> entries_;
    std::vector<std::filesystem::path> dataDirs_;
    bool themeSetUp_ = false;
};

}  // namespace vintrel::platform

#pragma once

#include <functional>

namespace vintrel::platform {

enum class ColorScheme { NoPreference, PreferDark, PreferLight };

// The desktop's light or dark preference, followed as the desktop announces it.
class ColorSchemeSource {
  public:
    virtual ~ColorSchemeSource() = default;
    virtual ColorScheme colorScheme() = 0;
    // `changed` runs on the main thread whenever the preference changes,
    // including when the desktop's first answer arrives.
    virtual void onChange(std::function<void()> changed) = 0;
};

}  // namespace vintrel::platform

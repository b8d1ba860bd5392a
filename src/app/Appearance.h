#pragma once

#include "ColorSchemeSource.h"

#include <QPalette>

namespace vintrel {

// Follows the desktop's dark preference where the platform theme does not:
// a dark palette for the whole app while the desktop prefers dark and the
// theme's own palette is light; the theme's palette otherwise.
class Appearance {
  public:
    // `source` may be null (no preference ever); it must outlive this object.
    explicit Appearance(platform::ColorSchemeSource* source);

    static QPalette darkPalette();

  private:
    void apply();

    platform::ColorSchemeSource* source_;
    QPalette themePalette_;
};

}  // namespace vintrel

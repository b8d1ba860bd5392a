#pragma once

#include <cstdint>
#include <string>

namespace vintrel {

// The one way a duration becomes text in the popover.
struct Format {
    // Whole seconds as short Chinese text: "不到 1 分钟", "12 分钟", "2 小时",
    // "2 小时 5 分". Leftover seconds and minutes are dropped, never rounded up.
    static std::string duration(int64_t seconds);
};

}  // namespace vintrel

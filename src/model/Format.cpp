/*
 * Integer division picks the units and drops the remainder: 7259 seconds gives 2 hours and 0
 * minutes, shown as hours alone.
 */
#include "Format.h"

namespace vintrel {

std::string Format::duration(int64_t s) {
    if (s < 60) return "不到 1 分钟";
    if (s <= 3599) return std::to_string(s / 60) + " 分钟";
    const int64_t hours = s / 3600;
    const int64_t minutes = (s / 60) % 60;
    if (minutes == 0) return std::to_string(hours) + " 小时";
    return std::to_string(hours) + " 小时 " + std::to_string(minutes) + " 分";
}

}  // namespace vintrel

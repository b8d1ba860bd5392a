/*
 * Checks the Chinese text for a length of time given in seconds: rounded down to whole minutes,
 * one fixed phrase for anything under a minute, negatives included, and hours that go on counting
 * past a day.
 */
#include "Format.h"

#include <gtest/gtest.h>

namespace vintrel {
namespace {

TEST(FormatDuration, MatchesTheTable) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {INT64_MIN, "不到 1 分钟"},
        {-5, "不到 1 分钟"},
        {0, "不到 1 分钟"},
        {59, "不到 1 分钟"},
        {60, "1 分钟"},
        {119, "1 分钟"},
        {3599, "59 分钟"},
        {3600, "1 小时"},
        {3659, "1 小时"},
        {3660, "1 小时 1 分"},
        {7199, "1 小时 59 分"},
        {7200, "2 小时"},
        {86400, "24 小时"},
        {90061, "25 小时 1 分"},
        {INT64_MAX, "2562047788015215 小时 30 分"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format::duration(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace vintrel

/*
 * Seeds a store whose clock is fixed and compares the day it produces with a table written out
 * here. The table is checked both ways: by application, with each hour and the total, and by hour
 * across all applications. Since both sums reach 21760 seconds, a changed demo value has to be
 * updated in its row, its hour column and the grand total.
 */
#include "DemoData.h"
#include "Store.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <map>

namespace vintrel {
namespace {

using Hours = std::map<int, int64_t>;  // hour -> seconds; hours not listed hold 0

// Both ends count: range(10, 13, 540) fills four hours, 2160 seconds in all.
Hours range(int from, int to, int64_t seconds) {
    Hours hours;
    for (int h = from; h <= to; ++h) hours[h] = seconds;
    return hours;
}

// insert keeps what a already holds, so an hour present in both would keep a's value; the rows
// below use separate hours. For example, the four hours of 540 plus 370 at hour 14 make the 2530
// of com.apple.finder.
Hours merge(Hours a, const Hours& b) {
    a.insert(b.begin(), b.end());
    return a;
}

struct Expected {
    const char* bundle;
    QString name;
    int64_t seconds;
    Hours hours;
};

TEST(SeedDemo, FillsTodayWithTheDemoTable) {
    // Early afternoon, so the whole seeding stays within one day.
    const QDateTime now = QDateTime::currentDateTime().date().startOfDay().addSecs(13 * 3600);
    // The clock stands still at 13:00 local time, handed over as UTC, yet the table runs up to
    // hour 22: the seeded hours do not depend on the time of day.
    Store store(false, std::nullopt, [now] { return now.toUTC(); });
    seedDemo(store);

    const DayRecord* today = store.find(store.dayFormatter().key(now));
    ASSERT_NE(today, nullptr);

    const std::vector<Expected> expected = {
        {"com.tencent.xinWeChat", "微信", 7820, merge(range(9, 20, 600), {{21, 320}, {22, 300}})},
        {"com.apple.Safari", "Safari", 6350, merge(range(10, 21, 420), {{9, 470}, {22, 840}})},
        {"com.apple.finder", "访达", 2530, merge(range(10, 13, 540), {{14, 370}})},
        {"md.obsidian", "Obsidian", 2110, merge(range(15, 21, 300), {{22, 10}})},
        {"com.apple.dt.Xcode", "Xcode", 1690, merge(range(9, 12, 420), {{13, 10}})},
        {"com.alibaba.DingTalkMac", "钉钉", 920, {{14, 540}, {15, 380}}},
        {"com.apple.Notes", "备忘录", 340, {{16, 300}, {17, 40}}},
    };
    ASSERT_EQ(today->apps.size(), expected.size());

    int64_t total = 0;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.bundle);
        const auto it = today->apps.find(e.bundle);
        ASSERT_NE(it, today->apps.end());
        const AppEntry& entry = it->second;
        EXPECT_EQ(QString::fromStdString(entry.name), e.name);
        EXPECT_EQ(entry.seconds, e.seconds);
        // Walks the whole day, so seconds that land in an hour the table leaves out fail too.
        for (int h = 0; h < kHoursPerDay; ++h) {
            const auto want = e.hours.find(h);
            EXPECT_EQ(entry.hours.at(h), want == e.hours.end() ? 0 : want->second) << "hour " << h;
        }
        total += entry.seconds;
    }
    EXPECT_EQ(total, 21760);

    // The column sums over all applications.
    const std::map<int, int64_t> hourTotals = {
        {9, 1490},  {10, 1980}, {11, 1980}, {12, 1980}, {13, 1570}, {14, 1930}, {15, 1700},
        {16, 1620}, {17, 1360}, {18, 1320}, {19, 1320}, {20, 1320}, {21, 1040}, {22, 1150}};
    // Hour 14, for instance, is 600 + 420 + 370 + 540 = 1930. This catches a slip in the table
    // above that a single row would not show.
    for (const auto& [hour, seconds] : hourTotals) {
        int64_t sum = 0;
        for (const auto& [bundle, entry] : today->apps) sum += entry.hours.at(hour);
        EXPECT_EQ(sum, seconds) << "hour " << hour;
    }
}

}  // namespace
}  // namespace vintrel

#include "HourBars.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vintrel {
namespace {

TEST(HourBars, HeightsScaleToTheBusiestHourOnOneBaseline) {
    // In a 28-high band the busiest hour is 26 high, 1 from the top; every bar
    // ends on one baseline, 1 above the bottom, and is at least a 3-high stub.
    // A day of nothing puts the stubs in the middle of the band.
    struct Bar {
        int hour;
        double height;
        bool active;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int64_t>> seconds;
        double baseline;
        std::vector<Bar> bars;
    };
    const Case cases[] = {
        {"busiest and half",
         {{9, 3600}, {10, 1800}, {11, 1}},
         27,
         {{9, 26, true}, {10, 13, true}, {11, 3, true}, {0, 3, false}}},
        {"all zero", {}, 28 - 12.5, {{0, 3, false}, {12, 3, false}, {23, 3, false}}},
        {"negative", {{3, -50}, {4, 100}}, 27, {{3, 3, false}, {4, 26, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HourBars::Bars bars{};
        for (const auto& [hour, seconds] : c.seconds) bars[hour] = seconds;
        HourBars view;
        view.resize(308, HourBars::kBandHeight);
        view.setBars(bars);
        for (const Bar& bar : c.bars) {
            EXPECT_DOUBLE_EQ(view.barRect(bar.hour).height(), bar.height) << bar.hour;
            EXPECT_EQ(view.isActive(bar.hour), bar.active) << bar.hour;
        }
        for (int h = 0; h < kHoursPerDay; ++h)
            EXPECT_DOUBLE_EQ(view.barRect(h).bottom(), c.baseline) << h;
    }
}

TEST(HourBars, BarsShareTheWidthEquallyWithTwoPointGaps) {
    HourBars::Bars bars{};
    bars[23] = 5;
    HourBars view;
    view.resize(308, HourBars::kBandHeight);
    view.setBars(bars);
    const qreal width = 262.0 / 24;
    EXPECT_DOUBLE_EQ(view.barRect(0).left(), 0);
    EXPECT_NEAR(view.barRect(1).left() - view.barRect(0).right(), 2, 1e-9);
    EXPECT_NEAR(view.barRect(23).right(), 308, 1e-9);
    for (int h = 0; h < kHoursPerDay; ++h) EXPECT_NEAR(view.barRect(h).width(), width, 1e-9) << h;
}

}  // namespace
}  // namespace vintrel

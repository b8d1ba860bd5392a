#include "HourBars.h"

#include <gtest/gtest.h>

namespace vintrel {
namespace {

TEST(HourBars, BusiestHourIsFullHeightAndEmptyHoursAreStubsOnOneBaseline) {
    HourBars::Bars bars{};
    bars[9] = 3600;
    bars[10] = 1800;
    bars[11] = 1;  // far below the minimum height, but still counted
    HourBars view;
    view.resize(308, HourBars::kBandHeight);
    view.setBars(bars);

    EXPECT_DOUBLE_EQ(view.barRect(9).height(), 26);
    EXPECT_DOUBLE_EQ(view.barRect(10).height(), 13);
    EXPECT_DOUBLE_EQ(view.barRect(11).height(), 3);
    EXPECT_DOUBLE_EQ(view.barRect(0).height(), 3);
    EXPECT_TRUE(view.isActive(11));
    EXPECT_FALSE(view.isActive(0));

    // The tallest bar sits 1 from the top and every bar ends 1 above the bottom.
    EXPECT_DOUBLE_EQ(view.barRect(9).top(), 1);
    for (int h = 0; h < kHoursPerDay; ++h) EXPECT_DOUBLE_EQ(view.barRect(h).bottom(), 27) << h;
}

TEST(HourBars, AllZeroDayDrawsStubsInTheMiddleOfTheBand) {
    HourBars view;
    view.resize(308, HourBars::kBandHeight);
    view.setBars(HourBars::Bars{});
    for (int h = 0; h < kHoursPerDay; ++h) {
        EXPECT_DOUBLE_EQ(view.barRect(h).height(), 3) << h;
        EXPECT_DOUBLE_EQ(view.barRect(h).bottom(), 28 - 12.5) << h;
        EXPECT_FALSE(view.isActive(h));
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

TEST(HourBars, NegativeValuesDrawAsFaintStubs) {
    HourBars::Bars bars{};
    bars[3] = -50;
    bars[4] = 100;
    HourBars view;
    view.resize(308, HourBars::kBandHeight);
    view.setBars(bars);
    EXPECT_DOUBLE_EQ(view.barRect(3).height(), 3);
    EXPECT_FALSE(view.isActive(3));
    EXPECT_DOUBLE_EQ(view.barRect(4).height(), 26);
}

}  // namespace
}  // namespace vintrel

#include "Popover.h"

#include <gtest/gtest.h>

namespace vintrel {
namespace {

struct PlacementCase {
    const char* name;
    QRect anchor;
    QRect expected;
};

// A failing case prints as its name, not as bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PopoverPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(PopoverPlacement, StaysOnScreenNextToItsAnchor) {
    // A 1280 x 800 screen whose top 24 rows are a panel.
    const QRect available(0, 24, 1280, 776);
    EXPECT_EQ(popoverGeometry(QSize(340, 430), GetParam().anchor, available), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PopoverPlacement,
    testing::Values(
        // Centred below an icon in a top panel.
        PlacementCase{"belowTopIcon", QRect(600, 0, 24, 24), QRect(442, 24, 340, 430)},
        // At the right end of the panel it is pushed back onto the screen.
        PlacementCase{"clampedRight", QRect(1256, 0, 24, 24), QRect(940, 24, 340, 430)},
        // A bottom panel: it opens above the icon.
        PlacementCase{"aboveBottomIcon", QRect(20, 776, 24, 24), QRect(0, 346, 340, 430)},
        // No icon geometry: a point at the pointer.
        PlacementCase{"atPointer", QRect(640, 100, 1, 1), QRect(470, 101, 340, 430)},
        PlacementCase{"pointerLow", QRect(640, 700, 1, 1), QRect(470, 270, 340, 430)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(PopoverPlacementSmallScreen, TopLeftWinsWhenItDoesNotFit) {
    EXPECT_EQ(popoverGeometry(QSize(340, 430), QRect(300, 0, 24, 24), QRect(0, 0, 320, 240)),
              QRect(0, 0, 340, 430));
}

}  // namespace
}  // namespace vintrel

#include "Popover.h"

#include <gtest/gtest.h>

namespace vintrel {
namespace {

using namespace std::chrono_literals;

// The click that closes the popover also reaches the tray icon; for 300 ms
// after every close the popover counts as just closed, so that click does not
// open it again.
TEST(PopoverCloseGuard, HoldsFor300MsAfterEachClose) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    Popover popover([&] { return now; });
    EXPECT_FALSE(popover.closedJustNow()) << "never shown";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        popover.showAt(QRect(100, 100, 1, 1));
        ASSERT_TRUE(popover.isVisible());
        now += 10s;
        popover.hide();
        EXPECT_TRUE(popover.closedJustNow());
        now += 299ms;
        EXPECT_TRUE(popover.closedJustNow());
        now += 1ms;
        EXPECT_FALSE(popover.closedJustNow());
        now += 1h;
        EXPECT_FALSE(popover.closedJustNow());
    }
}

}  // namespace
}  // namespace vintrel

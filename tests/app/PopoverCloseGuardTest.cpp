#include "Popover.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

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

// The Wayland window closes when another window takes the focus; a popup
// closes on its own clicks outside and ignores that. Both close on Escape,
// and the window then holds shut as the popup does.
TEST(PopoverWindow, ClosesOnEscapeAndOnLosingTheFocus) {
    struct Case {
        Popover::Kind kind;
        QEvent::Type event;
        bool closes;
    };
    const Case cases[] = {
        {Popover::Kind::Window, QEvent::KeyPress, true},
        {Popover::Kind::Window, QEvent::WindowDeactivate, true},
        {Popover::Kind::Popup, QEvent::KeyPress, true},
        {Popover::Kind::Popup, QEvent::WindowDeactivate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.event);
        Popover popover(std::chrono::steady_clock::now, c.kind);
        if (c.kind == Popover::Kind::Window) {
            popover.showWindow();
            EXPECT_EQ(popover.size(), QSize(Popover::kWidth, Popover::kHeight));
        } else {
            popover.showAt(QRect(100, 100, 1, 1));
        }
        ASSERT_TRUE(popover.isVisible());
        if (c.event == QEvent::KeyPress) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&popover, &escape);
        } else {
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(&popover, &deactivate);
        }
        EXPECT_EQ(popover.isVisible(), !c.closes);
        EXPECT_EQ(popover.closedJustNow(), c.closes);
    }
}

}  // namespace
}  // namespace vintrel

/*
 * Checks the geometry and texts of one application row at a fixed width of 308. The stat helper
 * builds the data, with or without an icon, and Row builds the widget and sizes it before a test
 * reads its rectangles. The tests then compare the columns, the fill of the bar, the cut of long
 * names and the result of replacing the data in an existing row.
 */
#include "AppRow.h"
#include "Format.h"
#include "Style.h"

#include <gtest/gtest.h>
#include <QPixmap>

namespace vintrel {
namespace {

QIcon squareIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// Without an icon the optional stays nullopt, and that is what makes the row drop its icon column.
AppStat stat(int64_t seconds, bool withIcon, QString name = QStringLiteral("Safari")) {
    AppStat s{"com.example.app", std::move(name), seconds, std::nullopt};
    if (withIcon) s.icon = squareIcon();
    return s;
}

// A row laid out at the popover's content width.
struct Row {
    // The height is taken from the size hint, so a test that expects 20 is checking the hint as
    // well as the layout.
    AppRow view;
    Row(const AppStat& s, int64_t maxSeconds) : view(s, maxSeconds) {
        view.resize(308, view.sizeHint().height());
    }
};

TEST(AppRow, TrackTakesWhatTheFixedColumnsLeave) {
    Row withIcon(stat(60, true), 60);
    // 308 less icon 20, gap 10, name 110, gap 10, gap 10 and duration 76 leaves 72.
    EXPECT_DOUBLE_EQ(withIcon.view.trackRect().width(), 72);
    EXPECT_EQ(withIcon.view.iconRect(), QRectF(0, 0, 20, 20));
    EXPECT_DOUBLE_EQ(withIcon.view.nameRect().left(), 30);
    EXPECT_EQ(withIcon.view.height(), 20);

    // No icon: no placeholder and no gap, the bar gets the 30 freed.
    Row without(stat(60, false), 60);
    EXPECT_DOUBLE_EQ(without.view.trackRect().width(), 102);
    EXPECT_TRUE(without.view.iconRect().isEmpty());
    EXPECT_DOUBLE_EQ(without.view.nameRect().left(), 0);

    // The duration column keeps its place against the trailing edge in both.
    for (const AppRow* v : {&withIcon.view, &without.view}) {
        EXPECT_DOUBLE_EQ(v->durationRect().right(), 308);
        EXPECT_DOUBLE_EQ(v->durationRect().width(), 76);
        EXPECT_DOUBLE_EQ(v->trackRect().right(), 308 - 76 - 10);
        EXPECT_DOUBLE_EQ(v->trackRect().height(), 6);
    }
}

TEST(AppRow, FillIsProportionalToTheListsLargestWithAVisibleMinimum) {
    struct Case {
        int64_t seconds, maxSeconds;
        double fill;
    };
    const Case cases[] = {
        {900, 900, 72},
        {225, 900, 18},
        {30, 900, 4},  // 2.4 raised to the minimum
        {0, 900, 4},
        {0, 0, 4},
        // A divisor under 2 is 1, and nothing caps the fill at the track.
        {1, 1, 72},
        {5, 0, 360},
        {2, -3, 144},
    };
    for (const Case& c : cases) {
        // The icon fixes the track at 72, so 225 of 900 gives 72 * 0.25 = 18.
        Row row(stat(c.seconds, true), c.maxSeconds);
        EXPECT_DOUBLE_EQ(row.view.fillRect().width(), c.fill)
            << c.seconds << " of " << c.maxSeconds;
        EXPECT_EQ(row.view.fillRect().topLeft(), row.view.trackRect().topLeft());
    }
}

TEST(AppRow, LongNameIsCutToTheNameColumn) {
    const QString longName =
        QStringLiteral("A Very Long Application Name That Never Ends 很长的名字");
    Row row(stat(60, true, longName), 60);
    const QString shown = row.view.shownName();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), longName.size());
    // The name column is 110 wide; the extra half absorbs fractional font metrics.
    EXPECT_LE(QFontMetricsF(style::font(13)).horizontalAdvance(shown), 110.5);
    EXPECT_DOUBLE_EQ(row.view.trackRect().width(), 72);

    Row shortName(stat(60, true, QStringLiteral("微信")), 60);
    EXPECT_EQ(shortName.view.shownName(), QStringLiteral("微信"));
}

TEST(AppRow, NewDataReplacesTextsAndGeometry) {
    Row row(stat(60, false), 60);
    EXPECT_DOUBLE_EQ(row.view.trackRect().width(), 102);

    // The row began without an icon, so the track must shrink from 102 to 72, and half of the new
    // maximum then fills 36.
    row.view.setStat(stat(3600, true, QStringLiteral("访达")), 7200);
    row.view.resize(308, row.view.sizeHint().height());
    EXPECT_EQ(row.view.height(), 20);
    EXPECT_DOUBLE_EQ(row.view.trackRect().width(), 72);
    EXPECT_DOUBLE_EQ(row.view.fillRect().width(), 36);
    EXPECT_EQ(row.view.shownName(), QStringLiteral("访达"));
    EXPECT_EQ(row.view.durationText(), QString::fromStdString(Format::duration(3600)));
}

// The duration column relies on the font's digits being of equal width.
TEST(AppRow, DurationDigitsHaveEqualWidths) {
    const QFontMetricsF metrics(style::font(12));
    const qreal zero = metrics.horizontalAdvance(QChar('0'));
    for (char d = '1'; d <= '9'; ++d)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(d)), zero) << d;
}

}  // namespace
}  // namespace vintrel

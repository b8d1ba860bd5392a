/*
 * Drives the whole statistics view through a real store, tracker and model, with fakes for icons,
 * the login item and opened links. Usage goes into the store through add, model.refresh() carries
 * it into the model, and the root rebuilds its widgets on a later turn of the event loop while it
 * is shown. Tests therefore call settle after a change and before they read texts or positions.
 * The last test skips the event loop: it rebuilds directly and checks the rendered image.
 */
#include "AppRow.h"
#include "FakePlatform.h"
#include "Format.h"
#include "HourBars.h"
#include "ShotImage.h"
#include "StatsRoot.h"
#include "Widgets.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace vintrel {
namespace {

using platform::FakeIcons;
using platform::FakeLoginItem;
using platform::FakeUrlOpener;

QString duration(int64_t seconds) {
    return QString::fromStdString(Format::duration(seconds));
}

// The corners stay transparent, as in a typical application icon, since the square is inset by 4
// and rounded.
QIcon coloredIcon(const QColor& color) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    return QIcon(pixmap);
}

// A real store, tracker and model on a fixed clock; the data folder is a
// temporary one so the data button never touches the user's folders.
struct RootFixture : ::testing::Test {
    // Members are built in the order they are declared, and the tracker below needs the folder,
    // the clock and the icons, so those must stay above it.
    QTemporaryDir dir;
    QDateTime now{QDate(2024, 3, 7), QTime(15, 0)};
    // Reads now through the fixture at each call, so assigning now moves the time for whoever
    // holds a copy of this clock.
    Clock clock = [this] { return now; };
    std::shared_ptr<FakeIcons> icons = std::make_shared<FakeIcons>();
    FakeLoginItem login;
    FakeUrlOpener opener;
    // The first two sources are null; the tests supply usage themselves through add.
    Tracker tracker{std::make_unique<Store>(false, dir.path(), clock),
                    Tracker::Sources{nullptr, nullptr, icons}, std::nullopt, clock};
    StatsModel model{tracker, login, opener};

    // The store's add takes an hour but no date, so the day has to come from the clock. The clock
    // is moved back for the one call and then restored: with daysAgo 3, usage lands on 4 March
    // while the tests go on living on 7 March.
    void add(const std::string& id, const QString& name, int64_t seconds, int hour = 10,
             int daysAgo = 0) {
        const QDateTime saved = now;
        now = now.addDays(-daysAgo);
        tracker.store().add(id, name.toStdString(), seconds, hour);
        now = saved;
    }

    // Shows the root (offscreen) and lets the gathered rebuild and the layout run.
    static void settle(StatsRoot& root) {
        // Showing comes first because a hidden root puts off its rebuild.
        root.show();
        QApplication::processEvents();  // the gathered rebuild
        // The rebuild leaves layout requests behind; delivering them here, to all receivers, makes
        // the positions final before a test measures them.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Finds widgets of one type, by object name if one is given, and returns them from top to
    // bottom. findChildren follows the object tree and not the screen, hence the sort. Widgets at
    // the same height come out in no set order, so a test on a horizontal row must sort again by
    // x.
    template <typename T>
    static std::vector<T*> shown(const StatsRoot& root, const QString& name = {}) {
        std::vector<T*> out;
        // Visibility is asked relative to the root, so the answer does not depend on the root
        // itself being shown.
        for (T* w : root.findChildren<T*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        std::sort(out.begin(), out.end(), [&](T* a, T* b) {
            return a->mapTo(&root, QPoint()).y() < b->mapTo(&root, QPoint()).y();
        });
        return out;
    }
    static QRect rectIn(const StatsRoot& root, const QWidget* w) {
        return QRect(w->mapTo(&root, QPoint()), w->size());
    }
    // Free space between two widgets stacked one above the other.
    static int gap(const StatsRoot& root, const QWidget* above, const QWidget* below) {
        // QRect::bottom() is the last row inside the rectangle, hence the 1: a widget at 100 with
        // height 20 has bottom 119, and one starting at 128 is 8 below it.
        return rectIn(root, below).top() - (rectIn(root, above).bottom() + 1);
    }
};

TEST_F(RootFixture, TodayListsTheSixLargestScaledByTheLargest) {
    // Seven applications for six places; the one with 300 seconds must get no row but still count
    // in the total of 4200.
    const int64_t seconds[] = {900, 800, 700, 600, 500, 400, 300};
    int64_t total = 0;
    for (int i = 0; i < 7; ++i) {
        add("app." + std::to_string(i), QStringLiteral("App %1").arg(i), seconds[i]);
        total += seconds[i];
    }
    // One application gets an icon, so the same list covers both track widths, 72 and 102.
    icons->installed["app.0"] = coloredIcon(Qt::blue);
    model.refresh();
    StatsRoot root(model, false, &opener);
    settle(root);

    const auto rows = shown<AppRow>(root);
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->stat().id, "app." + std::to_string(i));
        // The scale is the list's largest value, 900, and not the total.
        EXPECT_EQ(rows[i]->maxSeconds(), 900);
        EXPECT_EQ(rows[i]->width(), 308);
        EXPECT_EQ(rectIn(root, rows[i]).left(), 16);
        if (i > 0) {
            EXPECT_EQ(gap(root, rows[i - 1], rows[i]), 8);
        }
    }
    EXPECT_DOUBLE_EQ(rows[0]->fillRect().width(), 72);  // with its icon
    EXPECT_DOUBLE_EQ(rows[1]->trackRect().width(), 102);
    // 400 of 900 on a track of 102 is about 45.3, well above the minimum fill.
    EXPECT_DOUBLE_EQ(rows[5]->fillRect().width(), 102 * 400 / 900.0);
    // The header counts the seventh application too.
    EXPECT_EQ(root.findChild<TextLabel*>("total")->text(), duration(total));
    EXPECT_TRUE(root.findChild<TextLabel*>("todayEmpty")->isHidden());
}

TEST_F(RootFixture, EmptyDayShowsTheStateTextInAFullWidthBand) {
    // Tracker and model are shared by both passes, while the root is new in each, so it has to
    // pick up the paused state from the model.
    for (const bool paused : {false, true}) {
        tracker.setPaused(paused);
        model.refresh();
        StatsRoot root(model, false, &opener);
        settle(root);

        EXPECT_TRUE(shown<AppRow>(root).empty());
        const auto* empty = root.findChild<TextLabel*>("todayEmpty");
        ASSERT_TRUE(empty->isVisibleTo(&root));
        EXPECT_EQ(empty->text(), paused ? QStringLiteral("已暂停记录")
                                        : QStringLiteral("刚开始记录，过一会儿再来看看。"));
        EXPECT_EQ(empty->width(), 308);
        EXPECT_GE(empty->height(), 90);
        // The hidden list adds no gap: chart, 12, band.
        const QRect chart = rectIn(root, root.findChild<HourBars*>());
        EXPECT_EQ(gap(root, root.findChild<HourBars*>(), empty), 12);
        EXPECT_EQ(chart.height(), 28);
    }
}

TEST_F(RootFixture, WeekListsFourRowsWithLongNamesCut) {
    // Six days ago is 1 March, the oldest day used here; its 5000 seconds must still count and put
    // this name in the first row. Five applications compete for four rows.
    add("a", QStringLiteral("A Very Long Application Name That Does Not Fit Anywhere At All"), 5000,
        10, 6);
    add("b", QStringLiteral("B"), 400, 10, 3);
    add("c", QStringLiteral("C"), 300);
    add("d", QStringLiteral("D"), 200, 10, 1);
    add("e", QStringLiteral("E"), 100);
    model.refresh();
    StatsRoot root(model, false, &opener);
    settle(root);

    const auto rows = shown<QWidget>(root, QStringLiteral("weekRow"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(root.findChild<TextLabel*>("weekEmpty")->isHidden());
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(gap(root, rows[i - 1], rows[i]), 6);

    // Children come back in the order they were added to the row, so the name is expected before
    // the duration.
    const auto labels = rows[0]->findChildren<TextLabel*>();
    ASSERT_EQ(labels.size(), 2u);
    const TextLabel* name = labels[0];
    const TextLabel* time = labels[1];
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026))) << name->shownText().toStdString();
    EXPECT_EQ(time->text(), duration(5000));
    // The content starts at 16 and is 308 wide, and QRect::right() is the last column inside, so
    // the edge is 323.
    EXPECT_EQ(rectIn(root, time).right(), 16 + 308 - 1);  // the duration stays whole
    EXPECT_LT(rectIn(root, name).right(), rectIn(root, time).left());
}

TEST_F(RootFixture, AHugeNameIsShownCut) {
    // Ten million characters would make measuring and drawing the full text very costly, so the
    // name has to be shortened before it reaches the widgets.
    const QString huge = QStringLiteral("Huge") + QString(10'000'000, QLatin1Char('x'));
    add("huge", huge, 600, 10, 2);  // the week's name comes from that day
    add("huge", huge, 60);
    model.refresh();
    StatsRoot root(model, false, &opener);
    settle(root);

    const auto rows = shown<AppRow>(root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]->shownName().startsWith(QStringLiteral("Hugex")));
    // The extra character leaves room for the ellipsis.
    EXPECT_LE(rows[0]->shownName().size(), kMaxNameChars + 1);
    const auto week = shown<QWidget>(root, QStringLiteral("weekRow"));
    ASSERT_EQ(week.size(), 1u);
    const TextLabel* name = week[0]->findChildren<TextLabel*>()[0];
    // Checks the text held by the label and not just the part drawn: it must already be limited to
    // kMaxNameChars.
    EXPECT_EQ(name->text(), huge.left(kMaxNameChars));
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)));
}

TEST_F(RootFixture, EmptyWeekSaysSo) {
    // Nothing was added to the store, and the root must cope with a model on which no refresh was
    // called here.
    StatsRoot root(model, false, &opener);
    settle(root);
    EXPECT_TRUE(shown<QWidget>(root, QStringLiteral("weekRow")).empty());
    EXPECT_TRUE(root.findChild<TextLabel*>("weekEmpty")->isVisibleTo(&root));
}

TEST_F(RootFixture, MessageLineAppearsWithItsOwnGapOnly) {
    StatsRoot root(model, false, &opener);
    settle(root);
    const auto* message = root.findChild<TextLabel*>("message");
    EXPECT_FALSE(message->isVisibleTo(&root));
    // Height of the root without the message, kept as the base for the comparison at the end.
    const int without = root.sizeHint().height();
    EXPECT_EQ(root.height(), without);

    // The reason is longer than the line, so one failure checks both that the full text is kept in
    // the label and that the drawn text is cut.
    login.failWith =
        QStringLiteral("no autostart folder, and a reason far too long to fit in the popover");
    model.toggleLogin();
    settle(root);
    ASSERT_TRUE(message->isVisibleTo(&root));
    EXPECT_TRUE(message->text().contains(login.failWith));
    EXPECT_TRUE(message->shownText().endsWith(QChar(0x2026)));
    // The root may grow by the message and one gap of 12, nothing more; a hidden message must
    // leave no gap behind.
    EXPECT_EQ(root.sizeHint().height(), without + message->height() + 12);
}

TEST_F(RootFixture, ShotFooterHasPillsAndPlainHostButNoControls) {
    // The pills carry the titles the buttons would carry in that state.
    struct Case {
        bool paused, loginEnabled;
        std::string pause, login;
    };
    const Case cases[] = {
        {false, false, "暂停记录", "开机启动"},
        {true, false, "继续记录", "开机启动"},
        {false, true, "暂停记录", "已开机启动"},
        {true, true, "继续记录", "已开机启动"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "paused " << c.paused << ", login " << c.loginEnabled);
        // Both states are set before the model is built, as this test makes no refresh call: each
        // case gets a new model that has to read them at construction.
        tracker.setPaused(c.paused);
        login.enabled = c.loginEnabled;
        StatsModel shotModel(tracker, login, opener);
        // No opener is passed, as a still image has nothing to click in its footer.
        StatsRoot root(shotModel, true);
        settle(root);

        // No controls in the footer; the header's switch between computers is its own.
        for (const QPushButton* button : root.findChildren<QPushButton*>())
            EXPECT_EQ(button->parentWidget()->objectName(), "devices");
        EXPECT_EQ(root.findChild<TextLabel*>("link"), nullptr);
        // Left to right, 8 apart.
        auto pills = shown<Pill>(root);
        ASSERT_EQ(pills.size(), 3u);
        // The pills share one line, so the order from shown, which sorts by height, says nothing
        // here.
        std::sort(pills.begin(), pills.end(), [](Pill* a, Pill* b) { return a->x() < b->x(); });
        EXPECT_EQ(pills[0]->text().toStdString(), c.pause);
        EXPECT_EQ(pills[1]->text().toStdString(), c.login);
        EXPECT_EQ(pills[2]->text().toStdString(), "数据");
        EXPECT_EQ(pills[1]->x() - pills[0]->x() - pills[0]->width(), 8);
        const auto* host = root.findChild<TextLabel*>("host");
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->text(), QUrl(QString::fromLatin1(config::website)).host());
        EXPECT_EQ(rectIn(root, host).right(), 16 + 308 - 1);
    }
}

TEST_F(RootFixture, ButtonsDriveTheTrackerAndTheModel) {
    StatsRoot root(model, false, &opener);
    settle(root);
    auto* pause = root.findChild<QPushButton*>("pauseButton");
    auto* loginButton = root.findChild<QPushButton*>("loginButton");
    ASSERT_TRUE(pause && loginButton);
    EXPECT_EQ(pause->text(), QStringLiteral("暂停记录"));
    EXPECT_EQ(loginButton->text(), QStringLiteral("开机启动"));

    // The click changes the tracker and the model at once, but the button's title and the empty
    // text change with the rebuild, so settle must run before they are read.
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(tracker.isPaused());
    EXPECT_TRUE(model.paused());  // refreshed at once, not on the next tick
    settle(root);
    EXPECT_EQ(pause->text(), QStringLiteral("继续记录"));
    EXPECT_EQ(root.findChild<TextLabel*>("todayEmpty")->text(), QStringLiteral("已暂停记录"));
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(tracker.isPaused());

    QTest::mouseClick(loginButton, Qt::LeftButton);
    settle(root);
    EXPECT_TRUE(login.enabled);
    EXPECT_EQ(loginButton->text(), QStringLiteral("已开机启动"));
    // A message is shown after a successful switch too, not just after a failure.
    EXPECT_TRUE(root.findChild<TextLabel*>("message")->isVisibleTo(&root));

    QTest::mouseClick(root.findChild<QPushButton*>("dataButton"), Qt::LeftButton);
    QTest::mouseClick(root.findChild<TextLabel*>("link"), Qt::LeftButton);
    // The fake keeps the links in the order of the clicks: the data folder first, then the
    // website.
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(opener.opened[1], QUrl(QString::fromLatin1(config::website)));
}

TEST_F(RootFixture, RefreshesReuseRowsByApplicationAndWaitWhileHidden) {
    add("a", QStringLiteral("A"), 600);
    add("b", QStringLiteral("B"), 300);
    model.refresh();
    StatsRoot root(model, false, &opener);
    settle(root);
    auto rows = shown<AppRow>(root);
    ASSERT_EQ(rows.size(), 2u);
    // Keeps the widget pointers, so that later checks can tell a reused row from a new one with
    // equal content.
    AppRow* a = rows[0];
    AppRow* b = rows[1];

    // Five change signals per refresh become one rebuild on the next turn.
    add("b", QStringLiteral("B"), 600);
    model.refresh();
    // Still the old value: the refresh has scheduled the rebuild but the event loop has not run.
    // After settle, b holds 300 + 600 = 900 and passes a with 600.
    EXPECT_EQ(b->stat().seconds, 300);
    settle(root);
    rows = shown<AppRow>(root);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], b);  // overtook a, same widget
    EXPECT_EQ(rows[1], a);
    EXPECT_EQ(b->stat().seconds, 900);
    EXPECT_EQ(b->durationText(), duration(900));

    root.hide();
    add("c", QStringLiteral("C"), 5000);
    model.refresh();
    QApplication::processEvents();
    // findChildren counts hidden widgets too, so 2 proves that no row was made for c while the
    // root was hidden.
    EXPECT_EQ(root.findChildren<AppRow*>().size(), 2);
    settle(root);  // showing catches up
    rows = shown<AppRow>(root);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->stat().id, "c");
    EXPECT_EQ(rows[1], b);
}

// Renders as the still image does: window colour, rounded clip, scale 2.
QImage renderAt2x(StatsRoot& root) {
    // The root has not been shown by the caller, so no gathered rebuild will fill it; without this
    // direct call the image would lack the current data.
    root.rebuild();
    return renderShotImage(root);
}

// Both palettes set their colours outright, so the images and the colour check do not depend on
// the theme of the machine.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Button, QColor(0x48, 0x48, 0x4a));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

QPalette lightPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Button, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

TEST_F(RootFixture, RendersAtScaleTwoInLightAndDarkPalettes) {
    const std::pair<const char*, int64_t> apps[] = {
        {"微信", 7820},  {"Safari", 6350}, {"访达", 2530}, {"Obsidian", 2110},
        {"Xcode", 1690}, {"钉钉", 920},    {"备忘录", 340}};
    const QColor iconColors[] = {Qt::darkGreen, Qt::blue,     Qt::cyan,  Qt::magenta,
                                 Qt::darkBlue,  Qt::darkCyan, Qt::yellow};
    // The hour runs on from one application to the next, which spreads the usage over the chart
    // instead of piling it up in the morning.
    int hour = 9;
    for (int i = 0; i < 7; ++i) {
        const std::string id = "demo." + std::to_string(i);
        icons->installed[id] = coloredIcon(iconColors[i]);
        // Splits each total into pieces of at most 600 seconds: 7820 becomes thirteen of 600 and
        // one of 20.
        for (int64_t left = apps[i].second; left > 0; left -= 600) {
            add(id, QString::fromUtf8(apps[i].first), std::min<int64_t>(left, 600), hour);
            // Steps through 9 to 22 and wraps: from 9 it gives 9 + 1 % 14 = 10, from 22 it gives 9
            // + 14 % 14 = 9.
            hour = 9 + (hour - 8) % 14;
        }
    }
    // Used three days ago, so it belongs to the week and not to today; its 9000 seconds exceed the
    // 7820 of the largest application above.
    add("old.app", QStringLiteral("Visual Studio Code — a rather long name"), 9000, 11, 3);
    model.refresh();

    for (const auto& [label, palette] :
         {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        for (const bool shot : {true, false}) {
            StatsRoot root(model, shot, &opener);
            // Set before rendering, so that the children inherit the palette when they are drawn.
            root.setPalette(palette);
            const QImage image = renderAt2x(root);
            // Margins of 16 on both sides of the 308 content make 340, doubled by the scale.
            EXPECT_EQ(image.width(), 680);
            EXPECT_EQ(image.height(), root.sizeHint().height() * 2);

            // The busiest hour's bar is drawn in the palette's accent colour.
            const auto* chart = root.findChild<HourBars*>();
            // The centre keeps the sample away from the smoothed edges of the bar. It is mapped
            // from the chart to the root and then doubled, because the image has two pixels per
            // unit.
            const QPointF centre = chart->mapTo(&root, chart->barRect(10).center().toPoint());
            EXPECT_EQ(image.pixelColor((centre * 2).toPoint()), palette.color(QPalette::Highlight))
                << label;

            // Images are written just when this variable names a folder, for looking at them by
            // eye; the name tells palette and mode, as in stats-root-dark-shot.png. The result of
            // saving does not affect the test.
            const QByteArray out = qgetenv("VINTREL_VIEWS_RENDER_DIR");
            if (!out.isEmpty())
                image.save(QStringLiteral("%1/stats-root-%2%3.png")
                               .arg(QString::fromLocal8Bit(out), label, shot ? "-shot" : ""));
        }
    }
}

}  // namespace
}  // namespace vintrel

/*
 * Builds a fixed-width column of widgets once, in the constructor, and from then on only pushes
 * values from the StatsModel into them. Clicks travel the other way, to the model, its tracker or
 * the URL opener. A change signal starts a zero-delay timer while the widget is visible and only
 * sets a flag while it is hidden; the timer and the next show event both end in rebuild(). The
 * build functions have to run before the first rebuild(), which uses the widgets they create, and
 * the shot mode decides which footer members are set at all.
 */
#include "StatsRoot.h"

#include "AppRow.h"
#include "Format.h"
#include "HourBars.h"
#include "Widgets.h"
#include "vintrel_config.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace vintrel {

namespace {

// Spacing of plain text stacks (header line, seven-day rows).
constexpr int kTextSpacing = 8;
constexpr int kTodaySpacing = 8;
constexpr int kWeekSpacing = 6;
constexpr int kFooterSpacing = 10;
constexpr int kPillSpacing = 8;

QString durationText(int64_t seconds) {
    return QString::fromStdString(Format::duration(seconds));
}

QString pauseTitle(bool paused) {
    return paused ? QStringLiteral("继续记录") : QStringLiteral("暂停记录");
}
QString loginTitle(bool enabled) {
    return enabled ? QStringLiteral("已开机启动") : QStringLiteral("开机启动");
}
// Both footers take the caption from here, so the pill and the button cannot drift apart.
const QString& dataTitle() {
    static const QString title = QStringLiteral("数据");
    return title;
}

// Installs the layout on `owner`. The margins are zeroed because the style's defaults would add to
// the insets and spacings chosen here.
QHBoxLayout* rowLayout(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* columnLayout(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// Widgets are added from top to bottom. With a width of 340 and an inset of 16 on both sides, 308
// pixels remain for the content. `model` and `opener` are kept as a reference and a bare pointer,
// so both must outlive this widget.
StatsRoot::StatsRoot(StatsModel& model, bool shotMode, platform::UrlOpener* opener, QWidget* parent)
    : QWidget(parent), model_(model), shotMode_(shotMode), opener_(opener) {
    setFixedWidth(kWidth);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kInset, kInset, kInset, kInset);
    root->setSpacing(kSpacing);

    root->addWidget(buildHeader());
    hourBars_ = new HourBars(this);
    root->addWidget(hourBars_);
    root->addWidget(buildToday());

    // Takes the place of today's list: rebuildToday() shows exactly one of the two.
    todayEmpty_ = new TextLabel(style::font(13), style::Tone::Secondary, this);
    todayEmpty_->setObjectName(QStringLiteral("todayEmpty"));
    todayEmpty_->setAlignment(Qt::AlignCenter);
    todayEmpty_->setMinimumHeight(kEmptyMinHeight);
    root->addWidget(todayEmpty_);

    root->addWidget(new Divider(this));
    root->addWidget(buildWeek());

    message_ = new TextLabel(style::font(11), style::Tone::Orange, this);
    message_->setObjectName(QStringLiteral("message"));
    // An elided label has a minimum width of zero, so a long message is cut to the column instead
    // of claiming its full width.
    message_->setElided(true);
    root->addWidget(message_);

    root->addWidget(new Divider(this));
    root->addWidget(buildFooter());

    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &StatsRoot::rebuild);
    connect(&model_, &StatsModel::changed, this, &StatsRoot::onModelChanged);

    // showEvent() rebuilds only after a flagged change, so the first values have to be filled in
    // here.
    rebuild();
}

// Scheme and path are dropped. An address configured without a scheme would parse as a path and
// give an empty host.
QString StatsRoot::websiteHost() {
    return QUrl(QString::fromLatin1(config::website)).host();
}

QWidget* StatsRoot::buildHeader() {
    auto* header = new QWidget(this);
    auto* layout = rowLayout(header, kTextSpacing);
    auto* title = new TextLabel(style::font(15, QFont::DemiBold), style::Tone::Primary, header);
    title->setText(QStringLiteral("今天"));
    total_ = new TextLabel(style::font(15, QFont::DemiBold), style::Tone::Secondary, header);
    total_->setObjectName(QStringLiteral("total"));
    layout->addWidget(title);

    // The two buttons sit in a widget of their own so that one setVisible() call hides both.
    devices_ = new QWidget(header);
    devices_->setObjectName(QStringLiteral("devices"));
    auto* switcher = rowLayout(devices_, 0);
    thisDevice_ = new SmallButton(devices_);
    thisDevice_->setTitle(QStringLiteral("本机"));
    allDevices_ = new SmallButton(devices_);
    allDevices_->setTitle(QStringLiteral("全部设备"));
    // A click flips a checkable button before the model hears of it. There is no button group;
    // rebuild() sets both buttons from the model, which keeps exactly one checked.
    for (SmallButton* button : {thisDevice_, allDevices_}) {
        button->setCheckable(true);
        switcher->addWidget(button);
    }
    connect(thisDevice_, &QPushButton::clicked, this, [this] { model_.setAllDevices(false); });
    connect(allDevices_, &QPushButton::clicked, this, [this] { model_.setAllDevices(true); });
    layout->addWidget(devices_, 0, Qt::AlignVCenter);

    layout->addStretch(1);
    layout->addWidget(total_);
    return header;
}

// The rows come later. rebuildToday() reaches this widget as the layout's parent, both to own new
// rows and to hide the list.
QWidget* StatsRoot::buildToday() {
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("todayList"));
    todayLayout_ = columnLayout(list, kTodaySpacing);
    return list;
}

// All week rows are created here and only shown, hidden or refilled later. They belong to a
// position, not to an application as today's rows do.
QWidget* StatsRoot::buildWeek() {
    auto* section = new QWidget(this);
    auto* layout = columnLayout(section, kWeekSpacing);
    auto* title = new TextLabel(style::font(12, QFont::DemiBold), style::Tone::Secondary, section);
    title->setText(QStringLiteral("最近 7 天"));
    layout->addWidget(title);

    for (WeekRow& week : weekRows_) {
        week.row = new QWidget(section);
        week.row->setObjectName(QStringLiteral("weekRow"));
        auto* row = rowLayout(week.row, kTextSpacing);
        week.name = new TextLabel(style::font(12), style::Tone::Primary, week.row);
        week.name->setElided(true);
        week.duration = new TextLabel(style::font(12), style::Tone::Secondary, week.row);
        week.duration->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The name takes the free width, so the duration sits at the trailing edge.
        row->addWidget(week.name, 1);
        row->addWidget(week.duration);
        layout->addWidget(week.row);
    }

    weekEmpty_ = new TextLabel(style::font(12), style::Tone::Tertiary, section);
    weekEmpty_->setObjectName(QStringLiteral("weekEmpty"));
    weekEmpty_->setText(QStringLiteral("还没有数据"));
    layout->addWidget(weekEmpty_);
    return section;
}

// Only one of the two footers is built, and the pointers of the other stay null, so code that
// touches them must test shotMode_ first.
QWidget* StatsRoot::buildFooter() {
    auto* footer = new QWidget(this);
    const QString host = websiteHost();
    if (shotMode_) {
        auto* layout = rowLayout(footer, kPillSpacing);
        // The reference to the pointer stores each pill in pills_. rebuildFooter() relies on this
        // order: 0 is pause, 1 login, 2 data.
        for (Pill*& pill : pills_) {
            pill = new Pill(footer);
            pill->setObjectName(QStringLiteral("pill"));
            layout->addWidget(pill);
        }
        layout->addStretch(1);
        host_ = new TextLabel(style::font(11), style::Tone::Secondary, footer);
        host_->setObjectName(QStringLiteral("host"));
        host_->setText(host);
        layout->addWidget(host_);
        return footer;
    }

    auto* layout = rowLayout(footer, kFooterSpacing);
    pauseButton_ = new SmallButton(footer);
    pauseButton_->setObjectName(QStringLiteral("pauseButton"));
    loginButton_ = new SmallButton(footer);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    dataButton_ = new SmallButton(footer);
    dataButton_->setObjectName(QStringLiteral("dataButton"));
    dataButton_->setTitle(dataTitle());
    connect(pauseButton_, &QPushButton::clicked, this, &StatsRoot::togglePause);
    connect(loginButton_, &QPushButton::clicked, &model_, &StatsModel::toggleLogin);
    connect(dataButton_, &QPushButton::clicked, &model_, &StatsModel::openDataFolder);
    layout->addWidget(pauseButton_);
    layout->addWidget(loginButton_);
    layout->addWidget(dataButton_);
    layout->addStretch(1);

    link_ = new TextLabel(style::font(11), style::Tone::Secondary, footer);
    link_->setObjectName(QStringLiteral("link"));
    link_->setText(host);
    link_->setClickable(true);
    link_->setToolTip(QString::fromLatin1(config::website));
    connect(link_, &TextLabel::clicked, this, &StatsRoot::openWebsite);
    layout->addWidget(link_);
    return footer;
}

// A running timer is left alone, so three signals before it fires give one rebuild.
void StatsRoot::onModelChanged() {
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    if (!rebuildTimer_.isActive()) rebuildTimer_.start();
}

// Runs before the widget paints, so outdated values do not flash up.
void StatsRoot::showEvent(QShowEvent* event) {
    if (stale_) rebuild();
    QWidget::showEvent(event);
}

void StatsRoot::rebuild() {
    // Both are cleared first because this call covers any pending change; one signalled during the
    // rebuild can then set them again.
    stale_ = false;
    rebuildTimer_.stop();

    devices_->setVisible(model_.hasOtherDevices());
    // The buttons show the choice, also when a click tried to undo it.
    thisDevice_->setChecked(!model_.allDevices());
    allDevices_->setChecked(model_.allDevices());
    // shownTotal_ starts empty, and an empty optional differs from every number, so the first
    // total is written even when it is 0.
    if (shownTotal_ != model_.todayTotal()) {
        shownTotal_ = model_.todayTotal();
        total_->setText(durationText(*shownTotal_));
    }
    hourBars_->setBars(model_.hourBars());
    rebuildToday();
    rebuildWeek();

    // Without a message the label keeps its old text, but being hidden it takes no room in the
    // column.
    const std::optional<QString>& message = model_.message();
    if (message) message_->setText(*message);
    message_->setVisible(message.has_value());

    rebuildFooter();
}

// Matches existing rows to today's applications by id, then refills them all. Relies on the model
// listing the largest application first, since the front entry sets the bar scale.
void StatsRoot::rebuildToday() {
    const std::vector<AppStat>& today = model_.today();
    const size_t shown = std::min(today.size(), kTodayRows);

    // Rows keep their application across refreshes; the layout is touched
    // only when the shown applications or their order change.
    bool sameOrder = shown == todayRows_.size();
    // Different sizes leave sameOrder false, so the loop ends before it could index past
    // todayRows_.
    for (size_t i = 0; sameOrder && i < shown; ++i)
        sameOrder = todayRows_[i]->stat().id == today[i].id;
    if (!sameOrder) {
        // For example, rows A, B, C with B, A, D wanted: B and A are moved over, D is created, and
        // C stays behind to be deleted.
        std::vector<AppRow*> next;
        next.reserve(shown);
        for (size_t i = 0; i < shown; ++i) {
            auto it = std::find_if(todayRows_.begin(), todayRows_.end(), [&](AppRow* row) {
                return row && row->stat().id == today[i].id;
            });
            if (it != todayRows_.end()) {
                // The slot is emptied once its row is taken, so the search skips it and the loop
                // below does not delete a row still in use.
                next.push_back(*it);
                *it = nullptr;
            } else {
                next.push_back(new AppRow(todayLayout_->parentWidget()));
            }
        }
        for (AppRow* gone : todayRows_) delete gone;
        // addWidget() appends, so every row is taken out first and then added again in the new
        // order. Removing a newly made row does nothing.
        for (AppRow* row : next) todayLayout_->removeWidget(row);
        for (AppRow* row : next) todayLayout_->addWidget(row);
        todayRows_ = std::move(next);
    }

    // The day's largest sets the scale, even when rows beyond the shown ones exist.
    const int64_t maxSeconds = today.empty() ? 0 : today.front().seconds;
    // Kept rows are refilled too, as their seconds can change while the order stays.
    for (size_t i = 0; i < shown; ++i) todayRows_[i]->setStat(today[i], maxSeconds);

    todayLayout_->parentWidget()->setVisible(shown > 0);
    todayEmpty_->setVisible(shown == 0);
    // Chosen again on every empty rebuild, because recording can be paused or resumed while the
    // list stays empty.
    if (shown == 0)
        todayEmpty_->setText(model_.paused() ? QStringLiteral("已暂停记录")
                                             : QStringLiteral("刚开始记录，过一会儿再来看看。"));
}

void StatsRoot::rebuildWeek() {
    const std::vector<AppStat>& week = model_.week();
    const size_t shown = std::min(week.size(), kWeekRows);
    // Visits every row, not just the filled ones: with two entries, rows 0 and 1 are filled and 2
    // and 3 hidden. The `continue` keeps week[i] within range.
    for (size_t i = 0; i < kWeekRows; ++i) {
        WeekRow& row = weekRows_[i];
        row.row->setVisible(i < shown);
        if (i >= shown) continue;
        row.name->setText(cappedName(week[i].name));
        // Skips formatting when the number is unchanged. A hidden row keeps its seconds and text
        // together, so the comparison still holds when it returns.
        if (row.seconds != week[i].seconds) {
            row.seconds = week[i].seconds;
            row.duration->setText(durationText(week[i].seconds));
        }
    }
    weekEmpty_->setVisible(shown == 0);
}

// The data button is missing below because its fixed title was set when it was built; the data
// pill gets its caption here.
void StatsRoot::rebuildFooter() {
    const QString pause = pauseTitle(model_.paused());
    const QString login = loginTitle(model_.loginEnabled());
    if (shotMode_) {
        pills_[0]->setText(pause);
        pills_[1]->setText(login);
        pills_[2]->setText(dataTitle());
    } else {
        pauseButton_->setTitle(pause);
        loginButton_->setTitle(login);
    }
}

// The tracker switches first, so that the refresh already sees the new state.
void StatsRoot::togglePause() {
    Tracker& tracker = model_.tracker();
    tracker.setPaused(!tracker.isPaused());
    model_.refresh();
}

void StatsRoot::openWebsite() {
    const QUrl url(QString::fromLatin1(config::website));
    if (opener_)
        opener_->open(url);
    else
        QDesktopServices::openUrl(url);
}

}  // namespace vintrel

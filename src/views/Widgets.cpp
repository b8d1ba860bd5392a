/*
 * Measures and paints the small controls. TextLabel and Pill compute their size hints from the
 * widget's own font and draw with that same font, so the measured and painted text agree. Their
 * text setters ignore an equal text, then call updateGeometry() where the layout must ask for the
 * size again and update() to repaint. SmallButton leaves painting to QPushButton and replaces only
 * the size.
 */
#include "Widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vintrel {

namespace {

// Rounded up: a text 41.2 pixels wide needs 42, and cutting to 41 could clip its last glyph.
int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int lineHeight(const QFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

}  // namespace

TextLabel::TextLabel(const QFont& font, style::Tone tone, QWidget* parent)
    : QWidget(parent), tone_(tone) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    if (text == text_) return;
    // Must be worked out before text_ is overwritten. An elided label skips the measuring and
    // keeps the width its layout gave it.
    const bool resized = elided_ ? false : textWidth(font(), text) != textWidth(font(), text_);
    text_ = text;
    // What a screen reader says: the text it shows.
    setAccessibleName(text);
    if (resized) updateGeometry();
    update();
}

// Computed from the current width on each call, so a resize needs no bookkeeping.
QString TextLabel::shownText() const {
    if (!elided_) return text_;
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width());
}

// The minimum width switches between zero and the full text, so the layout has to ask again.
void TextLabel::setElided(bool elided) {
    elided_ = elided;
    updateGeometry();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TextLabel::setClickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize TextLabel::sizeHint() const {
    return {textWidth(font(), text_), lineHeight(font())};
}

// An elided label may shrink to nothing; a plain one keeps its whole text.
QSize TextLabel::minimumSizeHint() const {
    return elided_ ? QSize(0, lineHeight(font())) : sizeHint();
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(style::color(tone_, palette()));
    p.setFont(font());
    p.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shownText());
}

// The release must fall inside the label, so dragging out before letting go cancels the click.
void TextLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (clickable_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), style::separator(palette()));
}

Pill::Pill(QWidget* parent) : QWidget(parent) {
    setFont(style::font(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

// A text of 40 by 16 pixels gives a pill of 58 by 24. paintEvent() takes the same padding off
// again before drawing the text.
QSize Pill::sizeHint() const {
    return {textWidth(font(), text_) + 2 * kPadX, lineHeight(font()) + 2 * kPadY};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Half the height makes both ends full semicircles.
    const qreal radius = r.height() / 2;
    p.setPen(Qt::NoPen);
    // The opacities multiply: 0.55 times 0.15 leaves the fill at about 8 percent of the text
    // colour.
    p.setBrush(style::withOpacity(style::secondary(palette()), kFillOpacity));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(style::primary(palette()));
    p.setFont(font());
    p.drawText(r.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter | Qt::TextSingleLine,
               text_);
}

SmallButton::SmallButton(QWidget* parent) : QPushButton(parent) {
    setFont(style::font(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Keeps Enter in a dialog from pressing whichever of these buttons comes first.
    setAutoDefault(false);
}

void SmallButton::setTitle(const QString& title) {
    if (title == text()) return;
    setText(title);
}

// Adds 10 pixels on each side and keeps a floor of 22: a line height of 14 gives 20, raised to 22,
// while 17 gives 23.
QSize SmallButton::sizeHint() const {
    return {textWidth(font(), text()) + 20, std::max(22, lineHeight(font()) + 6)};
}

}  // namespace vintrel

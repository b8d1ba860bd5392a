#pragma once

// Small painted building blocks of the popover: they read their colours from
// the palette at paint time and repaint only when their content changes.

#include "Style.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace vintrel {

// A name is cut to this many characters before it is measured and elided: a
// row shows far fewer, and laying out a name of megabytes would stall the popover.
inline constexpr qsizetype kMaxNameChars = 256;
inline QString cappedName(const QString& name) {
    return name.size() > kMaxNameChars ? name.left(kMaxNameChars) : name;
}

// One line of text in a font and colour tone; optionally cut at the end with
// "…" to the width it gets, optionally clickable.
class TextLabel : public QWidget {
    Q_OBJECT
  public:
    TextLabel(const QFont& font, style::Tone tone, QWidget* parent = nullptr);

    // Repaints, and asks for a new layout only when the width changes.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text as painted at the current width.
    QString shownText() const;

    void setElided(bool elided);
    void setAlignment(Qt::Alignment alignment);
    void setClickable(bool clickable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString text_;
    style::Tone tone_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool elided_ = false;
    bool clickable_ = false;
};

// The thin separator line across the full width.
class Divider : public QWidget {
    Q_OBJECT
  public:
    explicit Divider(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A passive capsule with a caption: the still-image form of a footer button.
class Pill : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadX = 9;
    static constexpr int kPadY = 4;
    static constexpr qreal kFillOpacity = 0.15;

    explicit Pill(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

// A bordered push button at a small control size: as wide as its title plus
// padding (the style's own minimum width would not fit three in the footer).
class SmallButton : public QPushButton {
    Q_OBJECT
  public:
    explicit SmallButton(QWidget* parent = nullptr);
    void setTitle(const QString& title);  // no-op when unchanged
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace vintrel

#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// Fonts and colour roles shared by the popover widgets. Colours are derived
// from the widget's palette at paint time, so light and dark palettes both work.
namespace vintrel::style {

inline constexpr char kFamily[] = "Noto Sans CJK SC";

// Sizes are logical pixels; point sizes would be scaled by the 96-dpi rule.
inline QFont font(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont f(QString::fromLatin1(kFamily));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

inline QColor withOpacity(QColor c, qreal opacity) {
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

inline QColor primary(const QPalette& p) {
    return p.color(QPalette::WindowText);
}
// Secondary and tertiary text are the primary colour made fainter, as the
// label colours of a popover are.
inline QColor secondary(const QPalette& p) {
    return withOpacity(primary(p), 0.55);
}
inline QColor tertiary(const QPalette& p) {
    return withOpacity(primary(p), 0.28);
}
inline QColor accent(const QPalette& p) {
    return p.color(QPalette::Highlight);
}
inline QColor separator(const QPalette& p) {
    return withOpacity(primary(p), 0.12);
}

inline bool isDark(const QPalette& p) {
    return p.color(QPalette::Window).lightnessF() < 0.5;
}
// The system orange, slightly brighter on dark backgrounds.
inline QColor orange(const QPalette& p) {
    return isDark(p) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
}

enum class Tone { Primary, Secondary, Tertiary, Orange };

inline QColor color(Tone tone, const QPalette& p) {
    switch (tone) {
        case Tone::Primary:
            return primary(p);
        case Tone::Secondary:
            return secondary(p);
        case Tone::Tertiary:
            return tertiary(p);
        case Tone::Orange:
            return orange(p);
    }
    return primary(p);
}

}  // namespace vintrel::style

/*
 * Switches the whole application between two palettes: the one in force at construction and a
 * built-in dark one. The constructor registers a callback with the source, then applies the
 * current preference once; each later change runs the same decision again.
 */
#include "Appearance.h"

#include "Style.h"

#include <QGuiApplication>

namespace vintrel {

// The theme's palette is saved before the first apply(), since afterwards the application's
// palette may be the dark one and the way back would be lost.
Appearance::Appearance(platform::ColorSchemeSource* source)
    : source_(source), themePalette_(QGuiApplication::palette()) {
    // Without a source apply() never runs, so it can use the pointer unchecked.
    if (!source_) return;
    source_->onChange([this] { apply(); });
    apply();
}

void Appearance::apply() {
    const bool wantDark = source_->colorScheme() == platform::ColorScheme::PreferDark;
    // A theme that is dark already knows its colours best.
    if (wantDark && !style::isDark(themePalette_)) {
        QGuiApplication::setPalette(darkPalette());
    } else {
        QGuiApplication::setPalette(themePalette_);
    }
}

QPalette Appearance::darkPalette() {
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor text(0xf2, 0xf2, 0xf7);
    const QColor disabled(0x7c, 0x7c, 0x80);
    // Derives the roles not set below from the window colour.
    QPalette p(window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x34, 0x34, 0x37));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    // Must follow the calls above, which set a role for every colour group, Disabled included.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

}  // namespace vintrel

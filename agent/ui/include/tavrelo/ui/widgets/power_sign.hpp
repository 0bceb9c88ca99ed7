#pragma once
// The power sign "⏻" (U+23FB) of the Blackout buttons. A stock Debian 12
// desktop has no font with it, so a box showed in its place; the fonts
// that add it also carry emoji and would take over the coloured status
// dots. The agent brings a font of its own with that one glyph, and a
// widget that shows the sign falls back to it for that glyph only.
class QFont;
class QWidget;

namespace tavrelo {

// `font` with the power sign's font as its last fallback.
QFont with_power_sign(const QFont& font);
// Gives `widget` that font.
void show_power_sign(QWidget* widget);

}  // namespace tavrelo

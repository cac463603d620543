#pragma once

#include <QFont>

namespace quayline {

// Fonts of the menu-bar label and the dropdown panel. Sizes are in device-independent pixels, which
// is what a point means on the menu bar: a 12-point font is 12 logical pixels high whatever the DPI.
namespace MenuBarFonts {

// The static label: the system font, 13, semibold.
QFont labelFont();
// The scrolling ticker: 12, semibold, with digits of equal advance so prices do not wobble.
QFont tickerFont();
// The dropdown panel: the system's monospaced font at the given size and weight.
QFont panelFont(int pixelSize, QFont::Weight weight);
// True when the ten decimal digits of `font` share one advance width.
bool hasEqualWidthDigits(const QFont& font);

// tickerFont(), made again only when a system font it is made from has changed: making it measures
// the digits, too much to do for every frame of the ticker.
class TickerFontCache {
public:
    const QFont& font();

private:
    QFont m_general;
    QFont m_fixed;
    QFont m_font;
    bool m_made = false;
};

} // namespace MenuBarFonts

} // namespace quayline

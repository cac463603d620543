#include "menubar/MenuBarFonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <utility>

namespace quayline {

namespace MenuBarFonts {

namespace {
QFont sized(QFont font, int pixelSize, QFont::Weight weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
} // namespace

QFont labelFont()
{
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), 13, QFont::DemiBold);
}

QFont tickerFont()
{
    // Qt 6.4 cannot ask a font for its tabular-figure feature, so the system font is taken only when
    // its digits already have one advance width (DejaVu Sans, Noto Sans and most UI fonts do);
    // otherwise the system's fixed-pitch font, whose digits always do.
    const QFont system = sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), 12, QFont::DemiBold);
    if (hasEqualWidthDigits(system))
        return system;
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12, QFont::DemiBold);
}

QFont panelFont(int pixelSize, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize, weight);
}

bool hasEqualWidthDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QChar(u'0'));
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) != zero)
            return false;
    }
    return true;
}

const QFont& TickerFontCache::font()
{
    QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!m_made || general != m_general || fixed != m_fixed) {
        m_made = true;
        m_general = std::move(general);
        m_fixed = std::move(fixed);
        m_font = tickerFont();
    }
    return m_font;
}

} // namespace MenuBarFonts

} // namespace quayline

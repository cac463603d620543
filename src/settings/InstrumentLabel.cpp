/*
 * Lays out one instrument as a fixed-width symbol column followed by a name that takes the
 * remaining space. The symbol is scaled down and then elided to fit the column, and its full text
 * stays in the tooltip.
 */
#include "settings/InstrumentLabel.h"

#include "settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace quayline {

InstrumentLabel::InstrumentLabel(const Instrument& instrument, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(u"instrumentSymbol"_s);
    symbol->setFixedWidth(symbolColumnWidth);
    QFont font = SettingsStyle::semibold(symbol->font());
    const int natural = QFontMetrics(font).horizontalAdvance(instrument.symbol);
    // Example: a natural width of 120 gives 86 / 120 ≈ 0.717, raised to the 0.72 floor, so a
    // 13-point font becomes 9.36 points. Anything still too wide is elided below. A font with no
    // point size, such as a pixel-sized one, skips the scaling.
    if (natural > symbolColumnWidth && font.pointSizeF() > 0) {
        const qreal scale = qMax(0.72, qreal(symbolColumnWidth) / natural);
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    symbol->setTextFormat(Qt::PlainText);
    symbol->setFont(font);
    symbol->setText(QFontMetrics(font).elidedText(instrument.symbol, Qt::ElideRight, symbolColumnWidth));
    symbol->setToolTip(instrument.symbol);
    layout->addWidget(symbol);

    auto* name = new QLabel(instrument.name, this);
    name->setObjectName(u"instrumentName"_s);
    name->setTextFormat(Qt::PlainText);
    name->setMinimumWidth(0);
    // The Ignored policy lets a long name shrink to nothing instead of widening the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, SettingsStyle::secondaryText());
    name->setPalette(palette);
    layout->addWidget(name, 1);
}

} // namespace quayline

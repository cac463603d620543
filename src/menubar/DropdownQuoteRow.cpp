#include "menubar/DropdownQuoteRow.h"

#include "format/QuoteText.h"
#include "menubar/DropdownPalette.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quayline {

namespace {
QColor changeColor(TrendDirection trend)
{
    switch (trend) {
    case TrendDirection::Up:
        return DropdownPalette::rising();
    case TrendDirection::Down:
        return DropdownPalette::falling();
    case TrendDirection::Flat:
        break;
    }
    return DropdownPalette::neutral();
}
} // namespace

DropdownQuoteRow::DropdownQuoteRow(const QuoteSnapshot& quote, QWidget* parent)
    : QAbstractButton(parent)
    , m_instrumentID(quote.instrument.id)
{
    setFixedHeight(rowHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);

    m_symbol = new FittedTextLabel(quote.instrument.symbol, MenuBarFonts::panelFont(13, QFont::DemiBold),
                                   DropdownPalette::quoteText(), this);
    m_symbol->setFixedWidth(72);
    m_symbol->setMinimumScale(0.82);

    m_name = new FittedTextLabel(quote.instrument.name, MenuBarFonts::panelFont(13, QFont::Medium),
                                 DropdownPalette::nameText(), this);

    m_price =
        new FittedTextLabel(QuoteText::priceText(quote.price), MenuBarFonts::panelFont(13, QFont::DemiBold),
                            DropdownPalette::quoteText(), this);
    m_price->setFixedWidth(86);
    m_price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_price->setMinimumScale(0.64);

    m_change = new FittedTextLabel(QuoteText::dropdownPercentText(quote),
                                   MenuBarFonts::panelFont(12, QFont::DemiBold),
                                   changeColor(quote.dayTrend()), this);
    m_change->setFixedWidth(86);
    m_change->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_change->setMinimumScale(0.86);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    layout->addWidget(m_symbol);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_price);
    layout->addWidget(m_change);

    updateAccessibleName();
}

void DropdownQuoteRow::setQuote(const QuoteSnapshot& quote)
{
    m_symbol->setText(quote.instrument.symbol);
    m_name->setText(quote.instrument.name);
    m_price->setText(QuoteText::priceText(quote.price));
    m_change->setText(QuoteText::dropdownPercentText(quote));
    m_change->setColor(changeColor(quote.dayTrend()));
    updateAccessibleName();
}

void DropdownQuoteRow::updateAccessibleName()
{
    const QString name = m_symbol->text() + u' ' + m_price->text() + u' ' + m_change->text();
    if (name != accessibleName())
        setAccessibleName(name);
}

void DropdownQuoteRow::paintEvent(QPaintEvent*)
{
    // The labels draw the row; only the keyboard highlight lies under them.
    if (!property("highlighted").toBool())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DropdownPalette::highlight());
    painter.drawRoundedRect(QRectF(rect()).adjusted(8, 1, -8, -1), 5, 5);
}

} // namespace quayline

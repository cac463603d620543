/*
 * Builds one dropdown quote row as a clickable button of six fitted labels laid out left to right:
 * symbol, name, price, change, and two position columns. The constructor fixes each label's font,
 * width and shrink limit, then hands all text to setQuote(), so a first build and a later refresh
 * take the same path. setQuote() also chooses the trend colours through the DropdownColours
 * helpers and rebuilds the accessible name from the labels' current text. The row paints only its
 * keyboard highlight, and only while its "highlighted" property is true.
 */
#include "menubar/DropdownQuoteRow.h"

#include "format/QuoteText.h"
#include "menubar/DropdownPalette.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quayline {

namespace DropdownColours {

QColor trendColour(TrendDirection trend, RisingColour rising)
{
    // Green and Red map to the panel's own shades; None and any other value fall through to the
    // neutral colour below.
    switch (trendHue(trend, rising)) {
    case TrendHue::Green:
        return DropdownPalette::rising();
    case TrendHue::Red:
        return DropdownPalette::falling();
    case TrendHue::None:
        break;
    }
    return DropdownPalette::neutral();
}

QColor amountColour(std::optional<double> amount, RisingColour rising)
{
    // An absent amount, such as a missing day change, reads as no trend and gets the neutral
    // colour.
    if (!amount)
        return DropdownPalette::neutral();
    return trendColour(trendOf(*amount), rising);
}

} // namespace DropdownColours

DropdownQuoteRow::DropdownQuoteRow(const QuoteSnapshot& quote, const DropdownRowStyle& style,
                                   const std::optional<Position>& position, QWidget* parent)
    : QAbstractButton(parent)
    , m_instrumentID(quote.instrument.id)
{
    // Uses the height shared with the total and unavailable rows, so every row of the table is 34
    // high.
    setFixedHeight(rowHeight);
    setCursor(Qt::PointingHandCursor);
    // Without focus the row takes no keyboard focus of its own; the highlight comes only from the
    // "highlighted" property.
    setFocusPolicy(Qt::NoFocus);

    m_symbol = new FittedTextLabel(quote.instrument.symbol, MenuBarFonts::panelFont(13, QFont::DemiBold),
                                   DropdownPalette::quoteText(), this);
    // The 72-wide symbol column matches the symbol column of DropdownUnavailableRow, so the two
    // kinds of row line up.
    m_symbol->setFixedWidth(72);
    m_symbol->setMinimumScale(0.82);

    m_name = new FittedTextLabel(quote.instrument.name, MenuBarFonts::panelFont(13, QFont::Medium),
                                 DropdownPalette::nameText(), this);

    m_price = new FittedTextLabel(QString(), MenuBarFonts::panelFont(13, QFont::DemiBold),
                                  DropdownPalette::quoteText(), this);
    m_price->setFixedWidth(86);
    m_price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The price may shrink further than the symbol: a 13-pixel font goes down to ceil(13 × 0.64) =
    // 9 pixels before it is cut with an ellipsis.
    m_price->setMinimumScale(0.64);

    m_change = new FittedTextLabel(QString(), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                   DropdownPalette::neutral(), this);
    // This starting width is replaced in setQuote() by changeColumnWidth() for the style in use.
    m_change->setFixedWidth(86);
    m_change->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_change->setMinimumScale(0.7);

    m_value = new FittedTextLabel(QString(), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                  DropdownPalette::quoteText(), this);
    m_dayChange = new FittedTextLabel(QString(), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                      DropdownPalette::neutral(), this);
    for (FittedTextLabel* label : {m_value, m_dayChange}) {
        label->setFixedWidth(positionColumnWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumScale(0.64);
        // The position columns start hidden; setQuote() shows them when the style asks for
        // positions.
        label->hide();
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    layout->addWidget(m_symbol);
    // The name alone has stretch 1, so it takes whatever width the fixed columns and the 20-point
    // margins leave.
    layout->addWidget(m_name, 1);
    layout->addWidget(m_price);
    layout->addWidget(m_change);
    layout->addWidget(m_value);
    layout->addWidget(m_dayChange);

    // Fills every label from the quote, so a new row needs no separate setQuote() call.
    setQuote(quote, style, position);
}

void DropdownQuoteRow::setQuote(const QuoteSnapshot& quote, const DropdownRowStyle& style,
                                const std::optional<Position>& position)
{
    m_symbol->setText(quote.instrument.symbol);
    m_name->setText(quote.instrument.name);
    m_price->setText(QuoteText::priceText(quote.price, quote.instrument));
    m_change->setText(QuoteText::dropdownPercentText(quote, style.changeDisplay));
    m_change->setColor(DropdownColours::trendColour(quote.dayTrend(), style.risingColour));
    // The width follows the display mode: 150 for Both, 86 otherwise.
    m_change->setFixedWidth(changeColumnWidth(style.changeDisplay));
    m_value->setVisible(style.showsPositions);
    m_dayChange->setVisible(style.showsPositions);
    // With positions shown but no position for this instrument, the columns stay visible and
    // blank.
    if (position) {
        const PositionValue value = Positions::valueAt(*position, quote);
        const QString unit = Positions::accountUnit(quote.instrument);
        m_value->setText(QuoteText::amountText(value.value, unit));
        // A missing day change leaves the column empty, and amountColour() then gives it the
        // neutral colour.
        m_dayChange->setText(value.dayChange ? QuoteText::signedAmountText(*value.dayChange, unit)
                                             : QString());
        m_dayChange->setColor(DropdownColours::amountColour(value.dayChange, style.risingColour));
    } else {
        m_value->setText(QString());
        m_dayChange->setText(QString());
    }
    updateAccessibleName();
}

void DropdownQuoteRow::updateAccessibleName()
{
    // Reads the labels' text just set rather than the quote, so the spoken name matches what is
    // drawn.
    QString name = m_symbol->text() + u' ' + m_price->text() + u' ' + m_change->text();
    // isVisibleTo(this) checks the label against the row itself, so the test also holds before the
    // row is shown on screen.
    if (m_value->isVisibleTo(this) && !m_value->text().isEmpty())
        name += u' ' + m_value->text() + u' ' + m_dayChange->text();
    name = name.trimmed();
    // Setting the name only when it differs avoids accessibility updates on every unchanged quote.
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
    // The highlight is inset 8 from each side and 1 from top and bottom, with corners of radius 5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(8, 1, -8, -1), 5, 5);
}

} // namespace quayline

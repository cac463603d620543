/*
 * Builds the total row beneath the quote rows: a stretching title, then percent, value and
 * day-change labels. The row takes its height and column widths from DropdownQuoteRow's constants,
 * so its columns sit under the quote rows' columns. setTotal() fills and colours every label and
 * is also the constructor's last step. The row paints only a divider rule along its top edge.
 */
#include "menubar/DropdownTotalRow.h"

#include "format/QuoteText.h"
#include "menubar/DropdownPalette.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quayline {

DropdownTotalRow::DropdownTotalRow(const PortfolioTotal& total, bool named, RisingColour rising,
                                   QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(DropdownQuoteRow::rowHeight);
    const QFont font = MenuBarFonts::panelFont(13, QFont::DemiBold);
    // The title takes the symbol and name area of a quote row because it is the only stretching
    // widget in the layout.
    m_title = new FittedTextLabel(QString(), font, DropdownPalette::quoteText(), this);
    m_percent = new FittedTextLabel(QString(), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                    DropdownPalette::neutral(), this);
    // The percent column is always the Percent width, 86, whatever display mode the quote rows
    // use.
    m_percent->setFixedWidth(DropdownQuoteRow::changeColumnWidth(QuoteText::ChangeDisplay::Percent));
    m_value = new FittedTextLabel(QString(), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                  DropdownPalette::quoteText(), this);
    m_dayChange = new FittedTextLabel(QString(), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                      DropdownPalette::neutral(), this);
    for (FittedTextLabel* label : {m_value, m_dayChange})
        label->setFixedWidth(DropdownQuoteRow::positionColumnWidth);
    // All three number columns may shrink to 64% of their font size before they are cut.
    for (FittedTextLabel* label : {m_percent, m_value, m_dayChange}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumScale(0.64);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_percent);
    layout->addWidget(m_value);
    layout->addWidget(m_dayChange);
    // The constructor fills the labels through the same call that later refreshes them.
    setTotal(total, named, rising);
}

void DropdownTotalRow::setTotal(const PortfolioTotal& total, bool named, RisingColour rising)
{
    // The unit appears in the title only when `named` is set, for example "Total in %1" with the
    // total's unit filled in.
    m_title->setText(named ? tr("Total in %1").arg(total.unit) : tr("Total"));
    const std::optional<double> percent = total.dayChangePercent();
    // Without a day-change percentage the column stays blank, and amountColour() makes it neutral.
    m_percent->setText(percent ? QuoteText::signedPercentText(*percent) : QString());
    m_percent->setColor(DropdownColours::amountColour(percent, rising));
    m_value->setText(QuoteText::amountText(total.value, total.unit));
    m_dayChange->setText(total.dayChange ? QuoteText::signedAmountText(*total.dayChange, total.unit)
                                         : QString());
    m_dayChange->setColor(DropdownColours::amountColour(total.dayChange, rising));
    // The percentage is left out of the accessible name; trimmed() drops the trailing space when
    // the day change is empty.
    setAccessibleName((m_title->text() + u' ' + m_value->text() + u' ' + m_dayChange->text()).trimmed());
}

void DropdownTotalRow::paintEvent(QPaintEvent*)
{
    // A rule above the totals.
    QPainter painter(this);
    // The rule is 1 high and starts at x = 20 with width − 40, matching the layout's 20-point side
    // margins.
    painter.fillRect(QRect(20, 0, width() - 40, 1), DropdownPalette::divider());
}

} // namespace quayline

/*
 * Builds the quote table's header as one horizontal row of fitted labels and paints a faint band
 * behind them. TICKER and LAST have fixed widths, and CHG takes whatever width the caller passes.
 * VALUE and DAY P/L, which appear only when positions are shown, use the quote rows' position
 * column width. NAME alone has no fixed width and takes the remaining space through its stretch
 * factor.
 */
#include "menubar/DropdownColumnHeader.h"

#include "menubar/DropdownPalette.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quayline {

DropdownColumnHeader::DropdownColumnHeader(bool showsPositions, int changeWidth, QWidget* parent)
    : QWidget(parent)
    , m_showsPositions(showsPositions)
    , m_changeWidth(changeWidth)
{
    setFixedHeight(26);
    const QFont font = MenuBarFonts::panelFont(11, QFont::DemiBold);
    const QColor color = DropdownPalette::secondaryText();
    auto column = [&](const QString& title, int width, Qt::Alignment alignment) {
        auto* label = new FittedTextLabel(title, font, color, this);
        // A width of zero leaves the label unfixed, as NAME's is, so the layout's stretch factor
        // sizes it instead.
        if (width > 0)
            label->setFixedWidth(width);
        label->setAlignment(alignment | Qt::AlignVCenter);
        return label;
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(10);
    layout->addWidget(column(tr("TICKER"), 72, Qt::AlignLeft));
    layout->addWidget(column(tr("NAME"), 0, Qt::AlignLeft), 1);
    layout->addWidget(column(tr("LAST"), 86, Qt::AlignRight));
    layout->addWidget(column(tr("CHG"), changeWidth, Qt::AlignRight));
    if (showsPositions) {
        layout->addWidget(column(tr("VALUE"), DropdownQuoteRow::positionColumnWidth, Qt::AlignRight));
        layout->addWidget(column(tr("DAY P/L"), DropdownQuoteRow::positionColumnWidth, Qt::AlignRight));
    }
}

void DropdownColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Only the band is painted here; the labels are child widgets and paint themselves on top of
    // it.
    painter.fillRect(rect(), DropdownPalette::headerBand());
}

} // namespace quayline

/*
 * Builds a row for a selected instrument that has no quote yet: symbol, name and an "updating"
 * status, all in the neutral colour. It uses the quote row's height and symbol width so it lines
 * up with quote rows. setInstrument() only refreshes the symbol and name.
 */
#include "menubar/DropdownUnavailableRow.h"

#include "menubar/DropdownPalette.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

DropdownUnavailableRow::DropdownUnavailableRow(const Instrument& instrument, QWidget* parent)
    : QWidget(parent)
    , m_instrumentID(instrument.id)
{
    setFixedHeight(DropdownQuoteRow::rowHeight);
    const QColor color = DropdownPalette::neutral();

    m_symbol =
        new FittedTextLabel(instrument.symbol, MenuBarFonts::panelFont(13, QFont::DemiBold), color, this);
    // Same symbol width and shrink limit as DropdownQuoteRow.
    m_symbol->setFixedWidth(72);
    m_symbol->setMinimumScale(0.82);
    m_name = new FittedTextLabel(instrument.name, MenuBarFonts::panelFont(13, QFont::Medium), color, this);
    auto* status =
        new FittedTextLabel(tr("updating"), MenuBarFonts::panelFont(12, QFont::Medium), color, this);
    // The object name lets the status label be found by name, since the row keeps no pointer to
    // it.
    status->setObjectName(u"status"_s);
    status->setFixedWidth(154);
    // No minimum scale is set, so the status keeps its full size and is only cut with an ellipsis
    // when too wide.
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    layout->addWidget(m_symbol);
    layout->addWidget(m_name, 1);
    layout->addWidget(status);
}

void DropdownUnavailableRow::setInstrument(const Instrument& instrument)
{
    // The stored instrument ID is not changed, so the row goes on answering to its first
    // instrument.
    m_symbol->setText(instrument.symbol);
    m_name->setText(instrument.name);
}

} // namespace quayline

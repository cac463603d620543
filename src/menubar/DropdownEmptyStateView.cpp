/*
 * Lays out the empty state as a vertical stack. The first row holds the title, an activity
 * indicator only when isRefreshing is true, and a stretch that keeps both against the left edge.
 * Below it comes a wrapped detail label, but only when a detail is given.
 */
#include "menubar/DropdownEmptyStateView.h"

#include "menubar/ActivityIndicator.h"
#include "menubar/DropdownPalette.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/WrappedTextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quayline {

DropdownEmptyStateView::DropdownEmptyStateView(const QString& title, const std::optional<QString>& detail,
                                               bool isRefreshing, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    m_title = new FittedTextLabel(title, MenuBarFonts::panelFont(13, QFont::DemiBold),
                                  DropdownPalette::primaryText(), this);
    // A fixed size policy keeps the title at its natural width, so the indicator sits right after
    // the text rather than across the row.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleRow->addWidget(m_title);
    if (isRefreshing) {
        m_activity = new ActivityIndicator(DropdownPalette::primaryText(), this);
        titleRow->addWidget(m_activity);
    }
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    // Without a detail m_detail stays null, which detailLabel() then returns.
    if (detail) {
        m_detail = new WrappedTextLabel(*detail, MenuBarFonts::panelFont(12, QFont::DemiBold),
                                        DropdownPalette::secondaryText(), 3, this);
        layout->addWidget(m_detail);
    }
}

} // namespace quayline

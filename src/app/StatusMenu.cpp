/*
 * Builds the menu's actions once and syncs the headline row and both check marks from AppState at
 * every changed signal. Show Quotes, Settings, Quit and the strip switch only emit signals for the
 * owner to act on; Refresh Now and the ticker switch change the state directly.
 */
#include "app/StatusMenu.h"

#include "menubar/StatusTextLabel.h"
#include "platform/ui/MenuText.h"
#include "state/AppState.h"

namespace quayline {

StatusMenu::StatusMenu(AppState& state, QWidget* parent)
    : QMenu(parent)
    , m_state(state)
{
    m_showQuotes = addAction(tr("Show Quotes"));
    m_headline = addAction(QString());
    // Disabled, so the row reads as a title and cannot be triggered.
    m_headline->setEnabled(false);
    addSeparator();
    m_settings = addAction(tr("Settings..."));
    m_refresh = addAction(tr("Refresh Now"));
    m_ticker = addAction(tr("Scrolling Ticker"));
    m_ticker->setCheckable(true);
    m_quoteStrip = addAction(tr("Quote Strip on the Desktop"));
    m_quoteStrip->setCheckable(true);
    addSeparator();
    m_quit = addAction(tr("Quit"));

    connect(m_showQuotes, &QAction::triggered, this, &StatusMenu::showQuotesRequested);
    connect(m_settings, &QAction::triggered, this, &StatusMenu::settingsRequested);
    connect(m_quit, &QAction::triggered, this, &StatusMenu::quitRequested);
    connect(m_refresh, &QAction::triggered, this, [this] { m_state.refresh(); });
    // `checked` is the mark after the user's click; setChecked() in update() emits no triggered,
    // so syncing from the state does not call back here.
    connect(m_ticker, &QAction::triggered, this,
            [this](bool checked) { m_state.setQuoteTickerScrollEnabled(checked); });
    connect(m_quoteStrip, &QAction::triggered, this, &StatusMenu::quoteStripToggled);
    connect(&m_state, &AppState::changed, this, &StatusMenu::update);
    update();
}

void StatusMenu::update()
{
    // The symbol comes from the service and may hold an "&".
    const QString headline = MenuText::literal(StatusTextLabel::headlineText(m_state.summary()));
    // changed fires for any change of the state, so each value is set only when it differs.
    if (m_headline->text() != headline)
        m_headline->setText(headline);
    if (m_ticker->isChecked() != m_state.quoteTickerScrollEnabled())
        m_ticker->setChecked(m_state.quoteTickerScrollEnabled());
    if (m_quoteStrip->isChecked() != m_state.quoteStripShown())
        m_quoteStrip->setChecked(m_state.quoteStripShown());
}

} // namespace quayline

#pragma once

#include <QMenu>

class QAction;

namespace quayline {

class AppState;

// The status item's menu: Show Quotes (for panels whose click opens only the menu), the headline quote
// as a title row, Settings…, Refresh Now, the scrolling
// ticker and quote strip switches and Quit. It follows the state; what Settings… and Quit do is the owner's.
class StatusMenu : public QMenu {
    Q_OBJECT
public:
    explicit StatusMenu(AppState& state, QWidget* parent = nullptr);

    QAction* showQuotesAction() const { return m_showQuotes; }
    QAction* headlineAction() const { return m_headline; }
    QAction* settingsAction() const { return m_settings; }
    QAction* refreshAction() const { return m_refresh; }
    QAction* tickerAction() const { return m_ticker; }
    QAction* quoteStripAction() const { return m_quoteStrip; }
    QAction* quitAction() const { return m_quit; }

Q_SIGNALS:
    void showQuotesRequested();
    void settingsRequested();
    void quitRequested();
    void quoteStripToggled(bool shown);

private:
    void update();

    AppState& m_state;
    QAction* m_showQuotes = nullptr;
    QAction* m_headline = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_ticker = nullptr;
    QAction* m_quoteStrip = nullptr;
    QAction* m_quit = nullptr;
};

} // namespace quayline

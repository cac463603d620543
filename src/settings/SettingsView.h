#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "settings/ShellExtensionCard.h"

class QScrollArea;

namespace quayline {

class AppState;
class FeedSymbolsCard;
class PriceAlertsCard;
class TabButton;

// The content of the settings window: header with the wordmark and tabs, a divider, and the
// selected tab's cards in a vertically scrolling area.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // The tabs, in display order.
    enum class Tab { Updates, Feed, Ticker };
    // The tab body never grows wider than this.
    static constexpr int maximumContentWidth = 920;

    explicit SettingsView(AppState& state, QWidget* parent = nullptr);
    // With the extension of the desktop's shell reached through `shellExtension`.
    SettingsView(AppState& state, ShellExtensionAccess shellExtension, QWidget* parent = nullptr);

    Tab selectedTab() const { return m_selectedTab; }
    void selectTab(Tab tab);
    // The body of a tab: its cards, 14 points apart, with 22 points of padding.
    QWidget* page(Tab tab) const { return m_pages.value(int(tab)); }
    // Back to what a newly opened window shows: the Updates tab and empty form fields. Runs when
    // the hosting window is closed, since the window may keep this view for its next opening.
    void resetForm();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makePage(Tab tab, const QList<QWidget*>& cards);

    AppState& m_state;
    Tab m_selectedTab = Tab::Updates;
    QList<TabButton*> m_tabButtons;
    QList<QWidget*> m_pages;
    QScrollArea* m_scrollArea = nullptr;
    FeedSymbolsCard* m_feedSymbolsCard = nullptr;
    PriceAlertsCard* m_priceAlertsCard = nullptr;
    ShellExtensionCard* m_shellExtensionCard = nullptr;
    QPointer<QWidget> m_host;
};

} // namespace quayline

#pragma once

#include "marketdata/Instrument.h"
#include "settings/SettingsCard.h"
#include "state/Position.h"

#include <QList>
#include <QSet>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quayline {

class AppState;
class SymbolSearch;
class BusyIndicator;

// The "Feed Symbols" card: the followed instruments with their "Remove" buttons, and the symbol
// search with its results and "Add" buttons.
class FeedSymbolsCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr char emptyFeedMessage[] = QT_TRANSLATE_NOOP(
        "quayline::FeedSymbolsCard", "No symbols in your feed yet. Search by name or ticker to add one.");

    explicit FeedSymbolsCard(AppState& state, QWidget* parent = nullptr);

    // The text shown in place of an empty feed: the sentence, then a blank line and the error if any.
    static QString trackedInstrumentsMessage(const std::optional<QString>& lastError);
    // The caption under the search line; empty when none shows.
    static QString searchCaption(const SymbolSearch& search, const QString& fieldText);
    // Whether a search may be started from the button.
    static bool canSearch(const SymbolSearch& search, const QString& fieldText);
    // Empties the search field, as a newly opened window has it.
    void resetForm();

private:
    void sync();
    void syncTracked();
    void syncSearch();
    void syncSearchControls();
    void rebuildTrackedRows();
    void rebuildResultRows();
    void startSearch();
    // Scrolls the window so that the outcome of the search the user started is in view.
    void revealSearchOutcome();

    AppState& m_state;
    SymbolSearch& m_search;
    QWidget* m_trackedList = nullptr;
    QLabel* m_trackedMessage = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_searchButton = nullptr;
    BusyIndicator* m_progress = nullptr;
    QWidget* m_resultList = nullptr;
    QLabel* m_searchCaption = nullptr;
    QLabel* m_searchError = nullptr;

    // What the rows were last built from.
    QList<Instrument> m_shownInstruments;
    QSet<QString> m_shownUnavailable;
    QList<Position> m_shownPositions;
    QList<Instrument> m_shownResults;
    // A search started here is running; its outcome is brought into view when it ends.
    bool m_revealPending = false;
};

} // namespace quayline

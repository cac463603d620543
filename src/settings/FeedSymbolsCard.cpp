/*
 * Keeps two row lists in step with their sources: the followed instruments with AppState, the
 * search results with SymbolSearch. Each sync compares its source with a cached copy of what the
 * rows were built from and rebuilds only on a difference. Captions, buttons and visibility are
 * refreshed on every sync. startSearch marks a reveal as pending. The first syncSearch that sees
 * the search ended schedules revealSearchOutcome on a zero-delay timer, which scrolls the
 * enclosing QScrollArea to the results, caption or error.
 */
#include "settings/FeedSymbolsCard.h"

#include "format/QuoteText.h"
#include "settings/BusyIndicator.h"
#include "settings/InstrumentLabel.h"
#include "settings/PositionDialog.h"
#include "settings/SettingsStyle.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// Returns an empty vertical list with no margins or spacing; the rebuild methods fill it and
// SettingsStyle::discardRows empties it.
QWidget* makeList(QWidget* parent, const QString& name)
{
    auto* list = new QWidget(parent);
    list->setObjectName(name);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return list;
}
} // namespace

FeedSymbolsCard::FeedSymbolsCard(AppState& state, QWidget* parent)
    : SettingsCard(tr("Feed Symbols"), parent)
    , m_state(state)
    , m_search(state.symbolSearch())
{
    setObjectName(u"feedSymbolsCard"_s);

    m_trackedList = makeList(this, u"trackedList"_s);
    body()->addWidget(m_trackedList);
    m_trackedMessage = SettingsStyle::makeCaption(QString(), this);
    m_trackedMessage->setObjectName(u"trackedMessage"_s);
    body()->addWidget(m_trackedMessage);

    auto* searchLine = new QHBoxLayout;
    searchLine->setSpacing(10);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(u"symbolSearchField"_s);
    m_searchField->setPlaceholderText(tr("Search by name or symbol"));
    m_searchField->setStyleSheet(SettingsStyle::fieldStyleSheet());
    searchLine->addWidget(m_searchField, 1);
    m_searchButton = new QPushButton(tr("Search"), this);
    m_searchButton->setStyleSheet(SettingsStyle::buttonStyleSheet());
    m_searchButton->setObjectName(u"symbolSearchButton"_s);
    // Disabled while the search runs: with focus it would hand it on and scroll the window away.
    m_searchButton->setFocusPolicy(Qt::NoFocus);
    searchLine->addWidget(m_searchButton);
    m_progress = new BusyIndicator(this);
    m_progress->setObjectName(u"symbolSearchProgress"_s);
    searchLine->addWidget(m_progress);
    body()->addLayout(searchLine);
    m_searchError = SettingsStyle::makeCaption(QString(), this);
    m_searchError->setObjectName(u"searchError"_s);
    m_searchError->setStyleSheet(u"color: rgb(245, 89, 84);"_s);
    body()->addWidget(m_searchError);

    m_resultList = makeList(this, u"searchResults"_s);
    body()->addWidget(m_resultList);
    m_searchCaption = SettingsStyle::makeCaption(QString(), this);
    m_searchCaption->setObjectName(u"searchCaption"_s);
    body()->addWidget(m_searchCaption);

    // Typing only refreshes the button, spinner, error and caption; it never starts a search.
    connect(m_searchField, &QLineEdit::textChanged, this, &FeedSymbolsCard::syncSearchControls);
    connect(m_searchField, &QLineEdit::returnPressed, this, &FeedSymbolsCard::startSearch);
    connect(m_searchButton, &QPushButton::clicked, this, &FeedSymbolsCard::startSearch);
    // The feed's rows follow the state, the search's rows and captions the search.
    connect(&m_state, &AppState::changed, this, &FeedSymbolsCard::syncTracked);
    connect(&m_search, &SymbolSearch::changed, this, &FeedSymbolsCard::syncSearch);
    // One initial sync makes the card correct before either source emits changed.
    sync();
}

QString FeedSymbolsCard::trackedInstrumentsMessage(const std::optional<QString>& lastError)
{
    // Example: with lastError "Network down" the text is the sentence, a blank line, then "Network
    // down". An absent or empty error leaves the sentence alone.
    QString message = tr(emptyFeedMessage);
    if (lastError && !lastError->isEmpty())
        message += u"\n\n"_s + *lastError;
    return message;
}

bool FeedSymbolsCard::canSearch(const SymbolSearch& search, const QString& fieldText)
{
    // Both conditions must hold: no search running, and a query SymbolSearch accepts. The field
    // text is passed as typed.
    return !search.isSearching() && SymbolSearch::isSearchableQuery(fieldText);
}

QString FeedSymbolsCard::searchCaption(const SymbolSearch& search, const QString& fieldText)
{
    // Results, a running search or an error already show something, so no caption is given.
    if (!search.results().isEmpty() || search.isSearching() || search.error())
        return QString();
    // With no last query, the caption is about what is in the field.
    if (search.lastQuery().isEmpty()) {
        if (fieldText.isEmpty())
            return QString();
        // Search stays disabled until the text is long enough: say so instead of pointing at it.
        return SymbolSearch::isSearchableQuery(fieldText)
                   ? tr("Press Search to find matching symbols.")
                   : tr("Type at least %n characters to search.", nullptr, SymbolSearch::shortestQuery);
    }
    // Results that were all added, or already in the feed, are no reason to say nothing matched.
    if (!search.lastMatchedNothing())
        return QString();
    return tr("No public symbol matches \"%1\".").arg(search.lastQuery());
}

void FeedSymbolsCard::sync()
{
    syncTracked();
    syncSearch();
}

void FeedSymbolsCard::syncTracked()
{
    // Compares against the three copies taken by rebuildTrackedRows. A change in positions alone
    // also rebuilds, since rows carry position badges.
    if (m_state.instruments() != m_shownInstruments ||
        m_state.unavailableInstrumentIDs() != m_shownUnavailable ||
        m_state.positions().positions() != m_shownPositions)
        rebuildTrackedRows();
    // Visibility and message are refreshed on every call, so a new lastError reaches the
    // empty-feed text without a rebuild.
    const bool empty = m_state.instruments().isEmpty();
    m_trackedList->setVisible(!empty);
    m_trackedMessage->setVisible(empty);
    m_trackedMessage->setText(trackedInstrumentsMessage(m_state.lastError()));
}

void FeedSymbolsCard::syncSearch()
{
    // Same cache check as the tracked rows, against m_shownResults.
    if (m_search.results() != m_shownResults)
        rebuildResultRows();
    m_resultList->setVisible(!m_search.results().isEmpty());
    syncSearchControls();
    // Syncs that arrive while the search runs leave the flag set. The flag is cleared before
    // scheduling, so one started search leads to one reveal.
    if (m_revealPending && !m_search.isSearching()) {
        m_revealPending = false;
        // After the new rows are laid out.
        QTimer::singleShot(0, this, &FeedSymbolsCard::revealSearchOutcome);
    }
}

void FeedSymbolsCard::revealSearchOutcome()
{
    QScrollArea* area = nullptr;
    // Walks up to the nearest enclosing QScrollArea. Without one, or while the card is hidden,
    // nothing is scrolled.
    for (QWidget* ancestor = parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QScrollArea*>(ancestor);
    if (!area || !isVisible())
        return;
    // The rows were added a moment ago; their place is known once the layouts have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* outcome = nullptr;
    // Preference order: the result list, then the caption, then the error.
    if (m_resultList->isVisible())
        outcome = m_resultList;
    else if (m_searchCaption->isVisible())
        outcome = m_searchCaption;
    else if (m_searchError->isVisible())
        outcome = m_searchError;
    if (!outcome)
        return;
    // The whole outcome where it fits, its top with the search line above it where it does not.
    const int margin = 16;
    const QPoint top = outcome->mapTo(area->widget(), QPoint(0, 0));
    const int viewport = area->viewport()->height();
    const int bottom = top.y() + outcome->height() + margin;
    const int searchLine = m_searchField->mapTo(area->widget(), QPoint(0, 0)).y() - margin;
    QScrollBar* bar = area->verticalScrollBar();
    int value = bar->value();
    // Example: a viewport of 400, a scroll value of 100, and an outcome with top 600 and height 80
    // give bottom 696, so value becomes 296. With the search field at 350 the cap is 334, and 296
    // stands. An outcome 500 tall would ask for 716 and be held at 334, which keeps the search
    // line in view.
    if (bottom > value + viewport)
        value = bottom - viewport;
    // This cap can also scroll up: if the search line is above the current view, the view moves
    // back to it.
    value = std::min(value, searchLine);
    // Clamped to the bar's minimum, since the search-line cap can fall below it near the top of
    // the page.
    bar->setValue(std::max(value, bar->minimum()));
}

void FeedSymbolsCard::syncSearchControls()
{
    const QString text = m_searchField->text();
    m_searchButton->setEnabled(canSearch(m_search, text));
    m_progress->setVisible(m_search.isSearching());
    // The error is blanked while a search runs, so a stale error does not sit beside the spinner.
    const QString error = m_search.isSearching() ? QString() : m_search.error().value_or(QString());
    m_searchError->setText(error);
    m_searchError->setVisible(!error.isEmpty());
    const QString caption = searchCaption(m_search, text);
    m_searchCaption->setText(caption);
    m_searchCaption->setVisible(!caption.isEmpty());
}

void FeedSymbolsCard::rebuildTrackedRows()
{
    m_shownInstruments = m_state.instruments();
    m_shownUnavailable = m_state.unavailableInstrumentIDs();
    m_shownPositions = m_state.positions().positions();
    // The copies are taken before the old rows and dividers are discarded, and the loop walks the
    // copy, not the live state.
    SettingsStyle::discardRows(m_trackedList);
    auto* layout = m_trackedList->layout();
    for (qsizetype i = 0; i < m_shownInstruments.size(); ++i) {
        const Instrument& instrument = m_shownInstruments.at(i);
        // Dividers go between rows only, never before the first.
        if (i > 0)
            layout->addWidget(SettingsStyle::makeDivider(m_trackedList, SettingsStyle::outline()));
        auto* row = new QWidget(m_trackedList);
        // The id in the object name makes each row findable by instrument.
        row->setObjectName(u"trackedRow_"_s + instrument.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(10);
        line->addWidget(new InstrumentLabel(instrument, row), 1);
        // Ids in the unavailable set get a Pending badge ahead of any position badge.
        if (m_shownUnavailable.contains(instrument.id)) {
            auto* pending = new QLabel(tr("Pending"), row);
            pending->setObjectName(u"pendingBadge"_s);
            pending->setFont(SettingsStyle::semibold(SettingsStyle::caption(pending->font())));
            QPalette palette = pending->palette();
            palette.setColor(QPalette::WindowText, SettingsStyle::secondaryText());
            pending->setPalette(palette);
            line->addWidget(pending);
        }
        // The position held in it, and the editor.
        if (const std::optional<Position> position = m_state.positions().position(instrument.id)) {
            auto* held = new QLabel(
                QuoteText::positionText(position->quantity, position->averageCost, instrument), row);
            held->setObjectName(u"positionBadge"_s);
            held->setFont(SettingsStyle::caption(held->font()));
            QPalette palette = held->palette();
            palette.setColor(QPalette::WindowText, SettingsStyle::secondaryText());
            held->setPalette(palette);
            line->addWidget(held);
        }
        auto* positionButton = new QPushButton(tr("Position..."), row);
        positionButton->setStyleSheet(SettingsStyle::rowButtonStyleSheet());
        positionButton->setObjectName(u"positionButton"_s);
        // The instrument is captured by value, so the lambda keeps its own copy after
        // m_shownInstruments is replaced.
        connect(positionButton, &QPushButton::clicked, this, [this, instrument] {
            // Parented to the window and deleted when closed; open() shows it window-modal and
            // returns at once.
            auto* dialog = new PositionDialog(m_state.positions(), instrument, window());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        });
        line->addWidget(positionButton);
        auto* remove = new QPushButton(tr("Remove"), row);
        remove->setStyleSheet(SettingsStyle::rowButtonStyleSheet());
        remove->setObjectName(u"removeButton"_s);
        // Only the id is copied for Remove, since removeInstrument takes just the id.
        const QString id = instrument.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { m_state.removeInstrument(id); });
        line->addWidget(remove);
        layout->addWidget(row);
    }
}

void FeedSymbolsCard::rebuildResultRows()
{
    // Copied before the rows are discarded, so the comparison in syncSearch sees exactly what was
    // built.
    m_shownResults = m_search.results();
    SettingsStyle::discardRows(m_resultList);
    auto* layout = m_resultList->layout();
    for (qsizetype i = 0; i < m_shownResults.size(); ++i) {
        const Instrument& instrument = m_shownResults.at(i);
        auto* row = new QWidget(m_resultList);
        row->setObjectName(u"resultRow_"_s + instrument.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(10);
        line->addWidget(new InstrumentLabel(instrument, row), 1);
        auto* add = new QPushButton(tr("Add"), row);
        add->setStyleSheet(SettingsStyle::rowButtonStyleSheet());
        add->setObjectName(u"addButton"_s);
        // Add hands AppState the lambda's own copy of the instrument.
        connect(add, &QPushButton::clicked, this, [this, instrument] { m_state.addInstrument(instrument); });
        line->addWidget(add);
        layout->addWidget(row);
    }
}

void FeedSymbolsCard::resetForm()
{
    // Clearing a field that held text emits textChanged, which runs syncSearchControls.
    m_searchField->clear();
}

void FeedSymbolsCard::startSearch()
{
    // Return searches even when the button would not; the search applies its own rules.
    m_revealPending = true;
    m_search.search(m_searchField->text());
    // When search() leaves nothing running, syncSearch runs here so the pending reveal is handled
    // at once.
    if (!m_search.isSearching())
        syncSearch();
}

} // namespace quayline

/*
 * Runs symbol searches as coroutines through the owner's fetch callback and keeps the state the
 * settings window reads. Each search() takes a new generation number, and an answer is applied
 * only if no later search has started since. The in-flight count drops for every search that
 * returns, so isSearching() stays true until every outstanding request is back. A shared lifetime
 * token, watched through a weak pointer, lets a coroutine resuming after destruction return
 * without touching members.
 */
#include "state/SymbolSearch.h"

#include "net/AppError.h"

#include <QTextBoundaryFinder>
#include <utility>

namespace quayline {

SymbolSearch::SymbolSearch(Source source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
}

SymbolSearch::~SymbolSearch() = default;

bool SymbolSearch::isSearchableQuery(const QString& query)
{
    // Counts grapheme boundaries and stops at shortestQuery. For example, "é" written as "e" plus
    // a combining accent counts once, while an empty or all-space query counts zero.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, query.trimmed());
    qsizetype characters = 0;
    while (characters < shortestQuery && finder.toNextBoundary() != -1)
        ++characters;
    return characters >= shortestQuery;
}

QCoro::Task<> SymbolSearch::search(QString query)
{
    if (m_source.stopped && m_source.stopped())
        co_return;
    // Taken before the first suspension, while the object is certainly alive.
    const std::weak_ptr<void> alive = m_lifetime;
    const QString trimmed = query.trimmed();
    // Any answer still on its way belongs to a query the user no longer sees.
    const qint64 generation = ++m_generation;
    // A too-short query has already bumped the generation, so an earlier answer still on its way
    // is dropped. It emits only when there was something to clear.
    if (!isSearchableQuery(trimmed)) {
        if (!m_results.isEmpty() || !m_lastQuery.isEmpty()) {
            m_results.clear();
            m_lastQuery.clear();
            Q_EMIT changed();
        }
        co_return;
    }
    m_lastMatchedNothing = false;
    m_error.reset();
    m_lastQuery = trimmed;
    ++m_searchesInFlight;
    Q_EMIT changed();

    std::optional<QList<Instrument>> results;
    QString failure;
    try {
        results = co_await m_source.fetch(trimmed);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // The object may have been destroyed while the fetch was pending, so no member is read before
    // this check.
    if (alive.expired())
        co_return;

    --m_searchesInFlight;
    if (generation == m_generation) {
        if (results) {
            // Computed before the filtering, so a query whose every match is already followed does
            // not count as matching nothing.
            m_lastMatchedNothing = results->isEmpty();
            // The selection is read when the answer arrives, so ids followed during the wait are
            // left out as well.
            const QSet<QString> selection = m_source.selection ? m_source.selection() : QSet<QString>();
            results->removeIf([&](const Instrument& result) { return selection.contains(result.id); });
            m_results = *results;
        } else {
            // The previous results stay in place; only the error changes.
            m_error = failure;
        }
    }
    // One change for the answer, the end of the search and the caption that follows it.
    Q_EMIT changed();
}

void SymbolSearch::removeResult(const QString& instrumentID)
{
    if (m_results.removeIf([&](const Instrument& result) { return result.id == instrumentID; }) > 0)
        Q_EMIT changed();
}

void SymbolSearch::refuseResult(const QString& reason)
{
    if (m_error == reason)
        return;
    m_error = reason;
    Q_EMIT changed();
}

} // namespace quayline

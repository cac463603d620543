#pragma once

#include "marketdata/Instrument.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quayline {

// The symbol search of the settings window: the query last sent, its results and its own error. A
// failed search is this object's error only; the quote feed and its error are not touched.
class SymbolSearch : public QObject {
    Q_OBJECT
public:
    // What the search needs from its owner.
    struct Source {
        // Asks the service for the symbols matching a trimmed query; throws what the service client
        // throws.
        std::function<QCoro::Task<QList<Instrument>>(const QString& query)> fetch;
        // The ids already followed: left out of the results when the answer arrives.
        std::function<QSet<QString>()> selection;
        // Whether searching has stopped for good (the application is quitting): no search starts.
        std::function<bool()> stopped;
    };

    explicit SymbolSearch(Source source, QObject* parent = nullptr);
    // Searches still waiting end without touching anything when they resume.
    ~SymbolSearch() override;

    const QList<Instrument>& results() const { return m_results; }
    bool isSearching() const { return m_searchesInFlight > 0; }
    // The trimmed query of the search started last; empty after a query too short to send.
    const QString& lastQuery() const { return m_lastQuery; }
    // Why the last search failed; absent once a search is answered or a new one starts.
    const std::optional<QString>& error() const { return m_error; }
    // Whether the last answered search matched no symbol at all (not just none outside the feed).
    bool lastMatchedNothing() const { return m_lastMatchedNothing; }

    // The fewest user-perceived characters a query is sent with.
    static constexpr int shortestQuery = 2;
    // Whether a query is long enough to be sent: at least shortestQuery user-perceived characters once
    // white space and line breaks are trimmed from both ends.
    static bool isSearchableQuery(const QString& query);
    // Sends the trimmed query, or clears the results for one too short, without a request. Only the
    // answer of the search started last is applied; the previous results stay on a failure.
    QCoro::Task<> search(QString query);
    // Takes an instrument out of the results, as it joins the feed.
    void removeResult(const QString& instrumentID);
    // Reports why a result could not join the feed, as the search's error: the settings window shows
    // it beside the results. The next search clears it.
    void refuseResult(const QString& reason);

Q_SIGNALS:
    void changed();

private:
    Source m_source;
    QList<Instrument> m_results;
    QString m_lastQuery;
    std::optional<QString> m_error;
    bool m_lastMatchedNothing = false;
    qint64 m_generation = 0;
    int m_searchesInFlight = 0;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace quayline

#pragma once

#include "marketdata/BootstrapAnswer.h"
#include "net/HttpSession.h"
#include "platform/AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Environment.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

namespace quayline {

// Client of the market-data service. Holds one HTTP session and no other state; failures are thrown
// as MarketDataError (status rules), TransportError (below HTTP) or DecodingError (bodies).
class MarketDataProvider {
public:
    static constexpr char invalidResponseMessage[] = "Invalid response from Quayline.";
    static constexpr char symbolSearchFailedMessage[] = "Symbol search failed.";

    MarketDataProvider(AppIdentity identity, EnvironmentSource environment, Clock clock = systemClock(),
                       HttpTimeouts timeouts = {});

    // The base URL of the service: the first of the environment overrides that parses as a URL,
    // else the built-in origin. Read afresh at every call. An override that parses but has no scheme
    // ("example.com") throws MarketDataError naming the variable: no request may go out then.
    static QUrl serverBaseURL(const QProcessEnvironment& environment);

    // Opens the connection the next request to `baseURL` is to use, ahead of it.
    void connectAhead(const QUrl& baseURL) { m_session.connectAhead(baseURL); }

    // One bootstrap request with the given selection; the answer as an BootstrapAnswer.
    QCoro::Task<BootstrapAnswer> fetchPayload(QUrl baseURL, QString installID,
                                              QSet<QString> selectedInstrumentIDs);
    // One symbol search; the results unfiltered, in the service's order.
    QCoro::Task<QList<Instrument>> searchSymbols(QUrl baseURL, QString installID, QString query);

    // Sets the headers every request of this client carries.
    void addAppHeaders(QNetworkRequest& request, const QString& installID) const;

    QString appVersion() const;
    QString appBuild() const;
    QString userAgent() const;
    QString apiToken() const;

    // The value of the selection header: the ids the service accepts (ServiceLimits), sorted by code
    // point, joined with ",".
    static QByteArray selectionHeaderValue(const QSet<QString>& selectedInstrumentIDs);
    // A message of the service as shown to the user: without the bidirectional controls that could
    // reverse the text around it.
    static QString displayableServiceText(QString text);
    // "Next refresh available in N min." for a rate-limited answer.
    static QString rateLimitMessage(double retryAfterSeconds);

private:
    QNetworkRequest makeRequest(const QUrl& url, const QString& installID) const;

    AppIdentity m_identity;
    EnvironmentSource m_environment;
    Clock m_clock;
    HttpSession m_session;
};

} // namespace quayline

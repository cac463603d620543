/*
 * Talks to the market-data service over HTTP. Each request gets the app headers, goes through the
 * single HttpSession, and has its failing status codes mapped to MarketDataError messages;
 * successful bodies go to WireFormat for decoding. The base URL and API token come from
 * environment variables read at each call, with built-in values behind them. fetchPayload carries
 * the current selection in a header cut down by ServiceLimits, while searchSymbols puts the query
 * in the URL. The static helpers shape what the user sees: the selection header, service messages
 * without bidirectional controls, and the rate-limit wait in minutes.
 */
#include "marketdata/MarketDataProvider.h"

#include "BuildConfig.h"
#include "marketdata/IdentifierOrder.h"
#include "marketdata/ServiceLimits.h"
#include "marketdata/WireFormat.h"
#include "marketdata/WireNames.h"
#include "net/AppError.h"
#include "net/UrlPath.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
namespace header = protocol::header;
using WireNames::bytes;
using WireNames::latin1;

// Returns the raw value, which is empty when the variable is unset; apiToken treats an empty
// result as unset and moves on to the next name.
QString nonEmptyVariable(const QProcessEnvironment& environment, const QString& name)
{
    return environment.value(name);
}

// Both requests use these limits: success bodies up to 2 MiB, error bodies up to 8 KiB.
const HttpLimits answerLimits{ServiceLimits::maxAnswerBytes, ServiceLimits::maxErrorBodyBytes};
} // namespace

MarketDataProvider::MarketDataProvider(AppIdentity identity, EnvironmentSource environment, Clock clock,
                                       HttpTimeouts timeouts)
    : m_identity(std::move(identity))
    , m_environment(std::move(environment))
    , m_clock(std::move(clock))
    , m_session(timeouts)
{
}

QUrl MarketDataProvider::serverBaseURL(const QProcessEnvironment& environment)
{
    // The QUAYLINE variable is tried before the PELTRA one. An empty value is skipped as if the
    // variable were unset.
    for (const QString& name : {u"QUAYLINE_API_BASE_URL"_s, u"PELTRA_API_BASE_URL"_s}) {
        const QString text = environment.value(name);
        if (text.isEmpty())
            continue;
        // Strict mode makes malformed text an invalid URL, which is skipped so the next source
        // gets its turn.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        // Falling through to the next source would send the token to an origin the user did not name.
        if (url.scheme().isEmpty())
            throw MarketDataError(
                name + u" is set to \u201C"_s + text +
                u"\u201D, which is not a full address; give one with a scheme, such as https://"_s + text +
                u'.');
        return url;
    }
    // Reached only when neither variable yields a valid URL.
    return QUrl(QString::fromUtf8(BuildConfig::defaultServiceOrigin));
}

QString MarketDataProvider::appVersion() const
{
    // Falls back to "Dev" when the identity carries no version. The same text goes into the
    // User-Agent and the version header.
    return m_identity.version.value_or(u"Dev"_s);
}

QString MarketDataProvider::appBuild() const
{
    return m_identity.build.value_or(u"local"_s);
}

QString MarketDataProvider::userAgent() const
{
    // Example: version 2.1 and build 57 give "Quayline/2.1 (57)"; with neither set the result is
    // "Quayline/Dev (local)".
    return u"Quayline/"_s + appVersion() + u" ("_s + appBuild() + u")"_s;
}

QString MarketDataProvider::apiToken() const
{
    // The environment is fetched anew on each call, so a changed token applies to the next request
    // without a new client.
    const QProcessEnvironment environment = m_environment();
    for (const QString& name : {u"QUAYLINE_APP_API_TOKEN"_s, u"PELTRA_APP_API_TOKEN"_s}) {
        const QString token = nonEmptyVariable(environment, name);
        if (!token.isEmpty())
            return token;
    }
    // Used only when both variables are empty or unset.
    return QString::fromUtf8(BuildConfig::defaultApiToken);
}

void MarketDataProvider::addAppHeaders(QNetworkRequest& request, const QString& installID) const
{
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    request.setRawHeader(bytes(header::kAppVersion), appVersion().toUtf8());
    request.setRawHeader(bytes(header::kAppBuild), appBuild().toUtf8());
    // The token is reread here for every request through apiToken, so the header reflects the
    // environment when the request is built.
    request.setRawHeader(bytes(header::kAuthorization), bytes(header::kBearerPrefix) + apiToken().toUtf8());
    request.setRawHeader(bytes(header::kInstallID), installID.toUtf8());
}

QByteArray MarketDataProvider::selectionHeaderValue(const QSet<QString>& selectedInstrumentIDs)
{
    // The selection is bounded first and then sorted. Example: {"b","A","a"} becomes "A,a,b",
    // because code-point order puts upper case first.
    return IdentifierOrder::sorted(ServiceLimits::boundedSelection(selectedInstrumentIDs))
        .join(u',')
        .toUtf8();
}

QString MarketDataProvider::displayableServiceText(QString text)
{
    // Embeddings, overrides and isolates could reverse the text that follows the message.
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        // U+202A to U+202E are the embeddings and overrides, and U+2066 to U+2069 are the
        // isolates; every other character, including other format characters, is kept.
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    return text;
}

QString MarketDataProvider::rateLimitMessage(double retryAfterSeconds)
{
    // Truncated toward zero, at least 1; a count that is not finite or too large for 64 bits is
    // shown as the largest such count instead of being converted.
    qint64 minutes = 1;
    // Example: 150 s gives 2.5, truncated to 2 min, and 59 s gives 0, raised to 1 min. Negative
    // values and negative infinity also give 1. Positive infinity reaches the clamp, and NaN takes
    // the explicit branch.
    const double quotient = std::trunc(retryAfterSeconds / 60);
    if (std::isnan(quotient))
        minutes = 1;
    else if (quotient >= 9.2e18)
        minutes = std::numeric_limits<qint64>::max();
    else if (quotient > 1)
        minutes = static_cast<qint64>(quotient);
    return u"Next refresh available in "_s + QString::number(minutes) + u" min."_s;
}

QNetworkRequest MarketDataProvider::makeRequest(const QUrl& url, const QString& installID) const
{
    // The session's idle (10 s) and total (15 s) timeouts bound every exchange.
    QNetworkRequest request(url);
    addAppHeaders(request, installID);
    return request;
}

QCoro::Task<BootstrapAnswer> MarketDataProvider::fetchPayload(QUrl baseURL, QString installID,
                                                              QSet<QString> selectedInstrumentIDs)
{
    const QUrl url = UrlPath::appending(baseURL, latin1(protocol::path::kBootstrap));
    QNetworkRequest request = makeRequest(url, installID);
    // An empty selection sends no selection header at all, rather than an empty one.
    if (!selectedInstrumentIDs.isEmpty())
        request.setRawHeader(bytes(header::kSelectedInstruments),
                             selectionHeaderValue(selectedInstrumentIDs));
    // The clock is only called after the answer has arrived, so quotes whose fetchedAt fails to
    // parse are stamped with the arrival time.
    const Clock clock = m_clock;

    const HttpResponse response = co_await m_session.get(request, answerLimits);

    // Status 0 means no HTTP status came back.
    if (response.status == 0)
        throw MarketDataError(QString::fromLatin1(invalidResponseMessage));
    // A 403 or 429 whose body does not decode to the expected record falls through to the generic
    // failure below.
    if (response.status == 403) {
        if (std::optional<QString> message = WireFormat::decodeAccessDeniedMessage(response.body))
            throw MarketDataError(displayableServiceText(*message));
    }
    if (response.status == 429) {
        if (std::optional<double> retryAfter = WireFormat::decodeRetryAfterSeconds(response.body))
            throw MarketDataError(rateLimitMessage(*retryAfter));
    }
    // Every other status outside 200 to 299, 1xx and 3xx included, gets a message naming the URL.
    // Body decoding errors after this check propagate as DecodingError.
    if (response.status < 200 || response.status > 299)
        throw MarketDataError(u"Request failed for "_s + url.toString());
    co_return WireFormat::decodeBootstrap(response.body, clock());
}

QCoro::Task<QList<Instrument>> MarketDataProvider::searchSymbols(QUrl baseURL, QString installID,
                                                                 QString query)
{
    QUrl url = UrlPath::appending(baseURL, latin1(protocol::path::kSymbolSearch));
    // An unusable base URL or query yields an empty result instead of an error.
    if (!url.isValid())
        co_return QList<Instrument>{};
    // Everything but the unreserved characters is escaped, so "&", "+" and "=" stay part of the value.
    url.setQuery(
        QString::fromLatin1(bytes(protocol::query::kSearchText) + '=' + QUrl::toPercentEncoding(query)),
        QUrl::StrictMode);
    if (!url.isValid())
        co_return QList<Instrument>{};
    const QNetworkRequest request = makeRequest(url, installID);

    const HttpResponse response = co_await m_session.get(request, answerLimits);

    if (response.status == 0)
        throw MarketDataError(QString::fromLatin1(invalidResponseMessage));
    if (response.status < 200 || response.status > 299) {
        const std::optional<WireFormat::SymbolSearchErrorBody> error =
            WireFormat::decodeSymbolSearchError(response.body);
        // An error body that is not JSON, or has no message, leads to the fixed text instead.
        if (error && error->message)
            throw MarketDataError(displayableServiceText(*error->message));
        throw MarketDataError(QString::fromLatin1(symbolSearchFailedMessage));
    }
    co_return WireFormat::decodeSymbolSearch(response.body);
}

} // namespace quayline

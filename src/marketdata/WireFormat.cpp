#include "marketdata/WireFormat.h"

#include "marketdata/ServiceLimits.h"
#include "marketdata/WireNames.h"
#include "net/AppError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace quayline {

namespace WireFormat {

namespace key = protocol::key;
using WireNames::latin1;

Instrument readInstrument(const JsonReader& entry)
{
    Instrument instrument;
    instrument.id = entry.requiredString(latin1(key::kID));
    instrument.symbol = entry.requiredString(latin1(key::kSymbol));
    instrument.name = entry.requiredString(latin1(key::kName));
    instrument.icon = entry.requiredString(latin1(key::kIcon));
    instrument.unit = entry.requiredString(latin1(key::kUnit));
    instrument.category = entry.requiredString(latin1(key::kCategory));
    instrument.description = entry.requiredString(latin1(key::kDescription));
    instrument.provider = entry.requiredString(latin1(key::kProvider));
    instrument.enabledByDefault = entry.requiredBool(latin1(key::kEnabledByDefault));
    // A display hint: a whole number of fraction digits up to the most a price is ever written with.
    // Any other number leaves the price to the general rule rather than losing the answer over it.
    const std::optional<double> decimals = entry.optionalNumber(latin1(key::kDecimals));
    if (decimals && *decimals >= 0 && *decimals <= maxPriceDecimals && std::trunc(*decimals) == *decimals)
        instrument.decimals = static_cast<int>(*decimals);
    return instrument;
}

namespace {
constexpr int maxOffsetSeconds = 14 * 3600;

// The value of `count` ASCII digits at `at`, or -1 when one of them is not such a digit.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}
} // namespace

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // "yyyy-MM-ddTHH:mm:ss" then "Z" or "+hh:mm"/"-hh:mm"; one line break may end it, as "$" allows
    // in a regular expression.
    QStringView view(text);
    if (view.endsWith(u'\n'))
        view.chop(1);
    const bool utc = view.size() == 20 && view[19] == u'Z';
    if (!utc && view.size() != 25)
        return std::nullopt;
    if (view[4] != u'-' || view[7] != u'-' || view[10] != u'T' || view[13] != u':' || view[16] != u':')
        return std::nullopt;
    const int year = digits(view, 0, 4);
    const int month = digits(view, 5, 2);
    const int day = digits(view, 8, 2);
    const int hour = digits(view, 11, 2);
    const int minute = digits(view, 14, 2);
    const int second = digits(view, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    int offsetSeconds = 0;
    if (!utc) {
        const QChar sign = view[19];
        const int offsetHours = digits(view, 20, 2);
        const int offsetMinutes = digits(view, 23, 2);
        if ((sign != u'+' && sign != u'-') || view[22] != u':' || offsetHours < 0 || offsetMinutes < 0)
            return std::nullopt;
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (sign == u'-')
            offsetSeconds = -offsetSeconds;
        // No time zone is further than 14 hours from UTC; such an offset has always been read as
        // UTC, and still is.
        if (std::abs(offsetSeconds) > maxOffsetSeconds)
            offsetSeconds = 0;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The same instant as the local time at that offset, without building a time zone.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

namespace {
// A quote with a price becomes a snapshot; the id of one without goes to the unavailable set. Every
// key is looked up once, and checked before either happens.
void readQuote(const JsonReader& quote, const QDateTime& now, BootstrapAnswer& payload)
{
    Instrument instrument = readInstrument(quote);
    const std::optional<double> price = quote.optionalNumber(latin1(key::kPrice));
    const std::optional<double> previousClose = quote.optionalNumber(latin1(key::kPreviousClose));
    const QString fetchedAtText = quote.requiredString(latin1(key::kFetchedAt));
    std::optional<QString> sourceName = quote.optionalString(latin1(key::kSourceName));
    std::optional<QString> sourceNote = quote.optionalString(latin1(key::kSourceNote));
    if (!price) {
        payload.unavailableIDs.insert(std::move(instrument.id));
        return;
    }

    QuoteSnapshot& snapshot = payload.snapshots.emplace_back();
    snapshot.price = *price;
    snapshot.previousClose = previousClose;
    snapshot.sparkline = previousClose ? QList<double>{*previousClose, *price} : QList<double>{*price};
    snapshot.fetchedAt = parseInternetDateTime(fetchedAtText).value_or(now);
    snapshot.sourceName = sourceName ? std::move(*sourceName) : instrument.provider;
    snapshot.note = std::move(sourceNote);
    snapshot.instrument = std::move(instrument);
}
} // namespace

BootstrapAnswer decodeBootstrap(const QByteArray& body, const QDateTime& now)
{
    const JsonReader response(JsonReader::parseObject(body));
    BootstrapAnswer payload;
    payload.refreshSeconds = response.requiredNumber(latin1(key::kRefreshSeconds));
    payload.installID = response.requiredString(latin1(key::kInstallID));
    const QList<QString> selected = response.requiredStringArray(latin1(key::kSelectedInstrumentIDs));
    payload.selectedInstrumentIDs = QSet<QString>(selected.begin(), selected.end());

    // Past the cap only the entries of selected instruments not taken yet are read (and checked): the
    // selection must not lose an instrument for where the service lists it. The rest is ignored.
    const auto take = [&](const QJsonArray& array, qsizetype i, QSet<QString>& taken) {
        const QString id = array.at(i).toObject().value(latin1(key::kID)).toString();
        if (i >= ServiceLimits::maxEntriesPerAnswer &&
            (!payload.selectedInstrumentIDs.contains(id) || taken.contains(id)))
            return false;
        taken.insert(id);
        return true;
    };

    const QJsonArray instruments = response.requiredArray(latin1(key::kInstruments));
    QSet<QString> takenInstruments;
    for (qsizetype i = 0; i < instruments.size(); ++i) {
        if (take(instruments, i, takenInstruments))
            payload.instruments.append(
                readInstrument(response.objectAt(instruments, i, latin1(key::kInstruments))));
    }

    const QJsonArray quotes = response.requiredArray(latin1(key::kQuotes));
    QSet<QString> takenQuotes;
    for (qsizetype i = 0; i < quotes.size(); ++i) {
        if (take(quotes, i, takenQuotes))
            readQuote(response.objectAt(quotes, i, latin1(key::kQuotes)), now, payload);
    }
    return payload;
}

QList<Instrument> decodeSymbolSearch(const QByteArray& body)
{
    const JsonReader response(JsonReader::parseObject(body));
    const QJsonArray results = response.requiredArray(latin1(key::kResults));
    const qsizetype count = std::min(results.size(), ServiceLimits::maxEntriesPerAnswer);
    QList<Instrument> instruments;
    instruments.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        instruments.append(readInstrument(response.objectAt(results, i, latin1(key::kResults))));
    return instruments;
}

std::optional<SymbolSearchErrorBody> decodeSymbolSearchError(const QByteArray& body)
{
    try {
        const JsonReader response(JsonReader::parseObject(body));
        return SymbolSearchErrorBody{response.optionalString(latin1(key::kMessage))};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<double> decodeRetryAfterSeconds(const QByteArray& body)
{
    try {
        return JsonReader(JsonReader::parseObject(body)).requiredNumber(latin1(key::kRetryAfterSeconds));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<QString> decodeAccessDeniedMessage(const QByteArray& body)
{
    try {
        return JsonReader(JsonReader::parseObject(body)).requiredString(latin1(key::kMessage));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace WireFormat

} // namespace quayline

#pragma once

#include "marketdata/BootstrapAnswer.h"
#include "marketdata/Instrument.h"
#include "net/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <optional>

namespace quayline {

// Decoding of the market-data service's JSON bodies. Failures throw DecodingError and never
// produce a partial result. Lists are read up to ServiceLimits::maxEntriesPerAnswer entries.
namespace WireFormat {

// The most fraction digits the service may ask a price to be written with.
inline constexpr int maxPriceDecimals = 8;

// A catalogue entry: nine required keys and the optional "decimals".
Instrument readInstrument(const JsonReader& entry);

// The body of a successful bootstrap request, converted. `now` stamps quotes whose `fetchedAt`
// does not parse.
BootstrapAnswer decodeBootstrap(const QByteArray& body, const QDateTime& now);

// The `results` of a successful symbol search, in the service's order.
QList<Instrument> decodeSymbolSearch(const QByteArray& body);

// Bodies of failed requests. An empty optional means the body is not that record.
struct SymbolSearchErrorBody {
    std::optional<QString> message;
};
std::optional<SymbolSearchErrorBody> decodeSymbolSearchError(const QByteArray& body);
std::optional<double> decodeRetryAfterSeconds(const QByteArray& body);
std::optional<QString> decodeAccessDeniedMessage(const QByteArray& body);

// An internet date-time: date, "T", hh:mm:ss, and "Z" or a signed hh:mm offset; no fraction.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

} // namespace WireFormat

} // namespace quayline

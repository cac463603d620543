#pragma once

#include "Instrument.h"
#include "JsonValue.h"
#include "QuoteFeed.h"

#include <string>

namespace quayline::service::WireFormat {

// "YYYY-MM-DDTHH:MM:SSZ", the form the desktop client reads.
std::string isoTimestamp(WallTime time);

// The nine catalogue keys of an instrument.
JsonValue instrument(const Instrument& instrument);

// The catalogue keys plus price (null when the feed has none), previousClose, fetchedAt and the
// optional source keys.
JsonValue quote(const Instrument& instrument, const FeedQuote& quote);

// {"message": text}
std::string message(const std::string& text);

} // namespace quayline::service::WireFormat

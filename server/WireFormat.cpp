#include "WireFormat.h"

#include <cstdio>
#include <ctime>

namespace quayline::service::WireFormat {

namespace {

void addCatalogueKeys(JsonValue& object, const Instrument& instrument)
{
    object.set("id", instrument.id);
    object.set("symbol", instrument.symbol);
    object.set("name", instrument.name);
    object.set("icon", instrument.icon);
    object.set("unit", instrument.unit);
    object.set("category", instrument.category);
    object.set("description", instrument.description);
    object.set("provider", instrument.provider);
    object.set("enabledByDefault", instrument.enabledByDefault);
}

} // namespace

std::string isoTimestamp(WallTime time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

JsonValue instrument(const Instrument& instrument)
{
    JsonValue object{JsonValue::Object{}};
    addCatalogueKeys(object, instrument);
    return object;
}

JsonValue quote(const Instrument& instrument, const FeedQuote& quote)
{
    JsonValue object{JsonValue::Object{}};
    addCatalogueKeys(object, instrument);
    object.set("price", quote.price ? JsonValue(*quote.price) : JsonValue(nullptr));
    if (quote.previousClose) {
        object.set("previousClose", *quote.previousClose);
    }
    object.set("fetchedAt", isoTimestamp(quote.fetchedAt));
    if (quote.sourceName) {
        object.set("sourceName", *quote.sourceName);
    }
    if (quote.sourceNote) {
        object.set("sourceNote", *quote.sourceNote);
    }
    return object;
}

std::string message(const std::string& text)
{
    JsonValue object{JsonValue::Object{}};
    object.set("message", text);
    return object.serialize();
}

} // namespace quayline::service::WireFormat

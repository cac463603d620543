/*
 * Hashes an Instrument over the same fields that the defaulted operator== compares, so equal
 * instruments always hash alike and can be used as QSet or QHash keys.
 */
#include "marketdata/Instrument.h"

namespace quayline {

size_t qHash(const Instrument& instrument, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, instrument.id);
    seed = combine(seed, instrument.symbol);
    seed = combine(seed, instrument.name);
    seed = combine(seed, instrument.icon);
    seed = combine(seed, instrument.unit);
    seed = combine(seed, instrument.category);
    seed = combine(seed, instrument.description);
    seed = combine(seed, instrument.provider);
    seed = combine(seed, instrument.enabledByDefault);
    // The presence flag goes in beside the value, so an absent decimals and an explicit 0 feed
    // different inputs.
    seed = combine(seed, instrument.decimals.has_value());
    seed = combine(seed, instrument.decimals.value_or(0));
    return seed;
}

} // namespace quayline

/*
 * Derives display values from one quote: the percent change and the trend directions against the
 * previous close or the previous refresh price. It also provides a hash that matches the defaulted
 * equality field by field, with each optional contributing a presence flag and, when set, its
 * value.
 */
#include "marketdata/QuoteSnapshot.h"

#include <cmath>

namespace quayline {

std::optional<double> QuoteSnapshot::changePercent() const
{
    // Example: price 90 and previous close -100 give (90 + 100) / 100 * 100 = 190, positive
    // because the price rose. A zero close returns nothing rather than dividing by zero.
    if (!previousClose || *previousClose == 0)
        return std::nullopt;
    // Against the magnitude, so that the sign follows the direction of the move also when the
    // previous close is negative.
    return (price - *previousClose) / std::abs(*previousClose) * 100;
}

TrendDirection QuoteSnapshot::dayTrend() const
{
    return previousClose ? trendOf(price - *previousClose) : TrendDirection::Flat;
}

TrendDirection QuoteSnapshot::refreshTrend() const
{
    return previousRefreshPrice ? trendOf(price - *previousRefreshPrice) : TrendDirection::Flat;
}

TrendDirection QuoteSnapshot::tickerTrend() const
{
    // The previous refresh takes precedence. Example: refresh price 105, close 100 and price 103
    // give Down, even though the price is above the close.
    if (previousRefreshPrice)
        return trendOf(price - *previousRefreshPrice);
    if (previousClose)
        return trendOf(price - *previousClose);
    return TrendDirection::Flat;
}

namespace {
template <typename T> size_t combineOptional(size_t seed, const std::optional<T>& value)
{
    QtPrivate::QHashCombine combine;
    // The flag goes first, so an empty optional and a present one never feed the same inputs.
    seed = combine(seed, value.has_value());
    if (value)
        seed = combine(seed, *value);
    return seed;
}
} // namespace

size_t qHash(const QuoteSnapshot& quote, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, quote.instrument);
    seed = combine(seed, quote.price);
    seed = combineOptional(seed, quote.previousClose);
    seed = combineOptional(seed, quote.previousRefreshPrice);
    // The length goes in before the points, so sparklines with the same points but different
    // lengths feed different sequences.
    seed = combine(seed, quote.sparkline.size());
    for (double point : quote.sparkline)
        seed = combine(seed, point);
    seed = combine(seed, quote.fetchedAt);
    seed = combine(seed, quote.sourceName);
    seed = combineOptional(seed, quote.note);
    return seed;
}

} // namespace quayline

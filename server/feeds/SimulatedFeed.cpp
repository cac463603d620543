/*
 * Works out simulated quotes: quote() looks in a mutex-guarded map of the latest quote per
 * instrument and otherwise calls compute(), which splits the time into day and second of day,
 * moves weekend times of weekday markets to the end of Friday, and blends the closes from
 * closeOfDay() with intradayWiggle(). Both draw from normal(), which hashes seed, instrument, salt
 * and index through fnv1a and splitMix, so no random state is kept between calls.
 */
#include "feeds/SimulatedFeed.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace quayline::server {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

const std::map<std::string, SimulatedFeed::Model, std::less<>>& models()
{
    // Reference levels are rounded typical prices; volatilities are rough daily figures.
    static const std::map<std::string, SimulatedFeed::Model, std::less<>> table = {
        {"gold", {2350.0, 0.010, 2, false}},    {"silver", {29.5, 0.018, 2, false}},
        {"platinum", {980.0, 0.016, 2, false}}, {"palladium", {1000.0, 0.022, 2, false}},
        {"copper", {9800.0, 0.014, 2, false}},  {"aluminium", {2450.0, 0.012, 2, false}},
        {"zinc", {2750.0, 0.015, 2, false}},    {"nickel", {17500.0, 0.020, 2, false}},
        {"lead", {2150.0, 0.013, 2, false}},    {"tin", {32000.0, 0.018, 2, false}},
        {"wti", {78.5, 0.020, 2, false}},       {"brent", {82.7, 0.019, 2, false}},
        {"natgas", {2.75, 0.035, 3, false}},    {"gasoline", {2.45, 0.021, 4, false}},
        {"spx", {5300.0, 0.009, 2, false}},     {"ndx", {18700.0, 0.012, 2, false}},
        {"dji", {39000.0, 0.008, 2, false}},    {"dax", {18500.0, 0.009, 2, false}},
        {"ftse", {8200.0, 0.007, 2, false}},    {"n225", {38500.0, 0.011, 2, false}},
        {"sx5e", {4950.0, 0.009, 2, false}},    {"hsi", {18000.0, 0.014, 2, false}},
        {"eurusd", {1.085, 0.004, 4, false}},   {"gbpusd", {1.27, 0.004, 4, false}},
        {"usdjpy", {156.5, 0.005, 3, false}},   {"usdchf", {0.905, 0.004, 4, false}},
        {"audusd", {0.665, 0.006, 4, false}},   {"usdcad", {1.365, 0.004, 4, false}},
        {"btc", {67000.0, 0.030, 2, true}},     {"eth", {3500.0, 0.035, 2, true}},
        {"sol", {165.0, 0.050, 2, true}},       {"xrp", {0.52, 0.040, 4, true}},
    };
    return table;
}

std::uint64_t splitMix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

double unitInterval(std::uint64_t bits)
{
    // 53 random bits into (0, 1): never exactly 0, so the logarithm below stays finite.
    return (static_cast<double>(bits >> 11) + 0.5) * 0x1.0p-53;
}

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    // Rounds toward negative infinity where C++ division truncates: floorDiv(-1, 86400) is -1, not
    // 0, so the second before the epoch falls on day -1 at second 86399.
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

bool isWeekend(std::int64_t day)
{
    // Day 0 (1970-01-01) was a Thursday; 0 = Sunday in this numbering.
    const std::int64_t weekday = ((day + 4) % 7 + 7) % 7;
    return weekday == 0 || weekday == 6;
}

std::int64_t previousTradingDay(std::int64_t day, bool tradesAtWeekends)
{
    // Always steps back at least one day; without weekend trading a Monday yields the Friday three
    // days earlier.
    std::int64_t previous = day - 1;
    while (!tradesAtWeekends && isWeekend(previous)) {
        --previous;
    }
    return previous;
}

double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Salts keep the random streams of closes and of each wiggle scale apart.
enum Salt : std::uint64_t { CloseSalt = 1, HourSalt = 2, FiveMinuteSalt = 3, TickSalt = 4 };

} // namespace

SimulatedFeed::SimulatedFeed(std::uint64_t seed, std::set<std::string, std::less<>> unavailableIDs)
    : m_seed(seed)
    , m_unavailable(std::move(unavailableIDs))
{
}

bool SimulatedFeed::hasModel(const std::string& instrumentID)
{
    return models().contains(instrumentID);
}

double SimulatedFeed::normal(const std::string& id, std::uint64_t salt, std::int64_t index) const
{
    // Mixes the seed, the instrument hash plus salt, and the index into one state, so equal inputs
    // always give the same value and each salt its own stream.
    std::uint64_t state = splitMix(m_seed) ^ splitMix(fnv1a(id) + salt);
    state = splitMix(state ^ static_cast<std::uint64_t>(index));
    const double u1 = unitInterval(state);
    const double u2 = unitInterval(splitMix(state));
    // The two uniform draws give a standard normal value by the Box–Muller formula; clamping to ±3
    // bounds every close and wiggle draw to three deviations.
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    return std::clamp(z, -3.0, 3.0);
}

double SimulatedFeed::closeOfDay(const std::string& id, const Model& model, std::int64_t day) const
{
    // Closes scatter independently around the reference level; the spread is chosen so that the
    // change from one close to the next has the model's daily volatility.
    const double spread = model.dailyVolatility / std::numbers::sqrt2;
    // For gold the spread is 0.010/√2 ≈ 0.0071, and the ±3 clamp keeps its closes between about
    // 2300.7 and 2400.4.
    return model.referenceLevel * std::exp(spread * normal(id, CloseSalt, day));
}

double SimulatedFeed::intradayWiggle(const std::string& id, std::int64_t day, std::int64_t secondOfDay) const
{
    // Piecewise-linear noise on three scales, in units of the daily volatility.
    const auto scale = [&](std::uint64_t salt, std::int64_t period, double amplitude) {
        const std::int64_t knot = secondOfDay / period;
        const double fraction = static_cast<double>(secondOfDay % period) / static_cast<double>(period);
        // Each day gets its own block of 86400/period + 1 indices, e.g. 25 for hourly knots, so
        // knots 0 to 24 of one day never reuse another day's draws.
        const std::int64_t base = day * (kSecondsPerDay / period + 1);
        const double from = normal(id, salt, base + knot);
        const double to = normal(id, salt, base + knot + 1);
        return amplitude * (from + (to - from) * fraction);
    };
    return scale(HourSalt, 3600, 0.5) + scale(FiveMinuteSalt, 300, 0.12) + scale(TickSalt, 15, 0.03);
}

FeedQuote SimulatedFeed::quote(const std::string& instrumentID, WallTime now) const
{
    {
        std::lock_guard lock(m_latestMutex);
        const auto latest = m_latest.find(instrumentID);
        if (latest != m_latest.end() && latest->second.fetchedAt == now) {
            return latest->second;
        }
    }
    // Computed outside the lock; two threads at the same moment may both compute, but compute()
    // depends only on seed, unavailable set, instrument and time, so they store the same quote.
    FeedQuote result = compute(instrumentID, now);
    // Only modelled instruments are stored, so unknown IDs never grow the map beyond one entry per
    // table row.
    if (hasModel(instrumentID)) {
        std::lock_guard lock(m_latestMutex);
        m_latest.insert_or_assign(instrumentID, result);
    }
    return result;
}

FeedQuote SimulatedFeed::compute(const std::string& instrumentID, WallTime now) const
{
    FeedQuote result;
    result.fetchedAt = now;
    result.sourceName = "Quayline Simulator";
    result.sourceNote = "Simulated prices for development and testing, not market data.";

    const auto found = models().find(instrumentID);
    if (found == models().end()) {
        // An unknown instrument gets source name and note but neither price nor previous close.
        return result;
    }
    const Model& model = found->second;

    const std::int64_t seconds = now.time_since_epoch().count();
    std::int64_t day = floorDiv(seconds, kSecondsPerDay);
    std::int64_t secondOfDay = seconds - day * kSecondsPerDay;
    if (!model.tradesAtWeekends && isWeekend(day)) {
        // Closed market: hold the last trading day's close, i.e. the end of that day.
        day = previousTradingDay(day, false);
        // Progress is then 1 and the envelope 0, so the price equals Friday's close and the
        // previous close is Thursday's.
        secondOfDay = kSecondsPerDay;
    }

    const double previousClose =
        closeOfDay(instrumentID, model, previousTradingDay(day, model.tradesAtWeekends));
    result.previousClose = roundTo(previousClose, model.decimals);

    if (m_unavailable.contains(instrumentID)) {
        // An unavailable instrument keeps its previous close but is served without a price.
        return result;
    }

    const double close = closeOfDay(instrumentID, model, day);
    const double progress = static_cast<double>(secondOfDay) / static_cast<double>(kSecondsPerDay);
    // The envelope is 0 at the start and end of the day and 1 at progress 0.5, so at the day's
    // first second the price equals the unrounded previous close and wiggles peak at midday.
    const double envelope = 2.0 * std::sqrt(progress * (1.0 - progress));
    const double logPrice = (1.0 - progress) * std::log(previousClose) + progress * std::log(close) +
                            model.dailyVolatility * envelope * intradayWiggle(instrumentID, day, secondOfDay);
    result.price = roundTo(std::exp(logPrice), model.decimals);
    return result;
}

} // namespace quayline::server

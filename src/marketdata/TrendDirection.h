#pragma once

namespace quayline {

// Direction of a price movement.
enum class TrendDirection { Up, Down, Flat };

// Up for a positive difference, down for a negative one, flat for zero or not-a-number.
constexpr TrendDirection trendOf(double difference)
{
    if (difference > 0)
        return TrendDirection::Up;
    if (difference < 0)
        return TrendDirection::Down;
    return TrendDirection::Flat;
}

} // namespace quayline

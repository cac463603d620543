#pragma once

#include "marketdata/TrendDirection.h"

namespace quayline {

// Which colour means a rise: green (and red a fall), or the other way round, as many East Asian
// markets write it.
enum class RisingColour { Green, Red };

// The colour a trend is drawn in, before any view picks its shade: green, red, or the text's own.
enum class TrendHue { Green, Red, None };

constexpr TrendHue trendHue(TrendDirection trend, RisingColour rising)
{
    switch (trend) {
    case TrendDirection::Up:
        return rising == RisingColour::Green ? TrendHue::Green : TrendHue::Red;
    case TrendDirection::Down:
        return rising == RisingColour::Green ? TrendHue::Red : TrendHue::Green;
    case TrendDirection::Flat:
        break;
    }
    return TrendHue::None;
}

} // namespace quayline

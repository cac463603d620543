#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace quayline {

// One entry of the service's catalogue. Identity is `id`; equality is over every field.
struct Instrument {
    QString id;
    QString symbol;
    QString name;
    QString icon;
    QString unit;
    QString category;
    QString description;
    QString provider;
    bool enabledByDefault = false;
    // Fraction digits a price of this instrument is written with, in its `unit`; absent when the
    // service leaves the price to the general rule.
    std::optional<int> decimals;

    friend bool operator==(const Instrument&, const Instrument&) = default;
};

size_t qHash(const Instrument& instrument, size_t seed = 0) noexcept;

} // namespace quayline

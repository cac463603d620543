#pragma once

#include <QHashFunctions>
#include <QString>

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

    friend bool operator==(const Instrument&, const Instrument&) = default;
};

size_t qHash(const Instrument& instrument, size_t seed = 0) noexcept;

} // namespace quayline

#pragma once

#include <QDateTime>
#include <optional>

namespace quayline {

// Where the times of the last update checks are kept between launches. A time is written through at
// once when recorded, so that a check that never comes back still counts.
class UpdateCheckHistory {
public:
    virtual ~UpdateCheckHistory() = default;
    virtual std::optional<QDateTime> lastAutomaticCheckAt() const = 0;
    virtual void recordAutomaticCheck(const QDateTime& when) = 0;
    virtual std::optional<QDateTime> lastManualCheckAt() const = 0;
    virtual void recordManualCheck(const QDateTime& when) = 0;
};

} // namespace quayline

#pragma once

#include "state/AppSettingsStore.h"
#include "update/UpdateCheckHistory.h"

#include <memory>

namespace quayline {

// The times of the last update checks, kept in the user's preferences.
class StoredUpdateCheckHistory final : public UpdateCheckHistory {
public:
    explicit StoredUpdateCheckHistory(std::shared_ptr<PreferencesBackend> preferences);

    std::optional<QDateTime> lastAutomaticCheckAt() const override;
    void recordAutomaticCheck(const QDateTime& when) override;
    std::optional<QDateTime> lastManualCheckAt() const override;
    void recordManualCheck(const QDateTime& when) override;

private:
    AppSettingsStore m_store;
};

} // namespace quayline

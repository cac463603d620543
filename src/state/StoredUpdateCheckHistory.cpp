/*
 * Adapts the UpdateCheckHistory interface onto an AppSettingsStore built from the shared
 * preferences backend. The readers pass the stored times straight through, and each record call
 * writes its time and then syncs the store before returning.
 */
#include "state/StoredUpdateCheckHistory.h"

#include <utility>

namespace quayline {

StoredUpdateCheckHistory::StoredUpdateCheckHistory(std::shared_ptr<PreferencesBackend> preferences)
    : m_store(std::move(preferences))
{
}

std::optional<QDateTime> StoredUpdateCheckHistory::lastAutomaticCheckAt() const
{
    return m_store.lastAutomaticUpdateCheckAt();
}

void StoredUpdateCheckHistory::recordAutomaticCheck(const QDateTime& when)
{
    m_store.setLastAutomaticUpdateCheckAt(when);
    m_store.sync();
}

std::optional<QDateTime> StoredUpdateCheckHistory::lastManualCheckAt() const
{
    return m_store.lastManualUpdateCheckAt();
}

void StoredUpdateCheckHistory::recordManualCheck(const QDateTime& when)
{
    m_store.setLastManualUpdateCheckAt(when);
    m_store.sync();
}

} // namespace quayline

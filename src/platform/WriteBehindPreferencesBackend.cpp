/*
 * Answers reads from an in-memory map of every preference, and leaves the disk to a writer thread
 * that owns the QSettings store. Changes gather in m_unsynced. sync() moves them to m_handedOver
 * and counts a batch. The writer applies whatever has been handed over, syncs the store and
 * records how many batches are now stored; waitUntilStored() and the destructor wait on that
 * count. The constructor blocks until the writer has copied every stored key into the map.
 */
#include "platform/WriteBehindPreferencesBackend.h"

#include "platform/QSettingsPreferencesBackend.h"

using namespace Qt::StringLiterals;

namespace quayline {

WriteBehindPreferencesBackend::WriteBehindPreferencesBackend(Opener open)
{
    m_writer = std::thread([this, open = std::move(open)] { run(open); });
    std::unique_lock lock(m_mutex);
    // The writer fills m_values under the mutex before it sets m_opened, so no read runs on a
    // half-loaded map.
    m_progress.wait(lock, [this] { return m_opened; });
}

WriteBehindPreferencesBackend::~WriteBehindPreferencesBackend()
{
    // Hands over pending changes before m_ending is set. The writer ends only once the stored
    // count equals the handed-over count, so join() returns after everything has been written.
    sync();
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void WriteBehindPreferencesBackend::run(const Opener& open)
{
    // The store lives and dies on this thread: QSettings also writes when it is destroyed, and
    // answers its own deferred-write events on the thread it belongs to.
    std::unique_ptr<QSettingsPreferencesBackend> store = open();
    {
        const std::lock_guard lock(m_mutex);
        // allKeys includes grouped keys, so "group/key" entries land in the flat map that remove()
        // and childKeys() scan by prefix.
        for (const QString& key : store->allKeys())
            m_values.insert(key, store->value(key));
        m_opened = true;
    }
    m_progress.notify_all();

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || m_storedBatches < m_handedOverBatches; });
        // The counts are equal here only when m_ending woke the loop. If batches are still
        // outstanding when ending, they are written first.
        if (m_storedBatches == m_handedOverBatches)
            break;
        // Takes every batch handed over so far in one go. `batches` is read under the lock, so a
        // sync() made during the write counts as later work. For example, with 3 handed over and 1
        // stored, batches 2 and 3 are written together and the stored count becomes 3.
        const std::vector<Change> changes = std::exchange(m_handedOver, {});
        const quint64 batches = m_handedOverBatches;
        // The lock is released for the disk write, so sync() on the owning thread never waits for
        // it.
        lock.unlock();
        for (const Change& change : changes) {
            if (change.value)
                store->setValue(change.key, *change.value);
            else
                store->remove(change.key);
        }
        store->sync();
        lock.lock();
        m_storedBatches = batches;
        m_progress.notify_all();
    }
    lock.unlock();
    // The store is destroyed on this thread after the lock is released, so its final write on
    // destruction also happens here.
    store.reset();
}

QVariant WriteBehindPreferencesBackend::value(const QString& key) const
{
    return m_values.value(key);
}

void WriteBehindPreferencesBackend::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
    m_unsynced.push_back({key, value});
}

void WriteBehindPreferencesBackend::remove(const QString& key)
{
    const QString prefix = key + u'/';
    m_values.remove(key);
    // Also erases everything under the key. The trailing slash keeps siblings: remove("a") erases
    // "a/x" but not "ab".
    for (auto it = m_values.lowerBound(prefix); it != m_values.end() && it.key().startsWith(prefix);)
        it = m_values.erase(it);
    m_unsynced.push_back({key, std::nullopt});
}

bool WriteBehindPreferencesBackend::contains(const QString& key) const
{
    return m_values.contains(key);
}

QStringList WriteBehindPreferencesBackend::childKeys(const QString& group) const
{
    // An empty group scans the whole map and keeps only keys without a slash. With group "g", the
    // keys "g/a" and "g/b/c" yield just "a".
    const QString prefix = group.isEmpty() ? QString() : group + u'/';
    QStringList keys;
    for (auto it = m_values.lowerBound(prefix); it != m_values.end() && it.key().startsWith(prefix); ++it) {
        const QStringView name = QStringView(it.key()).sliced(prefix.size());
        if (!name.contains(u'/'))
            keys.append(name.toString());
    }
    return keys;
}

void WriteBehindPreferencesBackend::sync()
{
    // With nothing to hand over, the batch count does not move, so waitUntilStored() does not wait
    // for a write that never comes.
    if (m_unsynced.empty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        std::move(m_unsynced.begin(), m_unsynced.end(), std::back_inserter(m_handedOver));
        ++m_handedOverBatches;
    }
    m_unsynced.clear();
    m_wake.notify_one();
}

void WriteBehindPreferencesBackend::waitUntilStored()
{
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [this] { return m_storedBatches == m_handedOverBatches; });
}

} // namespace quayline

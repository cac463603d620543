#pragma once

#include "platform/PreferencesBackend.h"

#include <QMap>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quayline {

class QSettingsPreferencesBackend;

// Preferences whose disk writes run on a thread of their own, so that the thread that uses them (the
// GUI thread) never waits for the disk. Reads see every value written at once: they are answered from
// a copy of the store kept in memory, read whole when the backend is made. The backend is used from
// the thread that made it; the store under it is opened, written and closed on the writer thread only.
//
// When a change is stored: sync() hands every change made since the last sync() to the writer and
// returns at once; the writer starts on it straight away and writes everything handed over so far in
// one go (QSettings: a new file, flushed to disk, renamed over the old one). A change counts as
// acknowledged once that write has finished, which waitUntilStored() waits for and which the
// destructor waits for too; from then on it survives the process being killed or the power failing,
// as it did when sync() wrote on the calling thread. A crash before then leaves the previous file
// whole, as a crash in the middle of a synchronous sync() did; the window is the same disk write, now
// taken after the change instead of inside it.
//
// Keys are plain names or "group/name"; remove() also removes what lies under a key, as QSettings does.
class WriteBehindPreferencesBackend final : public PreferencesBackend {
public:
    using Opener = std::function<std::unique_ptr<QSettingsPreferencesBackend>()>;

    // `open` runs on the writer thread; this waits until the store has been read.
    explicit WriteBehindPreferencesBackend(Opener open);
    // Hands over what sync() has not, waits until everything is stored, and ends the writer.
    ~WriteBehindPreferencesBackend() override;
    WriteBehindPreferencesBackend(const WriteBehindPreferencesBackend&) = delete;
    WriteBehindPreferencesBackend& operator=(const WriteBehindPreferencesBackend&) = delete;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList childKeys(const QString& group) const override;
    // Hands the changes made since the last call to the writer; returns without waiting.
    void sync() override;

    // Blocks until every change handed over by sync() is stored.
    void waitUntilStored();

private:
    // A value to set, or none to remove the key and what lies under it.
    struct Change {
        QString key;
        std::optional<QVariant> value;
    };

    void run(const Opener& open);

    // Touched by the owning thread only.
    QMap<QString, QVariant> m_values;
    std::vector<Change> m_unsynced;

    // Shared with the writer, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    std::vector<Change> m_handedOver;
    bool m_opened = false;
    bool m_ending = false;
    quint64 m_handedOverBatches = 0;
    quint64 m_storedBatches = 0;

    std::thread m_writer;
};

} // namespace quayline

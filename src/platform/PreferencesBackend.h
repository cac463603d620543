#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace quayline {

// A per-user key-value store of plain values (text, numbers, booleans, lists of text, raw bytes,
// dates). Values written become visible to later reads at once.
class PreferencesBackend {
public:
    virtual ~PreferencesBackend() = default;

    // The stored value, or an invalid QVariant when the key is absent. The type of the value is
    // whatever the underlying store keeps; callers convert it and treat a mismatch as absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    // The keys directly inside `group` ("group/key"), without the group's name.
    virtual QStringList childKeys(const QString& group) const = 0;
    // Writes pending changes to permanent storage; a backend may do so on a thread of its own and
    // return first (see WriteBehindPreferencesBackend).
    virtual void sync() = 0;
};

} // namespace quayline

#pragma once

#include "platform/PreferencesBackend.h"

#include <QSettings>
#include <memory>

namespace quayline {

// Preferences over QSettings: user defaults on macOS, an INI file under the XDG config folder on Linux
// (read and written through IniPreferencesFormat).
class QSettingsPreferencesBackend final : public PreferencesBackend {
public:
    // The user's own preferences in the platform's native place.
    QSettingsPreferencesBackend();
    // Preferences kept in an INI file at the given path (tests, portable installs).
    explicit QSettingsPreferencesBackend(const QString& iniFilePath);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList childKeys(const QString& group) const override;
    void sync() override;

    QString fileName() const;
    // Every key, groups included ("group/key").
    QStringList allKeys() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quayline

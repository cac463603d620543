#include "platform/QSettingsPreferencesBackend.h"

QSettingsPreferencesBackend::QSettingsPreferencesBackend()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Quayline"), QStringLiteral("Quayline")))
{
}

QSettingsPreferencesBackend::QSettingsPreferencesBackend(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

QVariant QSettingsPreferencesBackend::value(const QString& key) const
{
    return m_settings->value(key);
}

void QSettingsPreferencesBackend::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void QSettingsPreferencesBackend::remove(const QString& key)
{
    m_settings->remove(key);
}

bool QSettingsPreferencesBackend::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QStringList QSettingsPreferencesBackend::childKeys(const QString& group) const
{
    m_settings->beginGroup(group);
    QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    return keys;
}

void QSettingsPreferencesBackend::sync()
{
    m_settings->sync();
}

QString QSettingsPreferencesBackend::fileName() const
{
    return m_settings->fileName();
}

QStringList QSettingsPreferencesBackend::allKeys() const
{
    return m_settings->allKeys();
}

#include "platform/QSettingsPreferencesBackend.h"

#include "platform/IniPreferencesFormat.h"

namespace quayline {

namespace {
// Where the native store is an INI file (Linux and the other Unix systems), it is read by our own
// reader: QSettings' decodes values of any type from it without bound. The user defaults of macOS and
// the registry of Windows hold typed values and stay as they are.
QSettings::Format userFormat()
{
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    return QSettings::NativeFormat;
#else
    return IniPreferencesFormat::format();
#endif
}
} // namespace

QSettingsPreferencesBackend::QSettingsPreferencesBackend()
    : m_settings(std::make_unique<QSettings>(userFormat(), QSettings::UserScope, QStringLiteral("Quayline"),
                                             QStringLiteral("Quayline")))
{
}

QSettingsPreferencesBackend::QSettingsPreferencesBackend(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, IniPreferencesFormat::format()))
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

} // namespace quayline

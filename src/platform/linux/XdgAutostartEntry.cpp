/*
 * Turns starting at login on or off by writing or removing a desktop entry in the user's autostart
 * folder, whose path is worked out from the environment source each time it is needed. isEnabled
 * reads the entry back, and entryText builds it with the running program quoted for the Exec key.
 */
#include "platform/linux/XdgAutostartEntry.h"

#include "platform/linux/XdgBaseDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace quayline {

XdgAutostartEntry::XdgAutostartEntry(QString programPath, EnvironmentSource environment)
    : m_programPath(std::move(programPath))
    , m_environment(std::move(environment))
{
}

QString XdgAutostartEntry::filePath() const
{
    // Example: with XDG_CONFIG_HOME unset and HOME=/home/u, the entry is
    // /home/u/.config/autostart/app.quayline.Quayline.desktop.
    const QString configHome = xdgBaseDirectory(m_environment(), u"XDG_CONFIG_HOME"_s, u".config"_s);
    return QDir(configHome).filePath(u"autostart/"_s + QString::fromLatin1(fileName));
}

bool XdgAutostartEntry::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    // Desktop entries are small; a huge file is not one of ours and reads as switched on.
    for (int lines = 0; lines < 1000 && !file.atEnd(); ++lines) {
        const QByteArray line = file.readLine(4096).trimmed();
        // A group header switches which group is being read, so the two off-switch keys count only
        // inside [Desktop Entry].
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"))
            return false;
    }
    return true;
}

bool XdgAutostartEntry::setEnabled(bool enabled)
{
    const QString path = filePath();
    // Turning the entry off also succeeds when the file is already absent.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes beside the target and replaces it only on commit. Commit fails if any write
    // failed, and then an existing entry stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entryText(m_programPath));
    return file.commit();
}

QString XdgAutostartEntry::execArgument(const QString& path)
{
    // Example: /a$b%c becomes "/a\\$b%%c" in the file.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'\\')
            quoted += u"\\\\\\\\"_s;
        else if (c == u'"' || c == u'`' || c == u'$')
            quoted += u"\\\\"_s + c;
        else if (c == u'%')
            quoted += u"%%"_s;
        else
            quoted += c;
    }
    return u'"' + quoted + u'"';
}

QByteArray XdgAutostartEntry::entryText(const QString& programPath)
{
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quayline\n"
           "Comment=Live market quotes in the menu bar\n"
           "Exec=%1\n"
           "Icon=app.quayline.Quayline\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"_s.arg(execArgument(programPath))
               .toUtf8();
}

std::unique_ptr<LoginItem> createPlatformLoginItem()
{
    return std::make_unique<XdgAutostartEntry>(QCoreApplication::applicationFilePath());
}

} // namespace quayline

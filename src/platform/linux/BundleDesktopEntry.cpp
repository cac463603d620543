/*
 * Installs a relocatable bundle's desktop entry, icons and GNOME Shell extension into the user's
 * XDG data folder. isBundle() gates both installs. install() uses entryText(), which rewrites Exec
 * and TryExec to the bundle's absolute program path; it copies the icons and then writes the entry
 * atomically, and it skips both when the user's entry already matches. installShellExtension()
 * compares the folders file by file and, when they differ, builds a copy beside the target and
 * swaps it in by renames. registerRunningBundleWithDesktop() runs both for the running bundle and
 * only logs failures.
 */
#include "platform/linux/BundleDesktopEntry.h"

#include "platform/DesktopIntegration.h"
#include "platform/PlatformPaths.h"
#include "platform/linux/XdgAutostartEntry.h"
#include "platform/linux/XdgBaseDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryDir>
#include <optional>

using namespace Qt::StringLiterals;

namespace quayline {

Q_LOGGING_CATEGORY(lcDesktopEntry, "quayline.desktopentry")

namespace {
QString entryName()
{
    return QString::fromLatin1(BundleDesktopEntry::applicationID) + u".desktop"_s;
}

// A desktop entry is a few hundred bytes; anything far larger is not one.
constexpr qint64 maximumEntrySize = 64 * 1024;
// The extension's files are a few kilobytes each.
constexpr qint64 maximumExtensionFileSize = 1024 * 1024;

// The regular files directly in `folder`, by name; no links, no subfolders.
QStringList extensionFiles(const QString& folder)
{
    // Hidden files count, links are left out, and the names are sorted, so two listings of the
    // same files compare equal as lists.
    return QDir(folder).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

std::optional<QByteArray> smallFileContents(const QString& path)
{
    QFile file(path);
    // The size is checked before readAll, so an oversized file is never read. An unreadable file
    // also gives nullopt.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumExtensionFileSize)
        return std::nullopt;
    return file.readAll();
}

// Whether both folders hold the same files with the same contents.
bool sameExtension(const QString& source, const QString& target)
{
    const QStringList names = extensionFiles(source);
    // The target must be a folder with exactly the same file names and no subfolders, hidden ones
    // included. Any extra subfolder counts as a difference.
    if (!QFileInfo(target).isDir() || extensionFiles(target) != names ||
        !QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        return false;
    for (const QString& name : names) {
        const std::optional<QByteArray> contents = smallFileContents(QDir(source).filePath(name));
        // An unreadable source file counts as a difference, and the copy at the install step then
        // fails on it. An unreadable target file also differs.
        if (!contents || contents != smallFileContents(QDir(target).filePath(name)))
            return false;
    }
    return true;
}
} // namespace

BundleDesktopEntry::BundleDesktopEntry(QString bundlePath, EnvironmentSource environment)
    : m_bundlePath(std::move(bundlePath))
    , m_environment(std::move(environment))
{
}

bool BundleDesktopEntry::isBundle() const
{
    const QDir bundle(m_bundlePath);
    // All three must hold: the folder name ends in ".app", and bin/quayline and
    // share/applications/<id>.desktop exist as files.
    return m_bundlePath.endsWith(u".app"_s) && QFileInfo(bundle.filePath(u"bin/quayline"_s)).isFile() &&
           QFileInfo(bundle.filePath(u"share/applications/"_s + entryName())).isFile();
}

QString BundleDesktopEntry::dataHome() const
{
    // Read from XDG_DATA_HOME in the environment captured at construction, with ".local/share" as
    // the default.
    return xdgBaseDirectory(m_environment(), u"XDG_DATA_HOME"_s, u".local/share"_s);
}

QString BundleDesktopEntry::userEntryPath() const
{
    return QDir(dataHome()).filePath(u"applications/"_s + entryName());
}

QByteArray BundleDesktopEntry::entryText() const
{
    QFile file(QDir(m_bundlePath).filePath(u"share/applications/"_s + entryName()));
    // Empty text stands for failure, and install() treats it that way.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumEntrySize)
        return {};
    const QString program = QDir(m_bundlePath).absoluteFilePath(u"bin/quayline"_s);
    // Only lines starting with "Exec=" or "TryExec=" change. Exec gets execArgument(program),
    // while TryExec gets the raw absolute path. Splitting on '\n' and joining again keeps a
    // trailing newline as it was.
    QByteArrayList lines = file.readAll().split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("Exec="))
            line = "Exec=" + XdgAutostartEntry::execArgument(program).toUtf8();
        else if (line.startsWith("TryExec="))
            line = "TryExec=" + program.toUtf8();
    }
    return lines.join('\n');
}

bool BundleDesktopEntry::install() const
{
    // A folder that is not a bundle has nothing to install, which counts as success.
    if (!isBundle())
        return true;
    const QByteArray text = entryText();
    if (text.isEmpty())
        return false;
    QFile current(userEntryPath());
    // An entry that already reads the same also skips the icon copy. An oversized or unreadable
    // entry is rewritten.
    if (current.open(QIODevice::ReadOnly) && current.size() <= maximumEntrySize && current.readAll() == text)
        return true;
    current.close();

    // The icons first, so the entry never names an icon that is not there yet.
    const QString iconSource = QDir(m_bundlePath).filePath(u"share/icons/hicolor"_s);
    const QDir iconTarget(QDir(dataHome()).filePath(u"icons/hicolor"_s));
    QDirIterator icons(iconSource, QDir::Files, QDirIterator::Subdirectories);
    while (icons.hasNext()) {
        const QString source = icons.next();
        // Keeps the theme's layout: hicolor/128x128/apps/x.png in the bundle goes to
        // 128x128/apps/x.png under the user's hicolor folder.
        const QString target = iconTarget.filePath(QDir(iconSource).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        // QFile::copy does not overwrite an existing file, so the old icon is removed first.
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
    }

    if (!QDir().mkpath(QFileInfo(userEntryPath()).absolutePath()))
        return false;
    QSaveFile entry(userEntryPath());
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    entry.write(text);
    // QSaveFile renames into place on commit, so a failed write leaves any earlier entry
    // untouched.
    return entry.commit();
}

QString BundleDesktopEntry::userShellExtensionPath() const
{
    return QDir(dataHome()).filePath(u"gnome-shell/extensions/"_s + QString::fromLatin1(shellExtensionUuid));
}

bool BundleDesktopEntry::installShellExtension() const
{
    const QString source =
        QDir(m_bundlePath)
            .filePath(u"share/gnome-shell/extensions/"_s + QString::fromLatin1(shellExtensionUuid));
    if (!isBundle() || !QFileInfo(source).isDir())
        return true;
    const QString target = userShellExtensionPath();
    if (sameExtension(source, target))
        return true;

    // Copied into a new folder beside the target, then swapped in whole: the shell never sees half
    // an extension, and a failure leaves the previous copy as it was.
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    // The staging folder is made in the target's own parent, so the renames below stay within one
    // file system.
    QTemporaryDir staging(parent + u"/.quayline-extension-XXXXXX"_s);
    if (!staging.isValid())
        return false;
    for (const QString& name : extensionFiles(source)) {
        const std::optional<QByteArray> contents = smallFileContents(QDir(source).filePath(name));
        QFile copy(staging.filePath(name));
        // On an unreadable source or a short write, the QTemporaryDir destructor removes the
        // partial staging folder.
        if (!contents || !copy.open(QIODevice::WriteOnly) || copy.write(*contents) != contents->size())
            return false;
    }
    QTemporaryDir previous(parent + u"/.quayline-extension-old-XXXXXX"_s);
    if (!previous.isValid())
        return false;
    // The old copy is moved inside `previous`, whose destructor deletes it once the swap has
    // succeeded.
    const QString previousPath = previous.filePath(u"extension"_s);
    const bool hadPrevious = QFileInfo::exists(target);
    if (hadPrevious && !QDir().rename(target, previousPath))
        return false;
    // If the new copy cannot take the target's place, the old one is moved back.
    if (!QDir().rename(staging.path(), target)) {
        if (hadPrevious)
            QDir().rename(previousPath, target);
        return false;
    }
    // The staging path is now the installed extension, so it must not be deleted on scope exit.
    staging.setAutoRemove(false);
    return true;
}

void registerRunningBundleWithDesktop()
{
    const BundleDesktopEntry entry(PlatformPaths::runningBundlePath());
    // Each step is tried on its own; a failure is only logged.
    if (!entry.install())
        qCWarning(lcDesktopEntry) << "Could not add the desktop entry of this bundle to"
                                  << entry.userEntryPath();
    if (!entry.installShellExtension())
        qCWarning(lcDesktopEntry) << "Could not add the GNOME Shell extension of this bundle to"
                                  << entry.userShellExtensionPath();
}

} // namespace quayline

/*
 * Manages the folders on disk that an update install uses. It creates the private work folder and
 * writes an owner file holding the process identifier, strips unpacked files down to plain
 * permissions, and decides whether a bundle path may be replaced in place. After a crash it
 * restores a swapped-out bundle and clears leftover folders. inUse reads the owner file so that
 * cleanup never removes a folder whose process still runs, and removeTree first restores owner
 * access down the tree so that unreadable parts cannot block deletion. Creation throws AppError on
 * failure; cleanup reports only through removeTree's result.
 */
#include "update/UpdateInstallFolders.h"

#include "net/AppError.h"
#include "platform/PlatformPaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
[[noreturn]] void fileError(const QString& what, const QString& path, const QString& reason = QString())
{
    throw AppError(reason.isEmpty() ? u"%1 %2"_s.arg(what, path) : u"%1 %2: %3"_s.arg(what, path, reason));
}

void writeOwner(const QString& folder, qint64 processIdentifier)
{
    QFile owner(QDir(folder).filePath(QString::fromLatin1(UpdateInstallFolders::ownerFileName)));
    // Opening for writing truncates any earlier content; a failed open and a failed write both
    // throw with the device's error text.
    if (!owner.open(QIODevice::WriteOnly) || owner.write(QByteArray::number(processIdentifier) + '\n') < 0)
        fileError(u"Cannot write"_s, owner.fileName(), owner.errorString());
}

void makeRemovable(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The owner access bits are added while the other bits stay as they are; errors are ignored
    // because the later recursive removal reports the outcome.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    // Iteration stops at the first error. Entries are typed with symlink_status, so a link to a
    // directory is never followed and the recursion stays inside the tree.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A separate error code means a failed type query skips only that entry, not the rest of
        // the listing.
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::directory)
            makeRemovable(it->path());
    }
}

// The entries of `directory` that pass `filters` and whose names start with `prefix`. This runs at
// every launch over the temporary folder, so a plain prefix test rather than a name filter (a regular
// expression per call) and no sorted listing.
QStringList entriesStartingWith(const QDir& directory, QLatin1StringView prefix, QDir::Filters filters)
{
    QStringList names;
    QDirIterator entries(directory.path(), filters);
    while (entries.hasNext()) {
        entries.next();
        if (const QString name = entries.fileName(); name.startsWith(prefix))
            names.append(name);
    }
    return names;
}
} // namespace

// --- The work folder -----------------------------------------------------------------------------

void UpdateInstallFolders::makeDirectory(const QString& path)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(path))
        fileError(u"Cannot create the folder"_s, path);
}

void UpdateInstallFolders::makeWorkDirectory(const QString& workDirectory, qint64 processIdentifier)
{
    // mkdir fails when the folder already exists, so a taken name is never reused; the new folder
    // is owner-only, 0700.
    if (!QDir().mkdir(workDirectory,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fileError(u"Cannot create the folder"_s, workDirectory);
    writeOwner(workDirectory, processIdentifier);
}

void UpdateInstallFolders::normalizePermissions(const QString& root)
{
    const QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions executable =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // An explicit stack replaces recursion, taking entries depth first from the end.
    QList<QFileInfo> pending{QFileInfo(root)};
    while (!pending.isEmpty()) {
        const QFileInfo info = pending.takeLast();
        // Links are skipped because setPermissions would change their target, which may lie
        // outside the root.
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            // A folder gets 0755 before it is listed, so a folder the archive left unreadable can
            // still be walked.
            QFile::setPermissions(info.absoluteFilePath(), readable | executable);
            const QFileInfoList children =
                QDir(info.absoluteFilePath())
                    .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            pending.append(children);
        } else if (info.isFile()) {
            // An execute bit for any class counts: 0700 becomes 0755, 0640 becomes 0644, and 4755
            // loses its set-ID bit to become 0755. Other entry types are left as they are.
            const bool isExecutable = (info.permissions() & executable) != 0;
            QFile::setPermissions(info.absoluteFilePath(), isExecutable ? readable | executable : readable);
        }
    }
}

// --- Install location ----------------------------------------------------------------------------

bool UpdateInstallFolders::canInstallInPlace(const SystemTools& tools, const QString& bundlePath,
                                             const QString& homePath)
{
    if (bundlePath.isEmpty() || !QDir::isAbsolutePath(bundlePath))
        return false;
    // A path with "." or ".." parts could name a place outside the root it seems to be under.
    if (QDir::cleanPath(bundlePath) != bundlePath)
        return false;
    const QFileInfo bundle(bundlePath);
    // An empty list of names accepts any bundle name.
    if (!tools.installableBundleNames.isEmpty() && !tools.installableBundleNames.contains(bundle.fileName()))
        return false;
    bool underRoot = false;
    for (const QString& root : tools.installRoots) {
        QString prefix = root;
        // A root beginning with "~/" is resolved against the home folder, for example "~/Apps/"
        // with home "/home/u/" becomes "/home/u/Apps/"; a root is skipped when the home folder is
        // unusable.
        if (prefix.startsWith(u"~/"_s)) {
            if (homePath.isEmpty() || !QDir::isAbsolutePath(homePath))
                continue;
            prefix = QDir::cleanPath(homePath) + prefix.mid(1);
        }
        // The bundle path must be longer than the root, so the root itself never qualifies.
        if (bundlePath.startsWith(prefix) && bundlePath.size() > prefix.size())
            underRoot = true;
    }
    if (!underRoot)
        return false;
    if (tools.requiresWritableParent) {
        // The bundle folder is moved out of its folder as a whole: both must be writable.
        const QFileInfo parent(bundle.absolutePath());
        if (!parent.isDir() || !parent.isWritable())
            return false;
        // The bundle must be a real, writable folder, not a link to one.
        if (bundle.isSymLink() || !bundle.isDir() || !bundle.isWritable())
            return false;
    }
    return true;
}

// --- Recovery and removal ------------------------------------------------------------------------

bool UpdateInstallFolders::inUse(const QString& folder, std::chrono::seconds unownedGrace)
{
    QFile owner(QDir(folder).filePath(QString::fromLatin1(ownerFileName)));
    if (owner.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // At most 32 bytes are read; a file that does not parse as a number means the folder is
        // not in use.
        const qint64 identifier = owner.read(32).trimmed().toLongLong(&ok);
        return ok && PlatformPaths::processIsRunning(identifier);
    }
    const QDateTime changed = QFileInfo(folder).lastModified();
    // Without an owner file, the folder counts as in use while its last change is more recent than
    // the grace: one changed 300 s ago is in use under a 600 s grace.
    return changed.isValid() && changed.secsTo(QDateTime::currentDateTime()) < unownedGrace.count();
}

void UpdateInstallFolders::recoverInterruptedInstall(const QString& bundlePath,
                                                     const QString& temporaryDirectory)
{
    // A folder without an owner file is from an older build: its stage folders are left over at once,
    // its work folders after a while (one may still be in use).
    constexpr std::chrono::seconds unownedWorkGrace = std::chrono::minutes(10);
    if (!bundlePath.isEmpty() && QDir::isAbsolutePath(bundlePath)) {
        const QFileInfo bundle(bundlePath);
        const QDir parent = bundle.absoluteDir();
        const QStringList stages =
            entriesStartingWith(parent, QLatin1StringView(stageDirectoryPrefix),
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString& name : stages) {
            const QString stage = parent.filePath(name);
            const QFileInfo old(QDir(stage).filePath(u"old"_s));
            const QFileInfo current(bundlePath);
            // The bundle is restored only when nothing, not even a dangling link, is at its path
            // and "old" is a real folder. Renaming it first keeps the removal below from deleting
            // the only copy.
            if (!current.exists() && !current.isSymLink() && old.isDir() && !old.isSymLink())
                QDir().rename(old.absoluteFilePath(), bundlePath);
            // A grace of zero removes an unowned stage folder at once.
            if (!inUse(stage, std::chrono::seconds(0)))
                removeTree(stage);
        }
    }
    if (!temporaryDirectory.isEmpty()) {
        const QDir temporary(temporaryDirectory);
        const QStringList works = entriesStartingWith(temporary, QLatin1StringView(workDirectoryPrefix),
                                                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString& name : works) {
            // Work folders get the ten-minute grace, since an unowned one may still be in use.
            if (!inUse(temporary.filePath(name), unownedWorkGrace))
                removeTree(temporary.filePath(name));
        }
    }
}

bool UpdateInstallFolders::removeTree(const QString& path)
{
    const QFileInfo info(path);
    // A path that does not exist counts as already removed.
    if (!info.exists())
        return true;
    // Links are not made removable, so their targets keep their permissions.
    if (info.isDir() && !info.isSymLink())
        makeRemovable(std::filesystem::path(QFile::encodeName(path).toStdString()));
    return QDir(path).removeRecursively();
}

} // namespace quayline

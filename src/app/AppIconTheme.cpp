/*
 * Provides icon files in the hicolor theme layout for the fixed list of sizes. folder first
 * accepts the install tree's icons directory when it holds a PNG for every size. Otherwise it
 * fills the writable folder through writeFolder and offers that folder only if every file is then
 * present. Files already present are kept, and new ones are written through QSaveFile so a failed
 * write leaves no partial PNG.
 */
#include "app/AppIconTheme.h"

#include "app/AppIconFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quayline {

namespace AppIconTheme {
namespace {
QString iconFile(const QString& folder, int size)
{
    // With folder /x and size 48 this gives /x/hicolor/48x48/apps/<iconName>.png; the second arg
    // fills both %2 markers.
    return u"%1/hicolor/%2x%2/apps/%3.png"_s.arg(folder).arg(size).arg(QLatin1StringView(iconName));
}

bool holdsIcon(const QString& folder)
{
    // A single missing size disqualifies the folder, so a partial install is never offered.
    for (const int size : sizes()) {
        if (!QFileInfo(iconFile(folder, size)).isFile())
            return false;
    }
    return true;
}
} // namespace

QList<int> sizes()
{
    return {16, 22, 24, 32, 48, 64, 128};
}

QString folder(const QString& applicationDir, const QString& writableFolder)
{
    // An install tree's bin folder maps to its share/icons folder, so /opt/q/bin gives
    // /opt/q/share/icons.
    const QString installed = QDir::cleanPath(applicationDir + u"/../share/icons"_s);
    if (holdsIcon(installed))
        return installed;
    // A partial write counts as failure, and the empty string then tells the caller there is no
    // folder to offer.
    if (!writableFolder.isEmpty() && writeFolder(writableFolder))
        return writableFolder;
    return {};
}

QString defaultWritableFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base.isEmpty() ? QString() : base + u"/quayline/icons"_s;
}

bool writeFolder(const QString& folder)
{
    bool written = true;
    for (const int size : sizes()) {
        const QString path = iconFile(folder, size);
        if (QFileInfo(path).isFile())
            continue;
        // A directory that cannot be made fails only this size; the loop still tries the remaining
        // ones.
        if (!QDir().mkpath(QFileInfo(path).path())) {
            written = false;
            continue;
        }
        QSaveFile file(path);
        // The PNG comes from makeIcon, so a bundled resource takes precedence over the drawing.
        // commit puts the file in place only after the whole image has been written.
        if (!file.open(QIODevice::WriteOnly) || !AppIconFactory::makeIcon(size).save(&file, "PNG") ||
            !file.commit())
            written = false;
    }
    return written;
}

} // namespace AppIconTheme

} // namespace quayline

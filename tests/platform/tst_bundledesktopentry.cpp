// A relocatable bundle adds its desktop entry and icons to the user's data folder.

#include "platform/PlatformPaths.h"
#include "platform/linux/BundleDesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Makes the parent folders first so deep bundle paths can be written in one call; a failed check
// marks the test failed but returns only from this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& contents)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Returns an empty array when the file cannot be opened, so a missing file never equals any
// non-empty expected contents.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The desktop entry every test bundle carries; `addsEntryAndIcons` expects install to rewrite only
// its bare Exec line to the bundle's absolute, quoted program and copy every other line unchanged.
const QByteArray bundleEntry = "[Desktop Entry]\nType=Application\nName=Quayline\nExec=quayline\n"
                               "Icon=app.quayline.Quayline\n";

// A bundle at <root>/<name> with its program, desktop entry and two icons.
QString makeBundle(const QString& root, const QString& name)
{
    // The entry and icons sit under share/ in the same layout they take under the user's data
    // folder, which is where install copies them.
    const QString bundle = root + u'/' + name;
    writeFile(bundle + u"/bin/quayline"_s, "program");
    writeFile(bundle + u"/share/applications/app.quayline.Quayline.desktop"_s, bundleEntry);
    writeFile(bundle + u"/share/icons/hicolor/16x16/apps/app.quayline.Quayline.png"_s, "png16");
    writeFile(bundle + u"/share/icons/hicolor/scalable/apps/app.quayline.Quayline.svg"_s, "<svg/>");
    return bundle;
}
} // namespace

// Covers installing a bundle's desktop entry, icons and shell extension, and which program folders
// count as owned by system packages.
class TestBundleDesktopEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addsEntryAndIcons();
    void addsShellExtension();
    void notABundleAddsNothing_data();
    void notABundleAddsNothing();
    void systemPackages_data();
    void systemPackages();
};

void TestBundleDesktopEntry::addsEntryAndIcons()
{
    QTemporaryDir home;
    const QString data = home.filePath(u"data"_s);
    // HOME and XDG_DATA_HOME both point into the temporary folder, so nothing is written to the
    // real user's data; the entry asks this function for its environment rather than reading the
    // process's own.
    const auto environment = [&] {
        QProcessEnvironment variables;
        variables.insert(u"HOME"_s, home.path());
        variables.insert(u"XDG_DATA_HOME"_s, data);
        return variables;
    };
    // The folder name holds a space, so the expected Exec line only matches if install quotes the
    // program's path.
    const QString bundle = makeBundle(home.filePath(u"My Apps"_s), u"Quayline.app"_s);
    const BundleDesktopEntry entry(bundle, environment);
    QVERIFY(entry.isBundle());
    // The entry goes under XDG_DATA_HOME/applications with the bundle's own file name.
    QCOMPARE(entry.userEntryPath(), data + u"/applications/app.quayline.Quayline.desktop"_s);
    QVERIFY(entry.install());

    // The entry starts this bundle's program, quoted; everything else is the bundle's own.
    const QByteArray expected =
        QByteArray(bundleEntry).replace("Exec=quayline", "Exec=\"" + bundle.toUtf8() + "/bin/quayline\"");
    QCOMPARE(readFile(entry.userEntryPath()), expected);
    QCOMPARE(readFile(data + u"/icons/hicolor/16x16/apps/app.quayline.Quayline.png"_s), QByteArray("png16"));
    QCOMPARE(readFile(data + u"/icons/hicolor/scalable/apps/app.quayline.Quayline.svg"_s),
             QByteArray("<svg/>"));

    // An entry that already reads right is left alone; one pointing elsewhere (the bundle moved) is
    // replaced.
    QVERIFY(QFile::remove(data + u"/icons/hicolor/16x16/apps/app.quayline.Quayline.png"_s));
    // Still reports success, and the removed icon is not copied back, so a matching entry makes
    // install skip the icons as well.
    QVERIFY(entry.install());
    QVERIFY(!QFile::exists(data + u"/icons/hicolor/16x16/apps/app.quayline.Quayline.png"_s));
    // An Exec line pointing at another place makes the entry differ, so the next install rewrites
    // it and copies the icons again.
    writeFile(entry.userEntryPath(), "[Desktop Entry]\nExec=/old/place/Quayline.app/bin/quayline\n");
    QVERIFY(entry.install());
    QCOMPARE(readFile(entry.userEntryPath()), expected);
    QVERIFY(QFile::exists(data + u"/icons/hicolor/16x16/apps/app.quayline.Quayline.png"_s));
}

void TestBundleDesktopEntry::addsShellExtension()
{
    QTemporaryDir home;
    const QString data = home.filePath(u"data"_s);
    const auto environment = [&] {
        QProcessEnvironment variables;
        variables.insert(u"HOME"_s, home.path());
        variables.insert(u"XDG_DATA_HOME"_s, data);
        return variables;
    };
    // Here the bundle sits directly in the home folder.
    const QString bundle = makeBundle(home.path(), u"Quayline.app"_s);
    const BundleDesktopEntry entry(bundle, environment);
    // The target folder is named after the extension's uuid, under the shell's extension folder in
    // the data folder.
    const QString target = data + u"/gnome-shell/extensions/quayline@quayline.app"_s;
    QCOMPARE(entry.userShellExtensionPath(), target);
    // A bundle without the extension adds none.
    QVERIFY(entry.installShellExtension());
    QVERIFY(!QFileInfo::exists(target));

    const QString source = bundle + u"/share/gnome-shell/extensions/quayline@quayline.app"_s;
    writeFile(source + u"/metadata.json"_s, "{\"uuid\": \"quayline@quayline.app\"}");
    writeFile(source + u"/extension.js"_s, "// one");
    QVERIFY(entry.installShellExtension());
    QCOMPARE(readFile(target + u"/extension.js"_s), QByteArray("// one"));
    // Hidden files are listed too, so a leftover dotfile from the copy would make this comparison
    // fail.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u"extension.js"_s, u"metadata.json"_s}));

    // A copy that differs (a newer bundle, a stray file) is replaced as a whole; nothing is left
    // beside it.
    writeFile(source + u"/extension.js"_s, "// two");
    // The stray file is put into the installed copy, not the source, so only replacing the whole
    // folder removes it.
    writeFile(target + u"/stray.js"_s, "x");
    QVERIFY(entry.installShellExtension());
    QCOMPARE(readFile(target + u"/extension.js"_s), QByteArray("// two"));
    QVERIFY(!QFileInfo::exists(target + u"/stray.js"_s));
    // Only the extension's own folder may remain: no backup or temporary folder is left beside it.
    QCOMPARE(QDir(data + u"/gnome-shell/extensions"_s)
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"quayline@quayline.app"_s});
}

void TestBundleDesktopEntry::notABundleAddsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withEntry");
    // A program's plain folder (an installed tree's bin/ parent), and a bundle without an entry.
    QTest::newRow("not .app") << u"usr"_s << true;
    QTest::newRow("no desktop entry") << u"Quayline.app"_s << false;
}

void TestBundleDesktopEntry::notABundleAddsNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, withEntry);
    QTemporaryDir home;
    // Both rows build a full bundle; the second one removes only the desktop entry.
    const QString bundle = makeBundle(home.path(), name);
    if (!withEntry)
        QVERIFY(QFile::remove(bundle + u"/share/applications/app.quayline.Quayline.desktop"_s));
    // Only HOME is set, so the check further down looks in HOME/.local/share, the default data
    // folder when XDG_DATA_HOME is absent.
    const BundleDesktopEntry entry(bundle, [&] {
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home.path());
        return environment;
    });
    QVERIFY(!entry.isBundle());
    // Having nothing to install is reported as success, not as a failure.
    QVERIFY(entry.install());
    QVERIFY(!QFile::exists(home.filePath(u".local/share/applications/app.quayline.Quayline.desktop"_s)));
}

void TestBundleDesktopEntry::systemPackages_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<bool>("managed");
    // Folders under /usr count as managed by system packages, except /usr/local and anything below
    // it.
    QTest::newRow("/usr/bin") << u"/usr/bin"_s << true;
    QTest::newRow("/usr/games") << u"/usr/games"_s << true;
    QTest::newRow("/usr/local/bin") << u"/usr/local/bin"_s << false;
    QTest::newRow("/usr/local itself") << u"/usr/local"_s << false;
    // Shows the match is made on whole path parts: /usrx shares the text prefix /usr but is not
    // managed.
    QTest::newRow("/usrx") << u"/usrx/bin"_s << false;
    QTest::newRow("bundle in /opt") << u"/opt/Quayline.app"_s << false;
    QTest::newRow("home") << u"/home/ann/Applications/Quayline.app"_s << false;
}

void TestBundleDesktopEntry::systemPackages()
{
    QFETCH(QString, programFolder);
    QFETCH(bool, managed);
    QCOMPARE(PlatformPaths::isManagedBySystemPackages(programFolder), managed);
}

QTEST_GUILESS_MAIN(TestBundleDesktopEntry)
#include "tst_bundledesktopentry.moc"

// The start-at-login entry in the user's XDG autostart folder.

#include "platform/linux/XdgAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Checks XdgAutostartEntry: where the entry file goes given HOME and XDG_CONFIG_HOME, how the
// program path is quoted in its Exec line, switching the entry on and off in a temporary home,
// reading entries that the desktop has switched off, and failing when no autostart folder can be
// made. environmentWith hands the class a function that builds a fresh environment holding only
// HOME and, unless configHome is null, XDG_CONFIG_HOME; a null value leaves the variable unset,
// while an empty string sets it to empty, and the "unset" and "empty" rows rely on that
// difference.
EnvironmentSource environmentWith(const QString& home, const QString& configHome)
{
    return [home, configHome] {
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home);
        if (!configHome.isNull())
            environment.insert(u"XDG_CONFIG_HOME"_s, configHome);
        return environment;
    };
}

// Returns the value of the first line starting with "Exec=", or an empty array when there is none.
QByteArray execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return line.mid(5);
    }
    return {};
}
} // namespace

class TestXdgAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filePathFollowsConfigHome_data();
    void filePathFollowsConfigHome();
    void execQuotesTheProgram_data();
    void execQuotesTheProgram();
    void switchingWritesAndRemovesTheEntry();
    void entrySwitchedOffByTheDesktop_data();
    void entrySwitchedOffByTheDesktop();
    void unwritableFolderFails();
};

void TestXdgAutostart::filePathFollowsConfigHome_data()
{
    // The file is always app.quayline.Quayline.desktop under an autostart folder; only an absolute
    // XDG_CONFIG_HOME replaces HOME/.config.
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QString() << u"/home/ann/.config/autostart/app.quayline.Quayline.desktop"_s;
    QTest::newRow("empty") << u""_s << u"/home/ann/.config/autostart/app.quayline.Quayline.desktop"_s;
    QTest::newRow("absolute") << u"/tmp/cfg"_s << u"/tmp/cfg/autostart/app.quayline.Quayline.desktop"_s;
    // A relative value is invalid and must be ignored.
    QTest::newRow("relative") << u"cfg"_s << u"/home/ann/.config/autostart/app.quayline.Quayline.desktop"_s;
}

void TestXdgAutostart::filePathFollowsConfigHome()
{
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    QCOMPARE(
        XdgAutostartEntry(u"/usr/bin/quayline"_s, environmentWith(u"/home/ann"_s, configHome)).filePath(),
        expected);
}

void TestXdgAutostart::execQuotesTheProgram_data()
{
    // The whole program path goes in double quotes, so a path with spaces stays one argument.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << u"/usr/bin/quayline"_s << QByteArray(R"("/usr/bin/quayline")");
    QTest::newRow("space") << u"/home/ann/My Apps/Quayline/bin/quayline"_s
                           << QByteArray(R"("/home/ann/My Apps/Quayline/bin/quayline")");
    // Reserved characters are escaped for the quoted argument, and that backslash again for the
    // string value; "%" would otherwise start a field code.
    QTest::newRow("reserved") << u"/opt/a\"b$c`d\\e%f/quayline"_s
                              << QByteArray(R"("/opt/a\\"b\\$c\\`d\\\\e%%f/quayline")");
    // Non-ASCII characters are written as their UTF-8 bytes, with no escaping.
    QTest::newRow("non-ascii") << u"/home/jürgen/Quayline/bin/quayline"_s
                               << QByteArray("\"/home/j\xc3\xbcrgen/Quayline/bin/quayline\"");
}

void TestXdgAutostart::execQuotesTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    // entryText depends only on the program path, so the expected text can be built without a
    // file.
    const QByteArray entry = XdgAutostartEntry::entryText(program);
    QVERIFY(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    QCOMPARE(execLine(entry), exec);
}

void TestXdgAutostart::switchingWritesAndRemovesTheEntry()
{
    QTemporaryDir home;
    // XDG_CONFIG_HOME points inside the temporary home, which is removed with everything in it at
    // the end of the test.
    XdgAutostartEntry entry(u"/usr/bin/quayline"_s, environmentWith(home.path(), home.filePath(u"config"_s)));
    QVERIFY(entry.isSupported());
    QVERIFY(!entry.isEnabled());
    // Removing what is not there succeeds.
    QVERIFY(entry.setEnabled(false));

    // The autostart folder does not exist yet.
    QVERIFY(entry.setEnabled(true));
    QVERIFY(entry.isEnabled());
    // The path follows the XDG_CONFIG_HOME given above, not HOME/.config.
    QFile file(home.filePath(u"config/autostart/app.quayline.Quayline.desktop"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The written file holds exactly the text entryText builds.
    QCOMPARE(file.readAll(), XdgAutostartEntry::entryText(u"/usr/bin/quayline"_s));
    file.close();

    // Switching on again replaces the entry, whatever it held.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Desktop Entry]\nExec=/old/quayline\n");
    file.close();
    QVERIFY(entry.setEnabled(true));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(execLine(file.readAll()), QByteArray(R"("/usr/bin/quayline")"));
    file.close();

    // Switching off deletes the file; QFile::exists checks the path on disk again, so an open
    // handle is not needed.
    QVERIFY(entry.setEnabled(false));
    QVERIFY(!file.exists());
    QVERIFY(!entry.isEnabled());
}

void TestXdgAutostart::entrySwitchedOffByTheDesktop_data()
{
    // A file that exists counts as enabled unless its [Desktop Entry] group sets Hidden=true or
    // X-GNOME-Autostart-enabled=false; a key under another group, or an empty file, leaves it
    // enabled.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ours") << XdgAutostartEntry::entryText(u"/usr/bin/quayline"_s) << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=quayline\nHidden=true\n") << false;
    QTest::newRow("gnome off") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("hidden=false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
    // The keys count in the entry's own group only.
    QTest::newRow("other group") << QByteArray("[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n")
                                 << true;
    QTest::newRow("empty file") << QByteArray() << true;
}

void TestXdgAutostart::entrySwitchedOffByTheDesktop()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);
    QTemporaryDir home;
    // With XDG_CONFIG_HOME unset the entry lives under HOME/.config, a folder the test must make
    // itself before writing the file.
    XdgAutostartEntry entry(u"/usr/bin/quayline"_s, environmentWith(home.path(), QString()));
    QVERIFY(QDir().mkpath(home.filePath(u".config/autostart"_s)));
    QFile file(entry.filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QCOMPARE(entry.isEnabled(), enabled);
}

void TestXdgAutostart::unwritableFolderFails()
{
    // The configuration folder is a file, so no autostart folder can be made in it.
    QTemporaryDir home;
    QFile blocker(home.filePath(u"config"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Pointing XDG_CONFIG_HOME at a regular file makes creating the autostart folder fail, so
    // switching on must report false and leave nothing enabled.
    XdgAutostartEntry entry(u"/usr/bin/quayline"_s, environmentWith(home.path(), blocker.fileName()));
    QVERIFY(!entry.setEnabled(true));
    QVERIFY(!entry.isEnabled());
}

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdgautostart.moc"

// The application's GNOME Shell extension as GNOME Shell reports it, against a stand-in shell on a
// private session bus.

#include "platform/linux/GnomeShellExtension.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Checks GnomeShellExtension against StandInShell, a QObject whose public slots answer the
// org.gnome.Shell.Extensions calls, exported on a second session-bus connection under the name
// org.gnome.Shell at /org/gnome/Shell. initTestCase sets that up once, and each test then sets the
// shell's info map before asking the extension over the ordinary session bus. Answers come back
// through callbacks, so the tests spin the event loop until one arrives. The tests cover the
// desktop-name check, the mapping of the shell's numeric state, enabling, and the answer when no
// shell owns the name.
const QString uuid = u"quayline@quayline.app"_s;

// The part of GNOME Shell's org.gnome.Shell.Extensions that the application uses.
class StandInShell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")
public:
    // An empty map means the shell does not know the extension, which the class under test reports
    // as NotInstalled.
    QVariantMap info; // what GetExtensionInfo answers for the uuid
    // Names that EnableExtension accepted, in call order, so a test can check the extension asked
    // exactly once.
    QStringList enabled;

public Q_SLOTS:
    QVariantMap GetExtensionInfo(const QString& name) { return name == uuid ? info : QVariantMap(); }
    // Refuses any other uuid and any extension the shell does not know; on success it sets state
    // 1.0, so a later query reads Enabled.
    bool EnableExtension(const QString& name)
    {
        if (name != uuid || info.isEmpty())
            return false;
        enabled.append(name);
        info[u"state"_s] = 1.0;
        return true;
    }
};
} // namespace

class TestGnomeShellExtension : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void gnomeDesktop_data();
    void gnomeDesktop();
    void stateFromShell_data();
    void stateFromShell();
    void enableAsksTheShell();
    void noShellIsUnavailable();

private:
    GnomeShellExtension::State queryOn(const QDBusConnection& connection);

    StandInShell m_shell;
    // Built with an empty name it is not connected; initTestCase replaces it with a live
    // connection.
    QDBusConnection m_shellConnection{QString()};
};

void TestGnomeShellExtension::initTestCase()
{
    // Skipping here skips every test in the class, since all of them need the bus.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus; run under dbus-run-session.");
    // A connection of its own gives the shell its own bus name, which noShellIsUnavailable can
    // release and take back without touching the connection the extension calls from;
    // ExportAllSlots turns the public slots into D-Bus methods of the Q_CLASSINFO interface.
    m_shellConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"stand-in-shell"_s);
    QVERIFY(
        m_shellConnection.registerObject(u"/org/gnome/Shell"_s, &m_shell, QDBusConnection::ExportAllSlots));
    QVERIFY(m_shellConnection.registerService(u"org.gnome.Shell"_s));
}

void TestGnomeShellExtension::gnomeDesktop_data()
{
    // The value is a colon-separated list, and only an entry equal to "GNOME" counts:
    // "ubuntu:GNOME" matches on its second entry, while "GNOME-Flashback" only contains the word.
    QTest::addColumn<QString>("currentDesktop");
    QTest::addColumn<bool>("gnome");
    QTest::newRow("GNOME") << u"GNOME"_s << true;
    QTest::newRow("Ubuntu's") << u"ubuntu:GNOME"_s << true;
    QTest::newRow("GNOME Classic") << u"GNOME-Classic:GNOME"_s << true;
    QTest::newRow("Plasma") << u"KDE"_s << false;
    QTest::newRow("a name that only contains it") << u"GNOME-Flashback"_s << false;
    QTest::newRow("unset") << QString() << false;
}

void TestGnomeShellExtension::gnomeDesktop()
{
    QFETCH(QString, currentDesktop);
    QFETCH(bool, gnome);
    QCOMPARE(GnomeShellExtension::isGnomeDesktop(currentDesktop), gnome);
}

// Builds a fresh extension for one query and waits for its asynchronous answer.
GnomeShellExtension::State TestGnomeShellExtension::queryOn(const QDBusConnection& connection)
{
    GnomeShellExtension extension(connection, uuid);
    std::optional<GnomeShellExtension::State> answer;
    extension.queryState([&](GnomeShellExtension::State state) { answer = state; });
    // QTRY_VERIFY ends in a bare return on failure, which cannot compile in a function returning
    // State, so it runs inside a void lambda; on timeout the failure is still recorded and
    // value_or yields Unavailable.
    [&] {
        QTRY_VERIFY(answer.has_value());
    }();
    return answer.value_or(GnomeShellExtension::State::Unavailable);
}

void TestGnomeShellExtension::stateFromShell_data()
{
    QTest::addColumn<QVariantMap>("info");
    // The shell reports state as a double: 1.0 maps to Enabled, and 2.0, 3.0 and 4.0 all map to
    // Disabled.
    QTest::addColumn<GnomeShellExtension::State>("state");
    using State = GnomeShellExtension::State;
    QTest::newRow("not installed: empty answer") << QVariantMap() << State::NotInstalled;
    QTest::newRow("enabled") << QVariantMap{{u"uuid"_s, uuid}, {u"state"_s, 1.0}} << State::Enabled;
    QTest::newRow("disabled") << QVariantMap{{u"uuid"_s, uuid}, {u"state"_s, 2.0}} << State::Disabled;
    QTest::newRow("failed") << QVariantMap{{u"uuid"_s, uuid}, {u"state"_s, 3.0}} << State::Disabled;
    QTest::newRow("made for another Shell")
        << QVariantMap{{u"uuid"_s, uuid}, {u"state"_s, 4.0}} << State::Disabled;
}

void TestGnomeShellExtension::stateFromShell()
{
    QFETCH(QVariantMap, info);
    QFETCH(GnomeShellExtension::State, state);
    m_shell.info = info;
    QCOMPARE(queryOn(QDBusConnection::sessionBus()), state);
}

void TestGnomeShellExtension::enableAsksTheShell()
{
    // Starts from a disabled extension (state 2.0) with an empty log of enable calls.
    m_shell.info = {{u"uuid"_s, uuid}, {u"state"_s, 2.0}};
    m_shell.enabled.clear();
    GnomeShellExtension extension(QDBusConnection::sessionBus(), uuid);
    std::optional<bool> done;
    extension.enable([&](bool enabled) { done = enabled; });
    QTRY_VERIFY(done.has_value());
    QVERIFY(*done);
    QCOMPARE(m_shell.enabled, QStringList{uuid});
    // EnableExtension set the shell's state to 1.0, so a new query now sees Enabled.
    QCOMPARE(queryOn(QDBusConnection::sessionBus()), GnomeShellExtension::State::Enabled);

    // A shell that does not know the extension refuses.
    m_shell.info.clear();
    // Without the reset, QTRY_VERIFY would pass at once on the first call's answer.
    done.reset();
    extension.enable([&](bool enabled) { done = enabled; });
    QTRY_VERIFY(done.has_value());
    QVERIFY(!*done);
}

void TestGnomeShellExtension::noShellIsUnavailable()
{
    // Releases the well-known name so the call finds no owner, then takes it back for any test
    // that follows.
    QVERIFY(m_shellConnection.unregisterService(u"org.gnome.Shell"_s));
    QCOMPARE(queryOn(QDBusConnection::sessionBus()), GnomeShellExtension::State::Unavailable);
    QVERIFY(m_shellConnection.registerService(u"org.gnome.Shell"_s));
}

QTEST_GUILESS_MAIN(TestGnomeShellExtension)
#include "tst_gnomeshellextension.moc"

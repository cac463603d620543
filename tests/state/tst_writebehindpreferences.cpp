/*
 * Tests WriteBehindPreferencesBackend, which wraps a QSettingsPreferencesBackend built by a
 * factory. Reads must reflect pending writes at once, waitUntilStored must mean the INI file on
 * disk holds every synced write, and destroying the backend must store what was never synced. The
 * same executable also runs as a child process: main hands off to changeThenWaitToBeKilled when
 * given childOption and a path. The parent test kills that child once it reports acknowledgement,
 * then opens a fresh AppState over the file to check that every change survived.
 */
#include "TestSupport.h"
#include "marketdata/BootstrapAnswer.h"
#include "platform/WriteBehindPreferencesBackend.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstring>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// main looks for this argument to run the child role instead of the tests; the parent passes it
// with the preferences path as the next argument.
constexpr char childOption[] = "--change-then-wait-to-be-killed";

// The backend is given a factory, not a backend, so it builds the QSettings store itself; path is
// captured by value so the factory outlives this call.
std::shared_ptr<WriteBehindPreferencesBackend> writeBehind(const QString& path)
{
    return std::make_shared<WriteBehindPreferencesBackend>(
        [path] { return std::make_unique<QSettingsPreferencesBackend>(path); });
}

// Reads the raw bytes, not QSettings; a missing or unreadable file gives an empty array, so the
// contains checks fail rather than crash.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Smallest instrument the child's payload needs: the symbol is the upper-cased id and the name is
// the id, so "a" gives symbol "A".
Instrument instrument(const QString& id)
{
    Instrument instrument;
    instrument.id = id;
    instrument.symbol = id.toUpper();
    instrument.name = id;
    return instrument;
}

// The child: the application's state over the application's backend makes the user's changes, waits
// until they are acknowledged, says so, and then keeps the writer busy with other writes until it is
// killed.
int changeThenWaitToBeKilled(const QString& path)
{
    const auto backend = writeBehind(path);
    // Only preferences and an empty environment are set; the other dependencies keep their
    // defaults, so every preference write goes through the write-behind backend.
    AppStateDependencies dependencies;
    dependencies.preferences = backend;
    dependencies.environment = environmentWith({});
    AppState state(std::move(dependencies));

    BootstrapAnswer answer;
    answer.instruments = {instrument(u"a"_s), instrument(u"b"_s)};
    // One snapshot per instrument at price 100, so both selected ids have a quote.
    for (const Instrument& listed : std::as_const(answer.instruments))
        answer.snapshots.append(QuoteSnapshot{listed, 100, std::nullopt, std::nullopt, {100}, {}, {}, {}});
    answer.selectedInstrumentIDs = {u"a"_s, u"b"_s};
    answer.refreshSeconds = 120;
    answer.installID = u"KILLED-1"_s;
    state.applyPayload(answer);
    // Each of these calls changes a preference the parent reads back. The ticker width is adjusted
    // and then set, so the value the parent expects is the later 200.
    state.chooseHeadline(u"b"_s);
    state.adjustQuoteTickerWidth(190);
    state.setQuoteTickerWidth(200);
    state.setQuoteTickerScrollEnabled(true);
    state.priceAlerts().add(u"a"_s, PriceAlertDirection::Above, u"150"_s);

    // Blocks until the writer has stored everything handed to it; reporting before this could let
    // the parent kill the child before the changes reach the file.
    backend->waitUntilStored();
    std::fputs("acknowledged\n", stdout);
    std::fflush(stdout);
    // Never returns: each pass writes and syncs another value, so the writer is busy when the kill
    // arrives, testing that the file is never left half written.
    for (int i = 0;; ++i) {
        state.store().setTextList(Preference::QuoteStripPositions, {u"screen\t%1\t0"_s.arg(i)});
        state.store().sync();
        QThread::msleep(1);
    }
}
} // namespace

class TestWriteBehindPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsSeeWritesAtOnce();
    void storedWhenAcknowledged();
    void killedAfterAcknowledgementKeepsTheChanges();
};

// Seeds the file by hand, then checks that childKeys lists only a group's direct keys (x and y,
// not the nested inner\z) and that a group name alone is not a key.
void TestWriteBehindPreferences::readsSeeWritesAtOnce()
{
    TemporaryPreferences preferences;
    {
        QFile file(preferences.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nkept=1\n\n[group]\nx=2\ny=3\ninner\\z=4\n");
    }
    const auto backend = writeBehind(preferences.path());
    QCOMPARE(backend->value(u"kept"_s), QVariant(u"1"_s));
    QCOMPARE(backend->childKeys(u"group"_s), (QStringList{u"x"_s, u"y"_s}));
    QVERIFY(backend->contains(u"group/inner/z"_s));
    QVERIFY(!backend->contains(u"group"_s));

    // These writes are still pending, yet the reads below already see them: removing group/inner
    // takes its nested key with it, and childKeys is expected as w, x, y.
    backend->setValue(u"group/w"_s, 5);
    backend->remove(u"group/inner"_s);
    backend->remove(u"kept"_s);
    QCOMPARE(backend->value(u"group/w"_s), QVariant(5));
    QCOMPARE(backend->childKeys(u"group"_s), (QStringList{u"w"_s, u"x"_s, u"y"_s}));
    QVERIFY(!backend->contains(u"group/inner/z"_s));
    QVERIFY(!backend->contains(u"kept"_s));
}

void TestWriteBehindPreferences::storedWhenAcknowledged()
{
    TemporaryPreferences preferences;
    auto backend = writeBehind(preferences.path());
    backend->setValue(u"a"_s, u"first"_s);
    backend->sync();
    backend->setValue(u"b"_s, u"second"_s);
    backend->sync();
    // Both synced writes must be in the file, a before b.
    backend->waitUntilStored();
    // The file itself, not a QSettings cache another reader in this process would share.
    QVERIFY(fileBytes(preferences.path()).contains("a=first\nb=second\n"));

    // What was never handed over is stored when the backend ends, after what was.
    backend->remove(u"a"_s);
    backend->setValue(u"c"_s, u"third"_s);
    // Dropping the only owner destroys the backend, which must flush the unsynced remove and set:
    // a is gone and c follows b.
    backend.reset();
    const QByteArray file = fileBytes(preferences.path());
    QVERIFY2(!file.contains("a=") && file.contains("b=second\nc=third\n"), file.constData());
}

void TestWriteBehindPreferences::killedAfterAcknowledgementKeepsTheChanges()
{
    TemporaryPreferences preferences;
    QProcess child;
    // Relaunches this same test binary in the child role, so the real AppState and backend run in
    // a separate process that can be killed.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(childOption), preferences.path()});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY(child.waitForStarted());
    QByteArray said;
    // Reads until a whole line arrives or 20 seconds pass with no output; that line must be
    // exactly the child's acknowledgement.
    while (!said.contains('\n') && child.waitForReadyRead(20000))
        said += child.readAllStandardOutput();
    QCOMPARE(said, QByteArray("acknowledged\n"));
    // SIGKILL: nothing of the child runs after this, its writer thread included.
    child.kill();
    QVERIFY(child.waitForFinished());
    // CrashExit shows the child was killed and did not exit on its own after flushing.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The file is whole, whatever write the writer was in, and holds every acknowledged change.
    QCOMPARE(QSettings(preferences.path(), QSettings::IniFormat).status(), QSettings::NoError);
    // A new AppState over the same file must read back every change the child made before it
    // acknowledged.
    AppState next(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    QCOMPARE(next.selectedInstrumentIDs(), (QSet<QString>{u"a"_s, u"b"_s}));
    QCOMPARE(next.headlineInstrumentID(), u"b"_s);
    QCOMPARE(next.refreshIntervalSeconds(), 120.0);
    QCOMPARE(next.installID(), u"KILLED-1"_s);
    QCOMPARE(next.quoteTickerWidth(), 200.0);
    QVERIFY(next.quoteTickerScrollEnabled());
    QCOMPARE(next.priceAlerts().alerts().size(), 1);
    QCOMPARE(next.priceAlerts().alerts().first().targetPrice, 150.0);
}

// A custom main instead of the test macro: with exactly the child option and a path it runs the
// child role, which never returns; otherwise it runs the tests.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], childOption) == 0)
        return changeThenWaitToBeKilled(QString::fromLocal8Bit(argv[2]));
    TestWriteBehindPreferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writebehindpreferences.moc"

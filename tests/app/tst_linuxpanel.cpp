// The application in a Linux panel, on a private session bus: the status item against a stand-in
// watcher and host, its menu, the single instance and the status-bar output of `quayline --status`.

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "app/AppIconFactory.h"
#include "app/AppIconTheme.h"
#include "app/ApplicationBus.h"
#include "app/ApplicationShell.h"
#include "app/SettingsWindowController.h"
#include "app/StatusMenu.h"
#include "menubar/DropdownPanel.h"
#include "menubar/MenuBarColors.h"
#include "menubar/QuoteStrip.h"
#include "menubar/StatusTextLabel.h"
#include "menubar/TickerAnimation.h"
#include "platform/linux/ui/DBusMenuTypes.h"
#include "platform/linux/ui/StatusNotifierItem.h"
#include "platform/linux/ui/XAppStatusIcon.h"
#include "status/StatusCommand.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// The item interface name, used for every property read, method call and label-signal match
// against the status item at /StatusNotifierItem.
const QString itemInterface = u"org.kde.StatusNotifierItem"_s;
// The menu interface name, spoken at /MenuBar for layout, property and event calls.
const QString menuInterface = u"com.canonical.dbusmenu"_s;

// Calls and waits with the event loop running, since the item answering lives in this thread.
QDBusMessage callAndWait(const QDBusConnection& connection, const QDBusMessage& call)
{
    // The call times out after 5000 ms on its own. The spy waits 6000 ms, so an unanswered call
    // ends as an error reply rather than leaving the wait early.
    QDBusPendingCallWatcher watcher(connection.asyncCall(call, 5000));
    // If the reply is already in, the finished signal has been emitted, and a spy made now would
    // sit out its whole timeout for nothing.
    if (!watcher.isFinished()) {
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        finished.wait(6000);
    }
    // On timeout or failure this is an error message with no arguments. Callers check its type or
    // whether it has arguments.
    return watcher.reply();
}

// Stands in for the panel: the watcher that items register with, and a host that reads them.
class StandInPanel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // Slots and the two properties are exported first, then the well-known name is claimed.
    // Whoever sees the watcher name appear can therefore call RegisterStatusNotifierItem at once.
    explicit StandInPanel(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
        m_connection.registerObject(u"/StatusNotifierWatcher"_s, this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        start();
    }
    ~StandInPanel() override { m_connection.unregisterObject(u"/StatusNotifierWatcher"_s); }

    // Releasing and claiming the name again (stop, then start) makes the watcher look restarted to
    // the items on the bus.
    void start() { m_connection.registerService(u"org.kde.StatusNotifierWatcher"_s); }
    void stop() { m_connection.unregisterService(u"org.kde.StatusNotifierWatcher"_s); }
    // Fixed answers for the watcher's two properties: a host is always reported present, and the
    // protocol version is 0.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // Listens to the item's label as a host that shows it would.
    void follow(const QString& item)
    {
        // Subscribes to the item's XAyatanaNewLabel signal, so every label it sends is appended to
        // labels through newLabel. It needs the item's service name, so it is called only once the
        // shell exists.
        m_connection.connect(item, u"/StatusNotifierItem"_s, itemInterface, u"XAyatanaNewLabel"_s, this,
                             SLOT(newLabel(QString, QString)));
    }
    // Properties.Get wraps its value in a variant, which is unwrapped here. An error or timed-out
    // reply has no arguments and gives an invalid QVariant, which tests read as empty or zero.
    QVariant property(const QString& item, const QString& path, const QString& interface, const QString& name)
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(item, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << interface << name;
        const QDBusMessage reply = callAndWait(m_connection, get);
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    // Hands back the raw reply, so tests can check its type and signature and take apart its
    // arguments themselves.
    QDBusMessage call(const QString& item, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(item, path, interface, method);
        message.setArguments(arguments);
        return callAndWait(m_connection, message);
    }

    // Every service name passed to RegisterStatusNotifierItem, in order and with duplicates kept,
    // so a second registration by the same item shows as a second entry.
    QStringList registered;
    // Every label heard through the subscription made by follow, in arrival order. Labels sent
    // before follow are not in it.
    QStringList labels;

public Q_SLOTS:
    // Exported as a bus method by ExportAllSlots. It only records the caller's name.
    void RegisterStatusNotifierItem(const QString& service) { registered.append(service); }
    // Host registrations are accepted and dropped.
    void RegisterStatusNotifierHost(const QString& service) { Q_UNUSED(service); }

private Q_SLOTS:
    // Connected by name in follow. The second signal argument, the label guide, is ignored.
    void newLabel(const QString& label, const QString& guide)
    {
        Q_UNUSED(guide);
        labels.append(label);
    }

private:
    QDBusConnection m_connection;
};

// Builds a bootstrap body in which instrument "aaa", named Alpha, gets the given price with the
// fixed second value "100". Each extra instrument i1, i2, … gets "12.5" against "12". All of them
// are selected, so instruments = 3 gives aaa, i1 and i2, in that order.
QByteArray payload(const QByteArray& price, int instruments = 1)
{
    QList<QByteArray> catalogue{Wire::instrument(u"aaa"_s, u"Alpha"_s)};
    QList<QByteArray> quotes{Wire::quote(u"aaa"_s, price, "100", u"Alpha"_s)};
    QStringList selected{u"aaa"_s};
    for (int i = 1; i < instruments; ++i) {
        const QString id = u"i%1"_s.arg(i);
        catalogue.append(Wire::instrument(id));
        quotes.append(Wire::quote(id, "12.5", "12"));
        selected.append(id);
    }
    return Wire::bootstrap(catalogue, quotes, selected);
}

// The ids of the menu's entries, in order: Show Quotes, title, separator, Settings, Refresh, Ticker,
// Strip, separator, Quit.
enum MenuId { ShowQuotes = 1, Title = 2, Settings = 4, Refresh = 5, Ticker = 6, Strip = 7, Quit = 9 };

// Finds an icon as panels that load icons by name do: the name in the hicolor layout below the
// item's icon theme path, the size nearest to what the panel draws first. Empty when it is not there.
QString resolveIconByName(const QString& themePath, const QString& name, int size)
{
    // With no theme path or no name there is nothing to look up.
    if (themePath.isEmpty() || name.isEmpty())
        return {};
    // The candidate sizes are ordered by distance from the requested size. For 22 that is 22, 24,
    // 16, 32 and so on. std::sort is not stable, so sizes at equal distance (16 and 24 for a
    // request of 20) may come in either order.
    QList<int> sizes{16, 22, 24, 32, 48, 64, 128, 256};
    std::sort(sizes.begin(), sizes.end(),
              [size](int a, int b) { return std::abs(a - size) < std::abs(b - size); });
    for (const int candidate : sizes) {
        // For example `<themePath>/hicolor/22x22/apps/<name>.png`. The first candidate that exists
        // as a regular file wins.
        const QString path = u"%1/hicolor/%2x%2/apps/%3.png"_s.arg(themePath).arg(candidate).arg(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    // Unthemed icons directly in the folder.
    const QString unthemed = themePath + u'/' + name + u".png"_s;
    // Only when no themed size exists does the plain `<themePath>/<name>.png` count. Otherwise the
    // result is empty.
    return QFileInfo(unthemed).isFile() ? unthemed : QString();
}

// Runs `program` with `arguments` and no display of any kind, waiting with the event loop running
// (the instance that answers may live in this process).
struct Finished {
    // Left at -1 when the process fails to start, runs past the wait or crashes, so a test
    // comparing the exit code with 0 fails.
    int exitCode = -1;
    QString out;
    QString err;
};
Finished runWithoutDisplay(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Starts from this test's environment, so XDG_RUNTIME_DIR from init points the child at the
    // instance of this test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The GUI would abort here.
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Returns the default Finished, with exit code -1 and no output.
    if (!process.waitForStarted())
        return {};
    // Polls every 20 ms for at most 10 s. QTest::qWait runs the event loop between polls, so an
    // instance in this process can answer the child's bus calls. A blocking waitForFinished would
    // stop it from answering.
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 10000)
        QTest::qWait(20);
    // A process still running after 10 s, or one that crashed, gives the default Finished.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return {};
    // Output is read only after exit, from what QProcess has buffered.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}
} // namespace

class TestLinuxPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void helpInGermanIncludesQtsOwnLines();
    void statusFormats_data();
    void statusFormats();
    void hostileNamesAreInert_data();
    void hostileNamesAreInert();
    void statusColoursAreTheLabels();
    void docsExamplesUseKnownFormats();

    void itemRegistersAgainWhenWatcherRestarts();
    void labelIsHeadlineWithSteadyGuide();
    void tickerLabelStepsWithinRateAndFastLoopStops();
    void menuLayout();
    void menuEvents_data();
    void menuEvents();
    void activateTogglesPanelNearPoint();
    void secondLaunchShowsFirstPanel();
    void statusFollowPrintsEachChange_data();
    void statusFollowPrintsEachChange();
    void statusFollowRunsCommandOnChange();
    void commandsReachRunningInstance_data();
    void commandsReachRunningInstance();
    void busPublishesRefreshSchedule();
    void iconResolvesByNameThroughThemePath();
    void iconThemeFolder_data();
    void iconThemeFolder();
    void cinnamonAppletShowsXAppIconOnly();

private:
    // Creates the application against the local server and waits for its first quotes, then
    // follows the item's labels.
    void startShell();
    // Serves a new body built by payload and runs one refresh to completion.
    void refreshWith(const QByteArray& price, int instruments = 1);
    // The status item's bus name, or empty when the status item is not a StatusNotifierItem.
    QString item() const;

    // Preferences private to the test, dropped after each one.
    std::unique_ptr<TemporaryPreferences> m_preferences;
    // The runtime folder, where a program outside an install tree writes its icons.
    std::unique_ptr<QTemporaryDir> m_runtime;
    // Serves the bootstrap endpoint from m_body and records each request, so tests can count
    // refreshes.
    std::unique_ptr<LocalHttpServer> m_server;
    // Read at every request, so replacing it changes what the next refresh sees.
    QByteArray m_body;
    QDBusConnection m_hostConnection{QString()};
    std::unique_ptr<StandInPanel> m_panel;
    // Reset first in cleanup, while the server, panel and runtime folder it uses still exist.
    std::unique_ptr<ApplicationShell> m_shell;
};

void TestLinuxPanel::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus; run under dbus-run-session.");
    QCoreApplication::setApplicationName(u"Quayline"_s);
    // Registers the menu types with the bus type system, which menuLayout needs before it can take
    // apart GetLayout and GetGroupProperties replies.
    registerDBusMenuTypes();
    m_hostConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"stand-in-panel"_s);
    QVERIFY(m_hostConnection.isConnected());
}

void TestLinuxPanel::init()
{
    m_preferences = std::make_unique<TemporaryPreferences>();
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    // Set before the shell starts, so icons and anything else written to the runtime folder land
    // in this test's temporary directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    m_server = std::make_unique<LocalHttpServer>();
    m_body = payload("101");
    // Only paths starting with the bootstrap path get the current body. Anything else is a 404
    // with an empty JSON object.
    m_server->setHandler([this](const LocalHttpServer::Request& request) {
        if (request.target.startsWith("/api/v1/app/bootstrap"))
            return LocalHttpServer::Response{200, m_body};
        return LocalHttpServer::Response{404, "{}"};
    });
    m_panel = std::make_unique<StandInPanel>(m_hostConnection);
}

void TestLinuxPanel::cleanup()
{
    // The shell goes first: it holds bus names and talks to the server and the watcher.
    m_shell.reset();
    m_panel.reset();
    m_server.reset();
    // Unset before the folder is removed, so nothing created afterwards points into a deleted
    // directory.
    qunsetenv("XDG_RUNTIME_DIR");
    m_runtime.reset();
    m_preferences.reset();
}

void TestLinuxPanel::startShell()
{
    // Default options. testDependencies points the shell at the local server's base URL and the
    // temporary preferences.
    m_shell = std::make_unique<ApplicationShell>(testDependencies(*m_preferences, m_server->baseURL()),
                                                 ApplicationShell::Options{});
    // Retried until the first refresh has loaded quotes, so every test starts from a loaded state
    // with price 101.
    QTRY_VERIFY(!m_shell->state().quotes().isEmpty());
    // Subscribed only now that the item's name exists. Labels sent during startup are not
    // recorded.
    m_panel->follow(item());
}

void TestLinuxPanel::refreshWith(const QByteArray& price, int instruments)
{
    m_body = payload(price, instruments);
    // runTask drives the refresh until it is done, so the new body has been applied when this
    // returns.
    runTask(m_shell->state().refresh());
}

QString TestLinuxPanel::item() const
{
    // qobject_cast gives null when the shell's status item is some other type, hence the
    // empty-name fallback.
    const auto* statusItem = qobject_cast<const StatusNotifierItem*>(&m_shell->statusItem());
    return statusItem ? statusItem->serviceName() : QString();
}

void TestLinuxPanel::commandLineWithoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // The exit codes used in the rows are 0 for success, 1 when no instance or display is
    // available, and 2 for a wrong command line.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutContains");
    QTest::addColumn<QString>("stderrContains");
    // Runs of the command at once: the bus types once came out half registered in some runs only.
    QTest::addColumn<int>("runs");
    // The paths of the two programs come from the build as compile definitions.
    const QString app = QStringLiteral(QUAYLINE_BINARY);
    const QString tool = QStringLiteral(QUAYLINE_STATUS_BINARY);
    // Every row in this loop exists once for each program, tagged with the program's file name.
    for (const QString& program : {app, tool}) {
        const QString name = QFileInfo(program).fileName();
        // The tag's bytes live until the end of the statement that adds the row.
        const auto row = [&name](const char* tag) {
            return (name + u": "_s + QLatin1StringView(tag)).toUtf8();
        };
        // An empty stderrContains is contained in any output, so it checks nothing for that
        // stream.
        QTest::newRow(row("help").constData())
            << program << QStringList{u"--help"_s} << 0 << u"--refresh"_s << QString() << 1;
        QTest::newRow(row("version").constData())
            << program << QStringList{u"--version"_s} << 0 << u"Quayline"_s << QString() << 1;
        QTest::newRow(row("status without an instance").constData())
            << program << QStringList{u"--status"_s, u"--format"_s, u"waybar"_s} << 1 << QString()
            << u"not running"_s << 1;
        // Even without an instance, genmon output carries a click action that would start the
        // program.
        QTest::newRow(row("genmon without an instance offers to start it").constData())
            << program << QStringList{u"--status"_s, u"--format"_s, u"genmon"_s} << 1
            << u"<txtclick>quayline</txtclick>"_s << u"not running"_s << 1;
        // An unknown format is a usage error (2), and the message names the rejected format.
        QTest::newRow(row("unknown format").constData())
            << program << QStringList{u"--status"_s, u"--format"_s, u"xml"_s} << 2 << QString() << u"xml"_s
            << 1;
        QTest::newRow(row("exec without follow").constData())
            << program << QStringList{u"--status"_s, u"--exec"_s, u"true"_s} << 2 << QString()
            << u"--follow"_s << 1;
        QTest::newRow(row("two commands").constData())
            << program << QStringList{u"--refresh"_s, u"--quit"_s} << 2 << QString() << u"--refresh"_s << 1;
        // Each command that needs a running instance fails with 1 and says none is running.
        for (const char* command : {"--show-panel", "--show-settings", "--refresh", "--quit"}) {
            QTest::newRow(row(command).constData()) << program << QStringList{QString::fromLatin1(command)}
                                                    << 1 << QString() << u"not running"_s << 1;
        }
    }
    // The status tool prints the status without --status being passed.
    QTest::newRow("quayline-status: the status by default")
        << tool << QStringList{u"--format"_s, u"text"_s} << 1 << QString() << u"not running"_s << 1;
    // The main program needs --status for --format and rejects it otherwise.
    QTest::newRow("quayline: format without status")
        << app << QStringList{u"--format"_s, u"text"_s} << 2 << QString() << u"--status"_s << 1;
    // The bus types once came out half registered in some runs only; these run many at once.
    QTest::newRow("quayline: json without an instance, 20 at once")
        << app << QStringList{u"--status"_s, u"--format"_s, u"json"_s} << 1 << QString() << u"not running"_s
        << 20;
    QTest::newRow("quayline-status: waybar without an instance, 20 at once")
        << tool << QStringList{u"--status"_s, u"--format"_s, u"waybar"_s} << 1 << QString()
        << u"not running"_s << 20;
    // What needs the display says so and ends, instead of the GUI aborting.
    QTest::newRow("quayline: start") << app << QStringList() << 1 << QString() << u"display"_s << 1;
    // A wrong command line is a usage error whether there is a display or not.
    QTest::newRow("quayline: follow alone")
        << app << QStringList{u"--follow"_s} << 2 << QString() << u"--status"_s << 1;
}

// Runs each row's command, with the row's run count started at once, and checks every process's
// exit code and both streams.
void TestLinuxPanel::commandLineWithoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutContains);
    QFETCH(QString, stderrContains);
    QFETCH(int, runs);
    // Starts from this test's environment, with the display variables removed in the next step.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the GUI would abort here. No Wayland socket either.
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    // A fresh runtime folder per row, unknown to any running shell, so an instance of this process
    // is not found through it.
    QTemporaryDir runtime;
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    // All at once: the race showed most when the machine was busy.
    std::vector<std::unique_ptr<QProcess>> processes;
    // Every process is started before any is waited for, so the runs overlap.
    for (int run = 0; run < runs; ++run) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment);
        process->start(program, arguments);
    }
    for (const auto& started : processes) {
        QProcess& process = *started;
        // Up to 20 s per process. Waiting on one process while the others keep running is fine,
        // since none of them depends on this process.
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // contains with an empty string is always true. The next check supplies the real condition
        // for that case.
        QVERIFY2(out.contains(stdoutContains), qPrintable(out));
        // An empty expected stdout means nothing at all was printed.
        if (stdoutContains.isEmpty())
            QVERIFY2(out.isEmpty(), qPrintable(out));
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(error.contains(stderrContains), qPrintable(error));
        // Nothing but the message: no warnings from Qt.
        QVERIFY2(!error.contains(u"invalid type"_s) && !error.contains(u"Reinstalling"_s), qPrintable(error));
    }
}

void TestLinuxPanel::helpInGermanIncludesQtsOwnLines()
{
    // LANGUAGE, LC_ALL and LC_MESSAGES are removed because any of them would override LANG in
    // choosing the language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name :
         {u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        environment.remove(name);
    environment.insert(u"LANG"_s, u"de_DE.UTF-8"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    // --help needs no display, and the display variables are removed here too.
    process.start(QStringLiteral(QUAYLINE_BINARY), {u"--help"_s});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Ours, and the lines that Qt's command-line parser writes, from Qt's own translations.
    QVERIFY2(out.contains(u"Marktkurse in der Leiste."_s), qPrintable(out));
    QVERIFY2(out.contains(u"Zeigt Hilfe zu den Kommandozeilenoptionen an."_s), qPrintable(out));
}

void TestLinuxPanel::statusFormats_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // The summary text shared by most rows. The i3blocks, polybar and tmux rows differ from it
    // only in their line structure or colour markup.
    const QString up = u"AAA $102.50 \u25B2"_s;
    // Plain text is the summary alone, with no colour.
    QTest::newRow("text") << u"up"_s << u"text"_s << up;
    QTest::newRow("waybar up") << u"up"_s << u"waybar"_s
                               << (u"{\"class\":\"up\",\"text\":\""_s + up +
                                   u"\",\"tooltip\":\"AAA  $102.50  \u25B2 +2.50%\\nBBB  $9.00  Live\"}"_s);
    // i3blocks takes three lines: full text, short text (the ticker text), then a colour.
    QTest::newRow("i3blocks up") << u"up"_s << u"i3blocks"_s << (up + u"\nAAA $102.50\n#149e52"_s);
    // A flat trend leaves the colour line empty, but the line is still there.
    QTest::newRow("i3blocks flat has no colour") << u"flat"_s << u"i3blocks"_s << (up + u"\nAAA $102.50\n"_s);
    // Polybar colours only the price and arrow, using the trend colour for down.
    QTest::newRow("polybar down") << u"down"_s << u"polybar"_s << u"AAA %{F#d43d33}$102.50 \u25B2%{F-}"_s;
    // With a flat trend there is no colour to wrap, so polybar output is the summary as is.
    QTest::newRow("polybar flat is plain") << u"flat"_s << u"polybar"_s << up;
    QTest::newRow("tmux up") << u"up"_s << u"tmux"_s << u"AAA #[fg=#149e52]$102.50 \u25B2#[default]"_s;
    // Keys come out in alphabetical order. nextRefreshAt and refreshInterval have no entry in the
    // property map and come out as "" and 0.
    QTest::newRow("json")
        << u"up"_s << u"json"_s
        << (u"{\"direction\":\"up\",\"error\":\"\",\"nextRefreshAt\":\"\",\"price\":\"$102.50\",\"quotes\":["
            "{\"change\":\"\u25B2 +2.50%\",\"direction\":\"up\",\"name\":\"Alpha\",\"price\":\"$102.50\","
            "\"symbol\":\"AAA\"},{\"change\":\"Live\",\"direction\":\"flat\",\"name\":\"Beta\","
            "\"price\":\"$9.00\",\"symbol\":\"BBB\"}],\"refreshInterval\":0,"
            "\"refreshedAt\":\"2026-06-01T12:00:00Z\","
            "\"subtitle\":\"\u25B2 +2.50%\",\"summary\":\""_s +
            up + u"\",\"symbol\":\"AAA\",\"ticker\":\"AAA $102.50\"}"_s);
}

// Renders from a property map alone, without a bus or a running instance.
void TestLinuxPanel::statusFormats()
{
    QFETCH(QString, direction);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    // Shaped like the instance's bus properties. The five fields of each Quotes row are symbol,
    // name, price, change and direction, the same fields the JSON row shows under those names.
    const QVariantMap properties{
        {u"Summary"_s, u"AAA $102.50 \u25B2"_s},
        {u"Symbol"_s, u"AAA"_s},
        {u"PriceText"_s, u"$102.50"_s},
        {u"Subtitle"_s, u"\u25B2 +2.50%"_s},
        {u"Direction"_s, direction},
        {u"TickerText"_s, u"AAA $102.50"_s},
        {u"Quotes"_s, QVariant::fromValue(QList<QStringList>{
                          {u"AAA"_s, u"Alpha"_s, u"$102.50"_s, u"\u25B2 +2.50%"_s, u"up"_s},
                          {u"BBB"_s, u"Beta"_s, u"$9.00"_s, u"Live"_s, u"flat"_s}})},
        {u"LastError"_s, QString()},
        {u"LastRefreshAt"_s, u"2026-06-01T12:00:00Z"_s},
    };
    // An unknown name yields no format, which would fail the QVERIFY.
    const auto parsed = StatusCommand::parseFormat(format);
    QVERIFY(parsed);
    QCOMPARE(StatusCommand::render(properties, *parsed), expected);
}

void TestLinuxPanel::hostileNamesAreInert_data()
{
    // A name that carries a terminal title and colour, a line break, a polybar click action, a tmux
    // style and command, and Pango markup. Each format keeps its own markup and makes the name's inert.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // The part after the name in the summary, the same for every format.
    const QString rest = u" $1.00 \u25B2"_s;
    // In every format escape and bell characters vanish, and the carriage return and line feed
    // each become a space. That leaves the two spaces seen after "[31m".
    const QString plain = u"]0;pwnA[31m  %{A1:touch /tmp/x:}%%{F#f00}#[fg=red]#(touch /tmp/x)<b>&'\""_s;
    // Text output carries the cleaned name followed by the rest of the summary.
    QTest::newRow("text") << u"text"_s << plain + rest;
    // All three i3blocks lines carry the cleaned name. The colour line is unaffected by it.
    QTest::newRow("i3blocks") << u"i3blocks"_s << plain + rest + u"\n"_s + plain + u" $1.00\n#149e52"_s;
    // In polybar output every % of the name is dropped, so its `%{…}` tags can no longer form.
    QTest::newRow("polybar") << u"polybar"_s
                             << u"]0;pwnA[31m  {A1:touch /tmp/x:}{F#f00}#[fg=red]#(touch /tmp/x)<b>&'\""_s
                                u" %{F#149e52}$1.00 \u25B2%{F-}"_s;
    // In tmux output every # of the name is doubled, so its `#[…]` and `#(…)` sequences are
    // printed rather than acted on.
    QTest::newRow("tmux") << u"tmux"_s
                          << u"]0;pwnA[31m  %{A1:touch /tmp/x:}%%{F##f00}##[fg=red]##(touch /tmp/x)<b>&'\""_s
                             u" #[fg=#149e52]$1.00 \u25B2#[default]"_s;
    // Pango's special characters are written as entities in the waybar text and tooltip.
    const QString pango =
        u"]0;pwnA[31m  %{A1:touch /tmp/x:}%%{F#f00}#[fg=red]#(touch /tmp/x)&lt;b&gt;&amp;&#39;&quot;"_s;
    QTest::newRow("waybar") << u"waybar"_s
                            << u"{\"class\":\"up\",\"text\":\""_s + pango + rest + u"\",\"tooltip\":\""_s +
                                   pango + u"  $1.00  \u25B2 +1.00%\\n"_s + pango + u"\"}"_s;
    // For JSON the expected value is a field value rather than the whole output. The test compares
    // field by field.
    QTest::newRow("json") << u"json"_s << plain;
}

void TestLinuxPanel::hostileNamesAreInert()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    // The raw name, with its control characters, used as symbol, name, error, and inside the
    // summary and ticker text.
    const QString name =
        u"\x1B]0;pwn\aA\x1B[31m\r\n%{A1:touch /tmp/x:}%%{F#f00}#[fg=red]#(touch /tmp/x)<b>&'\""_s;
    const QVariantMap properties{
        {u"Summary"_s, name + u" $1.00 \u25B2"_s},
        {u"Symbol"_s, name},
        {u"PriceText"_s, u"$1.00"_s},
        {u"Subtitle"_s, u"\u25B2 +1.00%"_s},
        {u"Direction"_s, u"up"_s},
        {u"TickerText"_s, name + u" $1.00"_s},
        {u"Quotes"_s,
         QVariant::fromValue(QList<QStringList>{{name, name, u"$1.00"_s, u"\u25B2 +1.00%"_s, u"up"_s}})},
        {u"LastError"_s, name},
        {u"LastRefreshAt"_s, u"2026-06-01T12:00:00Z"_s},
    };
    const auto parsed = StatusCommand::parseFormat(format);
    QVERIFY(parsed);
    const QString output = StatusCommand::render(properties, *parsed);
    // Every format but JSON is compared whole with the row's expected string.
    if (*parsed != StatusCommand::Format::Json) {
        QCOMPARE(output, expected);
        return;
    }
    // JSON stays JSON, every text as it was less the control characters.
    QJsonParseError error;
    // Parsing the output makes field order and JSON escaping irrelevant. Only the decoded values
    // are compared.
    const QJsonObject object = QJsonDocument::fromJson(output.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value(u"symbol"_s).toString(), expected);
    QCOMPARE(object.value(u"error"_s).toString(), expected);
    QCOMPARE(object.value(u"ticker"_s).toString(), expected + u" $1.00"_s);
    // The first and only quote row, checked for both of its name-bearing fields.
    const QJsonObject quote = object.value(u"quotes"_s).toArray().at(0).toObject();
    QCOMPARE(quote.value(u"name"_s).toString(), expected);
    QCOMPARE(quote.value(u"symbol"_s).toString(), expected);
}

void TestLinuxPanel::statusColoursAreTheLabels()
{
    // The status colours are the menu-bar label colours, compared by their name() strings.
    QCOMPARE(StatusCommand::trendColor(u"up"_s), MenuBarColors::green().name());
    QCOMPARE(StatusCommand::trendColor(u"down"_s), MenuBarColors::red().name());
    // Flat has no colour, which is the empty colour line in i3blocks output and the plain polybar
    // output.
    QCOMPARE(StatusCommand::trendColor(u"flat"_s), QString());
}

void TestLinuxPanel::docsExamplesUseKnownFormats()
{
    // Only the files directly in the docs folder are read. Subfolders are not searched.
    const QDir docs(QStringLiteral(QUAYLINE_DOCS_DIR));
    QSet<QString> formatsUsed;
    for (const QFileInfo& file : docs.entryInfoList(QDir::Files)) {
        QFile example(file.filePath());
        QVERIFY(example.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(example.readAll());
        // Static, so the pattern is compiled once. It captures the word after each "--format ".
        static const QRegularExpression option(u"--format (\\w+)"_s);
        for (const QRegularExpressionMatch& match : option.globalMatch(text)) {
            // Every format the docs use must parse; a failure names the file.
            QVERIFY2(StatusCommand::parseFormat(match.captured(1)), qPrintable(file.fileName()));
            formatsUsed.insert(match.captured(1));
        }
    }
    // Every bar has its example.
    for (const QString& format : {u"waybar"_s, u"i3blocks"_s, u"polybar"_s, u"tmux"_s, u"genmon"_s})
        QVERIFY2(formatsUsed.contains(format), qPrintable(format));
}

void TestLinuxPanel::itemRegistersAgainWhenWatcherRestarts()
{
    // Reads the item's name only once the shell has started.
    startShell();
    QVERIFY(!item().isEmpty());
    // A single registration of the item's own name at startup.
    QTRY_COMPARE(m_panel->registered, QStringList{item()});

    // Releasing and taking back the watcher name must bring a second registration from the same
    // item.
    m_panel->stop();
    m_panel->start();
    QTRY_COMPARE(m_panel->registered, (QStringList{item(), item()}));

    // What a host reads first.
    QCOMPARE(m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"Category"_s).toString(),
             u"ApplicationStatus"_s);
    // The menu lives at /MenuBar, the path the menu tests call.
    QCOMPARE(m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"Menu"_s)
                 .value<QDBusObjectPath>()
                 .path(),
             u"/MenuBar"_s);
    // False, so hosts send clicks to the item instead of opening the menu.
    QCOMPARE(m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"ItemIsMenu"_s).toBool(),
             false);
}

// Checks the item's label and label guide over three prices, and that the host's signal
// subscription heard each change.
void TestLinuxPanel::labelIsHeadlineWithSteadyGuide()
{
    startShell();
    const auto label = [this] {
        return m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"XAyatanaLabel"_s)
            .toString();
    };
    const auto guide = [this] {
        return m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"XAyatanaLabelGuide"_s)
            .toString();
    };
    // The first price has no arrow. Later rows compare against the previous price: 102.5 after 101
    // gets ▲, 99 after 102.5 gets ▼.
    QTRY_COMPARE(label(), u"AAA "_s + QuoteText::priceText(101));
    const QString firstGuide = guide();
    // The guide is at least as wide as the label and stays the same across changes, so the width a
    // host reserves from it does not change.
    QVERIFY(firstGuide.size() >= label().size());

    refreshWith("102.5");
    QTRY_COMPARE(label(), u"AAA "_s + QuoteText::priceText(102.5) + u" \u25B2"_s);
    QCOMPARE(guide(), firstGuide);
    refreshWith("99");
    QTRY_COMPARE(label(), u"AAA "_s + QuoteText::priceText(99) + u" \u25BC"_s);
    QCOMPARE(guide(), firstGuide);
    // The host heard each change.
    QTRY_COMPARE(m_panel->labels.constLast(), label());
    // The tooltip carries the same quote.
    const auto toolTip = m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"ToolTip"_s);
    QVERIFY(toolTip.isValid());
}

// Checks that with scrolling on the label steps through the ticker text on the bus while the drawn
// animation stays stopped, and that turning scrolling off brings back the headline.
void TestLinuxPanel::tickerLabelStepsWithinRateAndFastLoopStops()
{
    startShell();
    // Six instruments: aaa and i1 to i5.
    refreshWith("101", 6);
    AppState& state = m_shell->state();
    // Nothing draws the moving image here, so the scroll timer must not run at all.
    TickerAnimation& ticker = TickerAnimation::of(state);
    QVERIFY(!ticker.isDrawn());
    QSignalSpy offsetSteps(&ticker, &TickerAnimation::offsetChanged);
    state.setQuoteTickerScrollEnabled(true);
    // At least two labels arrive, so the label has begun stepping.
    QTRY_VERIFY(m_panel->labels.size() >= 2);
    // The label keeps stepping across refreshes. (How often labels may reach the bus is
    // tst_statusnotifieritem's, on a clock of its own.)
    for (int i = 0; i < 4; ++i) {
        const qsizetype before = m_panel->labels.size();
        // The price alternates between 102 and 101, so each refresh really changes the quotes.
        // Every pass waits for at least one more label.
        refreshWith(i % 2 ? "101" : "102", 6);
        QTRY_VERIFY(m_panel->labels.size() > before);
    }
    // The label is a window onto the ticker text, no wider than the ticker allows.
    const QString strip = ticker.text() + QStringView(QuoteText::tickerSeparator).toString() + ticker.text();
    QTRY_VERIFY(strip.contains(m_panel->labels.constLast()));
    // The window length is derived from the state's ticker width by StatusTextLabel.
    QCOMPARE(m_panel->labels.constLast().size(), StatusTextLabel::windowLength(state.quoteTickerWidth()));
    QVERIFY(!ticker.isRunning());
    // The drawn scroll never moved: no offset step was emitted at any point.
    QCOMPARE(offsetSteps.size(), 0);

    // Turned off: back to the headline, and the label stops moving.
    state.setQuoteTickerScrollEnabled(false);
    QTRY_COMPARE(m_panel->labels.constLast(), StatusTextLabel::headlineText(state.summary()));
    const qsizetype settled = m_panel->labels.size();
    // 600 ms without a new label means stepping has stopped.
    QTest::qWait(600);
    QCOMPARE(m_panel->labels.size(), settled);
}

void TestLinuxPanel::menuLayout()
{
    startShell();
    // Parent 0, depth -1 for the whole tree, and an empty property list, which asks for every
    // property.
    const QDBusMessage reply =
        m_panel->call(item(), u"/MenuBar"_s, menuInterface, u"GetLayout"_s, {0, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // A revision, then the root item as id, properties and children.
    QCOMPARE(reply.signature(), u"u(ia{sv}av)"_s);
    DBusMenuLayoutItem root;
    // Argument 1 is the layout. Argument 0, the revision, is not checked.
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    QCOMPARE(root.id, 0);
    QStringList labels;
    QStringList types;
    for (const DBusMenuLayoutItem& child : root.children) {
        labels.append(child.properties.value(u"label"_s).toString());
        // An entry without a type property counts as "standard", so only the separators carry a
        // type.
        types.append(child.properties.value(u"type"_s, u"standard"_s).toString());
    }
    // The title entry shows the same headline text as the label.
    const QString headline = StatusTextLabel::headlineText(m_shell->state().summary());
    QCOMPARE(labels,
             (QStringList{u"Show Quotes"_s, headline, QString(), u"Settings..."_s, u"Refresh Now"_s,
                          u"Scrolling Ticker"_s, u"Quote Strip on the Desktop"_s, QString(), u"Quit"_s}));
    QCOMPARE(types.count(u"separator"_s), 2);
    // Ids start at 1 and follow the order of the entries, so an id minus one is its child index.
    // The title, id 2, is child 1 and disabled.
    QCOMPARE(root.children.at(Title - 1).properties.value(u"enabled"_s).toBool(), false);
    // The ticker entry is a checkmark that starts unchecked.
    QCOMPARE(root.children.at(Ticker - 1).properties.value(u"toggle-type"_s).toString(), u"checkmark"_s);
    QCOMPARE(root.children.at(Ticker - 1).properties.value(u"toggle-state"_s).toInt(), 0);

    // Asking for one property of a few items.
    const QDBusMessage group =
        m_panel->call(item(), u"/MenuBar"_s, menuInterface, u"GetGroupProperties"_s,
                      {QVariant::fromValue(QList<int>{Settings, 99}), QStringList{u"label"_s}});
    DBusMenuItemPropertiesList properties;
    group.arguments().at(0).value<QDBusArgument>() >> properties;
    QCOMPARE(properties.size(), 1);
    // Only the requested property comes back, with no others.
    QCOMPARE(properties.at(0).properties, (QVariantMap{{u"label"_s, u"Settings..."_s}}));
}

void TestLinuxPanel::menuEvents_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("show quotes") << int(ShowQuotes);
    QTest::newRow("settings") << int(Settings);
    QTest::newRow("refresh") << int(Refresh);
    QTest::newRow("ticker") << int(Ticker);
    QTest::newRow("quote strip") << int(Strip);
    QTest::newRow("quit") << int(Quit);
    // A click on the disabled title must change nothing.
    QTest::newRow("title does nothing") << int(Title);
}

// Sends one click to a menu entry, then checks that only that entry's effect happened and no
// other.
void TestLinuxPanel::menuEvents()
{
    QFETCH(int, id);
    startShell();
    AppState& state = m_shell->state();
    // The test must not end its own event loop: watch the request instead of quitting.
    QObject::disconnect(&m_shell->statusMenu(), &StatusMenu::quitRequested, qApp, nullptr);
    QSignalSpy quit(&m_shell->statusMenu(), &StatusMenu::quitRequested);
    // The request count before the click, so a refresh caused by it shows as exactly one more.
    const qsizetype requests = m_server->requestsTo("/api/v1/app/bootstrap").size();

    // Event takes the entry id, the event name, a variant payload (here 0) and a uint timestamp.
    const QDBusMessage reply = m_panel->call(item(), u"/MenuBar"_s, menuInterface, u"Event"_s,
                                             {id, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // A short pause, so the checks that expect nothing to happen would see a wrong effect if one
    // happened.
    QTest::qWait(100);

    const auto settingsShown = [this] {
        return m_shell->settingsWindow().window() && m_shell->settingsWindow().window()->isVisible();
    };
    if (id == Settings)
        QTRY_VERIFY(settingsShown());
    else
        QVERIFY(!settingsShown());
    // Only Refresh fetches again. Every other entry leaves the count as it was.
    if (id == Refresh)
        QTRY_COMPARE(m_server->requestsTo("/api/v1/app/bootstrap").size(), requests + 1);
    else
        QCOMPARE(m_server->requestsTo("/api/v1/app/bootstrap").size(), requests);
    // For panels whose click opens only the menu.
    if (id == ShowQuotes)
        QTRY_VERIFY(m_shell->panel().isVisible());
    else
        QVERIFY(!m_shell->panel().isVisible());
    // Scrolling starts off, and only the Ticker entry turns it on.
    QCOMPARE(state.quoteTickerScrollEnabled(), id == Ticker);
    // A panel with status items shows no strip until the user asks for one.
    QCOMPARE(state.quoteStripShown(), id == Strip);
    // The strip's window follows the state's flag.
    QCOMPARE(m_shell->quoteStrip().isVisible(), id == Strip);
    // The quit request is counted, not acted on, since it was disconnected from the application
    // above.
    QCOMPARE(quit.size(), id == Quit ? 1 : 0);
    if (id == Ticker) {
        // After the toggle, the entry itself reports itself checked over the bus.
        const QVariant toggle =
            m_panel->call(item(), u"/MenuBar"_s, menuInterface, u"GetProperty"_s, {Ticker, u"toggle-state"_s})
                .arguments()
                .value(0)
                .value<QDBusVariant>()
                .variant();
        QCOMPARE(toggle.toInt(), 1);
    }
}

// Activate at x 400 opens the panel so that its horizontal span covers x 400, and a second
// Activate closes it. The middle click and the wheel are then checked on three instruments.
void TestLinuxPanel::activateTogglesPanelNearPoint()
{
    startShell();
    DropdownPanel& panel = m_shell->panel();
    QVERIFY(!panel.isVisible());
    // Activate takes the click's screen x and y.
    m_panel->call(item(), u"/StatusNotifierItem"_s, itemInterface, u"Activate"_s, {400, 30});
    QTRY_VERIFY(panel.isVisible());
    QVERIFY2(
        panel.geometry().contains(QPoint(400, panel.geometry().center().y())),
        qPrintable(u"%1,%2 %3x%4"_s.arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())));
    m_panel->call(item(), u"/StatusNotifierItem"_s, itemInterface, u"Activate"_s, {400, 30});
    QTRY_VERIFY(!panel.isVisible());

    // The middle click refreshes; the wheel steps the headline through the quotes.
    refreshWith("101", 3);
    const qsizetype requests = m_server->requestsTo("/api/v1/app/bootstrap").size();
    m_panel->call(item(), u"/StatusNotifierItem"_s, itemInterface, u"SecondaryActivate"_s, {0, 0});
    QTRY_COMPARE(m_server->requestsTo("/api/v1/app/bootstrap").size(), requests + 1);
    // Waits for the middle-click refresh to finish before the wheel is used.
    QTRY_VERIFY(!m_shell->state().isRefreshing());
    // With quotes aaa, i1, i2: +120 moves aaa to i1. Then two steps of -120 go from i1 to aaa and
    // wrap to i2.
    m_panel->call(item(), u"/StatusNotifierItem"_s, itemInterface, u"Scroll"_s, {120, u"vertical"_s});
    QCOMPARE(m_shell->state().headlineInstrumentID(), u"i1"_s);
    m_panel->call(item(), u"/StatusNotifierItem"_s, itemInterface, u"Scroll"_s, {-120, u"vertical"_s});
    m_panel->call(item(), u"/StatusNotifierItem"_s, itemInterface, u"Scroll"_s, {-120, u"vertical"_s});
    QCOMPARE(m_shell->state().headlineInstrumentID(), u"i2"_s);
}

void TestLinuxPanel::secondLaunchShowsFirstPanel()
{
    startShell();
    const QString name = ApplicationBus::serviceName(AppIdentity::current());
    // Owning the application's bus name is what makes this the first instance.
    QVERIFY(m_shell->claimBusName(name));
    QVERIFY(!m_shell->panel().isVisible());

    QProcess second;
    // No arguments and the display left in place, so the second process behaves as a second launch
    // rather than a status query.
    second.start(QStringLiteral(QUAYLINE_BINARY), {});
    QVERIFY(second.waitForStarted());
    // The second process waits for this one to answer, so keep the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The first instance's panel opens because the second launch asked for it.
    QTRY_VERIFY(m_shell->panel().isVisible());
}

void TestLinuxPanel::statusFollowPrintsEachChange_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("expected");
    // Each expected output follows the label test's prices: 101 without an arrow, 102.5 with ▲,
    // then 99 with ▼.
    const QString first = u"AAA "_s + QuoteText::priceText(101);
    const QString second = u"AAA "_s + QuoteText::priceText(102.5) + u" \u25B2"_s;
    const QString third = u"AAA "_s + QuoteText::priceText(99) + u" \u25BC"_s;
    QTest::newRow("text") << u"text"_s << QStringList{first, second, third};
    // For the first update the short text equals the full text and the colour line is empty. The
    // joined lines therefore end in an empty third line.
    QTest::newRow("i3blocks") << u"i3blocks"_s
                              << QStringList{first + u'\n' + first + u'\n',
                                             second + u"\nAAA "_s + QuoteText::priceText(102.5) +
                                                 u"\n#149e52"_s,
                                             third + u"\nAAA "_s + QuoteText::priceText(99) + u"\n#d43d33"_s};
    QTest::newRow("tmux")
        << u"tmux"_s
        << QStringList{first, u"AAA #[fg=#149e52]"_s + QuoteText::priceText(102.5) + u" \u25B2#[default]"_s,
                       u"AAA #[fg=#d43d33]"_s + QuoteText::priceText(99) + u" \u25BC#[default]"_s};
}

// Starts a follower against the running instance, checks that it prints exactly one update per
// change in the chosen format, and that it ends with exit code 1 when the instance goes.
void TestLinuxPanel::statusFollowPrintsEachChange()
{
    QFETCH(QString, format);
    QFETCH(QStringList, expected);
    startShell();
    // The follower finds the instance through this bus name.
    QVERIFY(m_shell->claimBusName(ApplicationBus::serviceName(AppIdentity::current())));

    QProcess follower;
    follower.start(QStringLiteral(QUAYLINE_BINARY), {u"--status"_s, u"--follow"_s, u"--format"_s, format});
    QVERIFY(follower.waitForStarted());
    // i3blocks prints three lines per update, the other formats one.
    const int linesPerUpdate = format == u"i3blocks"_s ? 3 : 1;
    QString output;
    // The comma expression drains the follower's stdout into output and yields false, so each
    // retry reads more until enough newlines have arrived or 10 s pass.
    const auto waitForUpdates = [&](int updates) {
        QTRY_VERIFY_WITH_TIMEOUT(output.count(u'\n') >= updates * linesPerUpdate ||
                                     (output += QString::fromUtf8(follower.readAllStandardOutput()), false),
                                 10000);
    };
    waitForUpdates(1);
    refreshWith("102.5");
    waitForUpdates(2);
    refreshWith("99");
    waitForUpdates(3);
    // A short pause to catch any extra update that should not be there, then a last read.
    QTest::qWait(300);
    output += QString::fromUtf8(follower.readAllStandardOutput());
    QStringList lines = output.split(u'\n');
    // The output ends with a newline, so splitting leaves one empty string at the end.
    QCOMPARE(lines.takeLast(), QString());
    QStringList updates;
    // Lines are grouped into updates of linesPerUpdate each, so exactly three updates must have
    // been printed.
    for (qsizetype i = 0; i + linesPerUpdate <= lines.size(); i += linesPerUpdate)
        updates.append(lines.mid(i, linesPerUpdate).join(u'\n'));
    QCOMPARE(updates, expected);

    // When the instance ends, the follower says so and ends too.
    m_shell.reset();
    QVERIFY(follower.waitForFinished(10000));
    QCOMPARE(follower.exitCode(), 1);
}

// Checks that --exec runs the user's command once per printed output, coalesces changes that
// arrive during a run, never runs it for repeated output, and never lets quote text reach a shell.
void TestLinuxPanel::statusFollowRunsCommandOnChange()
{
    startShell();
    QVERIFY(m_shell->claimBusName(ApplicationBus::serviceName(AppIdentity::current())));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Each run of the command appends a line to this file, so its line count is the number of
    // runs.
    const QString runs = folder.filePath(u"runs"_s);
    // A file that would appear only if a name from the service were ever executed.
    const QString injected = folder.filePath(u"injected"_s);

    QProcess follower;
    // The user's command line, quoted as a shell wants it; the quotes stay out of it.
    follower.start(QStringLiteral(QUAYLINE_STATUS_BINARY),
                   {u"--status"_s, u"--follow"_s, u"--format"_s, u"genmon"_s, u"--exec"_s,
                    u"echo \"run\" >> '"_s + runs + u"'"_s});
    QVERIFY(follower.waitForStarted());
    // A file not written yet counts as zero runs.
    const auto lines = [&runs] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).count(u'\n') : 0;
    };
    // The first output printed runs the command once.
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 1, 10000);
    refreshWith("102.5");
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 2, 10000);
    // Text from the service that a shell would run reaches no shell.
    m_body = Wire::bootstrap(
        {Wire::instrument(u"aaa"_s, u"$(touch "_s + injected + u")"_s, u"`touch "_s + injected + u"`"_s)},
        {Wire::quote(u"aaa"_s, "99", "100")}, {u"aaa"_s});
    runTask(m_shell->state().refresh());
    // At least three, since the coalescing described below allows runs to fall short of changes
    // but not exceed printed outputs.
    QTRY_VERIFY_WITH_TIMEOUT(lines() >= 3, 10000);
    // The same price again: the arrow of the last move goes, then nothing changes any more.
    runTask(m_shell->state().refresh());
    QTest::qWait(300);
    // One run per output printed (a change during a run makes one more run after it, not one each).
    QString printed;
    // Drains stdout until at least as many genmon outputs have been printed as runs were made.
    QTRY_VERIFY_WITH_TIMEOUT((printed += QString::fromUtf8(follower.readAllStandardOutput()),
                              printed.count(u"<txt>"_s) >= lines()),
                             10000);
    const int runsSoFar = lines();
    QVERIFY2(runsSoFar <= printed.count(u"<txt>"_s), qPrintable(printed));
    // The same output again runs nothing.
    runTask(m_shell->state().refresh());
    QTest::qWait(500);
    QCOMPARE(lines(), runsSoFar);
    QVERIFY(!QFile::exists(injected));
    // A follower never ends on its own while the instance is up, so it is killed.
    follower.kill();
    follower.waitForFinished();
}

void TestLinuxPanel::commandsReachRunningInstance_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("command");
    for (const QString& program : {QStringLiteral(QUAYLINE_BINARY), QStringLiteral(QUAYLINE_STATUS_BINARY)}) {
        for (const char* command : {"--show-panel", "--show-settings", "--refresh", "--quit"}) {
            // qPrintable's buffer lives until the end of this statement, which is long enough for
            // newRow.
            QTest::newRow(qPrintable(QFileInfo(program).fileName() + u' ' + QLatin1StringView(command)))
                << program << QString::fromLatin1(command);
        }
    }
}

// Sends one command from another process that has no display and checks that only its effect
// happens in this instance.
void TestLinuxPanel::commandsReachRunningInstance()
{
    QFETCH(QString, program);
    QFETCH(QString, command);
    startShell();
    QVERIFY(m_shell->claimBusName(ApplicationBus::serviceName(AppIdentity::current())));
    // The test must not end its own event loop: watch the request instead of quitting.
    QObject::disconnect(m_shell->bus(), &ApplicationBus::quitRequested, qApp, nullptr);
    QSignalSpy quit(m_shell->bus(), &ApplicationBus::quitRequested);
    // Waits out the startup refresh so the request count taken next is stable.
    QTRY_VERIFY(!m_shell->state().isRefreshing());
    const qsizetype requests = m_server->requestsTo("/api/v1/app/bootstrap").size();

    // The client runs without a display yet reaches this instance over the bus. runWithoutDisplay
    // keeps the event loop running meanwhile so the instance can answer.
    const Finished finished = runWithoutDisplay(program, {command});
    QCOMPARE(finished.exitCode, 0);
    // A command that got through prints nothing on stderr.
    QVERIFY2(finished.err.isEmpty(), qPrintable(finished.err));

    const bool settingsShown =
        m_shell->settingsWindow().window() && m_shell->settingsWindow().window()->isVisible();
    QCOMPARE(m_shell->panel().isVisible(), command == u"--show-panel"_s);
    QCOMPARE(settingsShown, command == u"--show-settings"_s);
    if (command == u"--refresh"_s)
        QTRY_COMPARE(m_server->requestsTo("/api/v1/app/bootstrap").size(), requests + 1);
    else
        QCOMPARE(m_server->requestsTo("/api/v1/app/bootstrap").size(), requests);
    QTRY_COMPARE(quit.size(), command == u"--quit"_s ? 1 : 0);
}

void TestLinuxPanel::busPublishesRefreshSchedule()
{
    // Taken before the shell starts, as the earliest moment the first refresh could have begun.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    startShell();
    const QString name = ApplicationBus::serviceName(AppIdentity::current());
    QVERIFY(m_shell->claimBusName(name));
    const QString path = ApplicationBus::objectPath(name);
    // The published interval is read from the application's own bus object, not the status item.
    const uint interval =
        m_panel
            ->property(name, path, QString::fromLatin1(ApplicationBus::interfaceName), u"RefreshInterval"_s)
            .toUInt();
    // The sleep duration's count divided by 1000 must equal the published interval.
    QCOMPARE(qint64(interval), qint64(m_shell->state().refreshSleepDuration().count() / 1000));
    QVERIFY(interval > 0);
    // The loop sleeps after its first refresh: the next one is due an interval after it began.
    QString next;
    // Retried until the schedule is published, which happens once the loop has gone to sleep.
    QTRY_VERIFY(!(next = m_panel
                             ->property(name, path, QString::fromLatin1(ApplicationBus::interfaceName),
                                        u"NextRefreshAt"_s)
                             .toString())
                     .isEmpty());
    const QDateTime due = QDateTime::fromString(next, Qt::ISODate);
    QVERIFY2(due.isValid() && due.timeSpec() == Qt::UTC, qPrintable(next));
    // The due time lies between the start time plus the interval and now plus the interval, with a
    // second of slack at each end.
    QVERIFY2(due >= before.addSecs(interval - 1) &&
                 due <= QDateTime::currentDateTimeUtc().addSecs(interval + 1),
             qPrintable(next));
    // The same values in the status output a panel widget reads.
    const Finished json =
        runWithoutDisplay(QStringLiteral(QUAYLINE_STATUS_BINARY), {u"--format"_s, u"json"_s});
    QCOMPARE(json.exitCode, 0);
    QVERIFY2(json.out.contains(u"\"nextRefreshAt\":\""_s + next + u'"'), qPrintable(json.out));
    QVERIFY2(json.out.contains(u"\"refreshInterval\":%1"_s.arg(interval)), qPrintable(json.out));
}

// Checks that the item names its icon and a theme path in the runtime folder, that each size
// resolves there to the drawn icon, and that pixmaps are still published.
void TestLinuxPanel::iconResolvesByNameThroughThemePath()
{
    // A program outside an install tree writes its icons below the runtime folder.
    startShell();
    const QString name =
        m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"IconName"_s).toString();
    const QString themePath =
        m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"IconThemePath"_s).toString();
    QCOMPARE(name, u"app.quayline.Quayline"_s);
    // The theme path lies in the runtime folder that init set.
    QVERIFY2(themePath.startsWith(m_runtime->path()), qPrintable(themePath));
    // resolveIconByName tries the nearest size first, so an exact file is found whenever it
    // exists.
    for (const int size : {16, 22, 24, 48}) {
        const QString file = resolveIconByName(themePath, name, size);
        QVERIFY2(!file.isEmpty(), qPrintable(QString::number(size)));
        const QImage found(file);
        QCOMPARE(found.size(), QSize(size, size));
        // The drawn icon, not a placeholder.
        QCOMPARE(found.convertToFormat(QImage::Format_ARGB32),
                 AppIconFactory::makeIcon(size).convertToFormat(QImage::Format_ARGB32));
    }
    // Hosts that draw pixmaps still get them.
    QVERIFY(m_panel->property(item(), u"/StatusNotifierItem"_s, itemInterface, u"IconPixmap"_s).isValid());
}

void TestLinuxPanel::iconThemeFolder_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("install tree: its share/icons") << true;
    QTest::newRow("elsewhere: a folder written once") << false;
}

// Checks where AppIconTheme::folder points for a bin folder with and without an installed
// share/icons beside it, and that a written folder is not rewritten later.
void TestLinuxPanel::iconThemeFolder()
{
    QFETCH(bool, installed);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString bin = root.filePath(u"prefix/bin"_s);
    QVERIFY(QDir().mkpath(bin));
    const QString writable = root.filePath(u"runtime/quayline/icons"_s);
    // Only the installed row puts the icons into share/icons next to bin.
    if (installed)
        QVERIFY(AppIconTheme::writeFolder(root.filePath(u"prefix/share/icons"_s)));

    const QString folder = AppIconTheme::folder(bin, writable);
    // The installed folder is returned in cleaned form. Otherwise the writable folder is used.
    QCOMPARE(folder, installed ? QDir::cleanPath(root.filePath(u"prefix/share/icons"_s)) : writable);
    // The writable folder is created only when no installed folder was found.
    QCOMPARE(QFileInfo::exists(writable), !installed);
    // Every size the theme lists resolves to a file.
    for (const int size : AppIconTheme::sizes())
        QVERIFY(!resolveIconByName(folder, QString::fromLatin1(AppIconTheme::iconName), size).isEmpty());
    if (installed)
        return;
    // Written once: a later start leaves the files as they are.
    const QString icon = resolveIconByName(folder, QString::fromLatin1(AppIconTheme::iconName), 22);
    // Overwrites the 22 px icon with a marker.
    QFile marked(icon);
    QVERIFY(marked.open(QIODevice::WriteOnly));
    marked.write("kept");
    marked.close();
    // A second call must return the same folder without writing its icons again, so the marker
    // survives.
    QCOMPARE(AppIconTheme::folder(bin, writable), writable);
    QVERIFY(marked.open(QIODevice::ReadOnly));
    QCOMPARE(marked.readAll(), QByteArray("kept"));
}

void TestLinuxPanel::cinnamonAppletShowsXAppIconOnly()
{
    using Interfaces = QMap<QString, QVariantMap>;
    using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
    // Registered so the nested GetManagedObjects reply can be taken apart with qdbus_cast.
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<ManagedObjects>();
    // A stand-in for Cinnamon's status applet: it owns a monitor name, finds the icons by their
    // names, reads them through their object manager and calls their click methods.
    const QString monitor = u"org.x.StatusIconMonitor.stand_in_0"_s;
    // The monitor name is claimed before the shell starts, so the shell finds the applet at
    // startup.
    QVERIFY(m_hostConnection.registerService(monitor));
    // Set only while the shell is built and unset right after, so later tests do not run as if on
    // Cinnamon.
    qputenv("XDG_CURRENT_DESKTOP", "X-Cinnamon:GNOME");
    startShell();
    qunsetenv("XDG_CURRENT_DESKTOP");
    // Lists the names on the bus that start with "org.x.StatusIcon.".
    const auto icons = [this] {
        QStringList found;
        for (const QString& name : m_hostConnection.interface()->registeredServiceNames().value()) {
            if (name.startsWith(u"org.x.StatusIcon."_s))
                found.append(name);
        }
        return found;
    };
    // Exactly one icon is on the bus.
    QCOMPARE(icons().size(), 1);
    const QString icon = icons().constFirst();
    // The name ends in "PID-" and two numbers separated by a dash.
    QVERIFY2(QRegularExpression(u"^org\\.x\\.StatusIcon\\.PID-\\d+-\\d+$"_s).match(icon).hasMatch(),
             qPrintable(icon));

    const QString headline = StatusTextLabel::headlineText(m_shell->state().summary());
    QTRY_COMPARE(
        m_panel->property(icon, u"/org/x/StatusIcon/Icon"_s, u"org.x.StatusIcon"_s, u"Label"_s).toString(),
        headline);

    const QDBusMessage managed = m_panel->call(
        icon, u"/org/x/StatusIcon"_s, u"org.freedesktop.DBus.ObjectManager"_s, u"GetManagedObjects"_s, {});
    // A map from object path to interface name to property map.
    QCOMPARE(managed.signature(), u"a{oa{sa{sv}}}"_s);
    const auto objects = qdbus_cast<ManagedObjects>(managed.arguments().constFirst().value<QDBusArgument>());
    // The manager holds exactly one icon object, whose path is used for the calls below.
    QCOMPARE(objects.size(), 1);
    const QDBusObjectPath path = objects.firstKey();
    const QVariantMap properties = objects.first().value(u"org.x.StatusIcon"_s);
    QCOMPARE(properties.value(u"Label"_s).toString(), headline);
    // The icon name is an existing file path rather than a theme name.
    QVERIFY(QFileInfo(properties.value(u"IconName"_s).toString()).isFile());
    QVERIFY(properties.value(u"Visible"_s).toBool());
    QVERIFY(!properties.value(u"TooltipText"_s).toString().isEmpty());
    const auto label = [&] {
        return m_panel->property(icon, path.path(), u"org.x.StatusIcon"_s, u"Label"_s).toString();
    };
    // The XApp label follows the quotes as the StatusNotifierItem label does: 102.5 after 101 gets
    // ▲.
    refreshWith("102.5");
    QTRY_COMPARE(label(), u"AAA "_s + QuoteText::priceText(102.5) + u" \u25B2"_s);

    // The primary button opens the panel where the applet says the icon is; the secondary the menu.
    const auto click = [&](uint button) {
        // A click is a press followed by a release at x 400, y 30, with the button number, then a
        // uint 0 and an int 0.
        for (const QString& method : {u"ButtonPress"_s, u"ButtonRelease"_s})
            m_panel->call(icon, path.path(), u"org.x.StatusIcon"_s, method, {400, 30, button, 0u, 0});
    };
    // Button 1 opens the panel so that its span covers x 400.
    click(1);
    QTRY_VERIFY(m_shell->panel().isVisible());
    QVERIFY(m_shell->panel().geometry().contains(QPoint(400, m_shell->panel().geometry().center().y())));
    // Button 3 opens the menu, which is hidden again so it does not stay open into the checks that
    // follow.
    click(3);
    QTRY_VERIFY(m_shell->statusMenu().isVisible());
    m_shell->statusMenu().hide();

    // Shown by the applet, the item stays away from the watcher, which would show it again.
    QTest::qWait(200);
    QCOMPARE(m_panel->registered, QStringList());
    // Without the applet, the watcher gets it.
    QVERIFY(m_hostConnection.unregisterService(monitor));
    QTRY_COMPARE(m_panel->registered, QStringList{item()});
}

// Creates the application object and runs each private slot as a test, with init before it and
// cleanup after it, and the data slots supplying their rows.
QTEST_MAIN(TestLinuxPanel)
#include "tst_linuxpanel.moc"

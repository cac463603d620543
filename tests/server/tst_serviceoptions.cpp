/*
 * Drives the service's option parsing from the command line and an optional key=value config file.
 * The tests cover the defaults, every option in both spellings, errors that name the bad input,
 * the rule that the command line beats the file, the default database path built from the
 * environment, and the automatic thread count under a narrowed CPU affinity. parse converts a Qt
 * argument list into the string vector parseServiceOptions takes, which returns an outcome, the
 * options and an error message.
 */
#include "http/HttpFront.h"
#include "ops/ServiceOptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <map>

using namespace quayline::server;

namespace {

// The vector holds only options with no program name in front, since a lone positional word such
// as serve is refused.
OptionsParse parse(const QStringList& arguments)
{
    std::vector<std::string> args;
    for (const QString& argument : arguments) {
        args.push_back(argument.toStdString());
    }
    return parseServiceOptions(args);
}

} // namespace

class TestServiceOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsServeTheDesktopClient();
    void readsEveryCommandLineOption();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void commandLineOverridesConfigFile();
    void refusesBadConfigFiles_data();
    void refusesBadConfigFiles();
    void defaultDatabaseFollowsXdg_data();
    void defaultDatabaseFollowsXdg();
    void defaultThreadsFollowAffinity_data();
    void defaultThreadsFollowAffinity();
};

void TestServiceOptions::defaultsServeTheDesktopClient()
{
    const OptionsParse result = parse({});
    QCOMPARE(result.outcome, OptionsParse::Outcome::Run);
    const ServiceOptions& options = result.options;
    QCOMPARE(options.host, std::string("127.0.0.1"));
    QCOMPARE(options.port, 8787);
    // The token the desktop client is built with, so a local run needs no token setup.
    QCOMPARE(options.tokens, std::vector<std::string>{QUAYLINE_CLIENT_TOKEN});
    QCOMPARE(options.refreshSeconds, 300);
    QVERIFY(options.rateLimitRequests >= 60); // a desktop client refreshing every minute never meets it
    QVERIFY(options.certificatePath.empty() && options.privateKeyPath.empty());

    // --help decides the outcome even when it follows a valid option.
    QCOMPARE(parse({QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--help")}).outcome,
             OptionsParse::Outcome::Help);
    QCOMPARE(parse({QStringLiteral("--version")}).outcome, OptionsParse::Outcome::Version);
}

void TestServiceOptions::readsEveryCommandLineOption()
{
    // Options are given both as --name=value and as --name value; --token appears twice and both
    // values are kept in order.
    const OptionsParse result = parse({
        QStringLiteral("--host=0.0.0.0"),
        QStringLiteral("--port"),
        QStringLiteral("0"),
        QStringLiteral("--db"),
        QStringLiteral("/tmp/q.sqlite3"),
        QStringLiteral("--releases=/srv/releases"),
        QStringLiteral("--token"),
        QStringLiteral("one"),
        QStringLiteral("--token=two"),
        QStringLiteral("--refresh-seconds=90"),
        QStringLiteral("--rate-limit"),
        QStringLiteral("10/30"),
        QStringLiteral("--seed=18446744073709551615"),
        QStringLiteral("--unavailable"),
        QStringLiteral("silver, btc"),
        QStringLiteral("--cert=/etc/q/cert.pem"),
        QStringLiteral("--key=/etc/q/key.pem"),
        QStringLiteral("--public-base-url=https://q.example.test/"),
        QStringLiteral("--threads=4"),
        QStringLiteral("--max-connections=500"),
        QStringLiteral("--max-connections-per-address=8"),
        QStringLiteral("--request-timeout=20"),
        QStringLiteral("--install-limit=5/600"),
        QStringLiteral("--install-expiry-days=90"),
        QStringLiteral("--access-log"),
    });
    QCOMPARE(result.outcome, OptionsParse::Outcome::Run);
    QVERIFY2(result.error.empty(), result.error.c_str());
    const ServiceOptions& options = result.options;
    QCOMPARE(options.host, std::string("0.0.0.0"));
    QCOMPARE(options.port, 0);
    QCOMPARE(options.databasePath.string(), std::string("/tmp/q.sqlite3"));
    QCOMPARE(options.releasesFolder.string(), std::string("/srv/releases"));
    QCOMPARE(options.tokens, (std::vector<std::string>{"one", "two"}));
    QCOMPARE(options.refreshSeconds, 90);
    QCOMPARE(options.rateLimitRequests, 10u);
    QCOMPARE(options.rateLimitWindow, std::chrono::seconds(30));
    // The largest 64-bit value must be accepted without overflow.
    QCOMPARE(options.seed, std::numeric_limits<std::uint64_t>::max());
    // The list is split on commas with the spaces around each id dropped.
    QCOMPARE(options.unavailable, (std::vector<std::string>{"silver", "btc"}));
    QCOMPARE(options.certificatePath.string(), std::string("/etc/q/cert.pem"));
    QCOMPARE(options.privateKeyPath.string(), std::string("/etc/q/key.pem"));
    // The trailing slash of the base URL is removed.
    QCOMPARE(options.publicBaseURL, std::string("https://q.example.test"));
    QCOMPARE(options.threads, 4);
    QCOMPARE(options.maxConnections, 500u);
    QCOMPARE(options.maxConnectionsPerAddress, 8u);
    QCOMPARE(options.requestTimeout, std::chrono::seconds(20));
    QCOMPARE(options.newInstallLimit, 5u);
    QCOMPARE(options.newInstallWindow, std::chrono::seconds(600));
    QCOMPARE(options.installExpiryDays, 90);
    QVERIFY(options.accessLog);

    // off reads as a limit of zero requests.
    QCOMPARE(parse({QStringLiteral("--rate-limit=off")}).options.rateLimitRequests, 0u);
}

// Each row pairs a bad argument list with text the error must contain, so the message points at
// the culprit.
void TestServiceOptions::refusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("port out of range")
        << QStringList{QStringLiteral("--port=70000")} << QStringLiteral("--port");
    QTest::newRow("port not a number")
        << QStringList{QStringLiteral("--port=80a")} << QStringLiteral("--port");
    QTest::newRow("option without value") << QStringList{QStringLiteral("--db")} << QStringLiteral("--db");
    QTest::newRow("rate limit without window")
        << QStringList{QStringLiteral("--rate-limit=10")} << QStringLiteral("--rate-limit");
    QTest::newRow("rate limit with zero window")
        << QStringList{QStringLiteral("--rate-limit=10/0")} << QStringLiteral("--rate-limit");
    QTest::newRow("refresh of zero") << QStringList{QStringLiteral("--refresh-seconds=0")}
                                     << QStringLiteral("--refresh-seconds");
    QTest::newRow("negative seed") << QStringList{QStringLiteral("--seed=-1")} << QStringLiteral("--seed");
    // Ids are checked against the known instruments; gold passes and the error names only the
    // unknown one.
    QTest::newRow("unknown unavailable id")
        << QStringList{QStringLiteral("--unavailable=gold,nosuch")} << QStringLiteral("nosuch");
    // A certificate needs its private key, so the error cites the missing --key.
    QTest::newRow("certificate without key")
        << QStringList{QStringLiteral("--cert=/c.pem")} << QStringLiteral("--key");
    QTest::newRow("base URL of another scheme")
        << QStringList{QStringLiteral("--public-base-url=ftp://x")} << QStringLiteral("--public-base-url");
    QTest::newRow("empty token") << QStringList{QStringLiteral("--token=")} << QStringLiteral("--token");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour=red")}
                                    << QStringLiteral("unknown option --colour");
    // A trailing unknown option must still be called unknown rather than an option missing its
    // value.
    QTest::newRow("unknown option last")
        << QStringList{QStringLiteral("--port=1"), QStringLiteral("--colour")}
        << QStringLiteral("unknown option --colour");
    // The unknown option must not swallow --port as its value; the error still names --colour.
    QTest::newRow("unknown option before another")
        << QStringList{QStringLiteral("--colour"), QStringLiteral("--port"), QStringLiteral("1")}
        << QStringLiteral("unknown option --colour");
    // Serving releases while listening on every address requires a public base URL.
    QTest::newRow("releases on every address without a base URL")
        << QStringList{QStringLiteral("--host=0.0.0.0"), QStringLiteral("--releases=/srv/r")}
        << QStringLiteral("--public-base-url");
    QTest::newRow("install limit without window")
        << QStringList{QStringLiteral("--install-limit=5")} << QStringLiteral("--install-limit");
    QTest::newRow("negative expiry") << QStringList{QStringLiteral("--install-expiry-days=-1")}
                                     << QStringLiteral("--install-expiry-days");
    QTest::newRow("request timeout of zero")
        << QStringList{QStringLiteral("--request-timeout=0")} << QStringLiteral("--request-timeout");
    QTest::newRow("positional argument") << QStringList{QStringLiteral("serve")} << QStringLiteral("serve");
    // A config file that cannot be read is an error naming its path.
    QTest::newRow("missing config file") << QStringList{QStringLiteral("--config=/nonexistent/q.conf")}
                                         << QStringLiteral("/nonexistent/q.conf");
}

void TestServiceOptions::refusesBadCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);

    const OptionsParse result = parse(arguments);
    QCOMPARE(result.outcome, OptionsParse::Outcome::Error);
    // contains() is used so the tests fix only the part that names the input, not the whole
    // wording of the message.
    QVERIFY2(QString::fromStdString(result.error).contains(mentions), result.error.c_str());
}

// The file uses # comments, blank lines and spaces around keys and values, and its relative db
// path is resolved against the file's own folder.
void TestServiceOptions::commandLineOverridesConfigFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("service.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# quayline-service configuration\n"
               "\n"
               "port = 9000\n"
               "  host=127.0.0.2  \n"
               "db = data/service.sqlite3\n"
               "token = from-file-1\n"
               "token = from-file-2\n"
               "rate-limit = 5/10\n"
               "access-log = true\n");
    file.close();

    // The command line wins over the file whatever the order of the options.
    const OptionsParse result =
        parse({QStringLiteral("--port=9100"), QStringLiteral("--config"), file.fileName()});
    QCOMPARE(result.outcome, OptionsParse::Outcome::Run);
    QCOMPARE(result.options.port, 9100);
    QCOMPARE(result.options.host, std::string("127.0.0.2"));
    QCOMPARE(QString::fromStdString(result.options.databasePath.string()),
             dir.filePath(QStringLiteral("data/service.sqlite3")));
    // A repeated key accumulates like a repeated option on the command line.
    QCOMPARE(result.options.tokens, (std::vector<std::string>{"from-file-1", "from-file-2"}));
    QCOMPARE(result.options.rateLimitRequests, 5u);
    QVERIFY(result.options.accessLog);

    const OptionsParse overridden =
        parse({QStringLiteral("--config"), file.fileName(), QStringLiteral("--token=cli")});
    // A command-line token replaces the file's whole token list rather than adding to it.
    QCOMPARE(overridden.options.tokens, std::vector<std::string>{"cli"});
}

void TestServiceOptions::refusesBadConfigFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");

    // Errors locate the faulty line as :line:, here the second line of the file.
    QTest::newRow("line without equals") << QByteArray("port = 1\nlisten 80\n") << QStringLiteral(":2:");
    QTest::newRow("unknown key") << QByteArray("colour = red\n") << QStringLiteral("colour");
    // Blank lines are counted, so threads on the third line reports :3:.
    QTest::newRow("bad value") << QByteArray("\n\nthreads = 0\n") << QStringLiteral(":3:");
    // A config file may not point to another config file.
    QTest::newRow("config inside config") << QByteArray("config = other.conf\n") << QStringLiteral("config");
}

void TestServiceOptions::refusesBadConfigFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, mentions);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bad.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The --config=path spelling is used here, while the tests above give the path as a separate
    // argument.
    const OptionsParse result = parse({QStringLiteral("--config=") + file.fileName()});
    QCOMPARE(result.outcome, OptionsParse::Outcome::Error);
    QVERIFY2(QString::fromStdString(result.error).contains(mentions), result.error.c_str());
}

void TestServiceOptions::defaultDatabaseFollowsXdg_data()
{
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG data home") << QStringLiteral("/xdg") << QStringLiteral("/home/u")
                                   << QStringLiteral("/xdg/quayline-service/quayline-service.sqlite3");
    // A relative XDG_DATA_HOME is ignored and the path falls back to HOME/.local/share.
    QTest::newRow("relative XDG data home is ignored")
        << QStringLiteral("rel") << QStringLiteral("/home/u")
        << QStringLiteral("/home/u/.local/share/quayline-service/quayline-service.sqlite3");
    QTest::newRow("home only") << QString() << QStringLiteral("/home/u")
                               << QStringLiteral(
                                      "/home/u/.local/share/quayline-service/quayline-service.sqlite3");
    // With neither variable set, the bare file name is returned, relative to the working folder.
    QTest::newRow("neither") << QString() << QString() << QStringLiteral("quayline-service.sqlite3");
}

void TestServiceOptions::defaultDatabaseFollowsXdg()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, home);
    QFETCH(QString, expected);

    const std::map<std::string, std::string> environment = {{"XDG_DATA_HOME", dataHome.toStdString()},
                                                            {"HOME", home.toStdString()}};
    // lookup is handed to defaultDatabasePath in place of the real environment; an empty value
    // yields nullptr, as for an unset variable.
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() || found->second.empty() ? nullptr : found->second.c_str();
    };
    QCOMPARE(QString::fromStdString(defaultDatabasePath(lookup).string()), expected);
}

void TestServiceOptions::defaultThreadsFollowAffinity_data()
{
    QTest::addColumn<int>("keptCPUs"); // of those this test may run on; 0 keeps them all
    QTest::newRow("pinned to one CPU") << 1;
    QTest::newRow("every allowed CPU") << 0;
}

void TestServiceOptions::defaultThreadsFollowAffinity()
{
    QFETCH(int, keptCPUs);
    // A thread count of 0 in the parsed options means automatic.
    QCOMPARE(parse({}).options.threads, 0);

    cpu_set_t original;
    CPU_ZERO(&original);
    QCOMPARE(sched_getaffinity(0, sizeof original, &original), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    // Copies the first keptCPUs CPUs the thread is allowed to use, or every allowed CPU when
    // keptCPUs is 0.
    for (int cpu = 0; cpu < CPU_SETSIZE && (keptCPUs == 0 || kept < keptCPUs); ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
    }
    // pid 0 means the calling thread, so narrowing its affinity changes what usableProcessorCount
    // sees.
    QCOMPARE(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    const unsigned counted = usableProcessorCount();
    const unsigned threads = automaticThreadCount(1000);
    const unsigned oneConnection = automaticThreadCount(1);
    // The affinity is restored before any check, since a failing QCOMPARE returns from the test
    // and would otherwise leave the thread pinned for later tests.
    sched_setaffinity(0, sizeof original, &original);

    QCOMPARE(counted, static_cast<unsigned>(kept));
    // With 1000 connections the kept CPU count is capped only by kMaxAutomaticThreads, while a
    // single connection gets one thread however many CPUs are kept.
    QCOMPARE(threads, std::min(static_cast<unsigned>(kept), kMaxAutomaticThreads));
    QCOMPARE(oneConnection, 1U);
}

QTEST_GUILESS_MAIN(TestServiceOptions)
#include "tst_serviceoptions.moc"

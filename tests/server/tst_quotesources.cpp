/*
 * Feeds each quote source adapter recorded upstream answers and altered copies of them, then
 * checks the prices, closes and times read, or the format problem reported. Further tests pin the
 * request URLs each adapter builds, the publication time of the euro reference rates across summer
 * time, the rules of the catalogue file and of the bundled routes, command-line and config-file
 * feed options, and where the keyed source takes its API key from. sourceNamed and fixtureOf map
 * one source name to its adapter and its recorded answer, so data rows name a source and the test
 * body builds the rest. Every adapter is built with the same base URL, interval and key, which the
 * URL expectations depend on.
 */
#include "FakeUpstream.h"
#include "api/AnswerWriter.h"
#include "feeds/CatalogueFile.h"
#include "feeds/EuroReferenceRateSource.h"
#include "feeds/ExchangeTickerSource.h"
#include "feeds/FeedFactory.h"
#include "feeds/MarketQuoteSource.h"
#include "ops/ServiceOptions.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <fstream>

#include <memory>

using namespace quayline::server;
using namespace quayline::server::testing;
using namespace std::chrono_literals;

namespace {

// Any name other than the two compared falls through to MarketQuoteSource, so the fmp rows reach
// it without naming it. The key holds a space, which requestURLs expects encoded as %20.
std::shared_ptr<const QuoteSource> sourceNamed(const QString& name)
{
    const SourceSettings settings{"https://upstream.test/base", 60s, "secret key"};
    if (name == QLatin1String(ExchangeTickerSource::kName)) {
        return std::make_shared<ExchangeTickerSource>(settings);
    }
    if (name == QLatin1String(EuroReferenceRateSource::kName)) {
        return std::make_shared<EuroReferenceRateSource>(settings);
    }
    return std::make_shared<MarketQuoteSource>(settings);
}

// Same fall-through as sourceNamed: any other name gets the batch quote fixture.
std::string fixtureOf(const QString& source)
{
    if (source == QLatin1String(ExchangeTickerSource::kName)) {
        return fixture("binance-ticker-24hr.json");
    }
    if (source == QLatin1String(EuroReferenceRateSource::kName)) {
        return fixture("ecb-eurofxref-hist-90d.xml");
    }
    return fixture("fmp-batch-quote.json");
}

// Replaces only the first match and throws when there is none, so a fixture edit that removes the
// text breaks the data row instead of quietly leaving the answer unaltered.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::runtime_error("fixture does not contain " + from);
    }
    return text.replace(at, from.size(), to);
}

// The same list goes to every adapter whatever its source; each row then looks up only its own
// symbol in the reading.
const std::vector<std::string> kSymbols = {"BTCUSDT", "ETHUSDT", "EUR/USD", "USD/JPY", "GBP/USD",
                                           "EUR/CHF", "GCUSD",   "^GSPC",   "HGUSD"};

} // namespace

class TestQuoteSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsRecordedAnswer_data();
    void readsRecordedAnswer();
    void refusesChangedFormat_data();
    void refusesChangedFormat();
    void nestedAnswerKeepsMemoryBounded();
    void requestURLs();
    void concertationTimeFollowsSummerTime();
    void catalogueFile_data();
    void catalogueFile();
    void bundledRoutesAreValid();
    void feedOptions_data();
    void feedOptions();
    void apiKeyFromConfigFileOrEnvironment();
};

void TestQuoteSources::readsRecordedAnswer_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("previousClose");
    QTest::addColumn<QString>("observedAt");

    // The closing time in the fixture carries milliseconds; the next row shows they are dropped,
    // not rounded, in the observed time.
    QTest::newRow("exchange ticker: last trade, 24-hour open")
        << "binance"
        << "BTCUSDT" << 67055.44 << 68290.0 << "2024-06-11T10:30:00Z";
    QTest::newRow("exchange ticker: milliseconds floored")
        << "binance"
        << "ETHUSDT" << 3568.6 << 3527.4 << "2024-06-11T10:29:59Z";
    QTest::newRow("euro rate: newest day, the day before as close")
        << "ecb"
        << "EUR/USD" << 1.0744 << 1.0765 << "2024-06-11T12:15:00Z";
    // Both legs are euro rates, so dollar to yen is yen per euro over dollars per euro: 168.75 /
    // 1.0744 is about 157.06, and the close takes the day before's pair, 169.02 / 1.0765.
    QTest::newRow("euro rate: cross rate of two euro rates")
        << "ecb"
        << "USD/JPY" << 168.75 / 1.0744 << 169.02 / 1.0765 << "2024-06-11T12:15:00Z";
    // Pound to dollar is dollars per euro over pounds per euro: 1.0744 / 0.843 is about 1.2745.
    QTest::newRow("euro rate: inverse pair")
        << "ecb"
        << "GBP/USD" << 1.0744 / 0.843 << 1.0765 / 0.84635 << "2024-06-11T12:15:00Z";
    // With the euro as base the published rate is used as it stands, with no division.
    QTest::newRow("euro rate: euro as base") << "ecb"
                                             << "EUR/CHF" << 0.9641 << 0.9668 << "2024-06-11T12:15:00Z";
    QTest::newRow("market quote: futures") << "fmp"
                                           << "GCUSD" << 2321.4 << 2330.1 << "2024-06-11T10:29:53Z";
    QTest::newRow("market quote: index") << "fmp"
                                         << "^GSPC" << 5375.32 << 5360.79 << "2024-06-10T20:15:00Z";
}

void TestQuoteSources::readsRecordedAnswer()
{
    QFETCH(QString, source);
    QFETCH(QString, symbol);
    QFETCH(double, price);
    QFETCH(double, previousClose);
    QFETCH(QString, observedAt);

    const auto adapter = sourceNamed(source);
    // The reading must report no format problem, hold the row's symbol, and carry a previous
    // close, since every row expects one.
    const SourceReading reading = adapter->read(fixtureOf(source), kSymbols);
    QVERIFY2(reading.formatProblem.empty(), reading.formatProblem.c_str());
    const auto found = reading.quotes.find(symbol.toStdString());
    QVERIFY(found != reading.quotes.end());
    // qFuzzyCompare is relative, so the divided cross rates above match without being exact to the
    // last bit.
    QVERIFY(qFuzzyCompare(found->second.price, price));
    QVERIFY(found->second.previousClose);
    QVERIFY(qFuzzyCompare(*found->second.previousClose, previousClose));
    QCOMPARE(QString::fromStdString(isoTimestamp(found->second.observedAt)), observedAt);
}

void TestQuoteSources::refusesChangedFormat_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("offendingField");

    // Each row changes one thing in a recorded answer; offendingField is a piece of text the
    // reported problem must contain.
    const std::string ticker = fixture("binance-ticker-24hr.json");
    const std::string rates = fixture("ecb-eurofxref-hist-90d.xml");
    const std::string quotes = fixture("fmp-batch-quote.json");
    const QByteArray html = "<!DOCTYPE html><html><body><h1>Down for maintenance</h1></body></html>";
    const auto bytes = [](const std::string& text) {
        return QByteArray::fromStdString(text);
    };

    QTest::newRow("ticker: price missing")
        << "binance" << bytes(replaced(ticker, R"("lastPrice": "67055.44000000",)", "")) << "lastPrice";
    QTest::newRow("ticker: open renamed")
        << "binance" << bytes(replaced(ticker, R"("openPrice": "68290)", R"("open_price": "68290)"))
        << "openPrice";
    // Changing only the type, a string price turned into a JSON number, must also be refused.
    QTest::newRow("ticker: price as a number")
        << "binance"
        << bytes(replaced(ticker, R"("lastPrice": "67055.44000000")", R"("lastPrice": 67055.44)"))
        << "lastPrice";
    QTest::newRow("ticker: time in seconds as text")
        << "binance"
        << bytes(replaced(ticker, R"("closeTime": 1718101800123)", R"("closeTime": "1718101800")"))
        << "closeTime";
    QTest::newRow("ticker: HTML page") << "binance" << html << "not JSON";
    // A well-formed JSON object where an array is expected is refused as not an array.
    QTest::newRow("ticker: an error object")
        << "binance" << QByteArray(R"({"code": -1121, "msg": "Invalid symbol."})") << "not an array";

    QTest::newRow("rates: day without its date")
        << "ecb" << bytes(replaced(rates, "<Cube time='2024-06-11'>", "<Cube>")) << "time";
    QTest::newRow("rates: rate renamed")
        << "ecb" << bytes(replaced(rates, "currency='USD' rate='1.0744'", "currency='USD' value='1.0744'"))
        << "rate";
    QTest::newRow("rates: date in another form")
        << "ecb" << bytes(replaced(rates, "time='2024-06-11'", "time='11.06.2024'")) << "time";
    QTest::newRow("rates: HTML page") << "ecb" << html << "Cube";

    QTest::newRow("quotes: price missing")
        << "fmp" << bytes(replaced(quotes, R"("price": 2321.4,)", "")) << "price";
    QTest::newRow("quotes: timestamp renamed")
        << "fmp" << bytes(replaced(quotes, R"("timestamp": 1718101793)", R"("updatedAt": 1718101793)"))
        << "timestamp";
    QTest::newRow("quotes: close as text")
        << "fmp" << bytes(replaced(quotes, R"("previousClose": 2330.1)", R"("previousClose": "2330.1")"))
        << "previousClose";
    QTest::newRow("quotes: HTML page") << "fmp" << html << "not JSON";
    QTest::newRow("quotes: key refused in a 200")
        << "fmp" << QByteArray(R"({"Error Message": "Invalid API KEY."})") << "not an array";

    // Bounds before any parsing: nesting, number of values, length of an element.
    QTest::newRow("ticker: arrays nested 4 MB deep")
        << "binance" << QByteArray(4 << 20, '[') << "nested deeper";
    // Seventeen nested objects already exceed the depth allowed.
    QTest::newRow("quotes: objects nested 17 deep")
        << "fmp" << QByteArray(R"({"a":)").repeated(17) + "1" + QByteArray(17, '}') << "nested deeper";
    // The hundred brackets sit inside a string, so depth is not exceeded; the answer passes the
    // bounds and fails later for its missing symbol.
    QTest::newRow("quotes: brackets inside strings do not count") << "fmp"
                                                                  << "[\"" + QByteArray(100, '[') + "\"]"
                                                                  << "symbol missing";
    QTest::newRow("quotes: half a million values") << "fmp"
                                                   << "[" + QByteArray("0,").repeated(500000) + "0]"
                                                   << "more than";
    // A single element padded with 1 << 20 spaces trips the element length bound.
    QTest::newRow("rates: endless Cube element")
        << "ecb"
        << "<Cube time='2024-06-11' " + QByteArray(1 << 20, ' ') + ">"
        << "longer than";
}

void TestQuoteSources::refusesChangedFormat()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, body);
    QFETCH(QString, offendingField);

    const SourceReading reading = sourceNamed(source)->read(body.toStdString(), kSymbols);
    // A substring check, so the problem text may add context around the field it names.
    QVERIFY2(reading.formatProblem.find(offendingField.toStdString()) != std::string::npos,
             reading.formatProblem.c_str());
}

void TestQuoteSources::nestedAnswerKeepsMemoryBounded()
{
    // 4 MB of nested arrays once took the service from 15 MB to 331 MB.
    const std::string nested = std::string(2 << 20, '[') + std::string(2 << 20, ']');
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (const QString& name : {QStringLiteral("binance"), QStringLiteral("fmp")}) {
        QVERIFY(!sourceNamed(name)->read(nested, kSymbols).formatProblem.empty());
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is the peak resident size in KiB; the peak only rises, so the difference
    // is the growth over both reads, and 16 * 1024 KiB allows 16 MiB.
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    qInfo("peak memory grew by %ld KiB reading a 4 MB nested answer twice", grownKiB);
    QVERIFY2(grownKiB < 16 * 1024, qPrintable(QString::number(grownKiB)));
}

void TestQuoteSources::requestURLs()
{
    const std::vector<std::string> crypto = {"BTCUSDT", "ETHUSDT"};
    // The symbol list is a JSON array in the query, ["BTCUSDT","ETHUSDT"], percent-encoded as %5B,
    // %22, %2C and %5D.
    QCOMPARE(
        sourceNamed(QStringLiteral("binance"))->requestURL(crypto),
        std::string(
            "https://upstream.test/base/api/v3/ticker/24hr?symbols=%5B%22BTCUSDT%22%2C%22ETHUSDT%22%5D"));
    // The reference rate source asks for the same history file whatever symbols it is given.
    QCOMPARE(sourceNamed(QStringLiteral("ecb"))->requestURL({"EUR/USD"}),
             std::string("https://upstream.test/base/stats/eurofxref/eurofxref-hist-90d.xml"));
    // Symbols joined by an encoded comma, the caret encoded as %5E, and the key's space as %20.
    QCOMPARE(
        sourceNamed(QStringLiteral("fmp"))->requestURL({"GCUSD", "^GSPC"}),
        std::string(
            "https://upstream.test/base/stable/batch-quote?symbols=GCUSD%2C%5EGSPC&apikey=secret%20key"));

    // Without a key the keyed source is not asked at all, and says why.
    const MarketQuoteSource keyless(SourceSettings{"https://upstream.test", 60s, ""});
    // An empty key gives an empty URL, and the reason it gives names the environment variable to
    // set.
    QVERIFY(keyless.requestURL({"GCUSD"}).empty());
    QVERIFY(keyless.unusableReason().find(MarketQuoteSource::kApiKeyVariable) != std::string::npos);
}

void TestQuoteSources::concertationTimeFollowsSummerTime()
{
    using namespace std::chrono;
    const auto at = [](year_month_day day) {
        return QString::fromStdString(isoTimestamp(EuroReferenceRateSource::concertationTime(day)));
    };
    // Expected times fall an hour later in UTC in winter than in summer, 13:15 against 12:15, on
    // days either side of the spring and autumn switches, so the publication keeps one local
    // Central European time.
    QCOMPARE(at(2024y / January / 15), QStringLiteral("2024-01-15T13:15:00Z"));
    QCOMPARE(at(2024y / March / 29), QStringLiteral("2024-03-29T13:15:00Z"));
    QCOMPARE(at(2024y / April / 2), QStringLiteral("2024-04-02T12:15:00Z"));
    QCOMPARE(at(2024y / October / 25), QStringLiteral("2024-10-25T12:15:00Z"));
    QCOMPARE(at(2024y / October / 28), QStringLiteral("2024-10-28T13:15:00Z"));
}

void TestQuoteSources::catalogueFile_data()
{
    QTest::addColumn<QByteArray>("text");
    // A non-empty problem is text the parse error must contain.
    QTest::addColumn<QString>("problem"); // empty: accepted

    // Every wire key except id, which each row adds with its own value, so rows differ only in id,
    // count and source.
    const QByteArray entry =
        R"("symbol": "BTC", "name": "Bitcoin", "icon": "coin", "unit": "USD", "category": "Crypto",
           "description": "Bitcoin", "provider": "Binance", "enabledByDefault": true)";
    QTest::newRow("routed entry") << QByteArray(R"({"instruments": [{"id": "btc", )" + entry +
                                                R"(, "source": {"name": "binance", "symbol": "BTCUSDT"}}]})")
                                  << QString();
    QTest::newRow("entry without a source")
        << QByteArray(R"({"instruments": [{"id": "btc", )" + entry + "}]}") << QString();
    // The entry lacks all keys except id and symbol; the error must name name.
    QTest::newRow("missing wire key")
        << QByteArray(R"({"instruments": [{"id": "btc", "symbol": "BTC"}]})") << QStringLiteral("name");
    QTest::newRow("id with capitals")
        << QByteArray(R"({"instruments": [{"id": "BTC", )" + entry + "}]}") << QStringLiteral("id");
    QTest::newRow("duplicate id") << QByteArray(R"({"instruments": [{"id": "btc", )" + entry +
                                                R"(}, {"id": "btc", )" + entry + "}]}")
                                  << QStringLiteral("duplicate");
    // A scale below zero in the source block is refused and named.
    QTest::newRow("negative scale")
        << QByteArray(R"({"instruments": [{"id": "btc", )" + entry +
                      R"(, "source": {"name": "binance", "symbol": "BTCUSDT", "scale": -1}}]})")
        << QStringLiteral("scale");
    // The top level must be a JSON object; an array is refused.
    QTest::newRow("not an object") << QByteArray("[1, 2]") << QStringLiteral("JSON object");
}

void TestQuoteSources::catalogueFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    // A parse error ends up in the catch, where it must contain the row's problem; other exception
    // types are not caught and propagate.
    try {
        const RoutedCatalogue routed = parseCatalogue(text.toStdString());
        QVERIFY2(problem.isEmpty(), "a malformed catalogue was accepted");
        // An accepted row must give exactly one instrument with the provider from the entry.
        QCOMPARE(routed.catalogue.instruments().size(), std::size_t(1));
        QCOMPARE(routed.catalogue.instruments().front().provider, std::string("Binance"));
    } catch (const std::runtime_error& error) {
        QVERIFY2(!problem.isEmpty() && QString::fromUtf8(error.what()).contains(problem), error.what());
    }
}

void TestQuoteSources::bundledRoutesAreValid()
{
    // Every bundled route names an instrument of the catalogue and a symbol its source accepts.
    const RoutedCatalogue routed = bundledLiveCatalogue();
    const std::vector<std::shared_ptr<const QuoteSource>> sources = {sourceNamed(QStringLiteral("binance")),
                                                                     sourceNamed(QStringLiteral("ecb")),
                                                                     sourceNamed(QStringLiteral("fmp"))};
    for (const auto& [id, route] : routed.routes) {
        QVERIFY2(routed.catalogue.contains(id), id.c_str());
        const auto source = std::find_if(sources.begin(), sources.end(),
                                         [&](const auto& s) { return s->name() == route.source; });
        QVERIFY(source != sources.end());
        QVERIFY2((*source)->isValidSymbol(route.symbol), route.symbol.c_str());
    }
    // Providers of two instruments are pinned as well: one shows its data source, the other the
    // service's own name.
    QCOMPARE(routed.catalogue.find("btc")->provider, std::string("Binance"));
    QCOMPARE(routed.catalogue.find("tin")->provider, std::string("Quayline"));
}

void TestQuoteSources::feedOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: accepted

    // Options are given both as a separate argument and in the name=value form; an empty error
    // means the parse must reach Run.
    QTest::newRow("live feed") << QStringList{QStringLiteral("--feed"), QStringLiteral("live")} << QString();
    QTest::newRow("unknown feed") << QStringList{QStringLiteral("--feed=fast")}
                                  << QStringLiteral("--feed must be");
    // Accepted with a trailing slash, which the test then expects stripped from the stored URL.
    QTest::newRow("source url") << QStringList{QStringLiteral("--source-url"),
                                               QStringLiteral("ecb=http://127.0.0.1:9/")}
                                << QString();
    QTest::newRow("url of an unknown source")
        << QStringList{QStringLiteral("--source-url=acme=http://127.0.0.1:9")} << QStringLiteral("NAME=URL");
    QTest::newRow("url with a query")
        << QStringList{QStringLiteral("--source-url=ecb=http://127.0.0.1:9/?x=1")}
        << QStringLiteral("without query");
    QTest::newRow("file url") << QStringList{QStringLiteral("--source-url=ecb=file:///etc")}
                              << QStringLiteral("http://");
    // A key passed on the command line is refused; the error points elsewhere.
    QTest::newRow("key on the command line")
        << QStringList{QStringLiteral("--source-key=fmp=secret")} << QStringLiteral("not the command line");
    // An interval of zero seconds for a source is refused.
    QTest::newRow("zero interval") << QStringList{QStringLiteral("--source-interval=binance=0")}
                                   << QStringLiteral("source-interval");
    QTest::newRow("stale seconds") << QStringList{QStringLiteral("--stale-seconds=120")} << QString();
}

void TestQuoteSources::feedOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    std::vector<std::string> args;
    for (const QString& argument : arguments) {
        args.push_back(argument.toStdString());
    }
    const OptionsParse parsed = parseServiceOptions(args);
    if (error.isEmpty()) {
        QCOMPARE(parsed.outcome, OptionsParse::Outcome::Run);
    } else {
        QCOMPARE(parsed.outcome, OptionsParse::Outcome::Error);
        QVERIFY2(QString::fromStdString(parsed.error).contains(error), parsed.error.c_str());
    }
    // These checks depend on the row tags; renaming either row drops its check without failing.
    if (std::string_view(QTest::currentDataTag()) == "live feed") {
        QCOMPARE(parsed.options.feed.kind, FeedOptions::Kind::Live);
    } else if (std::string_view(QTest::currentDataTag()) == "source url") {
        QCOMPARE(parsed.options.feed.sourceURLs.at("ecb"), std::string("http://127.0.0.1:9"));
    }
}

void TestQuoteSources::apiKeyFromConfigFileOrEnvironment()
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/service.conf")).toStdString();
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // parsed.
    std::ofstream(path) << "feed = live\nsource-key = fmp=from-file\ncatalogue = routes.json\n";
    const OptionsParse parsed = parseServiceOptions({"--config", path});
    QCOMPARE(parsed.outcome, OptionsParse::Outcome::Run);
    // A relative catalogue path is resolved against the directory of the config file, not the
    // working directory.
    QCOMPARE(parsed.options.feed.cataloguePath,
             std::filesystem::path(dir.path().toStdString()) / "routes.json");

    // Stands in for getenv: only the market quote key variable has a value.
    const auto environment = [](const char* name) -> const char* {
        return std::string_view(name) == MarketQuoteSource::kApiKeyVariable ? "from-environment" : nullptr;
    };
    // The key of the first market quote source, or an empty string when none is among the sources.
    const auto keyOf = [](const std::vector<std::shared_ptr<const QuoteSource>>& sources) {
        for (const auto& source : sources) {
            if (source->name() == MarketQuoteSource::kName) {
                return source->settings().apiKey;
            }
        }
        return std::string();
    };
    // The key from the config file wins over the environment.
    QCOMPARE(keyOf(makeSources(parsed.options.feed, environment)), std::string("from-file"));
    // With default options the environment supplies the key; with no environment value either it
    // stays empty.
    QCOMPARE(keyOf(makeSources(FeedOptions{}, environment)), std::string("from-environment"));
    QCOMPARE(keyOf(makeSources(FeedOptions{}, [](const char*) -> const char* { return nullptr; })),
             std::string());
}

QTEST_GUILESS_MAIN(TestQuoteSources)
#include "tst_quotesources.moc"

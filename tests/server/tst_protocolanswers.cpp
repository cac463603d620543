// The answers the desktop client decodes, byte for byte: the golden files in tests/fixtures/protocol are
// what the service writes from a fixed catalogue, feed and clock, and the client's wire tests decode the
// same files. A name changed on one side fails here or there.

#include "api/ServiceHandlers.h"
#include "feeds/Catalogue.h"
#include "protocol/Protocol.h"

#include <QFile>
#include <QTest>

using namespace quayline::server;
namespace protocol = quayline::protocol;
using namespace std::chrono_literals;

namespace {

// Fixed clock for the handlers; FixedFeed stamps its quotes 30 seconds before it, so every time in
// the golden files follows from this value.
const WallTime kNow{std::chrono::sys_days{std::chrono::year{2024} / 6 / 12} + 14h + 30min};
// The only token in the options; get adds it to every request, so each request passes
// authorisation.
const std::string kToken = "golden-token";

// Three instruments in a set order; the btc description holds an escaped double quote and a
// non-ASCII dash, so the goldens also pin how the writer escapes and encodes text.
Catalogue fixedCatalogue()
{
    return Catalogue({
        {"gold", "XAU", "Gold", "bar", "USD/oz", "Precious metals",
         "Gold spot price in US dollars per troy ounce", "Fixture", true},
        {"btc", "BTC", "Bitcoin", "coin", "USD", "Crypto", "Bitcoin \"spot\" in US dollars \u2013 24/7",
         "Fixture", false},
        {"silver", "XAG", "Silver", "bar", "USD/oz", "Precious metals", "Silver spot price", "Fixture",
         false},
    });
}

// Gold with every quote member, bitcoin without a previous close, silver without a price.
class FixedFeed : public QuoteFeed {
public:
    // Every instrument besides gold and btc, silver among them, gets a quote with only fetchedAt
    // set, no price and no source.
    FeedQuote quote(const std::string& instrumentID, WallTime) const override
    {
        FeedQuote quote;
        quote.fetchedAt = kNow - 30s;
        if (instrumentID == "gold") {
            quote.price = 2345.5;
            quote.previousClose = 2330.25;
            quote.sourceName = "Fixture Metals";
            quote.sourceNote = "Delayed by 15 minutes";
        } else if (instrumentID == "btc") {
            quote.price = 67012.125;
            quote.sourceName = "Fixture Crypto";
        }
        return quote;
    }
};

// The bearer header is appended after the caller's headers, so no test names it itself; the remote
// address is loopback.
HttpRequest get(std::string_view path, std::vector<std::pair<std::string, std::string>> headers = {},
                std::vector<std::pair<std::string, std::string>> query = {})
{
    HttpRequest request;
    request.method = "GET";
    request.path = std::string(path);
    request.headers = std::move(headers);
    request.headers.emplace_back(std::string(protocol::header::kAuthorization),
                                 std::string(protocol::header::kBearerPrefix) + kToken);
    request.query = std::move(query);
    request.remoteAddress = "127.0.0.1";
    return request;
}

// A missing golden file turns into a placeholder naming it, so the comparison fails and the
// failure message shows which file was not found.
QByteArray golden(const QString& name)
{
    QFile file(QStringLiteral(QUAYLINE_PROTOCOL_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : "(missing " + name.toUtf8() + ")";
}

} // namespace

class TestProtocolAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheGoldenAnswers_data();
    void writesTheGoldenAnswers();
};

// Each row names a golden file and the status its request must produce; the request itself is
// picked by file name in the test.
void TestProtocolAnswers::writesTheGoldenAnswers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("status");
    QTest::newRow("bootstrap") << u"bootstrap.json"_qs << 200;
    QTest::newRow("search") << u"search.json"_qs << 200;
    QTest::newRow("error") << u"error.json"_qs << 400;
}

void TestProtocolAnswers::writesTheGoldenAnswers()
{
    QFETCH(QString, file);
    QFETCH(int, status);
    ServiceOptions options;
    // An in-memory database keeps each row independent, so the bootstrap row always sees a new
    // install.
    options.databasePath = ":memory:";
    options.tokens = {kToken};
    options.refreshSeconds = 300;
    ServiceHandlers handlers(
        options, std::make_shared<FixedFeed>(), fixedCatalogue(), [] { return kNow; },
        "http://127.0.0.1:8787");

    HttpResponse response;
    if (file == u"bootstrap.json") {
        // Answers keep catalogue order, whatever order was sent.
        response =
            handlers.handle(get(protocol::path::kBootstrap,
                                {{std::string(protocol::header::kInstallID), "GOLDEN-INSTALL"},
                                 {std::string(protocol::header::kSelectedInstruments), "silver, btc,gold"}}));
    } else if (file == u"search.json") {
        response = handlers.handle(
            get(protocol::path::kSymbolSearch, {}, {{std::string(protocol::query::kSearchText), "xa"}}));
    } else {
        response = handlers.handle(
            get(protocol::path::kSymbolSearch, {}, {{std::string(protocol::query::kSearchText), " b "}}));
    }
    QCOMPARE(response.status, status);
    // Compared byte for byte, so a change in member order, spacing or escaping fails here as much
    // as a renamed member does.
    QCOMPARE(QByteArray::fromStdString(response.body), golden(file));
}

QTEST_GUILESS_MAIN(TestProtocolAnswers)
#include "tst_protocolanswers.moc"

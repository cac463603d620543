// The service's bootstrap answer for one install with 20 instruments, written three ways: as the service
// does it (catalogue entries written once per catalogue, the answer put together from that text with one
// writer), as one JSON tree built and written per request, and the writer's set-up cost per value.
//
// On the development machine (one run): the answer as the service writes it 4.8 us of CPU, the whole tree
// 120 us (25 times as much); 60 numbers written with a fresh writer each (JsonText::write) 7.8 us, through
// one JsonText::Writer 3.1 us.
#include "api/AnswerWriter.h"
#include "base/Json.h"
#include "feeds/Catalogue.h"
#include "feeds/SimulatedFeed.h"

#include <benchmark/benchmark.h>

using namespace quayline::server;

namespace {

const std::vector<std::string> kSelection = {
    "gold", "silver", "platinum", "palladium", "copper", "aluminium", "zinc", "nickel", "lead", "tin",
    "wti",  "brent",  "natgas",   "gasoline",  "spx",    "ndx",       "dji",  "dax",    "ftse", "n225"};

const WallTime kNoon{std::chrono::sys_days{std::chrono::year{2024} / 6 / 12} + std::chrono::hours(12)};

void BM_BootstrapAsServed(benchmark::State& state)
{
    const Catalogue catalogue = Catalogue::bundled();
    const AnswerWriter::CatalogueText text(catalogue);
    const std::vector<FeedQuote> quotes = SimulatedFeed(1).quotes(kSelection, kNoon);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            AnswerWriter::bootstrap(catalogue, text, 300, "BENCH-INSTALL-1", kSelection, quotes));
    }
}
BENCHMARK(BM_BootstrapAsServed);

Json catalogueObject(const Instrument& instrument)
{
    return Json{{"id", instrument.id},
                {"symbol", instrument.symbol},
                {"name", instrument.name},
                {"icon", instrument.icon},
                {"unit", instrument.unit},
                {"category", instrument.category},
                {"description", instrument.description},
                {"provider", instrument.provider},
                {"enabledByDefault", instrument.enabledByDefault}};
}

// The reference: the same answer as one tree per request.
void BM_BootstrapAsOneTree(benchmark::State& state)
{
    const Catalogue catalogue = Catalogue::bundled();
    const std::vector<FeedQuote> quotes = SimulatedFeed(1).quotes(kSelection, kNoon);
    for (auto _ : state) {
        Json ids = Json::array();
        Json instruments = Json::array();
        Json quoteList = Json::array();
        for (std::size_t i = 0; i < kSelection.size(); ++i) {
            const Instrument& instrument = *catalogue.find(kSelection[i]);
            ids.push_back(instrument.id);
            instruments.push_back(catalogueObject(instrument));
            Json quote = catalogueObject(instrument);
            quote["price"] = quotes[i].price ? Json(*quotes[i].price) : Json(nullptr);
            if (quotes[i].previousClose) {
                quote["previousClose"] = *quotes[i].previousClose;
            }
            quote["fetchedAt"] = isoTimestamp(quotes[i].fetchedAt);
            if (quotes[i].sourceName) {
                quote["sourceName"] = *quotes[i].sourceName;
            }
            if (quotes[i].sourceNote) {
                quote["sourceNote"] = *quotes[i].sourceNote;
            }
            quoteList.push_back(std::move(quote));
        }
        Json body = Json::object();
        body["nextClientRefreshSeconds"] = 300;
        body["installId"] = "BENCH-INSTALL-1";
        body["selectedInstrumentIds"] = std::move(ids);
        body["instruments"] = std::move(instruments);
        body["quotes"] = std::move(quoteList);
        benchmark::DoNotOptimize(JsonText::write(body));
    }
}
BENCHMARK(BM_BootstrapAsOneTree);

// The numbers of one answer (price and previous close of 20 quotes, and more), each written alone.
void BM_NumbersWrittenAlone(benchmark::State& state)
{
    for (auto _ : state) {
        std::string out;
        for (int i = 0; i < 60; ++i) {
            out += JsonText::write(2345.67 + i);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NumbersWrittenAlone);

void BM_NumbersThroughOneWriter(benchmark::State& state)
{
    for (auto _ : state) {
        std::string out;
        JsonText::Writer writer(out);
        for (int i = 0; i < 60; ++i) {
            writer.value(2345.67 + i);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NumbersThroughOneWriter);

} // namespace

BENCHMARK_MAIN();

// The GUI-thread work of one refresh answer at the largest size the client accepts: the body at its
// byte limit, holding as many catalogue entries and quotes as one answer may bring. Decoding the body
// and applying it to the state both run on the GUI thread, between two frames of the ticker.
#include "platform/QSettingsPreferencesBackend.h"
#include "service/AppPayload.h"
#include "service/ServiceLimits.h"
#include "service/WireFormat.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {
QByteArray entry(qsizetype index, const QByteArray& description)
{
    const QByteArray id = "instrument-" + QByteArray::number(index);
    return R"({"id":")" + id + R"(","symbol":"SYM)" + QByteArray::number(index) + R"(","name":"Instrument )" +
           QByteArray::number(index) +
           R"(","icon":"chart","unit":"USD","category":"energy","description":")" + description +
           R"(","provider":"Feed","enabledByDefault":false)";
}

// The largest answer accepted: every id selected, every list at its cap, descriptions padded until the
// body reaches its byte limit. `price` moves every quote, so that two answers differ.
QByteArray largestAnswer(int price, qsizetype descriptionLength = -1)
{
    const qsizetype entries = ServiceLimits::maxEntriesPerAnswer;
    const auto build = [&](qsizetype padding) {
        const QByteArray description(padding, 'd');
        QByteArrayList ids;
        QByteArrayList instruments;
        QByteArrayList quotes;
        for (qsizetype i = 0; i < entries; ++i) {
            ids.append("\"instrument-" + QByteArray::number(i) + '"');
            instruments.append(entry(i, description) + '}');
            quotes.append(
                entry(i, description) + R"(,"price":)" + QByteArray::number(price + i) +
                R"(,"previousClose":)" + QByteArray::number(price + i - 1) +
                R"(,"fetchedAt":"2026-06-01T12:00:00Z","sourceName":"Desk","sourceNote":"delayed"})");
        }
        return R"({"nextClientRefreshSeconds":300,"installId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
               R"("selectedInstrumentIds":[)" +
               ids.join(',') + R"(],"instruments":[)" + instruments.join(',') + R"(],"quotes":[)" +
               quotes.join(',') + "]}";
    };
    if (descriptionLength >= 0)
        return build(descriptionLength);
    const qsizetype unpadded = build(0).size();
    return build((ServiceLimits::maxAnswerBytes - unpadded) / (2 * entries));
}

// The same byte limit spent on as many values as fit: past the cap nothing is converted, but the
// parser still reads every value.
QByteArray manySmallValues()
{
    QByteArray body = largestAnswer(100, 0);
    body.chop(2); // "]}" of the quotes
    const qsizetype values = (ServiceLimits::maxAnswerBytes - body.size() - 2) / 2;
    body += QByteArray(",0").repeated(values) + "]}";
    return body;
}

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<AppState> state;
    QByteArray answers[2] = {largestAnswer(100), largestAnswer(101)};

    Fixture()
    {
        AppStateDependencies dependencies;
        dependencies.preferences =
            std::make_shared<QSettingsPreferencesBackend>(folder.filePath(u"preferences.ini"_s));
        state = std::make_unique<AppState>(std::move(dependencies));
    }
};

const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

void decode(benchmark::State& run)
{
    Fixture fixture;
    run.counters["body_bytes"] = static_cast<double>(fixture.answers[0].size());
    for (auto _ : run) {
        AppPayload payload = WireFormat::decodeBootstrap(fixture.answers[0], now);
        benchmark::DoNotOptimize(payload.snapshots.constData());
    }
}

void decodeManySmallValues(benchmark::State& run)
{
    const QByteArray body = manySmallValues();
    run.counters["body_bytes"] = static_cast<double>(body.size());
    for (auto _ : run) {
        AppPayload payload = WireFormat::decodeBootstrap(body, now);
        benchmark::DoNotOptimize(payload.snapshots.constData());
    }
}

void apply(benchmark::State& run)
{
    Fixture fixture;
    const AppPayload payloads[2] = {WireFormat::decodeBootstrap(fixture.answers[0], now),
                                    WireFormat::decodeBootstrap(fixture.answers[1], now)};
    int next = 0;
    for (auto _ : run) {
        fixture.state->applyPayload(payloads[next]);
        next = 1 - next;
    }
}

void decodeAndApply(benchmark::State& run)
{
    Fixture fixture;
    int next = 0;
    for (auto _ : run) {
        fixture.state->applyPayload(WireFormat::decodeBootstrap(fixture.answers[next], now));
        next = 1 - next;
    }
}
} // namespace

BENCHMARK(decode)->Name("refresh_answer/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeManySmallValues)
    ->Name("refresh_answer/decode_many_small_values")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(apply)->Name("refresh_answer/apply")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeAndApply)->Name("refresh_answer/decode_and_apply")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

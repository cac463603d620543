// The GUI-thread work of one refresh answer: decoding the body and applying it to the state both run on
// the GUI thread, between two frames of the ticker.
//
// refresh/*/N: an answer of N quotes applied as the running application applies it (the shell with its
// views, preferences in a file) against a bare parse of the same bytes, in one run.
// refresh_answer/*: the largest answer the client accepts, at its byte limit.
#include "BenchmarkMain.h"
#include "app/ApplicationShell.h"
#include "marketdata/BootstrapAnswer.h"
#include "marketdata/ServiceLimits.h"
#include "marketdata/WireFormat.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "state/AppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quayline;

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

// An answer selecting `entries` instruments with a quote for each; `price` moves every quote, so that
// two answers differ.
QByteArray answer(qsizetype entries, int price, qsizetype descriptionLength)
{
    const QByteArray description(descriptionLength, 'd');
    QByteArrayList ids;
    QByteArrayList instruments;
    QByteArrayList quotes;
    for (qsizetype i = 0; i < entries; ++i) {
        ids.append("\"instrument-" + QByteArray::number(i) + '"');
        instruments.append(entry(i, description) + '}');
        quotes.append(entry(i, description) + R"(,"price":)" + QByteArray::number(price + i) +
                      R"(,"previousClose":)" + QByteArray::number(price + i - 1) +
                      R"(,"fetchedAt":"2026-06-01T12:00:00Z","sourceName":"Desk","sourceNote":"delayed"})");
    }
    return R"({"nextClientRefreshSeconds":300,"installId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
           R"("selectedInstrumentIds":[)" +
           ids.join(',') + R"(],"instruments":[)" + instruments.join(',') + R"(],"quotes":[)" +
           quotes.join(',') + "]}";
}

// The largest answer accepted: every list at its cap, descriptions padded until the body reaches its
// byte limit.
QByteArray largestAnswer(int price, qsizetype descriptionLength = -1)
{
    const qsizetype entries = ServiceLimits::maxEntriesPerAnswer;
    if (descriptionLength >= 0)
        return answer(entries, price, descriptionLength);
    const qsizetype unpadded = answer(entries, price, 0).size();
    return answer(entries, price, (ServiceLimits::maxAnswerBytes - unpadded) / (2 * entries));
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
        BootstrapAnswer payload = WireFormat::decodeBootstrap(fixture.answers[0], now);
        benchmark::DoNotOptimize(payload.snapshots.constData());
    }
}

void decodeManySmallValues(benchmark::State& run)
{
    const QByteArray body = manySmallValues();
    run.counters["body_bytes"] = static_cast<double>(body.size());
    for (auto _ : run) {
        BootstrapAnswer payload = WireFormat::decodeBootstrap(body, now);
        benchmark::DoNotOptimize(payload.snapshots.constData());
    }
}

void apply(benchmark::State& run)
{
    Fixture fixture;
    const BootstrapAnswer payloads[2] = {WireFormat::decodeBootstrap(fixture.answers[0], now),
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

// About the length of a catalogue description.
constexpr qsizetype typicalDescriptionLength = 80;

// Two answers of `quotes` quotes that differ in every price, so that each refresh changes what shows.
struct Answers {
    QByteArray bodies[2];

    explicit Answers(qsizetype quotes)
        : bodies{answer(quotes, 100, typicalDescriptionLength), answer(quotes, 101, typicalDescriptionLength)}
    {
    }
};

// The application as it runs on a Linux desktop without a system tray: the shell with its labels, the
// quote strip shown and the dropdown panel hidden, preferences written to a file of their own. No
// service answers: the first refresh and update check fail before the measurement, and the loop then
// waits for minutes.
struct Application {
    QTemporaryDir folder;
    std::unique_ptr<ApplicationShell> shell;

    Application()
    {
        AppStateDependencies dependencies;
        dependencies.preferences =
            std::make_shared<QSettingsPreferencesBackend>(folder.filePath(u"preferences.ini"_s));
        dependencies.environment = [] {
            QProcessEnvironment environment;
            environment.insert(u"QUAYLINE_API_BASE_URL"_s, u"http://127.0.0.1:9"_s);
            return environment;
        };
        shell = std::make_unique<ApplicationShell>(std::move(dependencies), ApplicationShell::Options{});
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

// What the event loop does right after a refresh: layouts, repaints and deferred deletions.
void deliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void bareParse(benchmark::State& run)
{
    const Answers answers(run.range(0));
    run.counters["body_bytes"] = static_cast<double>(answers.bodies[0].size());
    int next = 0;
    for (auto _ : run) {
        const QJsonDocument document = QJsonDocument::fromJson(answers.bodies[next]);
        benchmark::DoNotOptimize(document.object().size());
        next = 1 - next;
    }
}

void refreshState(benchmark::State& run)
{
    const Answers answers(run.range(0));
    Fixture fixture;
    int next = 0;
    for (auto _ : run) {
        fixture.state->applyPayload(WireFormat::decodeBootstrap(answers.bodies[next], now));
        next = 1 - next;
    }
}

void refreshApplication(benchmark::State& run)
{
    const Answers answers(run.range(0));
    Application application;
    AppState& state = application.shell->state();
    int next = 0;
    for (auto _ : run) {
        state.applyPayload(WireFormat::decodeBootstrap(answers.bodies[next], now));
        deliverPostedEvents();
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

BENCHMARK(bareParse)->Name("refresh/bare_parse")->Arg(1000)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(refreshState)->Name("refresh/state_only")->Arg(1000)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(refreshApplication)->Name("refresh/application")->Arg(1000)->Arg(20)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return BenchmarkMain::run<QApplication>(argc, argv,
                                            {{"refresh of 1000 quotes, views attached, preferences written",
                                              "refresh/application/1000", "refresh/bare_parse/1000"},
                                             {"refresh of 20 quotes, views attached, preferences written",
                                              "refresh/application/20", "refresh/bare_parse/20"}});
}

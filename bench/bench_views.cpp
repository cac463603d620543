// What the views cost the GUI thread: one refresh as the application runs it (the state applies a
// decoded answer, then the event loop runs what the views scheduled: their update, layout and
// painting), and the views made at launch. Each refresh case has a reference in the same run: the same
// refresh with no view attached. Compare the "views" cases with "no_views" at the same size.
#include "BenchmarkMain.h"
#include "app/AppIconFactory.h"
#include "marketdata/BootstrapAnswer.h"
#include "marketdata/WireFormat.h"
#include "menubar/DropdownPanel.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/QuoteStrip.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "state/AppState.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// An answer with `count` instruments, all selected and quoted; `price` moves every quote.
QByteArray answer(int count, int price)
{
    QByteArrayList ids;
    QByteArrayList instruments;
    QByteArrayList quotes;
    for (int index = 0; index < count; ++index) {
        const QByteArray n = QByteArray::number(index);
        const QByteArray record = R"({"id":"i)" + n + R"(","symbol":"S)" + n + R"(","name":"Instrument )" +
                                  n +
                                  R"(","icon":"chart","unit":"USD","category":"metals","description":"",)"
                                  R"("provider":"Feed","enabledByDefault":true)";
        ids.append("\"i" + n + '"');
        instruments.append(record + '}');
        quotes.append(record + R"(,"price":)" + QByteArray::number(price + index) + R"(,"previousClose":)" +
                      QByteArray::number(100 + index) +
                      R"(,"fetchedAt":"2026-06-01T12:00:00Z","sourceName":"Desk","sourceNote":"delayed"})");
    }
    return R"({"nextClientRefreshSeconds":300,"installId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
           R"("selectedInstrumentIds":[)" +
           ids.join(',') + R"(],"instruments":[)" + instruments.join(',') + R"(],"quotes":[)" +
           quotes.join(',') + "]}";
}

// Runs what the last change scheduled: zero-time timers, layout requests and paints.
void settle()
{
    for (int pass = 0; pass < 2; ++pass)
        QCoreApplication::processEvents();
}

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<AppState> state;

    Fixture()
    {
        AppStateDependencies dependencies;
        dependencies.preferences =
            std::make_shared<QSettingsPreferencesBackend>(folder.filePath(u"preferences.ini"_s));
        state = std::make_unique<AppState>(std::move(dependencies));
    }
};

enum class Views {
    None,
    // The dropdown panel, open.
    PanelShown,
    // The dropdown panel, closed (as it is almost always).
    PanelHidden,
    // With the ticker scrolling: the label of a status item that shows no image (a Linux panel) and
    // the quote strip, hidden.
    LabelsNotDrawn,
};

// One refresh of `range(0)` quotes; each answer moves every price, or with `unchanged` repeats the
// last one.
void refresh(benchmark::State& run, Views views, bool unchanged)
{
    const int count = static_cast<int>(run.range(0));
    Fixture fixture;
    const BootstrapAnswer payloads[2] = {WireFormat::decodeBootstrap(answer(count, 200), now),
                                         WireFormat::decodeBootstrap(answer(count, 201), now)};
    if (views == Views::LabelsNotDrawn)
        fixture.state->setQuoteTickerScrollEnabled(true);
    fixture.state->applyPayload(payloads[0]);

    std::unique_ptr<DropdownPanel> panel;
    std::unique_ptr<MenuBarLabel> label;
    std::unique_ptr<QuoteStrip> strip;
    switch (views) {
    case Views::None:
        break;
    case Views::PanelShown:
        panel = std::make_unique<DropdownPanel>(*fixture.state);
        panel->showUnder(QRect());
        break;
    case Views::PanelHidden:
        panel = std::make_unique<DropdownPanel>(*fixture.state);
        panel->showUnder(QRect());
        settle();
        panel->hide();
        break;
    case Views::LabelsNotDrawn:
        label = std::make_unique<MenuBarLabel>(*fixture.state);
        label->setDrawsImage(false);
        strip = std::make_unique<QuoteStrip>(*fixture.state);
        break;
    }
    settle();

    int next = 1;
    for (auto _ : run) {
        fixture.state->applyPayload(payloads[unchanged ? 0 : next]);
        settle();
        if (!unchanged)
            next = 1 - next;
    }
}

// The views the application makes at launch, over a state with `range(0)` quotes: the status item's
// label (which shows no image in a Linux panel), the quote strip and the panel, both hidden.
void launchViews(benchmark::State& run)
{
    Fixture fixture;
    fixture.state->applyPayload(
        WireFormat::decodeBootstrap(answer(static_cast<int>(run.range(0)), 200), now));
    for (auto _ : run) {
        MenuBarLabel label(*fixture.state);
        label.setDrawsImage(false);
        QuoteStrip strip(*fixture.state);
        DropdownPanel panel(*fixture.state);
        settle();
    }
}

// The application icon made at launch and drawn at the size a panel's tray asks for.
void launchIcon(benchmark::State& run)
{
    for (auto _ : run) {
        const QIcon icon = AppIconFactory::applicationIcon();
        QPixmap pixmap = icon.pixmap(QSize(22, 22));
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
}
} // namespace

BENCHMARK_CAPTURE(refresh, no_views, Views::None, false)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refresh, panel_shown, Views::PanelShown, false)
    ->Arg(20)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refresh, panel_hidden, Views::PanelHidden, false)
    ->Arg(20)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refresh, no_views_unchanged, Views::None, true)
    ->Arg(20)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refresh, panel_shown_unchanged, Views::PanelShown, true)
    ->Arg(20)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refresh, labels_not_drawn, Views::LabelsNotDrawn, false)
    ->Arg(20)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(launchViews)->Name("launch/views")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(launchIcon)->Name("launch/icon")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return BenchmarkMain::run<QApplication>(
        argc, argv,
        {{"1000 quotes, panel shown vs no views", "refresh/panel_shown/1000", "refresh/no_views/1000"},
         {"1000 quotes, panel hidden vs no views", "refresh/panel_hidden/1000", "refresh/no_views/1000"},
         {"20 quotes, panel shown vs no views", "refresh/panel_shown/20", "refresh/no_views/20"}});
}

// One ticker frame as the label draws it 30 times a second: 20 segments at a device pixel ratio of 2
// in the widest viewport, the offset moving one nominal step per frame.
#include "BenchmarkMain.h"
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/TickerStrip.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
constexpr qreal ratio = 2;
constexpr double viewport = 260;
constexpr double step = 1.122;

// Trends cycle Up, Down, Flat, and each change uses the next trend in the cycle. So segment 1 is
// "SYM1", "$137.25" (100 + 37), Down, with change "▲ +1.00%" marked Flat.
QList<MenuBarTickerSegment> twentySegments()
{
    QList<MenuBarTickerSegment> segments;
    const TrendDirection trends[] = {TrendDirection::Up, TrendDirection::Down, TrendDirection::Flat};
    for (int index = 0; index < 20; ++index) {
        segments.append(MenuBarTickerSegment{u"SYM%1"_s.arg(index), u"$%1.25"_s.arg(100 + index * 37),
                                             trends[index % 3], u"\u25B2 +%1.00%"_s.arg(index),
                                             trends[(index + 1) % 3]});
    }
    return segments;
}

// Builds the whole image from the segments in every iteration. The offset keeps growing and is
// never wrapped here.
void frameFromScratch(benchmark::State& state)
{
    const QList<MenuBarTickerSegment> segments = twentySegments();
    const QColor label = MenuBarColors::defaultLabelColor();
    const QFont font = MenuBarFonts::tickerFont();
    double offset = 0;
    for (auto _ : state) {
        QImage frame = MenuBarTickerRenderer::image(segments, offset, viewport, ratio, label, font);
        benchmark::DoNotOptimize(frame.constBits());
        offset += step;
    }
}

// The strip is built before the timed loop, so only taking a frame from it is measured. It uses
// the same offsets as from-scratch drawing, so both cases draw the same sequence of frames.
void frameFromCachedStrip(benchmark::State& state)
{
    const QList<MenuBarTickerSegment> segments = twentySegments();
    const TickerStrip strip(segments, ratio, MenuBarColors::defaultLabelColor(), MenuBarFonts::tickerFont());
    double offset = 0;
    for (auto _ : state) {
        QImage frame = strip.frame(offset, viewport);
        benchmark::DoNotOptimize(frame.constBits());
        offset += step;
    }
}
} // namespace

// These names must match the strings in main. A ratio whose case is missing is skipped without
// notice.
BENCHMARK(frameFromScratch)->Name("ticker_frame/from_scratch");
BENCHMARK(frameFromCachedStrip)->Name("ticker_frame/cached_strip");

int main(int argc, char** argv)
{
    // The ratio printed is from-scratch time divided by cached-strip time.
    return BenchmarkMain::run<QGuiApplication>(argc, argv,
                                               {{"ticker frame from scratch vs cached strip",
                                                 "ticker_frame/from_scratch", "ticker_frame/cached_strip"}});
}

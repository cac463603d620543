/*
 * Tests the ticker and label renderers against each other and against fixed numbers. scratch draws
 * a ticker frame from nothing through MenuBarTickerRenderer::image; TickerStrip is the cached
 * form, and its frames, whether from frame or from drawFrame, must match scratch exactly. Helpers
 * read images back: opaqueColoursLeftToRight for the colours of fully opaque pixels,
 * inkColumnStarts for where runs of ink begin. Other tests fix the clamped frame size, the
 * repeating word of an empty strip, equal digit widths, trend colours and wrapLength's rounding to
 * whole cycles.
 */
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/MenuBarLabelRenderer.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/TickerStrip.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <cmath>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Every image in these tests uses this label colour, so flat runs can be told apart by it.
const QColor labelColor = QColor(20, 40, 230);

MenuBarTickerSegment segment(const QString& symbol, const QString& value, TrendDirection valueTrend,
                             std::optional<QString> detail = std::nullopt,
                             TrendDirection detailTrend = TrendDirection::Flat)
{
    return MenuBarTickerSegment{symbol, value, valueTrend, std::move(detail), detailTrend};
}

// Twenty segments with growing prices; the value trend runs Up, Down, Flat and the detail trend is
// one step ahead, so a segment's value and detail never share a trend.
QList<MenuBarTickerSegment> twentySegments()
{
    QList<MenuBarTickerSegment> segments;
    const TrendDirection trends[] = {TrendDirection::Up, TrendDirection::Down, TrendDirection::Flat};
    for (int index = 0; index < 20; ++index) {
        segments.append(segment(u"SYM%1"_s.arg(index), u"$%1.25"_s.arg(100 + index * 37), trends[index % 3],
                                u"\u25B2 +%1.00%"_s.arg(index), trends[(index + 1) % 3]));
    }
    return segments;
}

// Colours of the fully covered pixels, which are the run's own, from left to right up to column
// `end`, repeats collapsed.
QList<QRgb> opaqueColoursLeftToRight(const QImage& image, int end = -1)
{
    QList<QRgb> colours;
    // Scans column by column, top to bottom in each column, so repeats collapse across columns and
    // the list reads left to right; a negative end scans the whole width.
    for (int x = 0; x < (end < 0 ? image.width() : end); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb colour = image.pixel(x, y);
            if (qAlpha(colour) != 255)
                continue;
            if (colours.isEmpty() || colours.last() != colour)
                colours.append(colour);
        }
    }
    return colours;
}

QList<QRgb> rgb(const QList<QColor>& colours)
{
    QList<QRgb> values;
    for (const QColor& colour : colours)
        values.append(colour.rgba());
    return values;
}

// Returns each x where a column with any non-transparent pixel follows one with none: the left
// edge of each run of ink.
QList<int> inkColumnStarts(const QImage& image)
{
    QList<int> starts;
    bool previousHadInk = false;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < image.height() && !ink; ++y)
            ink = qAlpha(image.pixel(x, y)) > 0;
        if (ink && !previousHadInk)
            starts.append(x);
        previousHadInk = ink;
    }
    return starts;
}

// offset and width are in points; the result is a device-pixel image at ratio.
QImage scratch(const QList<MenuBarTickerSegment>& segments, double offset, double width, qreal ratio)
{
    return MenuBarTickerRenderer::image(segments, offset, width, ratio, labelColor,
                                        MenuBarFonts::tickerFont());
}
} // namespace

class TestTickerRenderer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tickerImageSize_data();
    void tickerImageSize();
    void emptyStripRepeatsMarketEveryCycle();
    void tickerDigitsHaveOneWidth();
    void tickerRunColours_data();
    void tickerRunColours();
    void labelPriceColour_data();
    void labelPriceColour();
    void cachedStripDrawsTheScratchImage_data();
    void cachedStripDrawsTheScratchImage();
    void wrapLengthIsWholeCyclesBelowTenThousand_data();
    void wrapLengthIsWholeCyclesBelowTenThousand();
};

void TestTickerRenderer::tickerImageSize_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("points");

    // Widths are clamped to 80 to 260 points and rounded half up; the pixel size is the point size
    // times the ratio, so 120 at ratio 2 gives 240 × 36 pixels.
    QTest::newRow("300 clamps to 260") << 300.0 << qreal(1) << 260;
    QTest::newRow("79.6 rounds to 80") << 79.6 << qreal(1) << 80;
    QTest::newRow("80.5 rounds half up to 81") << 80.5 << qreal(1) << 81;
    QTest::newRow("40 clamps to 80") << 40.0 << qreal(1) << 80;
    QTest::newRow("120 at ratio 2") << 120.0 << qreal(2) << 120;
    QTest::newRow("300 at ratio 2") << 300.0 << qreal(2) << 260;
}

void TestTickerRenderer::tickerImageSize()
{
    QFETCH(double, requested);
    QFETCH(qreal, ratio);
    QFETCH(int, points);
    const QImage image = scratch({segment(u"A"_s, u"$1.00"_s, TrendDirection::Up)}, 0, requested, ratio);
    QCOMPARE(image.size(), QSize(qRound(points * ratio), qRound(18 * ratio)));
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(image.deviceIndependentSize(), QSizeF(points, 18));
}

// With no segments the strip repeats a placeholder word every cycle, and the frame depends only on
// the offset modulo the cycle.
void TestTickerRenderer::emptyStripRepeatsMarketEveryCycle()
{
    const QFont font = MenuBarFonts::tickerFont();
    const TickerStrip strip({}, 2, labelColor, font);
    const double cycle = strip.cycle();
    const double measured = QFontMetricsF(font).horizontalAdvance(u"MARKET"_s);
    QCOMPARE(cycle, std::ceil(cycle));
    // The strip is measured by its own layout; an independent measurement agrees to within hinting.
    QVERIFY2(std::abs(cycle - (measured + 28)) < 2.5, qPrintable(QString::number(cycle)));

    const QImage start = scratch({}, 0, 260, 2);
    // Copies of the word sit exactly one cycle apart; the first starts at the left edge.
    const QList<int> starts = inkColumnStarts(start);
    QVERIFY(!starts.isEmpty());
    QVERIFY(starts.first() <= 2);
    // At ratio 2 a cycle of c points is 2c pixels, so the next copy starts exactly that many
    // columns after the first.
    QVERIFY(starts.contains(starts.first() + static_cast<int>(cycle * 2)));

    // An offset of one cycle, or of five cycles plus 3.5, gives the same pixels as the offset less
    // whole cycles; half a cycle does not.
    QCOMPARE(scratch({}, cycle, 260, 2), start);
    QCOMPARE(scratch({}, 5 * cycle + 3.5, 260, 2), scratch({}, 3.5, 260, 2));
    QVERIFY(scratch({}, cycle / 2, 260, 2) != start);
}

void TestTickerRenderer::tickerDigitsHaveOneWidth()
{
    QVERIFY(MenuBarFonts::hasEqualWidthDigits(MenuBarFonts::tickerFont()));
}

// Expected runs in the first copy, left to right: the symbol in the label colour, then value, then
// detail, with any flat part merging into the label-colour run before it.
void TestTickerRenderer::tickerRunColours_data()
{
    QTest::addColumn<TrendDirection>("valueTrend");
    QTest::addColumn<TrendDirection>("detailTrend");
    QTest::addColumn<QList<QColor>>("expected");

    const QColor up = MenuBarColors::green();
    const QColor down = MenuBarColors::red();
    QTest::newRow("value up, detail down")
        << TrendDirection::Up << TrendDirection::Down << QList<QColor>{labelColor, up, down};
    QTest::newRow("value down, detail up")
        << TrendDirection::Down << TrendDirection::Up << QList<QColor>{labelColor, down, up};
    QTest::newRow("flat value in the label colour")
        << TrendDirection::Flat << TrendDirection::Up << QList<QColor>{labelColor, up};
    QTest::newRow("all flat") << TrendDirection::Flat << TrendDirection::Flat << QList<QColor>{labelColor};
}

void TestTickerRenderer::tickerRunColours()
{
    QFETCH(TrendDirection, valueTrend);
    QFETCH(TrendDirection, detailTrend);
    QFETCH(QList<QColor>, expected);
    const QList<MenuBarTickerSegment> segments{
        segment(u"AB"_s, u"$1.00"_s, valueTrend, u"\u25B2 +1.00%"_s, detailTrend)};
    const TickerStrip strip(segments, 2, labelColor, MenuBarFonts::tickerFont());
    // Only the first copy of the strip.
    QCOMPARE(opaqueColoursLeftToRight(scratch(segments, 0, 260, 2), static_cast<int>(strip.cycle() * 2)),
             rgb(expected));
}

void TestTickerRenderer::labelPriceColour_data()
{
    QTest::addColumn<TrendDirection>("trend");
    QTest::addColumn<QColor>("priceColour");

    QTest::newRow("up") << TrendDirection::Up << MenuBarColors::green();
    QTest::newRow("down") << TrendDirection::Down << MenuBarColors::red();
    QTest::newRow("flat uses the label colour") << TrendDirection::Flat << labelColor;
}

void TestTickerRenderer::labelPriceColour()
{
    QFETCH(TrendDirection, trend);
    QFETCH(QColor, priceColour);
    const MenuBarSummary summary{u"GLD "_s, u"$2,346"_s, u"Live"_s, trend};
    const QImage image = MenuBarLabelRenderer::image(summary, 2, labelColor);

    QCOMPARE(image.devicePixelRatio(), 2.0);
    const QSizeF size = image.deviceIndependentSize();
    QCOMPARE(size.width(), std::ceil(size.width()));
    QVERIFY(size.height() >= 13 && size.height() <= 18);

    // The prefix is drawn in the label colour and the price in the trend colour; when flat both
    // are the label colour and collapse into one run.
    QList<QColor> expected{labelColor};
    if (priceColour != labelColor)
        expected.append(priceColour);
    QCOMPARE(opaqueColoursLeftToRight(image), rgb(expected));
    // The price ends inside the measured width.
    QVERIFY(inkColumnStarts(image).last() < image.width() - 1);
}

void TestTickerRenderer::cachedStripDrawsTheScratchImage_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<double>("width");

    QTest::newRow("ratio 1, width 120") << qreal(1) << 120.0;
    QTest::newRow("ratio 2, width 260") << qreal(2) << 260.0;
    QTest::newRow("ratio 2, width 80") << qreal(2) << 80.0;
    QTest::newRow("ratio 1.5, width 151") << qreal(1.5) << 151.0;
}

// The cached strip must give the same image as scratch at each offset and ratio, whether returned
// by frame or painted by drawFrame, while holding only a bounded number of tiles.
void TestTickerRenderer::cachedStripDrawsTheScratchImage()
{
    QFETCH(qreal, ratio);
    QFETCH(double, width);
    const QList<MenuBarTickerSegment> segments = twentySegments();
    const TickerStrip strip(segments, ratio, labelColor, MenuBarFonts::tickerFont());
    const double cycle = strip.cycle();
    // tileWidth is in device pixels, so one tile covers tileWidth / ratio points; offsets such as
    // tile − 10.5 and 4 × tile − 0.25 put frames across tile edges.
    const double tile = TickerStrip::tileWidth / ratio;
    // Across the edges of the strip's tiles, and around the strip's end, where the next copy begins.
    for (const double offset : {0.0, 0.3, 1.122, 17.75, 123.456, tile - 10.5, 4 * tile - 0.25, cycle - 60.25,
                                cycle - 0.25, 3 * cycle + 5.5}) {
        const QImage expected = scratch(segments, offset, width, ratio);
        const QImage actual = strip.frame(offset, width);
        // The ratio must match as well as the pixels, since the frame comes back as a device-pixel
        // image.
        QCOMPARE(actual.devicePixelRatio(), expected.devicePixelRatio());
        QVERIFY2(actual == expected, qPrintable(u"offset %1"_s.arg(offset)));
        // Drawn straight into a painter, as the label draws it, the pixels are the same.
        QImage drawn(expected.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            strip.drawFrame(painter, QPointF(0, 0), offset, width);
        }
        QVERIFY2(drawn == expected, qPrintable(u"drawn at offset %1"_s.arg(offset)));
        // Only the tiles the frame shows are kept: the strip does not grow into one long image.
        QVERIFY(strip.tilesHeld() <=
                2 * (TickerStrip::frameSize(width, ratio).width() / TickerStrip::tileWidth + 2));
    }
    // Near the end of the strip the next copy comes into view; both draw it at the same place.
    const QImage seam = strip.frame(cycle - 20, width);
    QVERIFY(inkColumnStarts(seam).size() > 1);
}

// wrapLength is the largest whole number of cycles not above 10000: 103 × 97 = 9991 and 40 × 250 =
// 10000, while a cycle over 10000 wraps after one.
void TestTickerRenderer::wrapLengthIsWholeCyclesBelowTenThousand_data()
{
    QTest::addColumn<double>("cycle");
    QTest::addColumn<double>("wrap");

    QTest::newRow("cycle 97") << 97.0 << 9991.0;
    QTest::newRow("cycle divides 10000") << 250.0 << 10000.0;
    QTest::newRow("cycle longer than 10000 wraps after one") << 12345.0 << 12345.0;
    QTest::newRow("cycle 1") << 1.0 << 10000.0;
}

void TestTickerRenderer::wrapLengthIsWholeCyclesBelowTenThousand()
{
    QFETCH(double, cycle);
    QFETCH(double, wrap);
    QCOMPARE(MenuBarTickerRenderer::wrapLength(cycle), wrap);
}

QTEST_MAIN(TestTickerRenderer)
#include "tst_tickerrenderer.moc"

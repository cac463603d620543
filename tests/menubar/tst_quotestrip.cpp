/*
 * Tests the floating quote strip window: its pixels against the label and ticker renderers,
 * whether it shows by default, how the shown choice is stored and toggled from the ticker card,
 * clicks, drags and edge snapping, and that labels nobody shows draw nothing. Each test builds an
 * AppState from a local HTTP server answering with a gold and silver bootstrap, refreshed once in
 * makeState, over a temporary preference store. Strip tests call restorePosition before show and
 * wait for the window to be exposed before reading geometry or pixels. Ticker frames are stepped
 * by hand through TickerAnimation, so offsets are fixed when images are compared.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/MenuBarLabelRenderer.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/QuoteStrip.h"
#include "menubar/TickerAnimation.h"
#include "settings/TickerCard.h"
#include "settings/ToggleSwitch.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

// Qt Test runs each private slot in turn, calling init before and cleanup after each one, so every
// test gets a fresh server and preference store; each _data slot feeds rows to the slot of the
// same name.
class TestQuoteStrip : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void drawsTheLabelRenderersPixels_data();
    void drawsTheLabelRenderersPixels();
    void shownByDefaultOnlyWithoutStatusItem_data();
    void shownByDefaultOnlyWithoutStatusItem();
    void choiceOutlivesTheDefaultAndIsStored();
    void switchInTheTickerCard();
    void clickDragAndRightClick();
    void snapsToNearEdges_data();
    void snapsToNearEdges();
    void drawsOnlyWhereShown();

private:
    std::unique_ptr<AppState> makeState();

    // Both members live from init to cleanup; tests open m_preferences to read what a state has
    // persisted.
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<TemporaryPreferences> m_preferences;
};

void TestQuoteStrip::init()
{
    // Fixes number formatting to en_US, so price text, and with it the drawn widths, does not
    // follow the machine's locale.
    QLocale::setDefault(QLocale(u"en_US"_s));
    m_server = std::make_unique<LocalHttpServer>();
    // Every request gets the same 200 answer: two instruments, gold and silver, a quote for each
    // and both selected.
    m_server->respondWith({200, Wire::bootstrap({Wire::instrument(u"gold"_s), Wire::instrument(u"silver"_s)},
                                                {Wire::quote(u"gold"_s, "2345.5", "2300"),
                                                 Wire::quote(u"silver"_s, "29.125", "30")},
                                                {u"gold"_s, u"silver"_s})});
    m_preferences = std::make_unique<TemporaryPreferences>();
}

void TestQuoteStrip::cleanup()
{
    m_server.reset();
    m_preferences.reset();
}

std::unique_ptr<AppState> TestQuoteStrip::makeState()
{
    // The refresh is run through runTask before returning, so views built from the state start
    // from the server's quotes.
    auto state = std::make_unique<AppState>(testDependencies(*m_preferences, m_server->baseURL()));
    runTask(state->refresh());
    return state;
}

// Rows cover the headline and the ticker at ratios 1 and 2, still and scrolled.
void TestQuoteStrip::drawsTheLabelRenderersPixels_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("ticker");
    // Scroll steps of 50 ms (1.7 points) before the strip is drawn.
    QTest::addColumn<int>("steps");
    QTest::newRow("headline at 1x") << qreal(1) << false << 0;
    QTest::newRow("headline at 2x") << qreal(2) << false << 0;
    QTest::newRow("ticker at 1x") << qreal(1) << true << 0;
    QTest::newRow("ticker at 2x") << qreal(2) << true << 0;
    // Two copies, cut at both ends of the viewport, the second starting at an odd device pixel at 2x.
    QTest::newRow("ticker at 1x, scrolled") << qreal(1) << true << 161;
    QTest::newRow("ticker at 2x, scrolled") << qreal(2) << true << 161;
}

// Renders the strip and compares its label area, pixel for pixel, with the renderer's own image
// painted over the strip's background, then checks that repainting only the inner rect gives the
// same pixels. In the scrolled rows, 161 steps give an offset of about 161 × 1.7 ≈ 274 points.
void TestQuoteStrip::drawsTheLabelRenderersPixels()
{
    QFETCH(qreal, ratio);
    QFETCH(bool, ticker);
    QFETCH(int, steps);
    const auto state = makeState();
    // A hand-driven clock: time moves only when advance is called here.
    ManualClock clock;
    TickerAnimation& animation =
        TickerAnimation::attach(*state, clock.clock(), TickerAnimation::systemFrameTimer());
    QuoteStrip strip(*state);
    strip.restorePosition();
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    // The label is set to the row's ratio, and the renders below use the same ratio so device
    // pixels line up.
    strip.label().setDevicePixelRatio(ratio);
    if (ticker) {
        state->setQuoteTickerScrollEnabled(true);
        // The frame timer must not move the offset between the two drawings.
        animation.setDrawn(false);
        // One step before the loop; with zero steps the offset stays 0, as the comparison below
        // requires.
        animation.step();
        for (int step = 0; step < steps; ++step) {
            clock.advance(50);
            animation.step();
        }
        QCOMPARE(animation.offset() > 0, steps > 0);
    }

    // The label drawn from scratch by the renderers, over the strip's background.
    const QImage label =
        ticker ? MenuBarTickerRenderer::image(animation.segments(), animation.offset(),
                                              state->quoteTickerWidth(), ratio, QuoteStrip::labelColor(),
                                              MenuBarFonts::tickerFont())
               : MenuBarLabelRenderer::image(state->summary(), ratio, QuoteStrip::labelColor());
    // expected is the label image composited over QuoteStrip::backgroundColor, with the label's
    // device-pixel size and ratio.
    QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(ratio);
    expected.fill(QuoteStrip::backgroundColor());
    {
        QPainter painter(&expected);
        painter.drawImage(QPoint(0, 0), label);
    }

    // As wide as the label and at least as tall as the ticker, with room around.
    QCOMPARE(strip.width(),
             label.deviceIndependentSize().toSize().width() + 2 * QuoteStrip::horizontalPadding);
    // 18 points is the floor on the height, so a headline image shorter than that still gets an
    // 18-point strip plus padding.
    QCOMPARE(strip.height(),
             std::max(int(label.deviceIndependentSize().height()), 18) + 2 * QuoteStrip::verticalPadding);
    // The buffer is in device pixels, strip.size() * ratio, so the render at this ratio fills it
    // exactly.
    QImage drawn(strip.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    strip.render(&drawn);
    // labelOrigin is in points, so it is scaled by ratio; label.size() is already in device
    // pixels.
    const QImage labelArea = drawn.copy(QRect(strip.labelOrigin() * ratio, label.size()));
    // Both sides are converted to one format first, since QImage equality also looks at the
    // format.
    QCOMPARE(labelArea.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             expected.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy());

    // A frame of the ticker repaints the area inside the padding alone, to the same pixels.
    const QRect inner = strip.rect().adjusted(QuoteStrip::horizontalPadding, QuoteStrip::verticalPadding,
                                              -QuoteStrip::horizontalPadding, -QuoteStrip::verticalPadding);
    QImage repainted(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    repainted.setDevicePixelRatio(ratio);
    repainted.fill(Qt::transparent);
    // Rendering with inner's top left as the target offset and inner as the region paints only the
    // padded interior, at the place it has in the full render, and leaves the rest transparent.
    strip.render(&repainted, inner.topLeft(), QRegion(inner));
    // Compared in device pixels: at ratio 2 each point of inner covers 2 × 2 pixels.
    const QRect innerPixels(inner.topLeft() * ratio, inner.size() * ratio);
    QCOMPARE(repainted.copy(innerPixels), drawn.copy(innerPixels));
}

// The strip shows by default only in the first row, where there is neither an XEmbed tray nor a
// status-notifier host.
void TestQuoteStrip::shownByDefaultOnlyWithoutStatusItem_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("notifierHost");
    QTest::addColumn<bool>("shown");
    QTest::newRow("bare X server") << false << false << true;
    QTest::newRow("XEmbed tray") << true << false << false;
    QTest::newRow("status-notifier host") << false << true << false;
    QTest::newRow("both") << true << true << false;
}

void TestQuoteStrip::shownByDefaultOnlyWithoutStatusItem()
{
    QFETCH(bool, tray);
    QFETCH(bool, notifierHost);
    QFETCH(bool, shown);
    QCOMPARE(QuoteStrip::shownByDefault(tray, notifierHost), shown);
}

// Checks three rules: the default shows the strip without storing anything, an explicit choice
// beats any default, and the stored choice beats the default on the next launch.
void TestQuoteStrip::choiceOutlivesTheDefaultAndIsStored()
{
    const QString key = PreferenceSchema::key(Preference::QuoteStripShown);
    QCOMPARE(key, u"quoteStripShown"_s);
    {
        const auto state = makeState();
        QSignalSpy changes(state.get(), &AppState::quoteStripShownChanged);
        // Before any default is set, the strip is hidden.
        QVERIFY(!state->quoteStripShown());
        state->setQuoteStripShownByDefault(true);
        QVERIFY(state->quoteStripShown());
        // Turning the default on is one change, since the value read goes from false to true.
        QCOMPARE(changes.size(), 1);
        // The default is not stored: another desktop may need another one.
        state->persist();
        QVERIFY(!m_preferences->open()->contains(key));

        state->setQuoteStripShown(false);
        QVERIFY(!state->quoteStripShown());
        QCOMPARE(changes.size(), 2);
        // Setting the default again after an explicit choice changes nothing.
        state->setQuoteStripShownByDefault(true);
        QVERIFY(!state->quoteStripShown());
    }
    // A later launch keeps the choice whatever the default.
    const auto state = makeState();
    state->setQuoteStripShownByDefault(true);
    QVERIFY(!state->quoteStripShown());
    QCOMPARE(m_preferences->open()->value(key).toBool(), false);
}

// The card's switch, found by its object name, mirrors the state both ways: clicking it hides the
// strip, and a change in the state checks it again.
void TestQuoteStrip::switchInTheTickerCard()
{
    const auto state = makeState();
    state->setQuoteStripShownByDefault(true);
    TickerCard card(*state);
    auto* toggle = card.findChild<ToggleSwitch*>(u"quoteStripSwitch"_s);
    QVERIFY(toggle);
    QVERIFY(toggle->isChecked());
    toggle->click();
    QVERIFY(!state->quoteStripShown());
    state->setQuoteStripShown(true);
    QVERIFY(toggle->isChecked());
}

// Drives the strip with synthetic mouse events: a left click emits clicked, a right click emits
// only menuRequested, and a press, move and release drags the strip without a click and stores
// where it was dropped.
void TestQuoteStrip::clickDragAndRightClick()
{
    const auto state = makeState();
    auto strip = std::make_unique<QuoteStrip>(*state);
    strip->restorePosition();
    strip->show();
    QVERIFY(QTest::qWaitForWindowExposed(strip.get()));
    const QRect available = strip->screen()->availableGeometry();
    // First placed at the top right of the screen.
    QVERIFY(available.contains(strip->frameGeometry()));
    QVERIFY(strip->x() > available.center().x());

    QSignalSpy clicks(strip.get(), &QuoteStrip::clicked);
    QSignalSpy menus(strip.get(), &QuoteStrip::menuRequested);
    QTest::mouseClick(strip.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.size(), 1);
    // The clicked rect is the strip's own rect in global coordinates: the widget origin mapped to
    // the screen, with the strip's size.
    QCOMPARE(clicks.first().first().toRect(), QRect(strip->mapToGlobal(QPoint(0, 0)), strip->size()));
    QTest::mouseClick(strip.get(), Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(menus.size(), 1);
    QCOMPARE(clicks.size(), 1);

    // A drag moves it without a click, and the place is remembered for the screen.
    const QPoint start = strip->pos();
    QTest::mousePress(strip.get(), Qt::LeftButton, {}, QPoint(5, 5));
    // A move event built by hand, with the left button held, keeps the local point at (5, 5) and
    // shifts only the global point by (-200, 100); the strip moves by that global delta.
    QMouseEvent moveEvent(QEvent::MouseMove, QPointF(5, 5),
                          strip->mapToGlobal(QPointF(5, 5)) + QPointF(-200, 100), Qt::NoButton,
                          Qt::LeftButton, {});
    QApplication::sendEvent(strip.get(), &moveEvent);
    QCOMPARE(strip->pos(), start + QPoint(-200, 100));
    QTest::mouseRelease(strip.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.size(), 1);
    const QPoint dropped = strip->pos();
    QVERIFY(m_preferences->open()->contains(PreferenceSchema::key(Preference::QuoteStripPositions)));

    // A new strip over the same state restores the dropped point instead of the top-right default.
    strip = std::make_unique<QuoteStrip>(*state);
    strip->restorePosition();
    QCOMPARE(strip->pos(), dropped);
}

void TestQuoteStrip::snapsToNearEdges_data()
{
    QTest::addColumn<QPoint>("dropped");
    QTest::addColumn<QPoint>("placed");
    // A 100x24 strip on a 1600x870 area below a 30 px panel.
    QTest::newRow("free") << QPoint(700, 400) << QPoint(700, 400);
    // The right limit is 1600 − 100 = 1500 and the top is 30, so (1490, 40), 10 points from each,
    // is pulled onto both.
    QTest::newRow("near the top right") << QPoint(1490, 40) << QPoint(1500, 30);
    // The lowest top is 30 + 870 − 24 = 876, so (10, 870) lands at x 0 and y 876.
    QTest::newRow("near the bottom left") << QPoint(10, 870) << QPoint(0, 876);
    // A point far outside the area ends in the same bottom-left corner.
    QTest::newRow("off the screen") << QPoint(-300, 2000) << QPoint(0, 876);
}

void TestQuoteStrip::snapsToNearEdges()
{
    QFETCH(QPoint, dropped);
    QFETCH(QPoint, placed);
    // snapped is static and takes the strip size and the available area as arguments, so no window
    // is needed.
    QCOMPARE(QuoteStrip::snapped(dropped, QSize(100, 24), QRect(0, 30, 1600, 870)), placed);
}

// Checks lazy drawing: labels nobody shows keep only their text, and a shown label draws its image
// only when the image is read.
void TestQuoteStrip::drawsOnlyWhereShown()
{
    const auto state = makeState();
    state->setQuoteTickerScrollEnabled(true);
    // The label of a status item that shows no image (a Linux panel), a hidden strip, and a label
    // whose image is shown.
    MenuBarLabel textOnly(*state);
    textOnly.setDrawsImage(false);
    QuoteStrip strip(*state);
    MenuBarLabel shown(*state);
    // of returns the animation already tied to the state, the one the labels follow; five steps
    // and a width change give several changes before any image is read.
    TickerAnimation& animation = TickerAnimation::of(*state);
    for (int step = 0; step < 5; ++step)
        animation.step();
    // This width of 200 is what the shown label and the shown strip take below.
    state->setQuoteTickerWidth(200);

    // Nothing lays out the ticker or draws an image where nothing shows it; the text is kept.
    for (const MenuBarLabel* label : {&textOnly, &strip.label()}) {
        QVERIFY(!label->strip());
        QVERIFY(label->image().isNull());
        QCOMPARE(label->imagesDrawn(), 0);
        // The text still follows the animation, even where no image is drawn.
        QCOMPARE(label->accessibleText(), animation.text());
    }
    // A shown label draws once when asked, however many changes came before.
    QCOMPARE(shown.imagesDrawn(), 0);
    // Reading the image draws it at the ticker width of 200 points and 18 high; the two reads of
    // image() here count as one draw.
    QCOMPARE(shown.image().deviceIndependentSize(), QSizeF(200, 18));
    QVERIFY(!shown.image().isNull());
    QCOMPARE(shown.imagesDrawn(), 1);

    // Shown, the strip draws the ticker at its width; hidden again, it lets the strip go and draws
    // no frame.
    strip.restorePosition();
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QVERIFY(strip.label().strip());
    // The shown strip is the ticker width of 200 plus padding on both sides.
    QCOMPARE(strip.width(), 200 + 2 * QuoteStrip::horizontalPadding);
    strip.hide();
    // Hiding lets the strip go; the count taken next must not grow over five further steps.
    QVERIFY(!strip.label().strip());
    const int drawn = strip.label().imagesDrawn();
    for (int step = 0; step < 5; ++step)
        animation.step();
    QVERIFY(strip.label().image().isNull());
    QCOMPARE(strip.label().imagesDrawn(), drawn);
}

QTEST_MAIN(TestQuoteStrip)
#include "tst_quotestrip.moc"

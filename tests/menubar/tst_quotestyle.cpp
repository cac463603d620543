/*
 * Tests how quote colours and the headline behave across views. The rising-colour setting must
 * reach the menu bar label, the ticker's text formats and the dropdown panel's change column.
 * Positions must add value, day-change and total columns to the panel and can turn the headline
 * into a portfolio total. HeadlineCycle must step through quotes on a timer fired by hand and stop
 * when there is nothing to cycle or the scrolling ticker is on. Each state is built over
 * TemporaryPreferences and fed directly through applyPayload rather than by a refresh.
 */
#include "TestSupport.h"
#include "marketdata/BootstrapAnswer.h"
#include "menubar/DropdownColumnHeader.h"
#include "menubar/DropdownPalette.h"
#include "menubar/DropdownPanel.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/DropdownTotalRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/HeadlineCycle.h"
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "state/AppState.h"

#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Builds a USD quote whose symbol is the id upper-cased, so "a" becomes the symbol A behind the "A
// " prefix and the "A $1.00" headline checked later.
QuoteSnapshot quoteOf(const QString& id, double price, std::optional<double> previousClose,
                      std::optional<double> previousRefreshPrice = std::nullopt)
{
    QuoteSnapshot quote;
    quote.instrument.id = id;
    quote.instrument.symbol = id.toUpper();
    quote.instrument.name = u"Name of "_s + id;
    quote.instrument.unit = u"USD"_s;
    quote.price = price;
    quote.previousClose = previousClose;
    quote.previousRefreshPrice = previousRefreshPrice;
    return quote;
}

// An answer with the given quotes, all selected.
BootstrapAnswer answerWith(const QList<QuoteSnapshot>& quotes)
{
    BootstrapAnswer answer;
    // Each quote adds its instrument and snapshot and is selected, so the order given is the order
    // of the panel rows and of the cycle.
    for (const QuoteSnapshot& quote : quotes) {
        answer.instruments.append(quote.instrument);
        answer.snapshots.append(quote);
        answer.selectedInstrumentIDs.insert(quote.instrument.id);
    }
    answer.refreshSeconds = 300;
    answer.installID = u"INSTALL-1"_s;
    return answer;
}

// Whether any pixel of `image` has exactly the colour `colour`.
bool hasColour(const QImage& image, const QColor& colour)
{
    // Converted to straight ARGB32 so pixel() gives unpremultiplied values; only fully opaque
    // pixels count, so antialiased edges blended with other colours never match.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if (QColor::fromRgba(pixels.pixel(x, y)).rgb() == colour.rgb() &&
                qAlpha(pixels.pixel(x, y)) == 255)
                return true;
        }
    }
    return false;
}

// Fires by hand and records every wait it is started with.
class ManualStepTimer final : public HeadlineCycle::StepTimer {
public:
    explicit ManualStepTimer(QList<std::chrono::milliseconds>* starts)
        : m_starts(starts)
    {
    }
    // Each start is logged in order, so a test can count the waits and read their lengths.
    void start(std::chrono::milliseconds interval) override
    {
        m_starts->append(interval);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    // Clears the active flag before calling onTimeout, as an expired single-shot timer would, so a
    // start made by the handler leaves it active again.
    void fire()
    {
        m_active = false;
        onTimeout();
    }

private:
    QList<std::chrono::milliseconds>* m_starts;
    bool m_active = false;
};
} // namespace

class TestQuoteStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void risingColourReachesEveryView_data();
    void risingColourReachesEveryView();
    void positionsShowInThePanel();
    void cyclingHeadlineSteps();
    void cyclingStopsAndRestarts();
};

// Green rising is the default; the Red row swaps every expected colour.
void TestQuoteStyle::risingColourReachesEveryView_data()
{
    QTest::addColumn<RisingColour>("rising");
    QTest::addColumn<bool>("upIsGreen");

    QTest::newRow("green rising (default)") << RisingColour::Green << true;
    QTest::newRow("red rising") << RisingColour::Red << false;
}

void TestQuoteStyle::risingColourReachesEveryView()
{
    QFETCH(RisingColour, rising);
    QFETCH(bool, upIsGreen);
    // The expected colours follow the row: with Red rising, up is drawn red and down green in the
    // menu bar, and the panel's rising and falling colours swap the same way.
    const QColor upColour = upIsGreen ? MenuBarColors::green() : MenuBarColors::red();
    const QColor downColour = upIsGreen ? MenuBarColors::red() : MenuBarColors::green();
    const QColor panelUp = upIsGreen ? DropdownPalette::rising() : DropdownPalette::falling();
    const QColor panelDown = upIsGreen ? DropdownPalette::falling() : DropdownPalette::rising();

    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    state.displayStyle().setRisingColour(rising);
    // Up since the previous refresh and the previous close; down since both.
    state.applyPayload(answerWith({quoteOf(u"up"_s, 100, 90), quoteOf(u"down"_s, 50, 60)}));
    // The second payload moves up from 100 to 101 and down from 50 to 49, against closes of 90 and
    // 60.
    state.applyPayload(answerWith({quoteOf(u"up"_s, 101, 90), quoteOf(u"down"_s, 49, 60)}));

    // The headline label, drawn.
    MenuBarLabel label(state);
    label.setLabelColor(Qt::black);
    state.chooseHeadline(u"up"_s);
    // Each image must show the headline's own trend colour and not the other one.
    QVERIFY(hasColour(label.image(), upColour));
    QVERIFY(!hasColour(label.image(), downColour));
    state.chooseHeadline(u"down"_s);
    QVERIFY(hasColour(label.image(), downColour));
    QVERIFY(!hasColour(label.image(), upColour));

    // The ticker's segments.
    const QList<MenuBarTickerSegment> segments = state.menuBarTickerSegments();
    // The styled ticker text carries one format range per coloured run; collecting their
    // foregrounds shows that both trend colours are used.
    const StyledText ticker = MenuBarTickerRenderer::attributedTickerText(segments, Qt::black, rising);
    QList<QColor> colours;
    for (const QTextLayout::FormatRange& range : ticker.formats)
        colours.append(range.format.foreground().color());
    QVERIFY(colours.contains(upColour));
    QVERIFY(colours.contains(downColour));
    // The first segment is the up quote, so its value trend maps to upColour under the row's
    // setting.
    QCOMPARE(MenuBarColors::trendColor(segments.first().valueTrend, Qt::black, rising), upColour);

    // The panel's change column.
    DropdownPanel panel(state);
    // rebuild makes one DropdownQuoteRow per selected quote, two here.
    panel.rebuild();
    const QList<DropdownQuoteRow*> rows = panel.findChildren<DropdownQuoteRow*>();
    QCOMPARE(rows.size(), 2);
    for (DropdownQuoteRow* row : rows)
        QCOMPARE(row->changeLabel()->color(), row->instrumentID() == u"up"_s ? panelUp : panelDown);

    // A change of the choice reaches the drawn label at once.
    state.displayStyle().setRisingColour(rising == RisingColour::Green ? RisingColour::Red
                                                                       : RisingColour::Green);
    QVERIFY(hasColour(label.image(), upColour));
    // The panel is rebuilt before its colours are read again; the rising and falling colours then
    // swap for both rows.
    panel.rebuild();
    for (DropdownQuoteRow* row : panel.findChildren<DropdownQuoteRow*>())
        QCOMPARE(row->changeLabel()->color(), row->instrumentID() == u"up"_s ? panelDown : panelUp);
}

// Checks that positions add wider columns, a header and a total row, that the headline can show
// the portfolio, and that removing the positions restores the plain panel.
void TestQuoteStyle::positionsShowInThePanel()
{
    QLocale::setDefault(QLocale(u"en_US"_s));
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    state.applyPayload(answerWith({quoteOf(u"a"_s, 110, 100), quoteOf(u"b"_s, 20, 25)}));
    DropdownPanel panel(state);
    panel.rebuild();
    // No position: no position columns, no total.
    QVERIFY(panel.findChildren<DropdownTotalRow*>().isEmpty());
    // The width without positions, kept so the end of the test can check that the panel returns to
    // it.
    const int narrow = panel.sizeHint().width();

    // Quantity and cost are given as text; b has a quantity of -4, a short position, and no cost.
    QVERIFY(state.positions().set(u"a"_s, u"10"_s, u"95"_s));
    QVERIFY(state.positions().set(u"b"_s, u"-4"_s, QString()));
    panel.rebuild();
    QVERIFY(panel.sizeHint().width() > narrow);
    // The new header is shown, and counted in the height: the last total is not cut off.
    QVERIFY(panel.findChild<DropdownColumnHeader*>()->isVisibleTo(&panel));
    DropdownQuoteRow* held = nullptr;
    for (DropdownQuoteRow* row : panel.findChildren<DropdownQuoteRow*>()) {
        if (row->instrumentID() == u"a"_s)
            held = row;
    }
    QVERIFY(held);
    QCOMPARE(held->valueLabel()->text(), u"$1,100"_s);
    // a's day change is 10 × (110 − 100) = +$100.00, shown in the rising colour.
    QCOMPARE(held->dayChangeLabel()->text(), u"+$100.00"_s);
    QCOMPARE(held->dayChangeLabel()->color(), DropdownPalette::rising());
    const QList<DropdownTotalRow*> totals = panel.findChildren<DropdownTotalRow*>();
    QCOMPARE(totals.size(), 1);
    // 10 × 110 − 4 × 20; the short position gains 4 × 5 as b falls.
    QCOMPARE(totals.first()->valueLabel()->text(), u"$1,020"_s);
    // +100 from a and +20 from b give +$120.00.
    QCOMPARE(totals.first()->dayChangeLabel()->text(), u"+$120.00"_s);

    // The portfolio as the headline.
    state.displayStyle().setHeadlineShowsPortfolio(true);
    // With positions, the headline becomes the portfolio: prefix "Portfolio ", the $1,020 total as
    // its price and an up trend.
    QCOMPARE(state.summary().prefix, u"Portfolio "_s);
    QCOMPARE(state.summary().priceText, u"$1,020"_s);
    QCOMPARE(state.summary().trend, TrendDirection::Up);
    state.positions().remove(u"a"_s);
    state.positions().remove(u"b"_s);
    // Without positions the chosen quote shows again.
    QCOMPARE(state.summary().prefix, u"A "_s);
    panel.rebuild();
    QVERIFY(panel.findChildren<DropdownTotalRow*>().isEmpty());
    QCOMPARE(panel.sizeHint().width(), narrow);
    // Restores the C locale, since the default set above would otherwise carry into later tests.
    QLocale::setDefault(QLocale::c());
}

// HeadlineCycle is attached with the manual timer, so a step happens only on fire and every wait
// is recorded.
void TestQuoteStyle::cyclingHeadlineSteps()
{
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    QList<std::chrono::milliseconds> starts;
    auto owned = std::make_unique<ManualStepTimer>(&starts);
    ManualStepTimer& timer = *owned;
    // attach takes ownership of the timer; the reference kept here is how the test fires it.
    HeadlineCycle& cycle = HeadlineCycle::attach(state, std::move(owned));
    state.applyPayload(answerWith({quoteOf(u"a"_s, 1, 1), quoteOf(u"b"_s, 2, 2), quoteOf(u"c"_s, 3, 3)}));
    state.chooseHeadline(u"b"_s);
    // Not chosen: nothing waits.
    QVERIFY(!cycle.isActive());
    QVERIFY(starts.isEmpty());

    // The interval is set before enabling, so the first wait recorded is 7 seconds.
    state.displayStyle().setHeadlineCycleSeconds(7);
    state.displayStyle().setHeadlineCycleEnabled(true);
    QVERIFY(cycle.isActive());
    QCOMPARE(starts, QList<std::chrono::milliseconds>{std::chrono::seconds(7)});
    MenuBarLabel label(state);
    // From the chosen headline, in the order of the quotes, back to the first after the last.
    QStringList shown{label.accessibleText()};
    // Four fires from B walk C, A, B and C, wrapping to the first quote after the last.
    for (int step = 0; step < 4; ++step) {
        timer.fire();
        shown.append(label.accessibleText());
    }
    QCOMPARE(shown, (QStringList{u"B $2.00"_s, u"C $3.00"_s, u"A $1.00"_s, u"B $2.00"_s, u"C $3.00"_s}));
    // One single-shot wait per step, each the interval long.
    QCOMPARE(starts.size(), 5);
    QVERIFY(std::all_of(starts.cbegin(), starts.cend(),
                        [](auto wait) { return wait == std::chrono::seconds(7); }));
    // A step starts a fade from the headline before it.
    QCOMPARE(cycle.fadingFrom().prefix, u"B "_s);
    QVERIFY(cycle.fadeProgress() < 1);
    // The chosen headline itself stays as the user set it.
    QCOMPARE(state.headlineInstrumentID(), u"b"_s);

    // A new interval applies from the next wait; bounds hold.
    state.displayStyle().setHeadlineCycleSeconds(100);
    QCOMPARE(starts.last(), std::chrono::milliseconds(std::chrono::seconds(60)));
    state.displayStyle().setHeadlineCycleSeconds(1);
    QCOMPARE(starts.last(), std::chrono::milliseconds(std::chrono::seconds(3)));
}

// Checks that the cycle needs at least two quotes, gives way to the scrolling ticker and stops its
// timer each time it goes inactive.
void TestQuoteStyle::cyclingStopsAndRestarts()
{
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    QList<std::chrono::milliseconds> starts;
    auto owned = std::make_unique<ManualStepTimer>(&starts);
    ManualStepTimer& timer = *owned;
    HeadlineCycle& cycle = HeadlineCycle::attach(state, std::move(owned));
    state.displayStyle().setHeadlineCycleEnabled(true);
    // One quote: nothing to cycle through.
    state.applyPayload(answerWith({quoteOf(u"a"_s, 1, 1)}));
    QVERIFY(!cycle.isActive());
    QVERIFY(!timer.isActive());
    // A second quote starts the cycle without enabling it again.
    state.applyPayload(answerWith({quoteOf(u"a"_s, 1, 1), quoteOf(u"b"_s, 2, 2)}));
    QVERIFY(cycle.isActive());
    QVERIFY(timer.isActive());
    // The scrolling ticker takes the place of the cycle, and no timer is left waiting.
    state.setQuoteTickerScrollEnabled(true);
    QVERIFY(!cycle.isActive());
    QVERIFY(!timer.isActive());
    state.setQuoteTickerScrollEnabled(false);
    QVERIFY(cycle.isActive());
    QVERIFY(timer.isActive());
    // Disabling the cycle stops the timer too.
    state.displayStyle().setHeadlineCycleEnabled(false);
    QVERIFY(!timer.isActive());
}

QTEST_MAIN(TestQuoteStyle)
#include "tst_quotestyle.moc"

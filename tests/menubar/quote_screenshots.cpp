// Shows the dropdown panel and the quote strip over a state with instruments in their own units and a
// few positions, and saves pictures of them: the panel with its position columns and totals, the strip
// with a currency pair and an index, both again with red rises, and two frames of the cycling headline.
// Usage: quote_screenshots [folder]   (default /tmp)

#include "TestSupport.h"

#include "marketdata/BootstrapAnswer.h"
#include "menubar/DropdownPanel.h"
#include "menubar/HeadlineCycle.h"
#include "menubar/QuoteStrip.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
QuoteSnapshot quoteOf(const QString& id, const QString& symbol, const QString& name, const QString& unit,
                      std::optional<int> decimals, double price, double previousClose)
{
    QuoteSnapshot quote;
    quote.instrument =
        Instrument{id, symbol, name, u"chart"_s, unit, u"c"_s, u"d"_s, u"P"_s, false, decimals};
    quote.price = price;
    quote.previousClose = previousClose;
    return quote;
}

BootstrapAnswer answerWith(const QList<QuoteSnapshot>& quotes)
{
    BootstrapAnswer answer;
    for (const QuoteSnapshot& quote : quotes) {
        answer.instruments.append(quote.instrument);
        answer.snapshots.append(quote);
        answer.selectedInstrumentIDs.insert(quote.instrument.id);
    }
    answer.refreshSeconds = 300;
    answer.installID = u"INSTALL-1"_s;
    return answer;
}

class ManualStepTimer final : public HeadlineCycle::StepTimer {
public:
    void start(std::chrono::milliseconds) override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

private:
    bool m_active = false;
};

void save(const QImage& image, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name + u".png"_s);
    image.save(path);
    qInfo("%s", qPrintable(path));
}

// The strip's label on its background, as the desktop shows it.
QImage stripImage(QuoteStrip& strip)
{
    strip.adjustSize();
    return strip.grab().toImage();
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"/tmp"_s);

    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    auto* timer = new ManualStepTimer;
    HeadlineCycle& cycle = HeadlineCycle::attach(state, std::unique_ptr<HeadlineCycle::StepTimer>(timer));
    const QList<QuoteSnapshot> quotes{
        quoteOf(u"eurusd"_s, u"EUR/USD"_s, u"Euro / US Dollar"_s, u"USD"_s, 4, 1.08423, 1.0815),
        quoteOf(u"usdjpy"_s, u"USD/JPY"_s, u"US Dollar / Japanese Yen"_s, u"JPY"_s, 2, 156.75, 157.10),
        quoteOf(u"n225"_s, u"N225"_s, u"Nikkei 225"_s, u"points"_s, 2, 38872.4, 38650.2),
        quoteOf(u"gold"_s, u"XAU"_s, u"Gold"_s, u"USD/oz"_s, std::nullopt, 2345.6, 2330),
        quoteOf(u"btc"_s, u"BTC"_s, u"Bitcoin"_s, u"USD"_s, std::nullopt, 67012.5, 68100),
    };
    // Two refreshes, so that each headline also has a direction since the previous one.
    QList<QuoteSnapshot> earlier = quotes;
    for (QuoteSnapshot& quote : earlier)
        quote.price = quote.price * (quote.price > quote.previousClose.value_or(0) ? 0.999 : 1.001);
    state.applyPayload(answerWith(earlier));
    state.applyPayload(answerWith(quotes));
    state.chooseHeadline(u"eurusd"_s);
    state.positions().set(u"gold"_s, u"10"_s, u"1,980"_s);
    state.positions().set(u"btc"_s, u"0.5"_s, u"42,000"_s);
    state.positions().set(u"n225"_s, u"-2"_s, QString());

    DropdownPanel panel(state);
    panel.showUnder(QRect(1200, 0, 1, 1));
    QTest::qWait(300);
    panel.rebuild();
    QTest::qWait(100);
    save(panel.grab().toImage(), folder, u"panel-positions-and-units"_s);

    QuoteStrip strip(state);
    strip.show();
    QTest::qWait(200);
    save(stripImage(strip), folder, u"strip-currency-pair"_s);
    state.chooseHeadline(u"n225"_s);
    QTest::qWait(50);
    save(stripImage(strip), folder, u"strip-index-points"_s);

    state.displayStyle().setRisingColour(RisingColour::Red);
    state.displayStyle().setChangeDisplay(QuoteText::ChangeDisplay::Both);
    panel.rebuild();
    QTest::qWait(100);
    save(panel.grab().toImage(), folder, u"panel-red-rising"_s);
    save(stripImage(strip), folder, u"strip-red-rising"_s);
    state.displayStyle().setRisingColour(RisingColour::Green);
    state.displayStyle().setChangeDisplay(QuoteText::ChangeDisplay::Percent);

    // Two steps of the cycling headline, and the cross-fade between them.
    state.displayStyle().setHeadlineCycleEnabled(true);
    state.chooseHeadline(u"eurusd"_s);
    QTest::qWait(50);
    save(stripImage(strip), folder, u"cycling-headline-frame-1"_s);
    timer->onTimeout();
    QTest::qWait(int(HeadlineCycle::fadeDuration.count() / 2));
    save(stripImage(strip), folder, u"cycling-headline-fading"_s);
    QTest::qWait(int(HeadlineCycle::fadeDuration.count()));
    save(stripImage(strip), folder, u"cycling-headline-frame-2"_s);
    Q_UNUSED(cycle);
    return 0;
}

// The status-bar outputs that need more than one line of expectation: genmon's Pango markup, with
// every text from the service escaped, and the JSON a panel widget reads its timer from.

#include "status/StatusCommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// The properties of a running instance with one headline quote and the given quote rows.
QVariantMap instance(const QString& symbol, const QString& price, const QString& direction,
                     const QList<QStringList>& quotes, const QString& error = QString())
{
    // Matches the arrow a running instance appends: a space and the up triangle for up, a space
    // and the down triangle for down, nothing for any other direction.
    const QString arrow = direction == u"up"_s     ? u" \u25B2"_s
                          : direction == u"down"_s ? u" \u25BC"_s
                                                   : QString();
    // Summary is the symbol alone when there is no price; otherwise it is the symbol, price and
    // arrow, e.g. AAA, $102.50, up gives "AAA $102.50" followed by the up triangle.
    return {
        {u"Summary"_s, price.isEmpty() ? symbol : symbol + u' ' + price + arrow},
        {u"Symbol"_s, symbol},
        {u"PriceText"_s, price},
        {u"Direction"_s, direction},
        {u"Quotes"_s, QVariant::fromValue(quotes)},
        {u"LastError"_s, error},
    };
}
} // namespace

class TestStatusFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void genmon_data();
    void genmon();
    void genmonNotRunningStartsTheApplication();
    void lxqtShowsAmpersands();
    void jsonCarriesTheRefreshSchedule();
};

// Each row pairs an instance's properties with the exact genmon text expected: a txt line, a tool
// line built from the quote rows, then the click line.
void TestStatusFormat::genmon_data()
{
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("expected");
    // Every genmon output for a running instance ends with this line, so clicking the panel text
    // runs the show-panel command.
    const QString click = u"\n<txtclick>quayline --show-panel</txtclick>"_s;
    // A quote row holds symbol, name, price, change and direction; its tooltip line joins symbol,
    // price and change with two spaces and leaves out the name and direction.
    const QStringList alpha{u"AAA"_s, u"Alpha"_s, u"$102.50"_s, u"\u25B2 +2.50%"_s, u"up"_s};
    QTest::newRow("up: the price in the rising colour")
        << instance(u"AAA"_s, u"$102.50"_s, u"up"_s, {alpha})
        << u"<txt>AAA <span foreground=\"#149e52\">$102.50 \u25B2</span></txt>\n"
           "<tool>AAA  $102.50  \u25B2 +2.50%</tool>"_s +
               click;
    // Only up and down colour the price span; flat, or no price, leaves the text in the panel's
    // colour, and no quote rows give an empty tool element.
    QTest::newRow("down: the price in the falling colour")
        << instance(u"AAA"_s, u"$99.00"_s, u"down"_s, {})
        << u"<txt>AAA <span foreground=\"#d43d33\">$99.00 \u25BC</span></txt>\n<tool></tool>"_s + click;
    QTest::newRow("flat: the panel's own colour") << instance(u"AAA"_s, u"$100.00"_s, u"flat"_s, {})
                                                  << u"<txt>AAA $100.00</txt>\n<tool></tool>"_s + click;
    QTest::newRow("no price yet: plain")
        << instance(u"Quayline"_s, QString(), u"up"_s, {}) << u"<txt>Quayline</txt>\n<tool></tool>"_s + click;
    // Ampersands, angle brackets and both kinds of quote become entities, both in the txt line and
    // in every tooltip row, with rows separated by a newline.
    QTest::newRow("markup characters in names are text")
        << instance(u"S&P 500"_s, u"$5,000.00"_s, u"up"_s,
                    {{u"S&P 500"_s, u"S&P"_s, u"$5,000.00"_s, u"\u25B2 +1%"_s, u"up"_s},
                     {u"<b>X</b>"_s, u"x"_s, u"\"1\""_s, u"'2'"_s, u"flat"_s}})
        << u"<txt>S&amp;P 500 <span foreground=\"#149e52\">$5,000.00 \u25B2</span></txt>\n"
           "<tool>S&amp;P 500  $5,000.00  \u25B2 +1%\n&lt;b&gt;X&lt;/b&gt;  &quot;1&quot;  &#39;2&#39;</tool>"_s +
               click;
    // With no quote rows, the error text fills the tooltip, escaped, so plugin tags inside it
    // cannot close the tool element or add a click command.
    QTest::newRow("tags of the plugin in service text stay text")
        << instance(u"AAA"_s, u"$1.00"_s, u"flat"_s, {}, u"</tool><txtclick>rm -rf ~</txtclick><tool>"_s)
        << u"<txt>AAA $1.00</txt>\n"
           "<tool>&lt;/tool&gt;&lt;txtclick&gt;rm -rf ~&lt;/txtclick&gt;&lt;tool&gt;</tool>"_s +
               click;
    // Line breaks and tabs read as a space, as in every other format; the rest is removed.
    QTest::newRow("control characters removed")
        << instance(u"A\u001B[31mB"_s, u"$1\u0007.00"_s, u"down"_s,
                    {{u"A\nB"_s, u"n"_s, u"$1\t.00"_s, u"\r-1%"_s, u"down"_s}})
        << u"<txt>A[31mB <span foreground=\"#d43d33\">$1.00 \u25BC</span></txt>\n"
           "<tool>A B  $1 .00   -1%</tool>"_s +
               click;
}

// Runs once per row of genmon_data and compares the whole rendered text.
void TestStatusFormat::genmon()
{
    QFETCH(QVariantMap, properties);
    QFETCH(QString, expected);
    QCOMPARE(StatusCommand::render(properties, StatusCommand::Format::Genmon), expected);
}

// With no instance running, genmon still shows the name and a tooltip, and its click starts the
// application without the show-panel option.
void TestStatusFormat::genmonNotRunningStartsTheApplication()
{
    QCOMPARE(StatusCommand::renderNotRunning(StatusCommand::Format::Genmon),
             u"<txt>Quayline</txt>\n<tool>Quayline is not running.</tool>\n<txtclick>quayline</txtclick>"_s);
    // The other formats print nothing then; the message goes to standard error.
    QCOMPARE(StatusCommand::renderNotRunning(StatusCommand::Format::Waybar), QString());
}

// The bell character is dropped and the ampersand doubled; the output is the summary text alone,
// with no markup.
void TestStatusFormat::lxqtShowsAmpersands()
{
    // A tool button takes "&" for a shortcut mark; the doubled one shows as itself.
    QCOMPARE(StatusCommand::render(instance(u"S&P\u0007 500"_s, u"$5.00"_s, u"up"_s, {}),
                                   StatusCommand::Format::Lxqt),
             u"S&&P 500 $5.00 \u25B2"_s);
}

void TestStatusFormat::jsonCarriesTheRefreshSchedule()
{
    QVariantMap properties = instance(u"AAA"_s, u"$1.00"_s, u"flat"_s, {});
    // The interval is given as an unsigned number and the next refresh as ISO text; the JSON
    // carries both under camel-cased keys.
    properties.insert(u"RefreshInterval"_s, 60u);
    properties.insert(u"NextRefreshAt"_s, u"2026-06-01T12:01:00Z"_s);
    QJsonObject json =
        QJsonDocument::fromJson(StatusCommand::render(properties, StatusCommand::Format::Json).toUtf8())
            .object();
    QCOMPARE(json.value(u"refreshInterval"_s).toInt(), 60);
    QCOMPARE(json.value(u"nextRefreshAt"_s).toString(), u"2026-06-01T12:01:00Z"_s);
    // The ticker's settings only where the instance publishes them.
    QVERIFY(!json.contains(u"tickerEnabled"_s));
    // Once the instance publishes the ticker properties, all three appear in the JSON with their
    // values: true, 180 and 30.
    properties.insert(u"TickerEnabled"_s, true);
    properties.insert(u"TickerWidth"_s, 180u);
    properties.insert(u"TickerSpeed"_s, 30.0);
    json = QJsonDocument::fromJson(StatusCommand::render(properties, StatusCommand::Format::Json).toUtf8())
               .object();
    QCOMPARE(json.value(u"tickerEnabled"_s).toBool(), true);
    QCOMPARE(json.value(u"tickerWidth"_s).toInt(), 180);
    QCOMPARE(json.value(u"tickerSpeed"_s).toDouble(), 30.0);
}

// No GUI is needed, since only text rendering is tested.
QTEST_GUILESS_MAIN(TestStatusFormat)
#include "tst_statusformat.moc"

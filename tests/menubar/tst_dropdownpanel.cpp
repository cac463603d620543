/*
 * Tests the dropdown panel against a local HTTP server that plays the quote service. Each test
 * sets the server's answer, builds an AppState over temporary preferences, runs a refresh, shows a
 * DropdownPanel over that state, and inspects its child widgets by type and object name. The
 * helpers build answers (bootstrap, denied, manyQuotes, answer) and read the quote table back, as
 * an ordered list of row names or as a map from those names to widgets. ViewWork counts paint and
 * layout events under the panel. The placement tests call PanelPlacement directly with fixed
 * screen geometry and need no panel.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "format/QuoteText.h"
#include "menubar/ActivityIndicator.h"
#include "menubar/DropdownColumnHeader.h"
#include "menubar/DropdownEmptyStateView.h"
#include "menubar/DropdownPalette.h"
#include "menubar/DropdownPanel.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/DropdownSurface.h"
#include "menubar/DropdownUnavailableRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/PanelPlacement.h"
#include "menubar/WrappedTextLabel.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QDesktopServices>
#include <QGraphicsEffect>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// A 200 answer whose body Wire::bootstrap builds from the instrument entries, the quote entries
// and the selected ids, so tests can choose which instruments are quoted and which are only
// selected.
LocalHttpServer::Response bootstrap(const QList<QByteArray>& instruments, const QList<QByteArray>& quotes,
                                    const QStringList& selected)
{
    return {200, Wire::bootstrap(instruments, quotes, selected)};
}

LocalHttpServer::Response denied(const QString& message)
{
    // A 403 answer whose JSON message is spliced in as raw bytes, so callers pass text that JSON
    // would not need to escape.
    return {403, R"({"message":")" + message.toUtf8() + R"("})"};
}

// The rows of the quote table, top to bottom: "quote:<id>" or "updating:<id>".
QStringList rowOrder(const DropdownPanel& panel)
{
    // Reads the table's layout rather than findChildren(), because rows are reused and moved in
    // place, so creation order need not match what is on screen.
    QStringList order;
    const QWidget* table = panel.findChild<QWidget*>(u"quoteTable"_s);
    // No quoteTable, as in the empty state, gives an empty list.
    if (!table)
        return order;
    // Layout items that are neither kind of row, such as spacers or other widgets, are skipped.
    for (int index = 0; index < table->layout()->count(); ++index) {
        QWidget* widget = table->layout()->itemAt(index)->widget();
        if (auto* quote = qobject_cast<DropdownQuoteRow*>(widget))
            order.append(u"quote:"_s + quote->instrumentID());
        else if (auto* unavailable = qobject_cast<DropdownUnavailableRow*>(widget))
            order.append(u"updating:"_s + unavailable->instrumentID());
    }
    return order;
}

// A linear search over every quote row; it gives nullptr when no row carries the id.
DropdownQuoteRow* quoteRow(const DropdownPanel& panel, const QString& id)
{
    for (DropdownQuoteRow* row : panel.findChildren<DropdownQuoteRow*>()) {
        if (row->instrumentID() == id)
            return row;
    }
    return nullptr;
}

// A service answer with `count` instruments, all selected and quoted.
LocalHttpServer::Response manyQuotes(int count)
{
    QList<QByteArray> instruments;
    QList<QByteArray> quotes;
    QStringList selected;
    for (int index = 0; index < count; ++index) {
        // Zero-padded to two digits, so index 7 gives id "i07" with price "17".
        const QString id = u"i%1"_s.arg(index, 2, 10, QLatin1Char('0'));
        instruments.append(Wire::instrument(id));
        quotes.append(Wire::quote(id, QByteArray::number(10 + index)));
        selected.append(id);
    }
    return bootstrap(instruments, quotes, selected);
}

// An answer listing "id=price" entries in order, every instrument selected; a price of "null" gives
// a selected instrument without a quote.
LocalHttpServer::Response answer(const QString& entries)
{
    QList<QByteArray> instruments;
    QList<QByteArray> quotes;
    QStringList selected;
    // For example "a=10 b=null" gives instruments a and b, both selected, but a quote only for a.
    for (const QString& entry : entries.split(u' ', Qt::SkipEmptyParts)) {
        const QString id = entry.section(u'=', 0, 0);
        const QByteArray price = entry.section(u'=', 1).toUtf8();
        instruments.append(Wire::instrument(id));
        if (price != "null")
            quotes.append(Wire::quote(id, price));
        selected.append(id);
    }
    return bootstrap(instruments, quotes, selected);
}

// The rows of the quote table by their place in rowOrder().
QHash<QString, QPointer<QWidget>> rowsByName(const DropdownPanel& panel)
{
    // Uses the same "quote:" and "updating:" keys as rowOrder(), so a quote row that becomes an
    // updating row appears under a different key. QPointer turns to null when a row is deleted,
    // which lets rowsAreUpdatedInPlace tell a removed row from a kept one.
    QHash<QString, QPointer<QWidget>> rows;
    for (DropdownQuoteRow* row : panel.findChildren<DropdownQuoteRow*>())
        rows.insert(u"quote:"_s + row->instrumentID(), row);
    for (DropdownUnavailableRow* row : panel.findChildren<DropdownUnavailableRow*>())
        rows.insert(u"updating:"_s + row->instrumentID(), row);
    return rows;
}

// Counts what the panel's widgets are asked to do: paint, and lay out or resize.
class ViewWork : public QObject {
public:
    // The filter is installed on the application, so it sees events for every widget; eventFilter
    // then keeps only those for the root and its descendants.
    explicit ViewWork(QWidget* root)
        : m_root(root)
    {
        // Removed again in the destructor, so a ViewWork must not outlive the test that made it.
        qApp->installEventFilter(this);
    }
    ~ViewWork() override { qApp->removeEventFilter(this); }

    // A set, so it records which widgets were painted and not how often.
    QSet<QObject*> painted;
    // Counts LayoutRequest and Resize events together; any non-zero value means some widget under
    // the root was laid out or resized again.
    int layouts = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        // isAncestorOf walks parent links, so widgets in other top-level windows are ignored.
        if (widget && (widget == m_root || m_root->isAncestorOf(widget))) {
            if (event->type() == QEvent::Paint)
                painted.insert(widget);
            else if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
                ++layouts;
        }
        // Always passes the event on and never consumes it, so counting does not change what the
        // panel does.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_root;
};

// The visible panel on screen: the surface inside the shadow margin.
QRect surfaceOnScreen(const DropdownPanel& panel)
{
    // The panel window is larger than the visible surface by the shadow margin, so placement is
    // measured on the surface mapped to global coordinates.
    return QRect(panel.surface()->mapToGlobal(QPoint(0, 0)), panel.surface()->size());
}
} // namespace

// Stands in for the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL the desktop services handler received, in order.
    QList<QUrl> opened;
public Q_SLOTS:
    // Declared as a slot because QDesktopServices::setUrlHandler calls it by the name "open".
    void open(const QUrl& url);
};

void UrlRecorder::open(const QUrl& url)
{
    opened.append(url);
}

class TestDropdownPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void emptyState_data();
    void emptyState();
    void quoteRowsThenUpdatingRows();
    void errorIsCutAfterThreeLines_data();
    void errorIsCutAfterThreeLines();
    void clickingRowMakesItTheHeadline();
    void downloadUpdateOpensTheArchive();
    void symbolShrinksBeforeItIsCut_data();
    void symbolShrinksBeforeItIsCut();
    void placement_data();
    void placement();
    void placementWithoutAPlace_data();
    void placementWithoutAPlace();
    void firstOpenIsLaidOutBeforeItIsPlaced_data();
    void firstOpenIsLaidOutBeforeItIsPlaced();
    void heightIsCappedAndRowsScroll();
    void keyboardMovesOverRowsAndActions();
    void withoutCompositorNoShadowMargin();
    void rowsAreUpdatedInPlace_data();
    void rowsAreUpdatedInPlace();
    void refreshDoesOnlyTheViewWorkItChanges_data();
    void refreshDoesOnlyTheViewWorkItChanges();
    void hiddenPanelCatchesUpWhenShown();
    void scrollBarCoversNoColumn();

private:
    // A state that has run one refresh against `response`, and a panel over it, shown.
    void open(const LocalHttpServer::Response& response, bool awaitRefresh = true);

    // The test owns the server, preferences, state and panel through these pointers; init creates
    // the first two, and open() or the test itself creates the rest.
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<TemporaryPreferences> m_preferences;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DropdownPanel> m_panel;
};

void TestDropdownPanel::init()
{
    // With an en_US locale prices format as "$2,346" or "$12.50", which the text comparisons below
    // rely on.
    QLocale::setDefault(QLocale(u"en_US"_s));
    m_server = std::make_unique<LocalHttpServer>();
    m_preferences = std::make_unique<TemporaryPreferences>();
}

void TestDropdownPanel::cleanup()
{
    // The panel goes first because it was built over *m_state, and the state goes before the
    // server and preferences it was built with.
    m_panel.reset();
    m_state.reset();
    m_server.reset();
    m_preferences.reset();
}

void TestDropdownPanel::open(const LocalHttpServer::Response& response, bool awaitRefresh)
{
    // The answer must be set before the state exists, because the state's first refresh asks the
    // server.
    m_server->respondWith(response);
    m_state = std::make_unique<AppState>(testDependencies(*m_preferences, m_server->baseURL()));
    // Without awaiting, the refresh is still running when the panel opens; with a Silent answer
    // that keeps the panel in its loading state.
    if (awaitRefresh)
        runTask(m_state->refresh());
    else
        m_state->refresh();
    m_panel = std::make_unique<DropdownPanel>(*m_state);
    // A null anchor; placement() shows that this puts the surface at the top right of the
    // available area.
    m_panel->showUnder(QRect());
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestDropdownPanel::emptyState_data()
{
    QTest::addColumn<LocalHttpServer::Response>("response");
    QTest::addColumn<bool>("awaitRefresh");
    QTest::addColumn<bool>("indicator");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");

    // A Silent answer keeps the first refresh from finishing, so the panel opens while prices are
    // still loading.
    LocalHttpServer::Response silent;
    silent.mode = LocalHttpServer::Response::Mode::Silent;
    const QString loading = u"Loading prices..."_s;
    const QString unavailable = u"Prices are unavailable"_s;
    // Only the loading case has an activity indicator; the others show a title, and the error case
    // also shows a detail.
    QTest::newRow("first refresh still running") << silent << false << true << loading << QString();
    QTest::newRow("empty catalogue and an error")
        << denied(u"This install has been blocked."_s) << true << false << unavailable
        << u"This install has been blocked."_s;
    // Instrument a is selected but the answer has no quotes, so the panel still reads as loading
    // and not as unavailable.
    QTest::newRow("selection without quotes yet")
        << bootstrap({Wire::instrument(u"a"_s)}, {}, {u"a"_s}) << true << false << loading << QString();
}

void TestDropdownPanel::emptyState()
{
    QFETCH(LocalHttpServer::Response, response);
    QFETCH(bool, awaitRefresh);
    QFETCH(bool, indicator);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    open(response, awaitRefresh);

    const auto* empty = m_panel->findChild<DropdownEmptyStateView*>();
    QVERIFY(empty);
    QCOMPARE(empty->titleLabel()->text(), title);
    QCOMPARE(empty->titleLabel()->color(), DropdownPalette::primaryText());
    QCOMPARE(empty->activityIndicator() != nullptr, indicator);
    // A missing detail label counts as an empty detail, which matches the rows that give an empty
    // QString.
    QCOMPARE(empty->detailLabel() ? empty->detailLabel()->text() : QString(), detail);
    // The empty state has no column header.
    QVERIFY(!m_panel->findChild<DropdownColumnHeader*>());
    // The error section repeats the error below the empty state.
    const auto* error = m_panel->findChild<WrappedTextLabel*>(u"errorText"_s);
    // The error label may be absent; it is then compared as empty, matching the rows without an
    // error.
    QCOMPARE(error ? error->text() : QString(), detail);
}

void TestDropdownPanel::quoteRowsThenUpdatingRows()
{
    // Five instruments, with a to d selected. c falls from 2400, b's quote has a null price, a has
    // no previous close, and e is not selected, so e gets no row at all.
    open(bootstrap({Wire::instrument(u"a"_s), Wire::instrument(u"b"_s), Wire::instrument(u"c"_s),
                    Wire::instrument(u"d"_s), Wire::instrument(u"e"_s)},
                   {Wire::quote(u"c"_s, "2345.5", "2400"), Wire::quote(u"b"_s, "null", "3"),
                    Wire::quote(u"a"_s, "12.5")},
                   {u"a"_s, u"b"_s, u"c"_s, u"d"_s}));

    // Quotes in the service's order, then the selected instruments without a price, in catalogue order.
    QCOMPARE(rowOrder(*m_panel), (QStringList{u"quote:c"_s, u"quote:a"_s, u"updating:b"_s, u"updating:d"_s}));
    QVERIFY(m_panel->findChild<DropdownColumnHeader*>());
    QVERIFY(!m_panel->findChild<DropdownEmptyStateView*>());

    const DropdownQuoteRow* falling = quoteRow(*m_panel, u"c"_s);
    // c's change works out as (2345.5 - 2400) / 2400 = -0.0227, shown with a down triangle as
    // -2.27%.
    QCOMPARE(falling->priceLabel()->text(), u"$2,346"_s);
    QCOMPARE(falling->changeLabel()->text(), u"\u25BC -2.27%"_s);
    QCOMPARE(falling->changeLabel()->color(), DropdownPalette::falling());
    const DropdownQuoteRow* live = quoteRow(*m_panel, u"a"_s);
    QCOMPARE(live->priceLabel()->text(), u"$12.50"_s);
    // Without a previous close there is no change to compute, so the change column shows "Live" in
    // the neutral colour.
    QCOMPARE(live->changeLabel()->text(), u"Live"_s);
    QCOMPARE(live->changeLabel()->color(), DropdownPalette::neutral());
    QCOMPARE(live->height(), 34);

    for (const DropdownUnavailableRow* row : m_panel->findChildren<DropdownUnavailableRow*>()) {
        const auto* status = row->findChild<FittedTextLabel*>(u"status"_s);
        QCOMPARE(status->text(), u"updating"_s);
        QCOMPARE(status->color(), DropdownPalette::neutral());
    }
    // Some quotes are missing, which the error section says.
    QCOMPARE(m_panel->findChild<WrappedTextLabel*>(u"errorText"_s)->text(),
             QString::fromLatin1(AppState::unavailableMessage));
}

void TestDropdownPanel::errorIsCutAfterThreeLines_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");

    QString longMessage;
    for (int word = 0; word < 80; ++word)
        longMessage += u"word%1 "_s.arg(word);
    QTest::newRow("short message on one line") << u"Access denied."_s << 1 << false;
    QTest::newRow("long message cut at the third line") << longMessage.trimmed() << 3 << true;
}

void TestDropdownPanel::errorIsCutAfterThreeLines()
{
    QFETCH(QString, message);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    open(denied(message));

    const auto* error = m_panel->findChild<WrappedTextLabel*>(u"errorText"_s);
    QVERIFY(error);
    // The error text spans 500 less 40 pixels of the panel's width.
    QCOMPARE(error->width(), 500 - 40);
    const QStringList shown = error->lines();
    QCOMPARE(shown.size(), lines);
    // A cut message ends with an ellipsis and its lines no longer join back into the message; an
    // uncut one does both the other way.
    QCOMPARE(shown.last().endsWith(u'\u2026'), cut);
    QCOMPARE(shown.join(u' ') == message, !cut);
    // Three lines at most means the label stays under four line heights.
    QVERIFY(error->height() < 4 * QFontMetrics(error->font()).height());
}

void TestDropdownPanel::clickingRowMakesItTheHeadline()
{
    // a and b are quoted and c is only selected, so the headline starts at a, the first quote.
    open(bootstrap({Wire::instrument(u"a"_s), Wire::instrument(u"b"_s), Wire::instrument(u"c"_s)},
                   {Wire::quote(u"a"_s, "10"), Wire::quote(u"b"_s, "20")}, {u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(m_state->headlineInstrumentID(), u"a"_s);

    // The row of an instrument without a quote does nothing.
    QTest::mouseClick(m_panel->findChild<DropdownUnavailableRow*>(), Qt::LeftButton);
    QCOMPARE(m_state->headlineInstrumentID(), u"a"_s);

    QTest::mouseClick(quoteRow(*m_panel, u"b"_s), Qt::LeftButton);
    QCOMPARE(m_state->headlineInstrumentID(), u"b"_s);
    QCOMPARE(m_state->summary().prefix, u"B "_s);
    QCOMPARE(m_state->summary().priceText, u"$20.00"_s);
    // As a later launch would read it.
    QCOMPARE(AppSettingsStore(m_preferences->open()).text(Preference::HeadlineInstrumentID), u"b"_s);

    // The panel follows the change and still lists both quotes.
    QTRY_COMPARE(rowOrder(*m_panel), (QStringList{u"quote:a"_s, u"quote:b"_s, u"updating:c"_s}));
}

void TestDropdownPanel::downloadUpdateOpensTheArchive()
{
    const QByteArray update = R"({"latestVersion":"9.9","latestBuild":999,)"
                              R"("downloadUrl":"https://downloads.example/Quayline-9.9.tar.gz",)"
                              R"("checksumUrl":"https://downloads.example/Quayline-9.9.tar.gz.sha256"})";
    const LocalHttpServer::Response quotes =
        bootstrap({Wire::instrument(u"a"_s)}, {Wire::quote(u"a"_s, "10")}, {u"a"_s});
    open(quotes);
    // No update has been found yet, so there is no update section.
    QVERIFY(!m_panel->findChild<QWidget*>(u"updateSection"_s));

    // Requests to "/update" get the update answer and every other request still gets the quotes,
    // so a refresh during the check does not lose the instrument.
    m_server->setHandler([update, quotes](const LocalHttpServer::Request& request) {
        return request.target.contains("/update") ? LocalHttpServer::Response{200, update} : quotes;
    });
    runTask(m_state->updates().checkForUpdatesManually());
    // A download URL is set only once the manual check has read the update answer.
    QVERIFY(m_state->updates().updateDownloadURL());

    UrlRecorder browser;
    // Every https link now reaches browser.open() instead of a real browser.
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
    // QTRY because the update section appears only after the panel follows the state.
    QTRY_VERIFY(m_panel->findChild<QPushButton*>(u"downloadUpdateButton"_s));
    auto* button = m_panel->findChild<QPushButton*>(u"downloadUpdateButton"_s);
    QCOMPARE(button->text(), u"Download Update"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    // The handler is global, so it is removed before the recorder goes out of scope.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(u"https://downloads.example/Quayline-9.9.tar.gz"_s)});
}

void TestDropdownPanel::symbolShrinksBeforeItIsCut_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("shrunk");
    QTest::addColumn<bool>("cut");

    QTest::newRow("fits") << u"GOLD"_s << false << false;
    QTest::newRow("a little too wide is drawn smaller") << u"ABCDEFGHIJ"_s << true << false;
    QTest::newRow("far too wide is smallest and cut") << u"ABCDEFGHIJKLMNOPQ"_s << true << true;
}

void TestDropdownPanel::symbolShrinksBeforeItIsCut()
{
    QFETCH(QString, symbol);
    QFETCH(bool, shrunk);
    QFETCH(bool, cut);
    // A bare row built from a snapshot, with no panel or state; only the id, the symbol and a
    // price are set.
    QuoteSnapshot quote;
    quote.instrument.id = u"x"_s;
    quote.instrument.symbol = symbol;
    quote.price = 1;
    DropdownQuoteRow row(quote);
    row.resize(500, 34);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    const FittedTextLabel* label = row.symbolLabel();
    // The symbol column is 72 px wide, whatever the symbol's length.
    QCOMPARE(label->width(), 72);
    const int shown = label->displayedFont().pixelSize();
    // 13 px is the full size; a shrunk symbol is drawn smaller but never under ceil(13 * 0.82) =
    // 11 px.
    QCOMPARE(shown < 13, shrunk);
    QVERIFY(shown >= std::ceil(13 * 0.82));
    // Cutting replaces the end with an ellipsis; the test rows show it happens only once the font
    // is already shrunk.
    QCOMPARE(label->displayedText() != symbol, cut);
    QCOMPARE(label->displayedText().endsWith(u'\u2026'), cut);
}

void TestDropdownPanel::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QPoint>("surfaceTopLeft");

    // A 1600x900 screen with a 30 px panel at the top; the visible panel is 500x400 inside a window
    // with a 16/8/16/26 shadow margin.
    QTest::newRow("top right tray icon: below, kept inside") << QRect(1580, 5, 20, 20) << QPoint(1100, 30);
    QTest::newRow("top left icon: below, kept inside") << QRect(0, 5, 20, 20) << QPoint(0, 30);
    // An anchor at y 875 lies in the lower half, so the 400 px surface goes above it: 875 - 400 =
    // 475.
    QTest::newRow("bottom right icon: above") << QRect(1570, 875, 20, 20) << QPoint(1100, 475);
    QTest::newRow("bottom left click point: above") << QRect(10, 880, 1, 1) << QPoint(0, 480);
    // Anchor at (800, 300): the surface is centred under it, 800 - 250 = 550, and starts one pixel
    // below, at 301, because this QRect's bottom is 300.
    QTest::newRow("middle of the upper half: centred below") << QRect(800, 300, 1, 1) << QPoint(550, 301);
    // The available area's middle is 30 + 870 / 2 = 465, so y 470 puts the surface above: its
    // bottom is 469 and its top 70.
    QTest::newRow("just below the middle: above") << QRect(800, 470, 1, 1) << QPoint(550, 70);
    QTest::newRow("no anchor: top right") << QRect() << QPoint(1100, 30);
}

void TestDropdownPanel::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(QPoint, surfaceTopLeft);
    const QRect available(0, 30, 1600, 870);
    const QMargins margins(16, 8, 16, 26);
    // The window is the 500x400 surface plus the margins: 16 + 16 across and 8 + 26 down.
    const QSize window(500 + 32, 400 + 34);

    const QPoint position = PanelPlacement::position(anchor, window, margins, available);
    // position() gives the window's top-left; the surface sits inset by the left and top margins.
    const QRect surface(position + QPoint(margins.left(), margins.top()), QSize(500, 400));
    QCOMPARE(surface.topLeft(), surfaceTopLeft);
    // Whatever the anchor, the surface stays inside the available area.
    QVERIFY(available.contains(surface));
    // Never over the anchor.
    if (anchor.isValid())
        QVERIFY(!surface.intersects(anchor));
}

void TestDropdownPanel::placementWithoutAPlace_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("surfaceTopLeft");

    // A 1600x900 screen; the visible panel is 500x400.
    QTest::newRow("panel at the top: below it, at the right") << QRect(0, 30, 1600, 870) << QPoint(1100, 30);
    // 40 px is missing at the bottom, so the synthetic anchor sits there and the surface goes
    // above it: 860 - 400 = 460.
    QTest::newRow("panel at the bottom: above it, at the right")
        << QRect(0, 0, 1600, 860) << QPoint(1100, 460);
    // The bottom gap is 40 px and the top one 24 px, so the bottom edge wins and the result
    // matches the bottom-only case.
    QTest::newRow("panels at both edges, the bottom one taller")
        << QRect(0, 24, 1600, 836) << QPoint(1100, 460);
    QTest::newRow("no panel: top right") << QRect(0, 0, 1600, 900) << QPoint(1100, 0);
}

void TestDropdownPanel::placementWithoutAPlace()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, surfaceTopLeft);
    const QRect screen(0, 0, 1600, 900);
    // Without an anchor, the difference between the screen and the available area gives one at the
    // edge where a desktop panel is.
    const QRect anchor = PanelPlacement::panelEdgeAnchor(screen, available);
    // With zero margins the window is the surface, so the position can be compared directly.
    const QPoint position = PanelPlacement::position(anchor, QSize(500, 400), QMargins(), available);
    QCOMPARE(position, surfaceTopLeft);
}

void TestDropdownPanel::firstOpenIsLaidOutBeforeItIsPlaced_data()
{
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<int>("instruments");
    QTest::newRow("icon at the top") << false << 5;
    QTest::newRow("icon at the bottom") << true << 5;
    // Taller than the screen: cut to the room beside the anchor, never over it.
    QTest::newRow("tall panel, icon at the top") << false << 40;
    QTest::newRow("tall panel, icon at the bottom") << true << 40;
}

void TestDropdownPanel::firstOpenIsLaidOutBeforeItIsPlaced()
{
    QFETCH(bool, bottom);
    QFETCH(int, instruments);
    m_server->respondWith(manyQuotes(instruments));
    m_state = std::make_unique<AppState>(testDependencies(*m_preferences, m_server->baseURL()));
    runTask(m_state->refresh());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A 24x24 icon at the right edge, at the top or the bottom of the available area.
    const QRect anchor(available.right() - 24, bottom ? available.bottom() - 24 : available.top(), 24, 24);

    // The first open of a new panel, with the rows built only now.
    m_panel = std::make_unique<DropdownPanel>(*m_state);
    m_panel->showUnder(anchor);
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    const QRect surface = surfaceOnScreen(*m_panel);
    QCOMPARE(m_panel->findChildren<DropdownQuoteRow*>().size(), instruments);
    QVERIFY2(available.contains(surface), qPrintable(u"surface %1,%2 %3x%4"_s.arg(surface.x())
                                                         .arg(surface.y())
                                                         .arg(surface.width())
                                                         .arg(surface.height())));
    QVERIFY(!surface.intersects(anchor));
    // The surface is below the anchor exactly when the icon is at the top.
    QCOMPARE(surface.top() > anchor.bottom(), !bottom);
}

void TestDropdownPanel::heightIsCappedAndRowsScroll()
{
    open(manyQuotes(40));
    const int cap = 500;
    m_panel->setMaximumPanelHeight(cap);
    QTRY_VERIFY(m_panel->height() <= cap);
    // With the cap, the panel stays within one row height of it rather than shrinking further.
    QVERIFY(m_panel->height() > cap - DropdownQuoteRow::rowHeight);

    auto* scroll = m_panel->findChild<QScrollArea*>(u"quoteScroll"_s);
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // Quit stays inside the panel, under the scrolling rows.
    auto* quit = m_panel->findChild<QPushButton*>(u"quitButton"_s);
    // The quit button must be fully inside the capped panel, not pushed off by the rows.
    QVERIFY(m_panel->rect().contains(QRect(quit->mapTo(m_panel.get(), QPoint(0, 0)), quit->size())));

    // A rebuild keeps the cap; without one the panel is as tall as its rows.
    m_panel->rebuild();
    QVERIFY(m_panel->height() <= cap);
    // A cap of 0 removes it; the scroll area may then grow to its content's full height.
    m_panel->setMaximumPanelHeight(0);
    scroll = m_panel->findChild<QScrollArea*>(u"quoteScroll"_s);
    QCOMPARE(scroll->maximumHeight(), scroll->widget()->sizeHint().height());
}

void TestDropdownPanel::keyboardMovesOverRowsAndActions()
{
    open(bootstrap({Wire::instrument(u"a"_s), Wire::instrument(u"b"_s)},
                   {Wire::quote(u"a"_s, "10"), Wire::quote(u"b"_s, "20")}, {u"a"_s, u"b"_s}));
    // Settings comes first and Quit last, with the quote rows between them; two rows give four
    // actions.
    const QList<QAbstractButton*> actions = m_panel->keyboardActions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions.first()->objectName(), u"settingsButton"_s);
    QCOMPARE(actions.last()->objectName(), u"quitButton"_s);
    QVERIFY(!m_panel->highlightedAction());

    // Down from nothing starts at the top and stops at the bottom.
    QTest::keyClick(m_panel.get(), Qt::Key_Down);
    QCOMPARE(m_panel->highlightedAction(), actions.at(0));
    // Five more presses from the first action still stop at the fourth: the highlight does not
    // wrap.
    for (int step = 0; step < 5; ++step)
        QTest::keyClick(m_panel.get(), Qt::Key_Down);
    QCOMPARE(m_panel->highlightedAction(), actions.at(3));
    QVERIFY(actions.at(3)->property("highlighted").toBool());

    // Up lands on row b, the last row; Return makes it the headline.
    QTest::keyClick(m_panel.get(), Qt::Key_Up);
    // Up from Quit goes to the last row, and the highlight property moves with it.
    QCOMPARE(m_panel->highlightedAction(), quoteRow(*m_panel, u"b"_s));
    QVERIFY(!actions.at(3)->property("highlighted").toBool());
    QTest::keyClick(m_panel.get(), Qt::Key_Return);
    QCOMPARE(m_state->headlineInstrumentID(), u"b"_s);

    // The rebuild that follows keeps the highlight in place; Settings... is chosen with Return.
    QTRY_VERIFY(m_panel->highlightedAction() &&
                m_panel->highlightedAction()->property("highlighted").toBool());
    QSignalSpy settings(m_panel.get(), &DropdownPanel::settingsRequested);
    QCOMPARE(m_panel->highlightedAction(), quoteRow(*m_panel, u"b"_s));
    // Three presses from b pass a and then stay on Settings, the first action.
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(m_panel.get(), Qt::Key_Up);
    QCOMPARE(m_panel->highlightedAction()->objectName(), u"settingsButton"_s);
    QTest::keyClick(m_panel.get(), Qt::Key_Return);
    QCOMPARE(settings.size(), 1);
    // Choosing Settings emits settingsRequested once and closes the panel.
    QVERIFY(!m_panel->isVisible());

    m_panel->showUnder(QRect());
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    // Opening again starts without a highlight.
    QVERIFY(!m_panel->highlightedAction());
    QTest::keyClick(m_panel.get(), Qt::Key_Escape);
    QVERIFY(!m_panel->isVisible());
}

void TestDropdownPanel::withoutCompositorNoShadowMargin()
{
    open(bootstrap({Wire::instrument(u"a"_s)}, {Wire::quote(u"a"_s, "10")}, {u"a"_s}));
    // Composited by default, the surface has a shadow effect and the window is wider than
    // panelWidth by the shadow margin.
    QVERIFY(m_panel->surface()->graphicsEffect());
    QVERIFY(m_panel->width() > DropdownPanel::panelWidth);

    m_panel->setComposited(false);
    // adjustSize so the window drops its margins before the sizes are compared.
    m_panel->adjustSize();
    QCOMPARE(m_panel->shadowMargins(), QMargins());
    QVERIFY(!m_panel->surface()->graphicsEffect());
    QCOMPARE(m_panel->size(), m_panel->surface()->size());
    // Cut to the rounded surface: the corners are outside, the edges inside.
    const QRegion mask = m_panel->mask();
    // The opposite corners fall outside the rounded mask, while the middles of the top and left
    // edges fall inside it.
    QVERIFY(!mask.contains(QPoint(0, 0)));
    QVERIFY(!mask.contains(QPoint(m_panel->width() - 1, m_panel->height() - 1)));
    QVERIFY(mask.contains(QPoint(m_panel->width() / 2, 0)));
    QVERIFY(mask.contains(QPoint(0, m_panel->height() / 2)));

    m_panel->setComposited(true);
    QVERIFY(m_panel->surface()->graphicsEffect());
    // Going back to compositing restores the shadow effect and clears the mask.
    QVERIFY(m_panel->mask().isEmpty());
}

void TestDropdownPanel::rowsAreUpdatedInPlace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("a price moves") << u"a=10 b=20 c=30"_s << u"a=10 b=21 c=30"_s
                                   << QStringList{u"quote:a"_s, u"quote:b"_s, u"quote:c"_s};
    QTest::newRow("an instrument comes")
        << u"a=10 b=20"_s << u"a=10 c=5 b=20"_s << QStringList{u"quote:a"_s, u"quote:c"_s, u"quote:b"_s};
    QTest::newRow("an instrument goes")
        << u"a=10 b=20 c=30"_s << u"a=10 c=31"_s << QStringList{u"quote:a"_s, u"quote:c"_s};
    QTest::newRow("the order changes") << u"a=10 b=20 c=30"_s << u"c=30 a=10 b=20"_s
                                       << QStringList{u"quote:c"_s, u"quote:a"_s, u"quote:b"_s};
    // b loses its price, so its quote row is replaced by an updating row under a new key, and the
    // old quote:b row is deleted.
    QTest::newRow("a quote is lost") << u"a=10 b=20"_s << u"a=11 b=null"_s
                                     << QStringList{u"quote:a"_s, u"updating:b"_s};
    QTest::newRow("a quote arrives") << u"a=10 b=null"_s << u"a=10 b=20"_s
                                     << QStringList{u"quote:a"_s, u"quote:b"_s};
}

void TestDropdownPanel::rowsAreUpdatedInPlace()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, order);
    open(answer(before));
    const QHash<QString, QPointer<QWidget>> earlier = rowsByName(*m_panel);

    m_server->respondWith(answer(after));
    runTask(m_state->refresh());
    // The panel follows at the next turn of the event loop.
    QTest::qWait(10);
    QCOMPARE(rowOrder(*m_panel), order);
    // A row listed before and after is the same widget; the rows of instruments gone are deleted.
    const QHash<QString, QPointer<QWidget>> later = rowsByName(*m_panel);
    for (auto row = earlier.cbegin(); row != earlier.cend(); ++row) {
        // A name still in the new order must map to the very same widget; a name that left the
        // order must have been deleted, so its QPointer is null.
        const QWidget* kept = order.contains(row.key()) ? later.value(row.key()).data() : nullptr;
        QCOMPARE(row.value().data(), kept);
    }
    // Each row shows the quote it stands for.
    for (const QuoteSnapshot& quote : m_state->quotes()) {
        const DropdownQuoteRow* row = quoteRow(*m_panel, quote.instrument.id);
        QCOMPARE(row->priceLabel()->text(), QuoteText::priceText(quote.price));
        QCOMPARE(row->changeLabel()->text(), QuoteText::dropdownPercentText(quote));
    }
    // Rows and keyboard actions agree.
    QCOMPARE(m_panel->keyboardActions().size(), m_state->quotes().size() + 2);
}

void TestDropdownPanel::refreshDoesOnlyTheViewWorkItChanges_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("painted");

    QTest::newRow("the same answer again") << u"a=10 b=20 c=30"_s << QStringList();
    QTest::newRow("one price moves") << u"a=10 b=21 c=30"_s << QStringList{u"b"_s};
}

void TestDropdownPanel::refreshDoesOnlyTheViewWorkItChanges()
{
    QFETCH(QString, after);
    QFETCH(QStringList, painted);
    open(answer(u"a=10 b=20 c=30"_s));
    // The shadow's effect draws the whole surface again for any change inside it; without it a
    // repaint is as small as the change.
    m_panel->setComposited(false);
    // Resizes to the surface so the uncomposited window settles before counting starts.
    m_panel->adjustSize();
    // Whatever the first showing still has to do.
    QTest::qWait(100);

    // Counting starts only after the first showing has settled, so it sees just what the second
    // refresh causes.
    ViewWork work(m_panel.get());
    m_server->respondWith(answer(after));
    runTask(m_state->refresh());
    QTest::qWait(100);

    // No row changes its size or place, so nothing is laid out again.
    QCOMPARE(work.layouts, 0);
    // Only the rows whose figures changed are painted again.
    QStringList paintedRows;
    for (const QString& id : {u"a"_s, u"b"_s, u"c"_s}) {
        const DropdownQuoteRow* row = quoteRow(*m_panel, id);
        // A row counts as repainted when its price or symbol label receives a paint event.
        if (work.painted.contains(row->priceLabel()) || work.painted.contains(row->symbolLabel()))
            paintedRows.append(id);
    }
    QCOMPARE(paintedRows, painted);
    // An unchanged answer must paint nothing at all under the panel, not just no row labels.
    if (painted.isEmpty())
        QVERIFY2(work.painted.isEmpty(), qPrintable(QString::number(work.painted.size())));
}

void TestDropdownPanel::hiddenPanelCatchesUpWhenShown()
{
    open(answer(u"a=10 b=20"_s));
    const QPointer<DropdownQuoteRow> a = quoteRow(*m_panel, u"a"_s);
    m_panel->hide();
    // Freshly shown and in step with the state, the panel is not stale.
    QVERIFY(!m_panel->isStale());

    m_server->respondWith(answer(u"a=11 b=20 c=30"_s));
    runTask(m_state->refresh());
    QTest::qWait(10);
    // Hidden, the panel only notes the change: no row was touched, made or removed.
    QVERIFY(m_panel->isStale());
    QVERIFY(a);
    QCOMPARE(a->priceLabel()->text(), u"$10.00"_s);
    QCOMPARE(rowOrder(*m_panel), (QStringList{u"quote:a"_s, u"quote:b"_s}));

    // Shown, it catches up in place.
    m_panel->showUnder(QRect());
    // showUnder() brings the panel up to date at once; a keeps the same widget, now showing
    // $11.00, and c is added after b.
    QVERIFY(!m_panel->isStale());
    QCOMPARE(quoteRow(*m_panel, u"a"_s), a.data());
    QCOMPARE(a->priceLabel()->text(), u"$11.00"_s);
    QCOMPARE(rowOrder(*m_panel), (QStringList{u"quote:a"_s, u"quote:b"_s, u"quote:c"_s}));
}

void TestDropdownPanel::scrollBarCoversNoColumn()
{
    open(manyQuotes(40));
    m_panel->setMaximumPanelHeight(500);
    auto* scroll = m_panel->findChild<QScrollArea*>(u"quoteScroll"_s);
    const QScrollBar* bar = scroll->verticalScrollBar();
    // QTRY because the scroll bar appears only once the cap has been applied and the layout has
    // run.
    QTRY_VERIFY(bar->isVisible());
    const QRect barArea(bar->mapTo(m_panel.get(), QPoint(0, 0)), bar->size());
    const QRect viewport(scroll->viewport()->mapTo(m_panel.get(), QPoint(0, 0)), scroll->viewport()->size());

    // Every column of the header and of the rows, the change at the right edge included, lies
    // clear of the scroll bar and is shown whole.
    const QList<FittedTextLabel*> labels = scroll->widget()->findChildren<FittedTextLabel*>();
    // Over four labels per row across 40 rows, so the check runs over a fully built table.
    QVERIFY(labels.size() > 4 * 40);
    for (const FittedTextLabel* label : labels) {
        const QRect area(label->mapTo(m_panel.get(), QPoint(0, 0)), label->size());
        // Each label must start inside the viewport and end left of the scroll bar.
        QVERIFY2(area.left() >= viewport.left() && area.right() < barArea.left(),
                 qPrintable(label->text() + u" at x %1 to %2"_s.arg(area.left()).arg(area.right())));
    }
    // The content is exactly the viewport's width, so no column reaches under the scroll bar.
    QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
    for (const DropdownQuoteRow* row : m_panel->findChildren<DropdownQuoteRow*>())
        QCOMPARE(row->changeLabel()->displayedText(), row->changeLabel()->text());
}

// QTEST_MAIN creates the application and runs each private slot in order, with init and cleanup
// around each one.
QTEST_MAIN(TestDropdownPanel)
#include "tst_dropdownpanel.moc"

// The settings window content over a state fed by a local service.

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "platform/DesktopIntegration.h"
#include "settings/BusyIndicator.h"
#include "settings/PriceAlertsCard.h"
#include "settings/SelectorButton.h"
#include "settings/SettingsView.h"
#include "settings/ShellExtensionCard.h"
#include "settings/TabButton.h"
#include "settings/ToggleSwitch.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace quayline;

using namespace Qt::StringLiterals;

// This registers ShellExtensionState as a metatype so it can be a QTest data column in
// shellExtensionSwitch_data.
Q_DECLARE_METATYPE(ShellExtensionState)

namespace {
// One catalogue entry: ticker, display name, and the raw JSON text sent as the quote's price.
// "null" sends no price.
struct Known {
    QString symbol;
    QString name;
    QByteArray price;
};
// The catalogue is keyed by instrument ID. The names of "spx" and "bw" hold single and doubled
// ampersands so the menus' handling of "&" can be checked.
const QHash<QString, Known> catalogue{
    {u"gc"_s, {u"GC"_s, u"Gold"_s, "2345.5"}},           {u"si"_s, {u"SI"_s, u"Silver"_s, "29.4"}},
    {u"cl"_s, {u"CL"_s, u"Crude Oil"_s, "null"}},        {u"pl"_s, {u"PL"_s, u"Platinum"_s, "990"}},
    {u"pa"_s, {u"PA"_s, u"Palladium"_s, "1010"}},        {u"spx"_s, {u"SPX"_s, u"S&P 500"_s, "5120"}},
    {u"bw"_s, {u"BW"_s, u"Bread & Wine && Co"_s, "12"}},
};

// Confirms the requested selection with the catalogue's prices; crude oil has none. Searches for
// "xq" find nothing, "slow" answers late, anything else finds platinum and palladium.
LocalHttpServer::Response answer(const LocalHttpServer::Request& request, bool failRefresh)
{
    LocalHttpServer::Response response;
    if (request.target.startsWith("/api/v1/app/symbol-search")) {
        // The query is matched anywhere in the raw target, so any target containing "q=xq" gets
        // the empty answer.
        if (request.target.contains("q=xq")) {
            response.body = R"({"results":[]})";
            return response;
        }
        if (request.target.contains("q=fail")) {
            response.status = 503;
            response.body = R"({"message":"Search is resting."})";
            return response;
        }
        // A "slow" search still finds platinum and palladium, only 400 ms later.
        // searchButtonEnabling relies on this to see a search still running.
        if (request.target.contains("q=slow"))
            response.delayMs = 400;
        // value() returns a copy; binding it to a const reference extends the temporary's lifetime
        // to the end of the block.
        const Known& pl = catalogue.value(u"pl"_s);
        const Known& pa = catalogue.value(u"pa"_s);
        response.body = R"({"results":[)" + Wire::instrument(u"pl"_s, pl.name, pl.symbol) + ',' +
                        Wire::instrument(u"pa"_s, pa.name, pa.symbol) + "]}";
        return response;
    }
    // failRefresh affects only non-search requests, so searches keep working while the bootstrap
    // fails.
    if (failRefresh) {
        response.status = 500;
        return response;
    }
    // The header carries the selection as comma-separated IDs. An empty header becomes an empty
    // list, whereas splitting an empty string would give one empty ID. For example, "cl,gc" gives
    // ["cl", "gc"].
    const QString header = QString::fromUtf8(request.header("X-Peltra-Selected-Instruments"));
    const QStringList requested = header.isEmpty() ? QStringList() : header.split(u',');
    // The service lists its catalogue in its own order.
    QStringList selected;
    // Walking this fixed list puts the reply in catalogue order and drops unknown IDs. The request
    // "cl,gc" comes back as gc, cl.
    for (const QString& id : {u"gc"_s, u"si"_s, u"cl"_s, u"pl"_s, u"pa"_s, u"spx"_s, u"bw"_s}) {
        if (requested.contains(id))
            selected.append(id);
    }
    QList<QByteArray> instruments;
    QList<QByteArray> quotes;
    for (const QString& id : std::as_const(selected)) {
        const Known known = catalogue.value(id);
        instruments.append(Wire::instrument(id, known.name, known.symbol));
        // Each quote gets the catalogue price, "null" for the second value, and the name.
        quotes.append(Wire::quote(id, known.price, "null", known.name));
    }
    // The selection echoed back holds only the IDs the service knows.
    response.body = Wire::bootstrap(instruments, quotes, selected);
    return response;
}

// The extension of the desktop's shell as the settings see it, without a shell: answers at once
// and records the changes asked for.
struct FakeShellExtension {
    // None is the starting state; the shellExtensionSwitch test expects the switch to stay hidden
    // in it.
    ShellExtensionState state = ShellExtensionState::None;
    bool acceptChanges = true;
    QList<bool> changes;

    // Both callbacks answer synchronously, so a test can check the switch right after a click.
    // They capture this, so each test declares the extension before the window and the fixture,
    // which destroys it after the view that calls it.
    ShellExtensionAccess access()
    {
        return {[this](QObject*, std::function<void(ShellExtensionState)> done) { done(state); },
                [this](QObject*, bool enable, std::function<void(bool)> done) {
                    // Every request is recorded, even refused ones, so tests can compare the exact
                    // sequence of enable values asked for.
                    changes.append(enable);
                    // A refused change leaves the state as it was and reports false.
                    if (acceptChanges)
                        state = enable ? ShellExtensionState::Enabled : ShellExtensionState::Installed;
                    done(acceptChanges);
                }};
    }
};

// This builds a state and a view over the local service for each test. Members are built in
// declaration order before the body runs. The body then sets the handler, writes the selection,
// creates the state, refreshes it and only then builds the view. The default selection is gc, si
// and cl.
struct Fixture {
    explicit Fixture(const QStringList& selected = {u"gc"_s, u"si"_s, u"cl"_s}, bool failRefresh = false)
    {
        // The handler must be in place before the first refresh sends a request.
        server.setHandler(
            [failRefresh](const LocalHttpServer::Request& request) { return answer(request, failRefresh); });
        // The selection is synced before the AppState is created, so the state reads it at its
        // start.
        AppSettingsStore store(preferences.open());
        store.setSelectedInstrumentIDs(QSet<QString>(selected.begin(), selected.end()));
        store.sync();
        state = std::make_unique<AppState>(testDependencies(preferences, server.baseURL()));
        // Blocking on the first refresh means the view is built over instruments that are already
        // loaded.
        runTask(state->refresh());
        view = std::make_unique<SettingsView>(*state);
        view->resize(720, 620);
        view->show();
    }
    // The view goes first, then the destructor waits up to 5 s for any refresh or search to
    // finish. This keeps the state and the server from being torn down during a request; a timeout
    // is ignored.
    ~Fixture()
    {
        view.reset();
        (void)QTest::qWaitFor(
            [this] { return !state->isRefreshing() && !state->symbolSearch().isSearching(); }, 5000);
    }
    // This searches the view's descendants by object name and returns nullptr when none matches.
    template <typename T> T* find(const QString& name) const { return view->findChild<T*>(name); }
    // These are the texts of every alert line in the alert list, in the order findChildren returns
    // them.
    QStringList chipLines() const
    {
        QStringList lines;
        for (const QLabel* label : find<QWidget>(u"alertList"_s)->findChildren<QLabel*>(u"alertLine"_s))
            lines.append(label->text());
        return lines;
    }
    QList<QWidget*> chips() const
    {
        return find<QWidget>(u"alertList"_s)->findChildren<QWidget*>(u"alertChip"_s);
    }
    // This triggers the menu action whose text equals text exactly, including any "&" marks. QFAIL
    // only returns from this helper; the calling test carries on, already marked failed.
    void choose(SelectorButton* selector, const QString& text) const
    {
        const QList<QAction*> actions = selector->menu()->actions();
        for (QAction* action : actions) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(u"no entry "_s + text));
    }

    // The server and preferences are declared before the state and view, so they are destroyed
    // after them.
    LocalHttpServer server;
    TemporaryPreferences preferences;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsView> view;
};
} // namespace

// Each private slot is one test; QTest runs them in declaration order, with a fresh Fixture built
// inside each.
class TestSettingsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // This runs once before all tests.
    void initTestCase();

    void frameAndTabs();
    void closingTheWindowResetsTheForm();
    void contentScrollsAndStaysNarrow();
    void feedOfFourSymbolsFitsTheWindow();

    void headlinePicker();
    void instrumentMenusShowNamesAsWritten_data();
    void instrumentMenusShowNamesAsWritten();
    void trackedRowsPendingAndRemove();
    void emptyFeedMessage_data();
    void emptyFeedMessage();
    void searchButtonEnabling_data();
    void searchButtonEnabling();
    void searchCaptionsAndAdding();
    void returnSearchesShortText();
    void searchOutcomeComesIntoView();
    void searchErrorShowsUnderTheField();
    void tickerSwitchAndWidth();
    void startAtLoginSwitch();
    void shellExtensionSwitch_data();
    void shellExtensionSwitch();
    void shellExtensionSwitchFailure();
    void germanTranslation();

    void alertFormClearsPrice_data();
    void alertFormClearsPrice();
    void alertChipTexts_data();
    void alertChipTexts();
    void deletingMiddleAlertKeepsOrder();
    void alertInstrumentFallsBack();
    void alertErrorClearedByTheNextAlert();

private:
    // This is the scratch folder used as the configuration home for the whole run; QTemporaryDir
    // removes it with the test object.
    QTemporaryDir m_configHome;
};

void TestSettingsView::initTestCase()
{
    // The start-at-login switch writes under the configuration folder: a scratch one.
    QVERIFY(m_configHome.isValid());
    // This is set before any test runs, so the autostart entry written by the start-at-login
    // switch lands in the scratch folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
    // US English keeps price texts such as "$2,400" and "120 px" stable for exact comparison.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestSettingsView::frameAndTabs()
{
    QWidget window; // outlives the view it hosts
    window.setWindowTitle(u"Settings"_s);
    // The fixture is declared after the window, so its unique_ptr deletes the view first and the
    // window never deletes it a second time.
    Fixture fixture;
    fixture.view->setParent(&window);
    fixture.view->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The title set above is replaced once the view sits in the window.
    QCOMPARE(window.windowTitle(), u"Quayline Settings"_s);

    // No brand image next to the test program: the text wordmark in the same frame.
    const auto* wordmark = fixture.find<QLabel>(u"wordmark"_s);
    QCOMPARE(wordmark->text(), u"Quayline"_s);
    QVERIFY(wordmark->font().bold());
    QCOMPARE(wordmark->size(), QSize(236, 52));

    // findChildren returns the buttons in creation order, which the titles below expect to be the
    // tab order.
    const QList<TabButton*> buttons = fixture.find<QWidget>(u"tabBar"_s)->findChildren<TabButton*>();
    QStringList titles;
    for (const TabButton* button : buttons)
        titles.append(button->text());
    QCOMPARE(titles, (QStringList{u"Updates"_s, u"Feed"_s, u"Ticker"_s}));
    QCOMPARE(buttons.at(0)->height(), 34);
    QCOMPARE(fixture.view->selectedTab(), SettingsView::Tab::Updates);
    QVERIFY(buttons.at(0)->isChecked());
    QVERIFY(fixture.view->page(SettingsView::Tab::Updates)->isVisible());
    QVERIFY(!fixture.view->page(SettingsView::Tab::Feed)->isVisible());

    // Switching tabs keeps the form fields.
    auto* searchField = fixture.find<QLineEdit>(u"symbolSearchField"_s);
    // Feed is selected before typing, so the text goes into a visible field.
    buttons.at(1)->click();
    QCOMPARE(fixture.view->selectedTab(), SettingsView::Tab::Feed);
    QVERIFY(fixture.view->page(SettingsView::Tab::Feed)->isVisible());
    QTest::keyClicks(searchField, u"gold"_s);
    buttons.at(2)->click();
    QVERIFY(fixture.view->page(SettingsView::Tab::Ticker)->isVisible());
    QVERIFY(!buttons.at(1)->isChecked());
    // Coming back to Feed shows the text typed before the switch to Ticker.
    buttons.at(1)->click();
    QCOMPARE(searchField->text(), u"gold"_s);
}

void TestSettingsView::closingTheWindowResetsTheForm()
{
    QWidget window;
    Fixture fixture;
    fixture.view->setParent(&window);
    fixture.view->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Every form value is moved away from its default so the reset below is visible for each one.
    fixture.view->selectTab(SettingsView::Tab::Ticker);
    fixture.find<QLineEdit>(u"symbolSearchField"_s)->setText(u"gold"_s);
    fixture.choose(fixture.find<SelectorButton>(u"alertInstrumentPicker"_s), u"SI  Silver"_s);
    fixture.choose(fixture.find<SelectorButton>(u"alertDirectionPicker"_s), u"Below"_s);
    fixture.find<QLineEdit>(u"alertPriceField"_s)->setText(u"12"_s);

    // The window keeps its view for the next opening; the view starts over all the same.
    window.close();
    // Showing the window again resets the form: the first tab, an empty search, the first tracked
    // instrument, Above, and no price.
    window.show();
    QCOMPARE(fixture.view->selectedTab(), SettingsView::Tab::Updates);
    QCOMPARE(fixture.find<QLineEdit>(u"symbolSearchField"_s)->text(), QString());
    QCOMPARE(fixture.find<SelectorButton>(u"alertInstrumentPicker"_s)->title(), u"GC  Gold"_s);
    QCOMPARE(fixture.find<SelectorButton>(u"alertDirectionPicker"_s)->title(), u"Above"_s);
    QCOMPARE(fixture.find<QLineEdit>(u"alertPriceField"_s)->text(), QString());
    // Data of the state stays.
    QCOMPARE(fixture.state->instruments().size(), 3);
}

void TestSettingsView::contentScrollsAndStaysNarrow()
{
    Fixture fixture;
    // At 1400 x 300, the content is taller than the window but the page stays at 920 wide on the
    // left edge.
    fixture.view->resize(1400, 300);
    fixture.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.view.get()));
    fixture.view->selectTab(SettingsView::Tab::Ticker);
    // QTRY polls because the scroll range is set only after the layout settles.
    QTRY_VERIFY(fixture.find<QScrollArea>(u"settingsScrollArea"_s)->verticalScrollBar()->maximum() > 0);
    QWidget* page = fixture.view->page(SettingsView::Tab::Ticker);
    QCOMPARE(page->width(), 920);
    QCOMPARE(page->x(), 0);
}

void TestSettingsView::feedOfFourSymbolsFitsTheWindow()
{
    // The window's own size, with four symbols followed.
    Fixture fixture({u"gc"_s, u"si"_s, u"cl"_s, u"pl"_s});
    QVERIFY(QTest::qWaitForWindowExposed(fixture.view.get()));
    fixture.view->selectTab(SettingsView::Tab::Feed);
    // The pending layout requests are sent first so the scroll bar range is final before it is
    // read. processEvents then lets any events they post run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QScrollBar* bar = fixture.find<QScrollArea>(u"settingsScrollArea"_s)->verticalScrollBar();
    // A maximum of 0 means the Feed page with four symbols fits the 620-pixel height.
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(!bar->isVisible());
}

void TestSettingsView::headlinePicker()
{
    Fixture fixture;
    auto* picker = fixture.find<SelectorButton>(u"headlinePicker"_s);
    QStringList entries;
    for (const QAction* action : picker->menu()->actions())
        entries.append(action->text());
    // Entries read "SYMBOL  Name" with two spaces, in feed order.
    QCOMPARE(entries, (QStringList{u"GC  Gold"_s, u"SI  Silver"_s, u"CL  Crude Oil"_s}));

    fixture.choose(picker, u"SI  Silver"_s);
    QCOMPARE(fixture.state->headlineInstrumentID(), u"si"_s);
    // The summary prefix follows the headline: Silver gives "SI ".
    QCOMPARE(fixture.state->summary().prefix, u"SI "_s);
    // A fresh store over the same preferences shows the choice was written through, not only held
    // in the state.
    QCOMPARE(AppSettingsStore(fixture.preferences.open()).text(Preference::HeadlineInstrumentID), u"si"_s);
    QCOMPARE(picker->title(), u"SI  Silver"_s);

    // Removing the headline first, then the others, leaves nothing to show, so the picker falls
    // back to its placeholder title.
    fixture.state->removeInstrument(u"si"_s);
    fixture.state->removeInstrument(u"gc"_s);
    fixture.state->removeInstrument(u"cl"_s);
    QCOMPARE(picker->title(), u"Choose Symbol"_s);
}

// The text a menu entry shows for its caption: "&&" is a "&", a single "&" marks the next character
// as the shortcut and is not shown.
static QString shownText(const QString& caption)
{
    // For example, "S&&P" becomes "S&P", "A&B" becomes "AB", and a single "&" at the very end is
    // kept, since nothing follows it.
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        shown.append(caption.at(i));
    }
    return shown;
}

void TestSettingsView::instrumentMenusShowNamesAsWritten_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("language");
    QTest::newRow("headline selector") << u"headlinePicker"_s << u"en"_s;
    QTest::newRow("alert instrument selector") << u"alertInstrumentPicker"_s << u"en"_s;
    QTest::newRow("headline selector in German") << u"headlinePicker"_s << u"de"_s;
    QTest::newRow("alert instrument selector in German") << u"alertInstrumentPicker"_s << u"de"_s;
}

void TestSettingsView::instrumentMenusShowNamesAsWritten()
{
    QFETCH(QString, selector);
    QFETCH(QString, language);
    QTranslator translator;
    if (language != u"en"_s) {
        // The guard below is declared after the translator, so it runs first on every exit,
        // including a failed QVERIFY. Later tests then run in English again.
        QVERIFY(translator.load(u"quayline_"_s + language, QStringLiteral(QUAYLINE_TRANSLATIONS_DIR)));
        QCoreApplication::installTranslator(&translator);
    }
    const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    // Only the two ampersand names are followed, so each menu holds just these entries.
    Fixture fixture({u"spx"_s, u"bw"_s});
    auto* picker = fixture.find<SelectorButton>(selector);
    QStringList shown;
    for (const QAction* action : picker->menu()->actions()) {
        // A service name's "&" is no shortcut mark.
        QVERIFY2(QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
        shown.append(shownText(action->text()));
    }
    // Undoubling gives back the service's names: "BW  Bread && Wine &&&& Co" becomes "BW  Bread &
    // Wine && Co".
    QCOMPARE(shown, (QStringList{u"SPX  S&P 500"_s, u"BW  Bread & Wine && Co"_s}));
    // The face is drawn as written.
    QVERIFY2(shown.contains(picker->title()), qPrintable(picker->title()));
}

void TestSettingsView::trackedRowsPendingAndRemove()
{
    Fixture fixture;
    auto* list = fixture.find<QWidget>(u"trackedList"_s);
    // Crude oil's quote carries no price, so only its row has the Pending badge; gold has a price
    // and none.
    QVERIFY(list->findChild<QLabel*>(u"pendingBadge"_s) != nullptr);
    QCOMPARE(fixture.find<QWidget>(u"trackedRow_cl"_s)->findChild<QLabel*>(u"pendingBadge"_s)->text(),
             u"Pending"_s);
    QVERIFY(!fixture.find<QWidget>(u"trackedRow_gc"_s)->findChild<QLabel*>(u"pendingBadge"_s));

    // Removing updates the rows at once and starts a follow-up refresh.
    fixture.find<QWidget>(u"trackedRow_cl"_s)->findChild<QPushButton*>(u"removeButton"_s)->click();
    // Gone before the follow-up refresh answers.
    QVERIFY(!fixture.find<QWidget>(u"trackedRow_cl"_s));
    QVERIFY(!fixture.state->selectedInstrumentIDs().contains(u"cl"_s));
    QVERIFY(fixture.find<QWidget>(u"trackedRow_gc"_s));
    // Waiting for that refresh keeps it from still running when the test ends.
    QTRY_VERIFY(!fixture.state->isRefreshing());
}

void TestSettingsView::emptyFeedMessage_data()
{
    QTest::addColumn<bool>("failRefresh");
    QTest::addColumn<QString>("error"); // after the base URL

    QTest::newRow("no error: the sentence only") << false << QString();
    QTest::newRow("with an error: blank line and the error")
        << true << u"Request failed for %1/api/v1/app/bootstrap"_s;
}

void TestSettingsView::emptyFeedMessage()
{
    QFETCH(bool, failRefresh);
    QFETCH(QString, error);

    // No symbols are followed. With failRefresh the bootstrap answers 500, and its error is
    // appended to the empty-feed sentence.
    Fixture fixture({}, failRefresh);
    fixture.view->selectTab(SettingsView::Tab::Feed);
    QString expected = u"No symbols in your feed yet. Search by name or ticker to add one."_s;
    // With base URL B, the error line reads "Request failed for B/api/v1/app/bootstrap", after a
    // blank line.
    if (!error.isEmpty())
        expected += u"\n\n"_s + error.arg(fixture.server.baseURL().toString());
    const auto* label = fixture.find<QLabel>(u"trackedMessage"_s);
    QVERIFY(label->isVisible());
    QVERIFY(!fixture.find<QWidget>(u"trackedList"_s)->isVisible());
    QCOMPARE(label->text(), expected);
}

void TestSettingsView::searchButtonEnabling_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<bool>("enabled");

    // Search needs at least two characters after trimming: "  a" trims to one and stays off, " ab
    // " trims to two and is on.
    QTest::newRow("one letter") << u"a"_s << false << false;
    QTest::newRow("two letters") << u"ab"_s << false << true;
    QTest::newRow("spaces and one letter") << u"  a"_s << false << false;
    QTest::newRow("two letters in spaces") << u" ab "_s << false << true;
    // A search already running keeps the button off even for valid text.
    QTest::newRow("two letters while a search runs") << u"ab"_s << true << false;
}

void TestSettingsView::searchButtonEnabling()
{
    QFETCH(QString, text);
    QFETCH(bool, searching);
    QFETCH(bool, enabled);

    Fixture fixture;
    fixture.view->selectTab(SettingsView::Tab::Feed);
    auto* button = fixture.find<QPushButton>(u"symbolSearchButton"_s);
    auto* progress = fixture.find<BusyIndicator>(u"symbolSearchProgress"_s);
    QVERIFY(!button->isEnabled());
    // The slow search is created and kept rather than awaited. Its 400 ms delay keeps it running
    // while the field's text is set.
    std::optional<QCoro::Task<>> running;
    if (searching)
        running.emplace(fixture.state->symbolSearch().search(u"slow"_s));
    fixture.find<QLineEdit>(u"symbolSearchField"_s)->setText(text);

    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(progress->isVisibleTo(fixture.view.get()), searching);
    if (searching) {
        // Once it finishes, the valid "ab" turns the button on and the progress indicator goes.
        runTask(std::move(*running));
        QVERIFY(button->isEnabled());
        QVERIFY(!progress->isVisibleTo(fixture.view.get()));
    }
}

void TestSettingsView::searchCaptionsAndAdding()
{
    Fixture fixture;
    fixture.view->selectTab(SettingsView::Tab::Feed);
    auto* field = fixture.find<QLineEdit>(u"symbolSearchField"_s);
    auto* caption = fixture.find<QLabel>(u"searchCaption"_s);
    auto* results = fixture.find<QWidget>(u"searchResults"_s);
    const QWidget* view = fixture.view.get();
    QVERIFY(!caption->isVisibleTo(view));

    // While Search is disabled the caption says what it takes.
    QTest::keyClicks(field, u"x"_s);
    QVERIFY(caption->isVisibleTo(view));
    QCOMPARE(caption->text(), u"Type at least 2 characters to search."_s);
    QTest::keyClicks(field, u"q"_s);
    QCOMPARE(caption->text(), u"Press Search to find matching symbols."_s);

    fixture.find<QPushButton>(u"symbolSearchButton"_s)->click();
    QTRY_VERIFY(!fixture.state->symbolSearch().isSearching());
    QCOMPARE(caption->text(), u"No public symbol matches \"xq\"."_s);

    // The query is trimmed to "plat", and Return searches just as the button does.
    field->setText(u"  plat "_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(results->isVisibleTo(view));
    QVERIFY(!caption->isVisibleTo(view));
    QVERIFY(fixture.find<QWidget>(u"resultRow_pl"_s));

    // Adding removes the result's row and adds a tracked row; palladium's result stays.
    fixture.find<QWidget>(u"resultRow_pl"_s)->findChild<QPushButton*>(u"addButton"_s)->click();
    QVERIFY(!fixture.find<QWidget>(u"resultRow_pl"_s));
    // Results that were added are no "no match".
    QVERIFY(!caption->isVisibleTo(view));
    QVERIFY(fixture.find<QWidget>(u"resultRow_pa"_s));
    QVERIFY(fixture.find<QWidget>(u"trackedRow_pl"_s));
    // After the refresh the add starts, platinum is still tracked, since the service knows it.
    QTRY_VERIFY(!fixture.state->isRefreshing());
    QVERIFY(fixture.find<QWidget>(u"trackedRow_pl"_s));

    // A search that matched nothing after results: the caption quotes the query as recorded.
    field->setText(u" xq "_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!fixture.state->symbolSearch().isSearching());
    QVERIFY(!results->isVisibleTo(view));
    QCOMPARE(caption->text(), u"No public symbol matches \"xq\"."_s);
}

void TestSettingsView::searchOutcomeComesIntoView()
{
    // Four symbols in a short window: the search line is at the bottom, its results below the fold.
    Fixture fixture({u"gc"_s, u"si"_s, u"cl"_s, u"pl"_s});
    // At 480 high, with four symbols, the search line sits at the bottom and its results fall
    // below the visible area.
    fixture.view->resize(720, 480);
    fixture.view->selectTab(SettingsView::Tab::Feed);
    QVERIFY(QTest::qWaitForWindowExposed(fixture.view.get()));
    auto* area = fixture.find<QScrollArea>(u"settingsScrollArea"_s);
    // The whole widget must lie inside the viewport; its top-left corner is mapped into viewport
    // coordinates first.
    const auto inView = [area](const QWidget* widget) {
        const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return area->viewport()->rect().contains(shown);
    };
    auto* field = fixture.find<QLineEdit>(u"symbolSearchField"_s);
    field->setText(u"pa"_s);
    fixture.find<QPushButton>(u"symbolSearchButton"_s)->click();
    QTRY_VERIFY(fixture.find<QWidget>(u"resultRow_pa"_s));
    // QTRY is needed because scrolling to the results can follow the layout of the new rows.
    QTRY_VERIFY(inView(fixture.find<QWidget>(u"resultRow_pa"_s)));
    QVERIFY(inView(field));

    // Nothing found: the caption that says so.
    area->verticalScrollBar()->setValue(0);
    field->setText(u"xq"_s);
    QTest::keyClick(field, Qt::Key_Return);
    auto* caption = fixture.find<QLabel>(u"searchCaption"_s);
    QTRY_VERIFY(caption->isVisibleTo(fixture.view.get()));
    QTRY_VERIFY(inView(caption));
}

void TestSettingsView::returnSearchesShortText()
{
    Fixture fixture;
    // A finished search leaves platinum in the results, so clearing them is observable.
    runTask(fixture.state->symbolSearch().search(u"plat"_s));
    auto* field = fixture.find<QLineEdit>(u"symbolSearchField"_s);
    field->setText(u"p"_s);
    QTest::keyClick(field, Qt::Key_Return);
    // The state's own rule for short queries: results cleared, nothing sent.
    QVERIFY(fixture.state->symbolSearch().results().isEmpty());
    QVERIFY(!fixture.find<QWidget>(u"resultRow_pl"_s));
    QCOMPARE(fixture.find<QLabel>(u"searchCaption"_s)->text(), u"Type at least 2 characters to search."_s);
}

void TestSettingsView::tickerSwitchAndWidth()
{
    Fixture fixture;
    auto* toggle = fixture.find<ToggleSwitch>(u"tickerSwitch"_s);
    auto* slider = fixture.find<QSlider>(u"tickerWidthSlider"_s);
    auto* value = fixture.find<QLabel>(u"tickerWidthValue"_s);
    QVERIFY(!toggle->isChecked());
    // These are the defaults: scrolling off and 120 px.
    QCOMPARE(value->text(), u"120 px"_s);

    toggle->click();
    QVERIFY(fixture.state->quoteTickerScrollEnabled());
    QVERIFY(AppSettingsStore(fixture.preferences.open()).boolean(Preference::QuoteTickerScrollEnabled));

    // The range is 80 to 260 with a single step of 10: minimum 80, one step 90, maximum 260.
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(fixture.state->quoteTickerWidth(), 80.0);
    QCOMPARE(value->text(), u"80 px"_s);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(fixture.state->quoteTickerWidth(), 90.0);
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(fixture.state->quoteTickerWidth(), 260.0);
    QCOMPARE(value->text(), u"260 px"_s);
    // Slider steps are stored once the slider rests.
    QCOMPARE(AppSettingsStore(fixture.preferences.open()).number(Preference::QuoteTickerWidth), 120.0);
    QTRY_COMPARE(AppSettingsStore(fixture.preferences.open()).number(Preference::QuoteTickerWidth), 260.0);

    // Changes made elsewhere show here.
    fixture.state->setQuoteTickerScrollEnabled(false);
    QVERIFY(!toggle->isChecked());
}

void TestSettingsView::startAtLoginSwitch()
{
    // The autostart entry lives under the scratch configuration home set in initTestCase.
    const QString entryPath = m_configHome.filePath(u"autostart/app.quayline.Quayline.desktop"_s);
    QWidget window;
    Fixture fixture;
    fixture.view->setParent(&window);
    fixture.view->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // On the tab the window opens with.
    auto* toggle = fixture.find<ToggleSwitch>(u"startAtLoginSwitch"_s);
    QVERIFY(toggle->isVisible());
    QCOMPARE(toggle->accessibleName(), u"Start Quayline when you log in"_s);
    QVERIFY(!toggle->isChecked());

    // The first click writes the entry and the second deletes it, each before click() returns.
    toggle->click();
    QVERIFY(QFile::exists(entryPath));
    toggle->click();
    QVERIFY(!QFile::exists(entryPath));

    // Made or removed elsewhere while the window was closed: the switch shows it when it opens.
    window.close();
    // The entry is written outside the view while the window is closed; showing the window again
    // must re-read it.
    QVERIFY(QDir().mkpath(QFileInfo(entryPath).absolutePath()));
    QFile entry(entryPath);
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=quayline\n");
    entry.close();
    window.show();
    QVERIFY(toggle->isChecked());
    window.close();
    QVERIFY(entry.remove());
    window.show();
    QVERIFY(!toggle->isChecked());
}

void TestSettingsView::shellExtensionSwitch_data()
{
    QTest::addColumn<ShellExtensionState>("state");
    QTest::newRow("not GNOME or not installed") << ShellExtensionState::None;
    QTest::newRow("installed") << ShellExtensionState::Installed;
    QTest::newRow("enabled") << ShellExtensionState::Enabled;
}

void TestSettingsView::shellExtensionSwitch()
{
    QFETCH(ShellExtensionState, state);
    FakeShellExtension extension;
    extension.state = state;
    QWidget window;
    Fixture fixture;
    // This replaces the fixture's view with one using the fake extension; the unique_ptr deletes
    // the first view. The window is declared before the fixture, so it outlives this view too.
    fixture.view = std::make_unique<SettingsView>(*fixture.state, extension.access(), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* toggle = fixture.find<ToggleSwitch>(u"shellExtensionSwitch"_s);
    // With None the card is hidden, and there is nothing more to check.
    QCOMPARE(toggle->isVisible(), state != ShellExtensionState::None);
    if (state == ShellExtensionState::None)
        return;
    QCOMPARE(toggle->accessibleName(), u"Show in the GNOME top bar"_s);
    const bool enabled = state == ShellExtensionState::Enabled;
    QCOMPARE(toggle->isChecked(), enabled);

    // The fake answers synchronously, so the request and the new switch position are visible right
    // after each click.
    toggle->click();
    QCOMPARE(extension.changes, QList<bool>{!enabled});
    QCOMPARE(toggle->isChecked(), !enabled);
    toggle->click();
    QCOMPARE(extension.changes, (QList<bool>{!enabled, enabled}));
    QCOMPARE(toggle->isChecked(), enabled);
    QVERIFY(!fixture.find<QLabel>(u"shellExtensionError"_s)->isVisible());

    // Changed in the desktop's extension manager while the window was closed.
    window.close();
    // The fake's state is flipped while the window is closed; showing the window asks for the
    // state again.
    extension.state = enabled ? ShellExtensionState::Installed : ShellExtensionState::Enabled;
    window.show();
    QCOMPARE(toggle->isChecked(), !enabled);
    // Removed meanwhile: the card goes.
    window.close();
    extension.state = ShellExtensionState::None;
    window.show();
    QVERIFY(!toggle->isVisible());
}

void TestSettingsView::shellExtensionSwitchFailure()
{
    FakeShellExtension extension;
    extension.state = ShellExtensionState::Installed;
    // Refused changes leave the state Installed and report false.
    extension.acceptChanges = false;
    QWidget window;
    Fixture fixture;
    fixture.view = std::make_unique<SettingsView>(*fixture.state, extension.access(), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* toggle = fixture.find<ToggleSwitch>(u"shellExtensionSwitch"_s);
    auto* error = fixture.find<QLabel>(u"shellExtensionError"_s);
    QVERIFY(!error->isVisible());
    toggle->click();
    // The shell refused: the switch shows the real state again, with a word why.
    QCOMPARE(extension.changes, QList<bool>{true});
    QVERIFY(!toggle->isChecked());
    QVERIFY(toggle->isEnabled());
    QVERIFY(error->isVisible());

    // It works the next time: the error goes.
    extension.acceptChanges = true;
    // The same click, now accepted, sets Enabled and hides the error line.
    toggle->click();
    QVERIFY(toggle->isChecked());
    QVERIFY(!error->isVisible());
}

void TestSettingsView::germanTranslation()
{
    QTranslator german;
    QVERIFY(german.load(u"quayline_de"_s, QString::fromUtf8(QUAYLINE_TRANSLATIONS_DIR)));
    QVERIFY(QCoreApplication::installTranslator(&german));
    const auto removeTranslator = qScopeGuard([&german] { QCoreApplication::removeTranslator(&german); });

    Fixture fixture;
    // The alert is added before the checks, so its chip line can be compared in German.
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"2400"_s);
    QCOMPARE(fixture.find<ToggleSwitch>(u"startAtLoginSwitch"_s)->accessibleName(),
             u"Quayline bei der Anmeldung starten"_s);
    QCOMPARE(fixture.find<ToggleSwitch>(u"shellExtensionSwitch"_s)->accessibleName(),
             u"In der oberen Leiste von GNOME anzeigen"_s);
    // A Linux desktop has a panel ("Leiste") where other systems have the menu bar.
    QCOMPARE(fixture.find<ToggleSwitch>(u"tickerSwitch"_s)->accessibleName(),
             statusItemInPanel() ? u"Ticker in der Leiste"_s : u"Ticker in der Menüleiste"_s);
    QCOMPARE(fixture.find<QPushButton>(u"updateButton"_s)->text(), u"Nach Update suchen"_s);
    // The words change with the language; the price keeps the formatting of the locale (US English).
    QTRY_COMPARE(fixture.chipLines(), QStringList{u"GC über $2,400"_s});
    QCOMPARE(fixture.find<QLabel>(u"tickerWidthValue"_s)->text(), u"120 px"_s);
}

void TestSettingsView::alertFormClearsPrice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<QString>("error");

    // "$1,250.50" is read as 1250.5, while "abc" is refused with the monitor's message.
    QTest::newRow("valid price") << u"$1,250.50"_s << 1 << QString();
    QTest::newRow("unparsable price")
        << u"abc"_s << 0 << QString::fromLatin1(PriceAlertMonitor::invalidAlertPriceMessage);
}

void TestSettingsView::alertFormClearsPrice()
{
    QFETCH(QString, text);
    QFETCH(int, alerts);
    QFETCH(QString, error);

    Fixture fixture;
    auto* direction = fixture.find<SelectorButton>(u"alertDirectionPicker"_s);
    QCOMPARE(direction->title(), u"Above"_s);
    fixture.choose(direction, u"Below"_s);
    fixture.choose(fixture.find<SelectorButton>(u"alertInstrumentPicker"_s), u"SI  Silver"_s);
    auto* price = fixture.find<QLineEdit>(u"alertPriceField"_s);
    QCOMPARE(price->placeholderText(), u"$110.00"_s);
    price->setText(text);

    fixture.find<QPushButton>(u"addAlertButton"_s)->click();
    // The price field is cleared whether the alert was added or refused.
    QCOMPARE(price->text(), QString());
    QCOMPARE(fixture.state->priceAlerts().alerts().size(), alerts);
    QCOMPARE(fixture.chips().size(), alerts);
    if (alerts > 0) {
        const PriceAlert alert = fixture.state->priceAlerts().alerts().first();
        QCOMPARE(alert.instrumentID, u"si"_s);
        QCOMPARE(alert.direction, PriceAlertDirection::Below);
        QCOMPARE(alert.targetPrice, 1250.5);
    } else {
        QCOMPARE(fixture.state->priceAlerts().formError(), std::optional<QString>(error));
    }
    // The reason for a refusal shows under the form.
    auto* errorLine = fixture.find<QLabel>(u"alertFormError"_s);
    // isHidden reflects only the label's own hide state, not whether its window is on screen.
    QCOMPARE(!errorLine->isHidden(), !error.isEmpty());
    QCOMPARE(errorLine->text(), error);
    // Instrument and trigger stay for the next alert.
    QCOMPARE(direction->title(), u"Below"_s);
    QCOMPARE(fixture.find<SelectorButton>(u"alertInstrumentPicker"_s)->title(), u"SI  Silver"_s);
}

void TestSettingsView::alertChipTexts_data()
{
    QTest::addColumn<QString>("instrumentID");
    QTest::addColumn<bool>("above");
    QTest::addColumn<double>("target");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");

    // Rule under test: below 1,000 two decimals, from 1,000 up no decimals with a separator. An ID
    // missing from the feed reads "Price" and has no name label.
    QTest::newRow("below a thousand: two decimals")
        << u"gc"_s << true << 999.5 << u"GC above $999.50"_s << u"Gold"_s;
    QTest::newRow("a thousand: no decimals")
        << u"gc"_s << false << 1000.0 << u"GC below $1,000"_s << u"Gold"_s;
    QTest::newRow("thousands separator")
        << u"si"_s << true << 12345.0 << u"SI above $12,345"_s << u"Silver"_s;
    QTest::newRow("instrument not listed") << u"zz"_s << false << 5.0 << u"Price below $5.00"_s << QString();
}

void TestSettingsView::alertChipTexts()
{
    QFETCH(QString, instrumentID);
    QFETCH(bool, above);
    QFETCH(double, target);
    QFETCH(QString, line);
    QFETCH(QString, name);

    Fixture fixture;
    // The alert is built with a fixed ID and stored directly, without going through add().
    const PriceAlert alert{u"ID-1"_s, instrumentID,
                           above ? PriceAlertDirection::Above : PriceAlertDirection::Below, target};
    {
        AppSettingsStore store(fixture.preferences.open());
        store.setPriceAlerts({alert});
        store.sync();
    }
    // A fresh state and view read the stored alert.
    fixture.view.reset();
    fixture.state =
        std::make_unique<AppState>(testDependencies(fixture.preferences, fixture.server.baseURL()));
    runTask(fixture.state->refresh());
    fixture.view = std::make_unique<SettingsView>(*fixture.state);
    QTRY_VERIFY(!fixture.state->isRefreshing());

    QCOMPARE(fixture.chipLines(), QStringList{line});
    QWidget* chip = fixture.chips().first();
    QCOMPARE(chip->property("alertID").toString(), u"ID-1"_s);
    const QLabel* nameLabel = chip->findChild<QLabel*>(u"alertName"_s);
    // A missing name label compares as an empty string, which matches the "instrument not listed"
    // row.
    QCOMPARE(nameLabel ? nameLabel->text() : QString(), name);
    QCOMPARE(chip->findChild<QLabel*>(u"activeBadge"_s)->text(), u"Active"_s);
    // The static alertLine gives the same text the chip shows.
    QCOMPARE(PriceAlertsCard::alertLine(fixture.state->priceAlerts(), alert), line);
}

void TestSettingsView::deletingMiddleAlertKeepsOrder()
{
    Fixture fixture;
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"3000"_s);
    fixture.state->priceAlerts().add(u"si"_s, PriceAlertDirection::Below, u"25"_s);
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Below, u"2000"_s);
    QCOMPARE(fixture.chipLines(),
             (QStringList{u"GC above $3,000"_s, u"SI below $25.00"_s, u"GC below $2,000"_s}));

    // The second chip's delete button removes only that alert; the others keep their order.
    fixture.chips().at(1)->findChild<QPushButton*>(u"deleteAlertButton"_s)->click();
    QCOMPARE(fixture.chipLines(), (QStringList{u"GC above $3,000"_s, u"GC below $2,000"_s}));
    QCOMPARE(fixture.state->priceAlerts().alerts().size(), 2);
    // The stored list matches the state's list after the delete.
    QCOMPARE(AppSettingsStore(fixture.preferences.open()).loadPriceAlerts(),
             fixture.state->priceAlerts().alerts());
}

void TestSettingsView::alertInstrumentFallsBack()
{
    Fixture fixture;
    auto* picker = fixture.find<SelectorButton>(u"alertInstrumentPicker"_s);
    auto* card = fixture.find<PriceAlertsCard>(u"priceAlertsCard"_s);
    // The picker starts on the first tracked instrument.
    QCOMPARE(picker->title(), u"GC  Gold"_s);

    fixture.choose(picker, u"SI  Silver"_s);
    QCOMPARE(card->activeAlertInstrumentID(), u"si"_s);
    // Removing the chosen instrument falls back to the first one remaining, gold.
    fixture.state->removeInstrument(u"si"_s);
    QCOMPARE(card->activeAlertInstrumentID(), u"gc"_s);
    QCOMPARE(picker->title(), u"GC  Gold"_s);

    // With nothing tracked the form gives way to a notice.
    fixture.state->removeInstrument(u"gc"_s);
    fixture.state->removeInstrument(u"cl"_s);
    // With nothing tracked, there is no instrument to pick.
    QCOMPARE(card->activeAlertInstrumentID(), QString());
    QVERIFY(!fixture.find<QWidget>(u"alertForm"_s)->isVisibleTo(card));
    QVERIFY(fixture.find<QLabel>(u"alertFormNotice"_s)->isVisibleTo(card));
}

void TestSettingsView::searchErrorShowsUnderTheField()
{
    Fixture fixture;
    fixture.view->selectTab(SettingsView::Tab::Feed);
    auto* field = fixture.find<QLineEdit>(u"symbolSearchField"_s);
    auto* caption = fixture.find<QLabel>(u"searchCaption"_s);
    auto* error = fixture.find<QLabel>(u"searchError"_s);
    const QWidget* view = fixture.view.get();
    // The feed's error is captured first, to show that the search failure leaves it unchanged.
    const std::optional<QString> feedError = fixture.state->lastError();

    field->setText(u"fail"_s);
    // "fail" gets 503 with a message body; the error label shows that message.
    fixture.find<QPushButton>(u"symbolSearchButton"_s)->click();
    QTRY_VERIFY(!fixture.state->symbolSearch().isSearching());
    QVERIFY(error->isVisibleTo(view));
    QVERIFY(error->text().contains(u"Search is resting."_s));
    // A failure is no "no match", and no failure of the feed, which the panel shows.
    QVERIFY(!caption->isVisibleTo(view));
    QCOMPARE(fixture.state->lastError(), feedError);

    // A following successful search hides the error and shows results again.
    field->setText(u"plat"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!fixture.state->symbolSearch().isSearching());
    QVERIFY(!error->isVisibleTo(view));
    QVERIFY(fixture.find<QWidget>(u"resultRow_pl"_s));
}

void TestSettingsView::alertErrorClearedByTheNextAlert()
{
    Fixture fixture;
    auto* price = fixture.find<QLineEdit>(u"alertPriceField"_s);
    auto* errorLine = fixture.find<QLabel>(u"alertFormError"_s);
    // The feed's error is captured first, to show that the refused alert does not touch it.
    const std::optional<QString> feedError = fixture.state->lastError();
    price->setText(u"abc"_s);
    fixture.find<QPushButton>(u"addAlertButton"_s)->click();
    QVERIFY(!errorLine->isHidden());
    // The form's error stays out of the feed's, which the panel shows.
    QCOMPARE(fixture.state->lastError(), feedError);

    // A valid price adds the alert, hides the error line and empties its text.
    price->setText(u"1200"_s);
    fixture.find<QPushButton>(u"addAlertButton"_s)->click();
    QCOMPARE(fixture.state->priceAlerts().alerts().size(), 1);
    QVERIFY(errorLine->isHidden());
    QCOMPARE(errorLine->text(), QString());
}

// QTEST_MAIN creates the application and runs the private slots. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"

// Shows the settings view over a state fed by a local service and saves a picture of each tab.
// Usage: settings_screenshots [folder] [empty]   (default /tmp; "empty": a failing service and no feed)

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "settings/SettingsView.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    // QApplication has to exist before any widget or pixmap is made.
    QApplication application(argc, argv);
    // The default locale is fixed so numbers and prices in the pictures are formatted the same on
    // every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // "empty" is read only as the second argument, so asking for it also needs a folder as the
    // first.
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"/tmp"_s);
    const bool empty = argc > 2 && qstrcmp(argv[2], "empty") == 0;

    LocalHttpServer server;
    // In empty mode, searches answer 200 with no results and every other request fails with 500.
    // The pictures then show the failed feed next to a search that found nothing.
    server.setHandler([empty](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (empty) {
            // Only the status differs between the two cases; both get the same empty results body.
            response.status = request.target.startsWith("/api/v1/app/symbol-search") ? 200 : 500;
            response.body = R"({"results":[]})";
            return response;
        }
        if (request.target.startsWith("/api/v1/app/symbol-search")) {
            response.body = R"({"results":[)" + Wire::instrument(u"pl"_s, u"Platinum"_s, u"PL"_s) + ',' +
                            Wire::instrument(u"pa"_s, u"Palladium"_s, u"PA"_s) + "]}";
            return response;
        }
        // Any request that is not a search gets the bootstrap: four instruments, their quotes and
        // all four IDs as the selection. Crude oil's quote is given "null" where the others have a
        // price.
        response.body = Wire::bootstrap(
            {Wire::instrument(u"gc"_s, u"Gold"_s, u"GC"_s), Wire::instrument(u"si"_s, u"Silver"_s, u"SI"_s),
             Wire::instrument(u"cl"_s, u"Crude Oil WTI"_s, u"CL"_s),
             Wire::instrument(u"btc"_s, u"Bitcoin"_s, u"BTCUSD"_s)},
            {Wire::quote(u"gc"_s, "2345.6", "2330"), Wire::quote(u"si"_s, "29.41", "29.80"),
             Wire::quote(u"cl"_s, "null"), Wire::quote(u"btc"_s, "67012.5", "66000")},
            {u"gc"_s, u"si"_s, u"cl"_s, u"btc"_s});
        return response;
    });

    // The store lives in its own scope so it is synced and gone before AppState opens the same
    // preferences. Otherwise the state could start without the selection and headline.
    TemporaryPreferences preferences;
    {
        AppSettingsStore store(preferences.open());
        store.setSelectedInstrumentIDs(empty ? QSet<QString>()
                                             : QSet<QString>{u"gc"_s, u"si"_s, u"cl"_s, u"btc"_s});
        store.setText(Preference::HeadlineInstrumentID, u"gc"_s);
        store.sync();
    }
    // runTask blocks until each task finishes, so the view is built over a finished refresh and a
    // finished search.
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    runTask(state.symbolSearch().search(empty ? u"xq"_s : u"pla"_s));
    // The three alerts give the price text in different forms: with a dollar sign and comma, and
    // as plain decimals.
    state.priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"$2,400"_s);
    state.priceAlerts().add(u"si"_s, PriceAlertDirection::Below, u"28.5"_s);
    state.priceAlerts().add(u"btc"_s, PriceAlertDirection::Above, u"999.5"_s);
    // Ticker scrolling and a width of 170 make the Ticker tab show values that differ from its
    // defaults.
    state.setQuoteTickerScrollEnabled(true);
    state.setQuoteTickerWidth(170);

    QWidget window;
    window.setWindowTitle(u"Settings"_s);
    window.resize(720, 620);
    // The view is a child of the window and is deleted with it. Its geometry is set once and does
    // not follow later resizes.
    auto* view = new SettingsView(state, &window);
    view->setGeometry(window.rect());
    window.show();
    // The program exits with 1 when the window is never exposed, so no empty pictures are saved.
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    const QList<std::pair<SettingsView::Tab, QString>> tabs{{SettingsView::Tab::Updates, u"updates"_s},
                                                            {SettingsView::Tab::Feed, u"feed"_s},
                                                            {SettingsView::Tab::Ticker, u"ticker"_s}};
    for (const auto& [tab, name] : tabs) {
        view->selectTab(tab);
        // The 200 ms wait lets the posted layout and paint events of the newly selected tab run
        // before the grab.
        QTest::qWait(200);
        const QString suffix = empty ? u"-empty"_s : QString();
        // For the Feed tab in empty mode this gives "settings-feed-empty.png" inside the folder.
        const QString path = folder.filePath(u"settings-%1%2.png"_s.arg(name, suffix));
        // This grab takes only what the window shows at its size.
        view->grab().save(path);
        qInfo("%s", qPrintable(path));
        // The whole tab body, including what lies below the fold.
        const QString full = folder.filePath(u"settings-%1%2-full.png"_s.arg(name, suffix));
        view->page(tab)->grab().save(full);
        qInfo("%s", qPrintable(full));
    }
    // The title is printed last because the view can replace the title set above once it sits in
    // the window; frameAndTabs expects "Quayline Settings".
    qInfo("window title: %s", qPrintable(window.windowTitle()));
    return 0;
}

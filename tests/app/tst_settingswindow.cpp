/*
 * Checks that the settings window controller builds its window only on the first show and reuses
 * that same window on every later show. Each test gets a Fixture with its own temporary
 * preferences, app state and controller. Through the controller and the widgets it finds by type
 * or object name, the tests check four things: the window's fixed size, that it keeps its
 * position, that it comes back from being minimized, and that it reopens on the Updates tab with
 * the card width unchanged.
 */
#include "TestSupport.h"
#include "app/SettingsWindowController.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"

#include <QScrollArea>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// A settings window controller over a state of its own, with no service behind it.
struct Fixture {
    TemporaryPreferences preferences;
    // Members are initialised in the order they are declared, so the preferences exist before the
    // state uses them, and the state exists before the controller takes it.
    AppState state{testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s))};
    SettingsWindowController controller{state};

    // Shows the window and waits until it is on screen.
    QWidget* shown()
    {
        controller.show();
        QWidget* window = controller.window();
        // Returns nullptr if the window is not exposed before qWaitForWindowExposed times out, so
        // callers verify the pointer before using it.
        return QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
};
} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneWindowReusedAcrossOpenings();
    void minimizedWindowIsRestored();
    void reopeningKeepsTheCardWidth();
};

void TestSettingsWindow::oneWindowReusedAcrossOpenings()
{
    Fixture fixture;
    SettingsWindowController& controller = fixture.controller;
    // No window exists before the first show, because the controller builds it on demand.
    QVERIFY(!controller.window());

    controller.show();
    // A QPointer turns null if its widget is deleted, so the check after close() shows that
    // closing hides the window and does not destroy it.
    QPointer<QWidget> window = controller.window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Quayline Settings"_s);
    QCOMPARE(window->size(), QSize(720, 620));
    // Not resizable.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->findChild<SettingsView*>());

    // The offset moves the window away from where it was first placed, so any re-centring on the
    // next show would fail the position check below.
    const QPoint moved = window->pos() + QPoint(40, 30);
    window->move(moved);
    window->close();
    QVERIFY(window);
    QVERIFY(!window->isVisible());

    controller.show();
    QCOMPARE(controller.window(), window.data());
    QVERIFY(window->isVisible());
    // Centred only when first built; reopening keeps where the user left it.
    QCOMPARE(window->pos(), moved);
    // Exactly one view after reopening, so showing again does not add a second SettingsView to the
    // window.
    QCOMPARE(window->findChildren<SettingsView*>().size(), 1);
}

void TestSettingsWindow::minimizedWindowIsRestored()
{
    Fixture fixture;
    SettingsWindowController& controller = fixture.controller;
    QWidget* window = fixture.shown();
    QVERIFY(window);
    window->showMinimized();
    QVERIFY(window->isMinimized());

    // Calling show() on a minimized window must restore it and make it the active window.
    controller.show();
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState() & Qt::WindowActive);
}

void TestSettingsWindow::reopeningKeepsTheCardWidth()
{
    Fixture fixture;
    SettingsWindowController& controller = fixture.controller;
    QWidget* window = fixture.shown();
    QVERIFY(window);
    auto* view = window->findChild<SettingsView*>();
    const QWidget* viewport = window->findChild<QScrollArea*>(u"settingsScrollArea"_s)->viewport();
    const QWidget* page = view->page(SettingsView::Tab::Updates);
    // The page settles at the full width of the scroll area.
    QTRY_COMPARE(page->width(), viewport->width());
    const QWidget* card = window->findChild<QWidget*>(u"versionAndUpdatesCard"_s);
    // This width is taken once the page has settled, and every reopen in the loop is compared
    // against it.
    const int width = card->width();

    // Closed on another tab, the window reopens on Updates, and the card keeps its width.
    for (const SettingsView::Tab tab : {SettingsView::Tab::Feed, SettingsView::Tab::Ticker,
                                        SettingsView::Tab::Updates, SettingsView::Tab::Feed}) {
        view->selectTab(tab);
        // Processing events lets the tab switch, and then the close, take effect before the next
        // step runs.
        QCoreApplication::processEvents();
        window->close();
        QCoreApplication::processEvents();
        controller.show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Whichever tab was open at close, the reopened view shows Updates.
        QCOMPARE(view->selectedTab(), SettingsView::Tab::Updates);
        QTRY_COMPARE(card->width(), width);
    }
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"

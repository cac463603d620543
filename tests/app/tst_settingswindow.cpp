#include "TestSupport.h"
#include "app/SettingsWindowController.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"

#include <QTest>

using namespace Qt::StringLiterals;

class SettingsWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneWindowReusedAcrossOpenings();
    void minimizedWindowIsRestored();
};

void SettingsWindowTest::oneWindowReusedAcrossOpenings()
{
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    SettingsWindowController controller(state);
    QVERIFY(!controller.window());

    controller.show();
    QPointer<QWidget> window = controller.window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Quayline Settings"_s);
    QCOMPARE(window->size(), QSize(720, 620));
    // Not resizable.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->findChild<SettingsView*>());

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
    QCOMPARE(window->findChildren<SettingsView*>().size(), 1);
}

void SettingsWindowTest::minimizedWindowIsRestored()
{
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    SettingsWindowController controller(state);
    controller.show();
    QWidget* window = controller.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->showMinimized();
    QVERIFY(window->isMinimized());

    controller.show();
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState() & Qt::WindowActive);
}

QTEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"

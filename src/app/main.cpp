#include "app/ApplicationBus.h"
#include "app/ApplicationShell.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

using namespace Qt::StringLiterals;

namespace {
bool isRunning(const QString& serviceName)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(serviceName).value();
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Quayline"_s);
    QApplication::setOrganizationName(u"Quayline"_s);
    // The settings window closing must not end a menu-bar application.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Market quotes in the menu bar."_s);
    parser.addHelpOption();
    const QCommandLineOption showPanel(u"show-panel"_s, u"Open the dropdown panel at start."_s);
    parser.addOption(showPanel);
    parser.process(application);

    // One instance per session: a second launch brings the first one's panel up and ends.
    const QString serviceName = ApplicationBus::serviceName(AppIdentity::current());
    if (isRunning(serviceName) &&
        ApplicationBus::callRunningInstance(QDBusConnection::sessionBus(), serviceName, u"ShowPanel"_s))
        return 0;
    ApplicationShell shell(AppStateDependencies::production(), {parser.isSet(showPanel)});
    if (!shell.claimBusName(serviceName) && isRunning(serviceName) &&
        ApplicationBus::callRunningInstance(QDBusConnection::sessionBus(), serviceName, u"ShowPanel"_s))
        return 0;
    return QApplication::exec();
}

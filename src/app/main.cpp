#include "app/ApplicationShell.h"
#include "app/Translations.h"
#include "platform/DesktopIntegration.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Quayline"_s);
    QApplication::setOrganizationName(u"Quayline"_s);
    // The settings window closing must not end a menu-bar application.
    QApplication::setQuitOnLastWindowClosed(false);
    Translations::install(application);
    registerRunningBundleWithDesktop();

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Market quotes in the menu bar."_s);
    parser.addHelpOption();
    const QCommandLineOption showPanel(u"show-panel"_s, u"Open the dropdown panel at start."_s);
    parser.addOption(showPanel);
    parser.process(application);

    ApplicationShell shell(AppStateDependencies::production(), {parser.isSet(showPanel)});
    return QApplication::exec();
}

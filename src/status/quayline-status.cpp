// quayline-status: what `quayline --status` prints, and the commands `--show-panel`,
// `--show-settings`, `--refresh` and `--quit`, in a program that links Qt Core and D-Bus only. Panels
// that read the quote on a timer run this one.

#include "platform/AppIdentity.h"
#include "platform/Translations.h"
#include "status/BusTypes.h"
#include "status/RunningInstance.h"
#include "status/StatusCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace quayline;

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The running application's name, which its name on the bus follows.
    QCoreApplication::setApplicationName(u"Quayline"_s);
    QCoreApplication::setOrganizationName(u"Quayline"_s);
    const AppIdentity identity = AppIdentity::current();
    QCoreApplication::setApplicationVersion(identity.versionDisplay());
    Translations::install(application);
    // Before anything talks to the session bus, whose own thread reads replies with these types.
    registerBusTypes();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Prints the running Quayline's quotes for a panel or status bar, "
                                            "or sends it a command."));
    parser.addHelpOption();
    parser.addVersionOption();
    const StatusCommandLine commandLine(parser, StatusCommandLine::Program::StatusTool);
    parser.process(application);
    // Without a command it prints the status.
    return commandLine.run(RunningInstance::serviceName(identity)).value_or(0);
}

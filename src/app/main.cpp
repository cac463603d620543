#include "app/ApplicationBus.h"
#include "app/ApplicationShell.h"
#include "platform/DesktopIntegration.h"
#include "platform/Translations.h"
#include "status/BusTypes.h"
#include "status/RunningInstance.h"
#include "status/StatusCommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>

using namespace quayline;
#endif

using namespace Qt::StringLiterals;

namespace {
QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
} // namespace

int main(int argc, char* argv[])
{
#if defined(__GLIBC__)
    // The few threads (network, session bus, preference writes) allocate little; without a cap each
    // gets a malloc arena of its own, most of it idle.
    mallopt(M_ARENA_MAX, 2);
#endif
    // --help, --version, --status and the commands to the running instance print and end without
    // opening the display, so that they work in a terminal without one and from a status bar.
    const bool commandOnly = StatusCommandLine::runsWithoutDisplay(argc, argv);
    // Without a display the GUI would abort: the command line is still read, so that a wrong one gets
    // its usage error, and a start that needs the display ends with a message.
    const bool displayMissing =
        !commandOnly && !displayReachable(QProcessEnvironment::systemEnvironment(), argumentList(argc, argv));
    const bool withoutDisplay = commandOnly || displayMissing;
    std::unique_ptr<QCoreApplication> application;
    if (withoutDisplay)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(u"Quayline"_s);
    QCoreApplication::setOrganizationName(u"Quayline"_s);
    const AppIdentity identity = AppIdentity::current();
    QCoreApplication::setApplicationVersion(identity.versionDisplay());
    if (!withoutDisplay) {
        // The settings window closing must not end a menu-bar application.
        QApplication::setQuitOnLastWindowClosed(false);
        // Named like the desktop entry, so that the desktop shows the windows with its name and icon
        // (the Wayland app id); set before any window exists.
        QGuiApplication::setDesktopFileName(ApplicationBus::serviceName(identity));
    }
    Translations::install(*application);
    // Before anything talks to the session bus, whose own thread reads replies with these types.
    registerBusTypes();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        statusItemInPanel() ? QCoreApplication::translate("main", "Market quotes in the panel.")
                            : QCoreApplication::translate("main", "Market quotes in the menu bar."));
    parser.addHelpOption();
    parser.addVersionOption();
    const StatusCommandLine commandLine(parser, StatusCommandLine::Program::Application);
    parser.process(*application);

    const QString serviceName = ApplicationBus::serviceName(identity);
    // The forms that talk to the running instance end here; so does `--show-panel` when one runs.
    if (const auto exitCode = commandLine.run(serviceName))
        return *exitCode;

    if (displayMissing) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate(
                "main", "Quayline needs a graphical desktop, and no display was found (neither "
                        "DISPLAY nor WAYLAND_DISPLAY leads to one). In a terminal, quayline --status "
                        "prints the running instance's quote.")));
        return 1;
    }

    registerRunningBundleWithDesktop();

    // One instance per session: a second launch brings the first one's panel up and ends.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (RunningInstance::isRunning(bus, serviceName) &&
        RunningInstance::call(bus, serviceName, u"ShowPanel"_s))
        return 0;
    AppStateDependencies dependencies = AppStateDependencies::production();
    ApplicationShell shell(std::move(dependencies), {parser.isSet(u"show-panel"_s)});
    if (!shell.claimBusName(serviceName) && RunningInstance::isRunning(bus, serviceName) &&
        RunningInstance::call(bus, serviceName, u"ShowPanel"_s))
        return 0;
    return QCoreApplication::exec();
}

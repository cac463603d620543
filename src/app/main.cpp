#include "app/ApplicationBus.h"
#include "app/ApplicationShell.h"
#include "app/BusTypes.h"
#include "app/StatusCommand.h"
#include "app/Translations.h"
#include "platform/DesktopIntegration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// --help, --version and --status print and end without opening the display, so that they work in a
// terminal without one and from a status bar.
bool runsWithoutDisplay(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version", "--status"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

bool isRunning(const QString& serviceName)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(serviceName).value();
}
} // namespace

int main(int argc, char* argv[])
{
#if defined(__GLIBC__)
    // The few threads (network, session bus, preference writes) allocate little; without a cap each
    // gets a malloc arena of its own, most of it idle.
    mallopt(M_ARENA_MAX, 2);
#endif
    const bool commandOnly = runsWithoutDisplay(argc, argv);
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
    const QCommandLineOption showPanel(
        u"show-panel"_s, QCoreApplication::translate("main", "Open the dropdown panel at start."));
    const QCommandLineOption status(
        u"status"_s,
        QCoreApplication::translate("main", "Print the running instance's headline quote and exit."));
    const QCommandLineOption follow(
        u"follow"_s, QCoreApplication::translate(
                         "main", "With --status: print a line at every change until Quayline quits."));
    const QCommandLineOption format(
        u"format"_s,
        QCoreApplication::translate("main", "With --status: the output format, one of %1.")
            .arg(StatusCommand::formatNames()),
        u"format"_s, u"text"_s);
    parser.addOptions({showPanel, status, follow, format});
    parser.process(*application);

    const QString serviceName = ApplicationBus::serviceName(identity);
    if (parser.isSet(status)) {
        const auto chosen = StatusCommand::parseFormat(parser.value(format));
        if (!chosen) {
            std::fprintf(
                stderr, "%s\n",
                qPrintable(QCoreApplication::translate("main", "Unknown format \"%1\"; use one of %2.")
                               .arg(parser.value(format), StatusCommand::formatNames())));
            return 2;
        }
        return StatusCommand::run(serviceName, *chosen, parser.isSet(follow));
    }
    if (parser.isSet(follow) || parser.isSet(format)) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate("main", "--follow and --format go with --status.")));
        return 2;
    }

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
    if (isRunning(serviceName) &&
        ApplicationBus::callRunningInstance(QDBusConnection::sessionBus(), serviceName, u"ShowPanel"_s))
        return 0;
    AppStateDependencies dependencies = AppStateDependencies::production();
    ApplicationShell shell(std::move(dependencies), {parser.isSet(showPanel)});
    if (!shell.claimBusName(serviceName) && isRunning(serviceName) &&
        ApplicationBus::callRunningInstance(QDBusConnection::sessionBus(), serviceName, u"ShowPanel"_s))
        return 0;
    return QCoreApplication::exec();
}

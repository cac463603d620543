/*
 * Registers the bus-facing command-line forms and carries them out. The constructor adds eight
 * options to the caller's parser. runsWithoutDisplay() scans raw argv before any application
 * object exists. run() reads the parsed options afterwards: it counts the forms given, rejects
 * misuses with exit code 2, hands --status to StatusCommand::run, and sends any other command as a
 * bus method call. The parser is held by reference, so it must outlive this object and must have
 * processed the arguments before run() is called.
 */
#include "status/StatusCommandLine.h"

#include "status/RunningInstance.h"
#include "status/StatusCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
void printError(const QString& message)
{
    // The line break is added here, so callers pass messages without one.
    const QByteArray bytes = message.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

bool hasDisplay()
{
    // Either variable being set and non-empty counts as a display, so X11 and Wayland sessions
    // both qualify.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace

// Only --show-panel's help text depends on the program. --format defaults to "text", so
// value(m_format) is never empty when the option is unset.
StatusCommandLine::StatusCommandLine(QCommandLineParser& parser, Program program)
    : m_parser(parser)
    , m_program(program)
    , m_showPanel(
          u"show-panel"_s,
          program == Program::Application
              ? QCoreApplication::translate("main", "Open the dropdown panel of the running Quayline, or "
                                                    "open it at start.")
              : QCoreApplication::translate("main", "Open the dropdown panel of the running Quayline."))
    , m_showSettings(u"show-settings"_s,
                     QCoreApplication::translate("main", "Open the settings of the running Quayline."))
    , m_refresh(u"refresh"_s, QCoreApplication::translate("main", "Ask the running Quayline to refresh now."))
    , m_quit(u"quit"_s, QCoreApplication::translate("main", "Ask the running Quayline to quit."))
    , m_status(u"status"_s,
               QCoreApplication::translate("main", "Print the running instance's headline quote and exit."))
    , m_follow(u"follow"_s, QCoreApplication::translate(
                                "main", "With --status: print a line at every change until Quayline quits."))
    , m_format(u"format"_s,
               QCoreApplication::translate("main", "With --status: the output format, one of %1.")
                   .arg(StatusCommand::formatNames()),
               u"format"_s, u"text"_s)
    , m_exec(u"exec"_s,
             QCoreApplication::translate("main",
                                         "With --status --follow: run this command line (through /bin/sh) "
                                         "whenever the output changes."),
             u"command"_s)
{
    // Added before the caller runs process(), which would otherwise refuse these options as
    // unknown.
    parser.addOptions({m_showPanel, m_showSettings, m_refresh, m_quit, m_status, m_follow, m_format, m_exec});
}

bool StatusCommandLine::runsWithoutDisplay(int argc, char* argv[])
{
    // Index 0 is the program path. One matching argument is enough, and only exact spellings
    // count, plus the attached-value forms below.
    for (int i = 1; i < argc; ++i) {
        // --follow, --format and --exec go with --status, or are a misuse that ends at once.
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version", "--status", "--follow",
                                   "--format", "--exec", "--show-settings", "--refresh", "--quit"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        // A prefix match for an attached value: "--exec=notify-send x" matches "--exec=" on its
        // first seven characters.
        for (const char* option : {"--format=", "--exec="}) {
            if (std::strncmp(argv[i], option, std::strlen(option)) == 0)
                return true;
        }
        // Without a display the panel can only be the running instance's.
        if (std::strcmp(argv[i], "--show-panel") == 0 && !hasDisplay())
            return true;
    }
    // Anything else, including --show-panel with a display, goes on to build the full application.
    return false;
}

std::optional<int> StatusCommandLine::run(const QString& serviceName) const
{
    // Every misuse prints to stderr and ends with 2, which keeps it apart from 1 for a missing
    // instance.
    const auto misuse = [](const QString& message) {
        printError(message);
        return 2;
    };
    struct Command {
        const QCommandLineOption* option;
        const char* method;
    };
    // Maps each command option to the name of the bus method that is called for it.
    const Command commands[] = {{&m_showPanel, "ShowPanel"},
                                {&m_showSettings, "ShowSettings"},
                                {&m_refresh, "Refresh"},
                                {&m_quit, "Quit"}};
    const Command* chosen = nullptr;
    // Counts --status plus each command that is set. With --refresh --quit, forms is 2 and the
    // misuse is returned before anything is sent; chosen keeps the last command set.
    int forms = m_parser.isSet(m_status) ? 1 : 0;
    for (const Command& command : commands) {
        if (m_parser.isSet(*command.option)) {
            chosen = &command;
            ++forms;
        }
    }
    if (forms > 1) {
        return misuse(QCoreApplication::translate(
            "main", "Give one of --status, --show-panel, --show-settings, --refresh and --quit."));
    }
    // For quayline-status without a command, status is implied, so a bare invocation prints the
    // summary.
    const bool statusAsked = m_parser.isSet(m_status) || (m_program == Program::StatusTool && !chosen);
    // These options are refused only when no status is asked for, e.g. `quayline --refresh
    // --follow`.
    if (!statusAsked && (m_parser.isSet(m_follow) || m_parser.isSet(m_format) || m_parser.isSet(m_exec)))
        return misuse(QCoreApplication::translate("main", "--follow, --format and --exec go with --status."));

    if (statusAsked) {
        // When --format is unset, the default "text" is passed, so parseFormat always gets a name.
        const auto format = StatusCommand::parseFormat(m_parser.value(m_format));
        if (!format) {
            return misuse(QCoreApplication::translate("main", "Unknown format \"%1\"; use one of %2.")
                              .arg(m_parser.value(m_format), StatusCommand::formatNames()));
        }
        if (m_parser.isSet(m_exec) && !m_parser.isSet(m_follow))
            return misuse(QCoreApplication::translate("main", "--exec goes with --follow."));
        // A command made only of whitespace, e.g. --exec="  ", counts as missing.
        if (m_parser.isSet(m_exec) && m_parser.value(m_exec).trimmed().isEmpty())
            return misuse(QCoreApplication::translate("main", "--exec needs a command."));
        return StatusCommand::run(serviceName, *format, {m_parser.isSet(m_follow), m_parser.value(m_exec)});
    }
    // No form was given, so the caller carries on with its normal start.
    if (!chosen)
        return std::nullopt;

    const QDBusConnection bus = QDBusConnection::sessionBus();
    const bool running = RunningInstance::isRunning(bus, serviceName);
    // `quayline --show-panel` with a display starts the application when none runs.
    const bool mayStart = m_program == Program::Application && chosen->option == &m_showPanel &&
                          QCoreApplication::instance()->inherits("QGuiApplication");
    // The method is called only when the name is owned; a failed call ends the same way as no
    // instance.
    if (running && RunningInstance::call(bus, serviceName, QString::fromLatin1(chosen->method)))
        return 0;
    // Only `quayline` running a GUI application object may start itself for --show-panel; the
    // empty result tells its caller to go on starting up.
    if (mayStart)
        return std::nullopt;
    printError(QCoreApplication::translate("StatusCommand", "Quayline is not running."));
    return 1;
}

} // namespace quayline

#pragma once

#include <QCommandLineOption>
#include <QString>
#include <optional>

class QCommandLineParser;

namespace quayline {

// The command-line forms that talk to the running instance over the session bus and end: --status
// (with --format, --follow, --exec) and the commands --show-panel, --show-settings, --refresh and
// --quit. Shared by `quayline` and `quayline-status`; none of them needs a display.
class StatusCommandLine {
public:
    enum class Program {
        // `quayline`: --show-panel also opens the panel of an application it starts.
        Application,
        // `quayline-status`: only talks to the running instance; without a form it prints --status.
        StatusTool,
    };

    StatusCommandLine(QCommandLineParser& parser, Program program);

    // Whether `argv` asks for something that ends without opening the display (help and version
    // included), looked at before the application object exists.
    static bool runsWithoutDisplay(int argc, char* argv[]);

    // After the parser has processed the arguments: runs the form they ask for and returns its exit
    // code (0, 1 when no instance runs, 2 for a misuse); absent when they ask for none, and for
    // `quayline --show-panel` when no instance runs (the caller then starts the application).
    std::optional<int> run(const QString& serviceName) const;

private:
    QCommandLineParser& m_parser;
    Program m_program;
    QCommandLineOption m_showPanel;
    QCommandLineOption m_showSettings;
    QCommandLineOption m_refresh;
    QCommandLineOption m_quit;
    QCommandLineOption m_status;
    QCommandLineOption m_follow;
    QCommandLineOption m_format;
    QCommandLineOption m_exec;
};

} // namespace quayline

// The main() every benchmark program shares: the Qt application the measured code needs, Google
// Benchmark's command line, and after the runs one "ratio" line per pair of a measured case and the
// reference it is compared with in the same run.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <string>
#include <vector>

namespace quayline {

namespace BenchmarkMain {

// A measured case against its reference, both named as Google Benchmark names them. The line reads
// "ratio <label>: <measured> <time> / <reference> <time> = <ratio>x" with real (wall) times.
struct Ratio {
    std::string label;
    std::string measured;
    std::string reference;
};

// Runs the benchmarks selected on the command line (after the application took its own options) and
// prints the ratios whose two cases both ran.
int runSpecified(int argc, char** argv, const std::vector<Ratio>& ratios);

// Creates `Application` (QCoreApplication, QGuiApplication or QApplication), on the offscreen platform
// unless QT_QPA_PLATFORM names another, and runs the benchmarks.
template <class Application> int run(int argc, char** argv, const std::vector<Ratio>& ratios = {})
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    return runSpecified(argc, argv, ratios);
}

} // namespace BenchmarkMain

} // namespace quayline

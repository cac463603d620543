#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <utility>

namespace quayline {

namespace BenchmarkMain {
namespace {
struct Timing {
    double time = 0;
    benchmark::TimeUnit unit = benchmark::kNanosecond;

    double seconds() const { return time / benchmark::GetTimeUnitMultiplier(unit); }
};

// The console output as usual, and each case's real time per iteration kept for the ratios; with
// repetitions, the median of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, Timing> timings;

    // Coloured on a terminal only, so that a script reading the output gets plain text.
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                timings[run.run_name.str()] = Timing{run.GetAdjustedRealTime(), run.time_unit};
        }
    }
};

// In the largest unit that keeps the figure at 1 or more.
void printTime(const char* name, const Timing& timing)
{
    static constexpr std::pair<double, const char*> units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}};
    const double seconds = timing.seconds();
    for (const auto& [scale, unit] : units) {
        if (seconds >= scale) {
            std::printf("%s %.3g %s", name, seconds / scale, unit);
            return;
        }
    }
    std::printf("%s %.3g ns", name, seconds * 1e9);
}
} // namespace

int runSpecified(int argc, char** argv, const std::vector<Ratio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const Ratio& ratio : ratios) {
        const auto measured = reporter.timings.find(ratio.measured);
        const auto reference = reporter.timings.find(ratio.reference);
        if (measured == reporter.timings.end() || reference == reporter.timings.end() ||
            reference->second.seconds() <= 0)
            continue;
        std::printf("ratio %s: ", ratio.label.c_str());
        printTime(ratio.measured.c_str(), measured->second);
        std::printf(" / ");
        printTime(ratio.reference.c_str(), reference->second);
        std::printf(" = %.3gx\n", measured->second.seconds() / reference->second.seconds());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace BenchmarkMain

} // namespace quayline

// What storing one changed preference costs the GUI thread: the user picks another headline and the
// state persists it. The synchronous QSettings write (a lock file and a new file, each flushed to disk)
// against the hand-over to the application's writer thread; and, to show that the disk write itself
// is the same, the hand-over followed by waiting until the change is stored.
#include "BenchmarkMain.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "platform/WriteBehindPreferencesBackend.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
enum class Writes { OnTheGuiThread, HandedOver, HandedOverThenWaited };

void persistOneChange(benchmark::State& run, Writes writes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"preferences.ini"_s);
    std::shared_ptr<WriteBehindPreferencesBackend> writeBehind;
    AppStateDependencies dependencies;
    if (writes == Writes::OnTheGuiThread) {
        dependencies.preferences = std::make_shared<QSettingsPreferencesBackend>(path);
    } else {
        writeBehind = std::make_shared<WriteBehindPreferencesBackend>(
            [path] { return std::make_unique<QSettingsPreferencesBackend>(path); });
        dependencies.preferences = writeBehind;
    }
    AppState state(std::move(dependencies));
    state.persist();
    const QString headlines[2] = {u"a"_s, u"b"_s};
    int next = 0;
    for (auto _ : run) {
        state.chooseHeadline(headlines[next]);
        next = 1 - next;
        if (writes == Writes::HandedOverThenWaited)
            writeBehind->waitUntilStored();
    }
    if (writeBehind)
        writeBehind->waitUntilStored();
}
} // namespace

BENCHMARK_CAPTURE(persistOneChange, on_the_gui_thread, Writes::OnTheGuiThread)
    ->Name("persist_one_change/written_on_the_gui_thread")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(persistOneChange, handed_over, Writes::HandedOver)
    ->Name("persist_one_change/handed_to_the_writer")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(persistOneChange, handed_over_then_waited, Writes::HandedOverThenWaited)
    ->Name("persist_one_change/handed_to_the_writer_and_stored")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return BenchmarkMain::run<QCoreApplication>(
        argc, argv,
        {{"handed to the writer vs written on the GUI thread", "persist_one_change/handed_to_the_writer",
          "persist_one_change/written_on_the_gui_thread"}});
}

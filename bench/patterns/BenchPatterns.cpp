// bench_patterns: pattern cycling on a 1000-actuator mirror at a 1 ms period on the simulated
// driver, and loading a 100-pattern set for 1000 actuators beside QSettings reading the same keys.
#include "RecordedNotices.h"
#include "devices/PatternFiles.h"
#include "shaping/PatternSequence.h"
#include "shaping/RunModes.h"
#include "support/BenchMirror.h"
#include "support/BenchWindowParts.h"
#include "timing/PacedRunTimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Actuators = BenchActuators;
constexpr int SetPatterns = 100;

// A device folder with a 1000-channel AX driver, and the 100 x 1000 set file.
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        const auto dir = MakeBenchFolder("bench_patterns");
        WriteBenchDriver(dir, Actuators);
        PatternSetData set;
        set.PatternSetName = "Bench";
        set.VoltageCount = Actuators;
        for (int p = 0; p < SetPatterns; ++p)
            set.Patterns.push_back({"Pattern " + std::to_string(p), std::vector<int>(Actuators, p)});
        if (const Result<void> saved = SavePatternSet(dir / "set.pat", set); !saved)
            throw std::runtime_error(saved.Error());
        return dir;
    }();
    return folder;
}

struct NoIndicators final : RunModeView {
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};

// The main window's parts with the run modes and the pattern sequence, and a set of ten patterns
// for every actuator.
struct CyclingParts : BenchWindowParts {
    CyclingParts() : BenchWindowParts(Folder()) {
        Modes =
            std::make_unique<RunModes>(*Output, Control, View, [this](int v) { Groups->SetAllVoltages(v); });
        Sequence =
            std::make_unique<PatternSequence>(Mirror, Plot, *Groups, *Modes, Control, Notice, Folder());
        Sequence->Set.SetVoltageCount(Actuators);
        for (int p = 0; p < 10; ++p) {
            const int index = Sequence->Set.AddPattern();
            for (int i = 0; i < Actuators; ++i)
                Sequence->Set.SetVoltage(index, i, (p * 29 + i) % 300);
        }
    }

    QTimer Timer;
    // The run timer as the window has it.
    PacedRunTimer Control{Timer, [this] { Modes->RunTimerTick(); }};
    NoIndicators View;
    std::unique_ptr<RunModes> Modes;
    std::unique_ptr<PatternSequence> Sequence;
};

// Run at a 1 ms delay for one second per iteration: patterns applied per second (each one a
// complete set of 1000 channel writes to the simulated driver). The timer sets the pace.
void BM_CyclePatterns1ms(benchmark::State& state) {
    CyclingParts parts;
    const int channel = 0;
    const std::uint64_t loadsBefore = parts.Port->AXLoads(channel);
    parts.Sequence->SetCyclingDelay(1);
    parts.Sequence->OnPatternCyclingRunClick();
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    parts.Sequence->OnPatternCyclingPauseClick();
    const auto applied = static_cast<double>(parts.Port->AXLoads(channel) - loadsBefore);
    state.counters["patterns_per_second"] = benchmark::Counter(applied, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CyclePatterns1ms)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ticks per second of a 1 ms timer with nothing to do. The paced run timer is the rate the cycle
// above can reach; a plain QTimer, re-armed from each late wake-up, shows why it is paced.
template <bool Paced> void BM_TimerAlone1ms(benchmark::State& state) {
    QTimer timer;
    std::uint64_t ticks = 0;
    PacedRunTimer paced(timer, [&ticks] { ++ticks; });
    if (!Paced) {
        timer.disconnect();
        timer.setSingleShot(false);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(1);
    } else {
        paced.SetInterval(1);
        paced.SetEnabled(true);
    }
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state.counters["ticks_per_second"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimerAlone1ms<true>)
    ->Name("BM_TimerAlone1ms/paced")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerAlone1ms<false>)
    ->Name("BM_TimerAlone1ms/plain_qtimer")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One step of the cycle without the timer: select the next pattern and write all its channels.
void BM_SelectNextPattern(benchmark::State& state) {
    CyclingParts parts;
    for (auto _ : state)
        parts.Sequence->SelectPattern(parts.Sequence->CurrentPattern + 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectNextPattern)->Unit(benchmark::kMicrosecond);

// The whole set load as the Sequence page does it after the dialog: 100 000 voltage keys.
void BM_LoadSet100x1000(benchmark::State& state) {
    const std::filesystem::path path = Folder() / "set.pat";
    long long sum = 0;
    for (auto _ : state) {
        PatternUtil set;
        (void)set.LoadSet(path);
        sum += set.GetVoltage(SetPatterns - 1, Actuators - 1);
    }
    if (sum != static_cast<long long>(state.iterations()) * (SetPatterns - 1))
        state.SkipWithError("set not read");
}
BENCHMARK(BM_LoadSet100x1000)->Unit(benchmark::kMillisecond);

// QSettings reading the same keys from the same file. Its parsed files are cached per process,
// so the file's time stamp is moved before each read, as a new file would be.
void BM_LoadSet100x1000QSettings(benchmark::State& state) {
    const std::filesystem::path path = Folder() / "set.pat";
    long long sum = 0;
    char section[32], key[32];
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) + std::chrono::seconds(1));
        state.ResumeTiming();
        QSettings ini(QString::fromStdString(path.string()), QSettings::IniFormat);
        // QSettings keeps "[General]" keys at the top level.
        const int patterns = ini.value("PatternCount", 0).toInt();
        const int voltages = ini.value("VoltageCount", 0).toInt();
        benchmark::DoNotOptimize(ini.value("PatternSetName").toString());
        std::vector<std::vector<int>> values(static_cast<size_t>(patterns));
        for (int p = 0; p < patterns; ++p) {
            std::snprintf(section, sizeof section, "Pattern%03d", p);
            ini.beginGroup(QString::fromLatin1(section));
            benchmark::DoNotOptimize(ini.value("PatternName").toString());
            values[static_cast<size_t>(p)].resize(static_cast<size_t>(voltages));
            for (int v = 0; v < voltages; ++v) {
                std::snprintf(key, sizeof key, "Voltage%03d", v);
                values[static_cast<size_t>(p)][static_cast<size_t>(v)] =
                    ini.value(QString::fromLatin1(key), 0).toInt();
            }
            ini.endGroup();
        }
        sum += values.empty() ? 0 : values.back().back();
    }
    if (sum != static_cast<long long>(state.iterations()) * (SetPatterns - 1))
        state.SkipWithError("set not read");
}
BENCHMARK(BM_LoadSet100x1000QSettings)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv, Folder);
}

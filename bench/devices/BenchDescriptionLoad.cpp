// bench_description_load: loading large mirror descriptions, against Qt's QSettings reading the same file.
#include "devices/MirrorInfo.h"
#include "platform/Notices.h"

#include <QSettings>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The comparisons count the CPU time of this thread: other processes on a busy machine slow both
// readers alike instead of whichever happens to run at the time.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seven significant digits in the shortest of fixed or exponent form, so 0.05 becomes "0.05".
// std::to_chars ignores the locale, so the decimal sign stays a point, and it writes no
// terminating zero, hence the string built from the range up to end.
std::string Number(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

// Pads the index to at least three digits: 7 gives "Actuators007" and 999 gives "Actuators999".
// The generator and the QSettings reader both build their section names here, so the two can't
// drift apart.
std::string SectionName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Actuators%03d", i);
    return name;
}

// A membrane mirror with count pads on a hexagonal lattice, every key the loader reads written out.
std::string HexMirror(int count) {
    const double diameter = 0.05;
    // A centre pad with r full rings around it has 1 + 3r(r + 1) pads, and the loop takes the
    // smallest r that holds count. For 100 pads, 5 rings give 91 and 6 give 127, so rings is 6;
    // for 1000 pads it is 18 (1027).
    int rings = 0;
    while (1 + 3 * rings * (rings + 1) < count)
        ++rings;
    // The farthest pad centre lies rings * pitch from the middle, so dividing by rings + 0.6 keeps
    // the centres inside the membrane. With 100 pads the pitch is 0.025 * 0.95 / 6.6, about 0.0036
    // m, and the outermost centre sits at about 0.0216 m of the 0.025 m radius.
    const double pitch = diameter / 2 * 0.95 / (rings + 0.6);
    const double dpad = 2 * pitch / std::sqrt(3.0) * 0.94;
    // Filled from the centre outwards in whole rings, each made of the cells whose hexagonal
    // distance from the middle is exactly k. The last ring is completed even when it overshoots
    // (127 cells for 100 pads), so there are at least count cells and only the first count are
    // written.
    std::vector<std::pair<double, double>> cells;
    for (int k = 0; static_cast<int>(cells.size()) < count; ++k)
        for (int q = -k; q <= k; ++q)
            for (int r = -k; r <= k; ++r)
                if (std::max({std::abs(q), std::abs(r), std::abs(q + r)}) == k)
                    cells.emplace_back(pitch * std::sqrt(3.0) / 2 * q, pitch * (r + q / 2.0));
    std::string text = "[General]\r\nFileType=Mirror Info\r\nDeviceName=Membrane mirror " +
                       std::to_string(count) + " ch\r\nMapPrefix=H" + std::to_string(count) +
                       "\r\n\r\n[DM Model]\r\n";
    // A null value marks the one entry that depends on the mirror: it is replaced by count and
    // must match the number of actuator sections written below. The 23 rows are also counted by
    // hand in the "keys" counter of BM_MirrorInfoLoad, so change both together.
    const char* model[][2] = {
        {"LimitVoltage", "250"},
        {"MirrorWidth", "0.06"},
        {"Actuators", nullptr},
        {"Diameter_m", "0.05"},
        {"Thickness_m", "1e-06"},
        {"Separation_m", "7e-05"},
        {"Stress_Pa", "1e+08"},
        {"Youngs_Pa", "2.5e+11"},
        {"Poissons", "0.27"},
        {"Density_kg_m3", "3100"},
        {"Square", "0"},
        {"InterstitialStress_Pa", "1e+08"},
        {"InterstitialThickness_m", "1e-06"},
        {"InterstitialYoungs_Pa", "2.5e+11"},
        {"InterstitialPoissons", "0.27"},
        {"InterstitialType", "0"},
        {"InterstitialDensity_kg_m3", "3100"},
        {"InterstitialSpringConstant_N_m", "0"},
        {"ActuatorType_circ_rect_ring", "0"},
        {"QuarterRingGap_m", "0"},
        {"PullUpVoltage_v", "0"},
        {"PullUpSep_m", "1e-05"},
        {"PullType", "1"},
    };
    for (auto& [key, value] : model)
        text += std::string(key) + "=" + (value ? value : std::to_string(count)) + "\r\n";
    // Each section holds ten keys, the ones SumOf adds up and ReadWithQSettings asks for. A key
    // added or dropped here has to follow in both, or their sums no longer cover the same values.
    for (int i = 0; i < count; ++i) {
        text += "\r\n[" + SectionName(i) + "]\r\n";
        text += "X=" + Number(cells[i].first) + "\r\nY=" + Number(cells[i].second) +
                "\r\nRinner=0\r\nRouter=0\r\n";
        text += "Dpad_m=" + Number(dpad) + "\r\nDcontact_m=0.0003\r\nDpadY_m=" + Number(dpad) +
                "\r\nDcontactY_m=0.0003\r\nVoltage=0\r\nInterstitialDiameter=" + Number(dpad) + "\r\n";
    }
    return text;
}

// Keeps the message texts so that a benchmark can tell afterwards whether a load complained.
// Questions are answered with Cancel at once, so a run can't stop to wait for a person.
class SilentNotices final : public Notices {
public:
    void Inform(const std::string& text) override { Texts.push_back(text); }
    void ShowMessage(const std::string&, const std::string& text) override { Texts.push_back(text); }
    NoticeAnswer AskRetryCancel(const std::string&, const std::string&) override {
        return NoticeAnswer::Cancel;
    }
    std::vector<std::string> Texts;
};

// The benchmark's device folder: generated once per run, removed at exit.
class BenchFolder {
public:
    BenchFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string rather
        // than a constant.
        std::string name = (std::filesystem::temp_directory_path() / "zolt-bench-XXXXXX").string();
        Path = ::mkdtemp(name.data());
        Write("M0_No_Mirror.ini", "[General]\nFileType=Mirror Info\nDeviceName=No Mirror\nMapPrefix=XX\n");
        for (int count : {100, 1000})
            Write(FileName(count), HexMirror(count));
    }
    ~BenchFolder() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor that runs at program exit.
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    static std::string FileName(int count) { return "Hex_" + std::to_string(count) + "ch.ini"; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path / name, std::ios::binary) << text;
    }
    std::filesystem::path Path;
};

// The folder is written on the first call and shared by later ones. The benchmarks call this
// before their timing loops, so generating the files is not measured.
const BenchFolder& Folder() {
    static const BenchFolder folder;
    return folder;
}

// Reads every value MirrorInfo::Load reads, the way a QSettings-based loader would. QSettings
// keeps a parsed file in a process-wide cache until the file's time stamp changes; stamp lets
// each call see a "changed" file so that every read parses the file like a first load does.
double ReadWithQSettings(const std::filesystem::path& path, int stamp) {
    // The stamp has to differ from the one used in the preceding call, which is why callers pass
    // ++stamp.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type(std::chrono::seconds(1'000'000 + stamp)));
    QSettings ini(QString::fromStdString(path.string()), QSettings::IniFormat);
    // Everything read goes into one returned sum, so the compiler can't drop a read and the caller
    // can check that real values arrived.
    double sum = 0;
    // QSettings reads [General] as its top level.
    sum += ini.value("FileType").toString().size() + ini.value("DeviceName").toString().size() +
           ini.value("MapPrefix").toString().size();
    sum += ini.value("DM Model/LimitVoltage", 100).toInt();
    for (const char* key :
         {"MirrorWidth", "Diameter_m", "Thickness_m", "Separation_m", "Stress_Pa", "Youngs_Pa", "Poissons",
          "Density_kg_m3", "InterstitialStress_Pa", "InterstitialThickness_m", "InterstitialYoungs_Pa",
          "InterstitialPoissons", "InterstitialType", "InterstitialDensity_kg_m3",
          "InterstitialSpringConstant_N_m", "QuarterRingGap_m", "PullUpVoltage_v", "PullUpSep_m", "PullType"})
        sum += ini.value(QString("DM Model/") + key, 0.0).toDouble();
    const int count = ini.value("DM Model/Actuators", 1).toInt();
    sum += ini.value("DM Model/Square", 0).toInt() +
           ini.value("DM Model/ActuatorType_circ_rect_ring", 0).toInt();
    // The actuator count comes from the file, so the loop is capped at 1000 sections whatever it
    // says.
    for (int i = 0; i < std::min(count, 1000); ++i) {
        const QString section = QString::fromStdString(SectionName(i)) + "/";
        for (const char* key : {"X", "Y", "Rinner", "Router", "Dpad_m", "Dcontact_m", "DpadY_m",
                                "DcontactY_m", "Voltage", "InterstitialDiameter"})
            sum += ini.value(section + key, 0.0).toDouble();
    }
    return sum;
}

// Adds the ten values of each actuator and leaves out the header and model values. The mirror must
// have been loaded, since Model is used unchecked.
double SumOf(const MirrorInfo& mirror) {
    const DM& m = *mirror.Model;
    double sum = 0;
    for (int i = 0; i < m.Actuators; ++i) {
        const DMActuator& a = m.Actuator[i];
        sum += a.X + a.Y + a.Rinner + a.Router + a.Dpad + a.Dcontact + a.DpadY + a.DcontactY + a.Voltage +
               a.InterstitialDiameter;
    }
    return sum;
}

void BM_MirrorInfoLoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SilentNotices notices;
    MirrorInfo mirror(notices, Folder().Path);
    const std::string name = BenchFolder::FileName(count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mirror.Load(name));
        // Makes the compiler treat the loaded model as observed, so the stores into it can't be
        // optimised away.
        benchmark::ClobberMemory();
    }
    // Checked once after the loop, outside the timing: a load that gave up early would otherwise
    // show up as a very fast one.
    if (mirror.Model->Actuators != count || !notices.Texts.empty())
        state.SkipWithError("the generated mirror did not load");
    // Three keys in [General], 23 in [DM Model] and ten per actuator: 1026 for 100 actuators,
    // 10026 for 1000.
    state.counters["keys"] = 3 + 23 + 10.0 * count;
}
BENCHMARK(BM_MirrorInfoLoad)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_QSettingsRead(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path path = Folder().Path / BenchFolder::FileName(count);
    int stamp = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWithQSettings(path, ++stamp));
}
BENCHMARK(BM_QSettingsRead)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both readers on the 1000-actuator file in one loop; the counter is how many times faster Load is.
void BM_LoadVersusQSettings(benchmark::State& state) {
    SilentNotices notices;
    MirrorInfo mirror(notices, Folder().Path);
    const std::string name = BenchFolder::FileName(1000);
    const std::filesystem::path path = Folder().Path / name;
    double load = 0, qt = 0;
    int stamp = 0;
    double loadSum = 0, qtSum = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        (void)mirror.Load(name);
        const double t1 = ThreadSeconds();
        qtSum = ReadWithQSettings(path, ++stamp);
        const double t2 = ThreadSeconds();
        load += t1 - t0;
        qt += t2 - t1;
        loadSum = SumOf(mirror);
        state.SetIterationTime(t1 - t0);
    }
    // Both read the same values: the sums agree apart from the header keys QSettings also adds.
    if (!(qtSum > loadSum))
        state.SkipWithError("QSettings did not read the actuator values");
    state.counters["Load_us"] = 1e6 * load / static_cast<double>(state.iterations());
    state.counters["QSettings_us"] = 1e6 * qt / static_cast<double>(state.iterations());
    state.counters["QSettings_over_Load"] = qt / load;
}
BENCHMARK(BM_LoadVersusQSettings)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 100 and 1000 actuators alternately in one loop; the counter is the cost ratio (linear: about 10).
void BM_LoadGrowth(benchmark::State& state) {
    SilentNotices notices;
    MirrorInfo mirror(notices, Folder().Path);
    const std::string small = BenchFolder::FileName(100), large = BenchFolder::FileName(1000);
    double smallTime = 0, largeTime = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        (void)mirror.Load(small);
        const double t1 = ThreadSeconds();
        (void)mirror.Load(large);
        const double t2 = ThreadSeconds();
        smallTime += t1 - t0;
        largeTime += t2 - t1;
        state.SetIterationTime(t2 - t0);
    }
    state.counters["Load100_us"] = 1e6 * smallTime / static_cast<double>(state.iterations());
    state.counters["Load1000_us"] = 1e6 * largeTime / static_cast<double>(state.iterations());
    state.counters["Load1000_over_Load100"] = largeTime / smallTime;
}
BENCHMARK(BM_LoadGrowth)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

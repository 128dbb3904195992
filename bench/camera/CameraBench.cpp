// Throughput of libpanx's own code (library and kit) against the simulated device.
//
// The simulated device answers at memory speed, so what is measured is the library's and the
// kit's overhead per byte. A real device delivers at most about 53 MB/s (USB 2.0 high-speed bulk);
// the counter "x_usb2" says how many times faster than that the software path is.
#include "PanxLibrary.h"
#include "kit/SimulatedKit.h"
#include "panx.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double UsbHighSpeedBytesPerSecond = 53e6;

// Opens the simulated device through the whole library, with files in a temporary folder.
class BenchDevice {
public:
    explicit BenchDevice(const std::string& mode) {
        Dir = std::filesystem::temp_directory_path() / ("pxb" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir / "panx");
        Write("fw.hex", ":0100000000FF\n:00000001FF\n");
        std::string config = "header";
        config += "\xFF\xFF\xFF\xFF\xAA\x99\x55\x66" + mode + std::string(1, '\0') + std::string(2000, 'x');
        Write("mode.cfg", config);
        Write("panx/panx.ini",
              "[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\nHEX File=" + (Dir / "fw.hex").string() +
                  "\nMode=" + (Dir / "mode.cfg").string() + "\n");
        ::setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
        Device = std::make_shared<SimulatedOrvanta>();
        PanxTesting::SetKitFactory([d = Device] { return std::make_unique<SimulatedKit>(d); });
        Ok = OpenOrvanta() == 1 && ActivateGeneric("Mode") == 0;
    }
    ~BenchDevice() {
        CloseOrvanta();
        PanxTesting::SetKitFactory({});
        std::filesystem::remove_all(Dir);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(Dir / name, std::ios::binary) << text;
    }

    std::filesystem::path Dir;
    std::shared_ptr<SimulatedOrvanta> Device;
    bool Ok = false;
};

void Report(benchmark::State& state, double bytesPerIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
    state.counters["x_usb2"] = benchmark::Counter(bytesPerIteration / UsbHighSpeedBytesPerSecond,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// One full 1280 x 1024 frame per poll: status exchange plus a 1.25 MiB read.
void BM_PollFrameCapture(benchmark::State& state) {
    BenchDevice bench("FC");
    if (!bench.Ok || StartFrameCapture(0, 0, 8, 0, 1280, 1024, 0, 0, 0, 0) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<unsigned char> frame(2560 * 512);
    for (auto _ : state) {
        if (PollFrameCapture(frame.data()) != 0) {
            state.SkipWithError("poll failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    Report(state, 1280.0 * 1024.0);
}
BENCHMARK(BM_PollFrameCapture)->Unit(benchmark::kMicrosecond);

// n KiB per read, as the 256 region-of-interest mode streams it.
void BM_GetROIData_256(benchmark::State& state) {
    BenchDevice bench("ROI256");
    const auto n = static_cast<unsigned short>(state.range(0));
    if (!bench.Ok || StartROI_256(0, 0, 0, 0, 0, 0) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<unsigned char> data(size_t(n) * 1024);
    for (auto _ : state) {
        if (GetROIData_256(data.data(), n) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    Report(state, n * 1024.0);
}
BENCHMARK(BM_GetROIData_256)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The full mask: one command exchange and 2560 writes of 512 bytes.
void BM_LoadROIMask(benchmark::State& state) {
    BenchDevice bench("ROI");
    if (!bench.Ok) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<unsigned char> mask(2560 * 512, 0x5A);
    for (auto _ : state) {
        if (LoadROIMask(mask.data()) != 0) {
            state.SkipWithError("mask failed");
            break;
        }
    }
    Report(state, 2560.0 * 512.0);
}
BENCHMARK(BM_LoadROIMask)->Unit(benchmark::kMicrosecond);

} // namespace

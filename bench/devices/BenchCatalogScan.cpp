// bench_catalog_scan: the catalogue scans of the demo device folder, with a 100 MB junk .ini beside
// the descriptions and with one just under the description size limit.
#include "devices/DescriptionFile.h"
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"
#include "platform/Notices.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Writes size bytes of newlines: what a stray log or a copy gone wrong looks like to the reader.
void WriteJunk(const std::filesystem::path& path, std::uintmax_t size) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, '\n');
    for (std::uintmax_t left = size; left > 0;) {
        const std::uintmax_t part = std::min<std::uintmax_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
}

// Three copies of the demo device folder: as shipped, with a 100 MB junk .ini, and with a junk
// .ini of one byte less than the limit (read to its end, since it holds no [General] section).
class ScanFolders {
public:
    ScanFolders() {
        std::string name = (std::filesystem::temp_directory_path() / "zolt-bench-scan-XXXXXX").string();
        Root = ::mkdtemp(name.data());
        for (const char* folder : {"demo", "junk", "limit"}) {
            std::filesystem::copy(std::filesystem::path(ZOLT_SOURCE_DIR) / "demo" / "devices", Root / folder);
        }
        WriteJunk(Root / "junk" / "junk.ini", 100u << 20);
        WriteJunk(Root / "limit" / "junk.ini", MaxDescriptionBytes - 1);
    }
    ~ScanFolders() {
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    std::filesystem::path Root;
};

const ScanFolders& Folders() {
    static const ScanFolders folders;
    return folders;
}

const char* const FolderNames[] = {"demo", "junk", "limit"};

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

// Arg: 0 the demo folder, 1 with the 100 MB junk file, 2 with the junk file at the limit.
template <class Description, class Entry> void ScanCatalog(benchmark::State& state) {
    SilentNotices notices;
    Description description(notices, Folders().Root / FolderNames[state.range(0)]);
    std::vector<Entry> list;
    for (auto _ : state) {
        description.ScanCatalog(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetLabel(FolderNames[state.range(0)]);
    state.counters["entries"] = static_cast<double>(list.size());
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

void BM_MirrorCatalogScan(benchmark::State& state) {
    ScanCatalog<MirrorInfo, MirrorListEntry>(state);
}
BENCHMARK(BM_MirrorCatalogScan)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DriverCatalogScan(benchmark::State& state) {
    ScanCatalog<ZOLTdriverInfo, ZOLTdriverListEntry>(state);
}
BENCHMARK(BM_DriverCatalogScan)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

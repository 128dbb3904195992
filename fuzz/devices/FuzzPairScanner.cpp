// fuzz_pair_scanner: any file content as an actuator map or display-slot file.
#include "devices/PairScanner.h"
#include "support/FuzzScratch.h"

#include <cstdlib>

namespace {

volatile long long Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const std::filesystem::path& File() {
    static const std::filesystem::path file = FuzzScratchFolder() / "ActMapFZ-FZ.dat";
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    WriteFuzzFile(File(), bytes, size);
    PairScanner file(File());
    Check(file.IsOpen());
    long long sum = 0;
    int pairs = 0;
    bool failed = false;
    // As many pairs as the largest map asks for (1024 driver channels), and a few more.
    for (int i = 0; i < 1100; ++i) {
        int first = 7, second = 11;
        const int converted = file.Next(first, second);
        Check(converted >= 0 && converted <= 2);
        // A scan that stopped short stays stopped: nothing after it is read.
        Check(!failed || converted == 0);
        // Each number takes a digit and each pair at least one separator.
        if (converted == 2) {
            ++pairs;
            Check(static_cast<size_t>(4 * pairs - 1) <= size);
        } else {
            failed = true;
        }
        Check(converted >= 1 || first == 7);
        Check(converted == 2 || second == 11);
        sum += static_cast<long long>(first) + second;
    }
    Sink = sum + pairs;
    return 0;
}

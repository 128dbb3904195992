// fuzz_pattern_set, fuzz_single_pattern, fuzz_pattern_class: any text as a pattern file.
//   pattern_set: read as a set; a set that is read is written into the same text and reads back.
//   single_pattern: read as one pattern (.pat or .vlt layout) for a count taken from the input.
//   pattern_class: read into normalised values, which are queried.
#include "devices/PatternClass.h"
#include "devices/PatternFiles.h"
#include "platform/ProfileIni.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>

namespace {

volatile double Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

[[maybe_unused]] bool CountsWithinLimits(long long patterns, long long voltages) {
    return patterns >= 0 && patterns <= MaxPatterns && voltages >= 0 && voltages <= MaxPatternVoltages &&
           patterns * voltages <= MaxPatternValues;
}

// A set within the limits may hold ten million values, or a hundred thousand patterns without a
// voltage, and take seconds to read; once the fuzzer found such counts it spent its time there.
// Inputs that ask for more than this many keys are left out: the limits themselves are tested
// with real files in the pattern tests.
[[maybe_unused]] bool TooSlowToFuzz(const ProfileIni& ini) {
    const long long patterns = ini.ReadInteger("General", "PatternCount", 0);
    const long long voltages = ini.ReadInteger("General", "VoltageCount", 0);
    return CountsWithinLimits(patterns, voltages) && patterns * (voltages + 1) > 2000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    double total = 0;
#if FUZZ_TARGET == 0
    const std::string text = data.ConsumeRemainingBytesAsString();
    // The set reader reads what the indexed profile reader reads.
    const ProfileIni ini = ProfileIni::FromText(text);
    if (TooSlowToFuzz(ini))
        return 0;
    const Result<PatternSetData> result = ReadPatternSet(text, "fuzz.pat");
    const bool read = result.Ok();
    const bool isSet = ini.ReadString("General", "FileType", "") == PatternSetFileType;
    const int patterns = ini.ReadInteger("General", "PatternCount", 0);
    const int voltages = ini.ReadInteger("General", "VoltageCount", 0);
    Check(read == (isSet && CountsWithinLimits(patterns, voltages)));
    Check(read == result.Error().empty());
    // Large counts are checked above; value by value, and written back, only small sets: the
    // merge into the text writes every key again, which held the program to 300 runs a second.
    if (read && static_cast<long long>(patterns) * voltages <= 256) {
        const PatternSetData& set = *result;
        Check(set.PatternSetName == ini.ReadString("General", "PatternSetName", "NoPatternSetName"));
        Check(set.VoltageCount == voltages && set.Patterns.size() == static_cast<size_t>(patterns));
        for (int p = 0; p < patterns; ++p) {
            const PatternInfo& pattern = set.Patterns[static_cast<size_t>(p)];
            const std::string section = PaddedName("Pattern", p);
            Check(pattern.Name == ini.ReadString(section, "PatternName", "NoPatternName"));
            Check(pattern.Voltages.size() == static_cast<size_t>(voltages));
            for (int v = 0; v < voltages; ++v) {
                Check(pattern.Voltages[static_cast<size_t>(v)] ==
                      ini.ReadInteger(section, PaddedName("Voltage", v), 0));
                total += pattern.Voltages[static_cast<size_t>(v)];
            }
        }
        // Written into the very text it came from, the set reads back with the same voltages.
        const Result<PatternSetData> reread = ReadPatternSet(PatternSetText(text, set), "again.pat");
        Check(reread.Ok());
        const PatternSetData& again = *reread;
        Check(again.VoltageCount == set.VoltageCount && again.Patterns.size() == set.Patterns.size());
        for (size_t p = 0; p < set.Patterns.size(); ++p)
            Check(again.Patterns[p].Voltages == set.Patterns[p].Voltages);
    }
#elif FUZZ_TARGET == 1
    const int n = data.ConsumeIntegralInRange(-2, 2000);
    const ProfileIni ini = ProfileIni::FromText(data.ConsumeRemainingBytesAsString());
    const Result<PatternInfo> read = ReadSinglePattern(ini, "fuzz.vlt", n);
    if (read) {
        Check(read->Voltages.size() == static_cast<size_t>(std::max(n, 0)));
        for (int v : read->Voltages)
            total += v;
        total += static_cast<double>(read->Name.size());
    } else {
        Check(!read.Error().empty());
    }
#else
    const int p = data.ConsumeIntegral<int>();
    const int v = data.ConsumeIntegral<int>();
    const ProfileIni ini = ProfileIni::FromText(data.ConsumeRemainingBytesAsString());
    if (TooSlowToFuzz(ini))
        return 0;
    const PatternClass patterns(ini, "fuzz.pat");
    if (patterns.Loaded) {
        Check(patterns.PatternCount >= 1 && patterns.VoltageCount >= 1);
        Check(CountsWithinLimits(patterns.PatternCount, patterns.VoltageCount));
        Check(patterns.PatternNames.size() == static_cast<size_t>(patterns.PatternCount) + 1);
        Check(patterns.PatternNames.back() == "None");
        for (const std::vector<double>& values : patterns.NormalizedValues)
            for (double value : values) {
                // Divided by the largest value, or 0.0 where there is no positive one.
                Check(!std::isnan(value) && value <= 1.0);
                total += value;
            }
    } else {
        Check(patterns.PatternNames.empty() && patterns.NormalizedValues.empty());
    }
    total += patterns.GetValue(p, v) + patterns.GetValue(0, 0);
#endif
    Sink = total;
    return 0;
}

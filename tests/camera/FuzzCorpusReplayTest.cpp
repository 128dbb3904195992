// The corpora of the panx.ini and device-answer fuzzers (and any crash inputs kept there), replayed.
#include "OrvantaAnswers.h"
#include "PanxSettingsCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs check on every input of a corpus folder; how many there were.
size_t Replay(const char* corpus, const std::function<void(const std::vector<uint8_t>&)>& check) {
    const fs::path dir = fs::path(PANX_FUZZ_CORPUS_DIR) / corpus;
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        check(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        ++inputs;
    }
    return inputs;
}

// Both checks abort on a broken invariant, as in the fuzzers, so a bad input fails the run loudly.
TEST(FuzzCorpusReplayTest, PanxSettings) {
    EXPECT_GT(Replay("panx_settings",
                     [](const auto& bytes) {
                         CheckPanxSettings(
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                     }),
              0u);
}

TEST(FuzzCorpusReplayTest, OrvantaAnswers) {
    EXPECT_GT(
        Replay("orvanta_answers", [](const auto& bytes) { RunOrvantaAnswers(bytes.data(), bytes.size()); }),
        0u);
}

} // namespace

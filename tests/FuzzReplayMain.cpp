// Runs a fuzz target without libFuzzer: replays every file of the corpus folders given on
// the command line, then a fixed number of deterministic pseudo-random inputs, so that
// each parser's fuzz target also runs as an ordinary test under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replayCorpus(const std::filesystem::path& dir) {
    int count = 0;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) replayed += replayCorpus(argv[i]);

    std::mt19937 random(20261212);
    constexpr int kRandomInputs = 5000;
    for (int i = 0; i < kRandomInputs; ++i) {
        std::vector<uint8_t> input(random() % 512);
        for (auto& byte : input) byte = static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %d corpus files and %d random inputs\n", replayed, kRandomInputs);
    return 0;
}

// Runs a fuzz target without libFuzzer: replays every file of the corpus folders (or single
// files) given on the command line, then a fixed number of deterministic pseudo-random inputs,
// so that each parser's fuzz target also runs as an ordinary test under the sanitizers.
//   <target> [--random N] PATH...
// N pseudo-random inputs follow the files (1000 by default). A corpus keeps its largest seeds
// (the deep and huge cases, slow under the sanitizers) in a subfolder named "large": a folder
// walk passes over it, and a test of its own names that folder to replay them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/foundation/ProcessExit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr const char* kLargeSeedsFolder = "large";

void replayFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int replayPath(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        replayFile(path);
        return 1;
    }
    if (!std::filesystem::is_directory(path, ec)) return 0;
    int count = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(path, ec);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ec)) {
        if (ec) break;
        if (entry->is_directory() && entry->path().filename() == kLargeSeedsFolder) {
            entry.disable_recursion_pending();
            continue;
        }
        if (!entry->is_regular_file()) continue;
        replayFile(entry->path());
        ++count;
    }
    return count;
}

void replayRandomInputs(int count) {
    std::mt19937 random(20261212);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> input(random() % 512);
        for (auto& byte : input) byte = static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int randomInputs = 1000;
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
            randomInputs = std::atoi(argv[++i]);
            continue;
        }
        replayed += replayPath(argv[i]);
    }
    replayRandomInputs(randomInputs);
    std::printf("replayed %d corpus files and %d random inputs\n", replayed, randomInputs);
    // A target may leave work running (a screen's request); it ends before the libraries do.
    platform::ProcessExit::finish(0);
}

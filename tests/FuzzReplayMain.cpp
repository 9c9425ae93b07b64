// Runs a fuzz target without libFuzzer: replays every file of the corpus folders (or single
// files) given on the command line, then a fixed number of deterministic pseudo-random inputs,
// so that each parser's fuzz target also runs as an ordinary test under the sanitizers.
//   <folder>_fuzz_replay --target NAME [--random N] PATH...
// NAME is one of the folder's targets (FuzzReplayTargets.h); an unknown name fails the run.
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
#include "tests/FuzzReplayTargets.h"

namespace {

using TestOneInput = int (*)(const uint8_t* data, size_t size);

constexpr const char* kLargeSeedsFolder = "large";

const FuzzReplayTarget* targetNamed(const char* name) {
    for (size_t i = 0; i < kFuzzReplayTargetCount; ++i) {
        if (std::strcmp(kFuzzReplayTargets[i].name, name) == 0) return &kFuzzReplayTargets[i];
    }
    return nullptr;
}

void replayFile(TestOneInput testOneInput, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testOneInput(bytes.data(), bytes.size());
}

int replayPath(TestOneInput testOneInput, const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        replayFile(testOneInput, path);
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
        replayFile(testOneInput, entry->path());
        ++count;
    }
    return count;
}

void replayRandomInputs(TestOneInput testOneInput, int count) {
    std::mt19937 random(20261212);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> input(random() % 512);
        for (auto& byte : input) byte = static_cast<uint8_t>(random());
        testOneInput(input.data(), input.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--target") != 0) {
        std::fprintf(stderr, "usage: %s --target NAME [--random N] PATH...\n", argv[0]);
        return 2;
    }
    const FuzzReplayTarget* target = targetNamed(argv[2]);
    if (target == nullptr) {
        std::fprintf(stderr, "%s: no fuzz target named %s\n", argv[0], argv[2]);
        return 2;
    }
    int randomInputs = 1000;
    int replayed = 0;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
            randomInputs = std::atoi(argv[++i]);
            continue;
        }
        replayed += replayPath(target->testOneInput, argv[i]);
    }
    replayRandomInputs(target->testOneInput, randomInputs);
    std::printf("replayed %d corpus files and %d random inputs\n", replayed, randomInputs);
    // A target may leave work running (a screen's request); it ends before the libraries do.
    platform::ProcessExit::finish(0);
}

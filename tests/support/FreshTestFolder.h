#pragma once
// An empty folder of the test's own: under the CTest test's output folder when it has one,
// otherwise under the system's temporary folder, named after `prefix` and the process.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test {

inline std::filesystem::path freshTestFolder(const std::string& prefix) {
    const char* root = std::getenv("POS_TEST_OUTPUT_DIR");
    const auto folder = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
                        (prefix + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace test

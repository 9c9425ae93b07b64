#pragma once
// A file's bytes as a string, empty when it cannot be read: what tests compare before and after.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test

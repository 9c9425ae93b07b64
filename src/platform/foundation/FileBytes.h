#pragma once
// The whole content of a file, or nothing when it cannot be opened.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace platform {

inline std::optional<Bytes> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace platform

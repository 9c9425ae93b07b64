#pragma once
// A defaults file path in an empty folder of its own, for tests that open stores side by side.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/foundation/Paths.h"

namespace defaults_test {

inline std::filesystem::path freshDefaultsStore(const std::string& kind, const std::string& name) {
    const std::filesystem::path dir =
        platform::Paths::tmp() / ("defaults-" + kind + "-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir / "defaults.json";
}

}  // namespace defaults_test

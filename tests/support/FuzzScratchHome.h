#pragma once
// Points the app's home at a folder of this fuzz run's own (made once, named after `prefix`),
// so that a target whose reader keeps state there never touches a real one.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

inline void useScratchHome(const char* prefix) {
    static const bool done = [prefix] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("MORVANTA_HOME", pattern.c_str(), 1);
        return true;
    }();
    (void)done;
}

}  // namespace fuzzsupport

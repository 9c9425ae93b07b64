#pragma once
// The app's folders: its home (MORVANTA_HOME, else ~/.local/share/morvanta), Documents,
// Library, Library/Caches and tmp. Each getter creates its folder when missing.
#include <filesystem>

namespace platform {

class Paths {
public:
    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
};

}  // namespace platform

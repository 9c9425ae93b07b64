#include "platform/foundation/Paths.h"

#include <cstdlib>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

fs::path homeLocation() {
    if (const char* home = nonEmptyEnv("MORVANTA_HOME")) return home;
    if (const char* data = nonEmptyEnv("XDG_DATA_HOME")) return fs::path(data) / "morvanta";
    if (const char* user = nonEmptyEnv("HOME")) return fs::path(user) / ".local/share/morvanta";
    return fs::temp_directory_path() / "morvanta";
}

// Creates the folder when missing; a failure shows later, when a file inside it is opened.
fs::path ensured(fs::path dir) {
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    return dir;
}

}  // namespace

fs::path Paths::home() { return ensured(homeLocation()); }
fs::path Paths::documents() { return ensured(homeLocation() / "Documents"); }
fs::path Paths::library() { return ensured(homeLocation() / "Library"); }
fs::path Paths::caches() { return ensured(homeLocation() / "Library" / "Caches"); }
fs::path Paths::tmp() { return ensured(homeLocation() / "tmp"); }

}  // namespace platform

/*
 * Keeps one system version text for the whole process, read and replaced under a lock.
 */
#include "platform/foundation/DeviceSettings.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Settings {
    std::mutex lock;
    std::string systemVersion = DeviceSettings::kDefaultSystemVersion;
};

Settings& settings() {
    // Built on first use, so it is ready even for callers running during static initialization.
    static Settings instance;
    return instance;
}

}  // namespace

std::string DeviceSettings::systemVersion() {
    auto& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.systemVersion;
}

std::string DeviceSettings::setSystemVersion(std::string text) {
    auto& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return std::exchange(s.systemVersion, std::move(text));
}

}  // namespace platform

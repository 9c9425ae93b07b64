#pragma once
// Named secrets (a remembered password...) kept encrypted in one file under the app's home,
// readable by the owner only. Each value is sealed with AES-256-GCM under a random key made
// for this install and kept in a file of its own beside it; a file that was changed or cut
// gives no secret rather than garbage.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class SecretStore {
public:
    // The store of the app's home (Paths::library()).
    static SecretStore& shared();

    // A store kept in the given folder (tests).
    explicit SecretStore(std::filesystem::path directory);

    // Seals the value and rewrites the file; false when the key or the file cannot be written.
    [[nodiscard]] bool setSecret(const std::string& name, const std::string& value);
    // The value last set under the name; nothing when none was set or the file does not open.
    std::optional<std::string> secret(const std::string& name) const;
    // True when a value was there and the file was rewritten without it.
    bool removeSecret(const std::string& name);

    std::filesystem::path filePath() const;
    std::filesystem::path keyPath() const;

private:
    std::filesystem::path directory_;
    mutable std::mutex mutex_;
};

}  // namespace platform

#pragma once
// Named secrets (a remembered password...) kept encrypted in one file under the app's home,
// readable by the owner only. The file holds a random key made for this install and the
// name-value pairs sealed under it with AES-256-GCM; a file that was changed or cut gives no
// secret rather than garbage.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class SecretStore {
public:
    // The store of the app's home: "secrets.bin" in Paths::library().
    static SecretStore& shared();

    // A store kept in the given file (tests).
    explicit SecretStore(std::filesystem::path file);

    // Seals every secret with the new value and rewrites the file (mode 0600). A file that
    // does not open (changed, cut) is replaced by one with a new key holding this secret only.
    // False when no random key can be made or the file cannot be written.
    [[nodiscard]] bool setSecret(const std::string& name, const std::string& value);
    // The value last set under the name; nothing when none was set or the file does not open.
    std::optional<std::string> secret(const std::string& name) const;
    // True when a value was there and the file was rewritten without it.
    bool removeSecret(const std::string& name);

    const std::filesystem::path& filePath() const { return file_; }

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

}  // namespace platform

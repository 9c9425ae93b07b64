#pragma once
// Named secrets (a remembered password...) kept encrypted in one file under the app's home,
// readable by the owner only, sealed with AES-256-GCM under a random key that is not in that
// file: its keeper holds it (the desktop's secret service, or a key file outside the data
// folder). A copy of the data folder alone opens nothing; a file that was changed or cut, or
// whose key is gone, gives no secret rather than garbage.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app/SecretKeyKeeper.h"

namespace platform {

class SecretStore {
public:
    // The store of the app's home: "secrets.bin" in Paths::library(), its key with
    // SecretKeyKeeper::standard.
    static SecretStore& shared();

    // A store kept in the given file, its key in "<file name>.key" in Paths::keys().
    explicit SecretStore(std::filesystem::path file);
    SecretStore(std::filesystem::path file, std::shared_ptr<SecretKeyKeeper> keeper);

    // Seals every secret with the new value and rewrites the file (mode 0600). A file that
    // does not open (changed, cut, its key gone) is replaced by one with a new key holding
    // this secret only. False when no random key can be made or kept, the file cannot be
    // written, or it or its key cannot be read just now (the keeper does not answer, the
    // system refuses or fails the read, a folder stands in the file's place): that file and
    // key then stay as they are.
    [[nodiscard]] bool setSecret(const std::string& name, const std::string& value);
    // The value last set under the name; nothing when none was set or the file does not open.
    // A file an earlier release wrote with its key inside is written again without it.
    std::optional<std::string> secret(const std::string& name) const;
    // True when a value was there and the file was rewritten without it.
    bool removeSecret(const std::string& name);

    const std::filesystem::path& filePath() const { return file_; }

private:
    std::filesystem::path file_;
    std::shared_ptr<SecretKeyKeeper> keeper_;
    mutable std::mutex mutex_;
};

}  // namespace platform

#pragma once
// A secret store's key kept in a file of its own (0600), meant to lie outside the data folder.
#include <filesystem>

#include "platform/app/SecretKeyKeeper.h"

namespace platform {

class SecretKeyFile : public SecretKeyKeeper {
public:
    static constexpr size_t kKeySize = 32;

    explicit SecretKeyFile(std::filesystem::path file);

    // No key unless the file holds exactly one; unreadable when it is there and does not read.
    Reading read() const override;
    [[nodiscard]] bool save(const Bytes& key) override;

    const std::filesystem::path& filePath() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace platform

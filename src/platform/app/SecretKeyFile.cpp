#include "platform/app/SecretKeyFile.h"

#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"

namespace platform {

SecretKeyFile::SecretKeyFile(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<Bytes> SecretKeyFile::load() const {
    auto key = readFileBytes(file_);
    if (!key || key->size() != kKeySize) return std::nullopt;
    return key;
}

bool SecretKeyFile::save(const Bytes& key) {
    if (key.size() != kKeySize) return false;
    return Paths::writePrivateFile(file_, key, true);
}

}  // namespace platform

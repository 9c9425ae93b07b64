/*
 * Reads and writes a key as the raw bytes of one file, accepting exactly kKeySize bytes in both
 * directions.
 */
#include "platform/app/SecretKeyFile.h"

#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"

namespace platform {

SecretKeyFile::SecretKeyFile(std::filesystem::path file) : file_(std::move(file)) {}

SecretKeyKeeper::Reading SecretKeyFile::read() const {
    auto file = readWholeFile(file_);
    if (file.state == WholeFile::State::unreadable) return {std::nullopt, true};
    // A missing file or one of 31 bytes counts as no key, not as unreadable, so a new key may
    // replace it.
    if (file.state != WholeFile::State::read || file.bytes.size() != kKeySize) return {};
    return {std::move(file.bytes), false};
}

bool SecretKeyFile::save(const Bytes& key) {
    if (key.size() != kKeySize) return false;
    return Paths::writePrivateFile(file_, key, true);
}

}  // namespace platform

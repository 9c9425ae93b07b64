#include "platform/app/SecretStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <memory>

#include "platform/app/SecretKeyFile.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

// File: magic "MVSS", version 2, nonce (12), tag (16), sealed pairs; the key is kept by the
// store's keeper, never in the file. Version 1 carried its key after the version byte; such a
// file is still read and is written again as version 2 with a key of the keeper. The magic and
// version are authenticated with the pairs. The pairs, once opened: a u32 count, then each
// name (u16 length) and value (u32 length).
constexpr uint8_t kMagic[] = {'M', 'V', 'S', 'S', 2};
constexpr uint8_t kMagicWithKey[] = {'M', 'V', 'S', 'S', 1};
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Secrets = std::map<std::string, std::string>;

struct Sealed {
    Bytes key;
    Secrets secrets;
    bool keyInFile = false;  // a version 1 file, to be written again without its key
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<Bytes> randomBytes(size_t count) {
    Bytes bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return bytes;
}

std::optional<Bytes> seal(const Bytes& key, const Bytes& nonce, const Bytes& plain, Bytes& tag) {
    if (key.size() != kKeySize) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes sealed(plain.size());
    int length = 0;
    tag.assign(kTagSize, 0);
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, kMagic, sizeof kMagic) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed.data(), &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), sealed.data() + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<Bytes> open(std::span<const uint8_t> magic, std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                          std::span<const uint8_t> tag, std::span<const uint8_t> sealed) {
    if (key.size() != kKeySize) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes plain(sealed.size());
    Bytes expectedTag(tag.begin(), tag.end());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, magic.data(), static_cast<int>(magic.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &length, sealed.data(), static_cast<int>(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expectedTag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) != 1) {
        return std::nullopt;
    }
    return plain;
}

Bytes encodePairs(const Secrets& secrets) {
    ByteWriter writer;
    writer.u32be(static_cast<uint32_t>(secrets.size()));
    for (const auto& [name, value] : secrets) {
        writer.u16be(static_cast<uint16_t>(name.size()));
        writer.append({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
        writer.u32be(static_cast<uint32_t>(value.size()));
        writer.append({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
    }
    return writer.take();
}

std::optional<std::string> readText(ByteCursor& cursor, size_t length) {
    const auto bytes = cursor.take(length);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<Secrets> decodePairs(const Bytes& plain) {
    ByteCursor cursor(plain);
    const auto count = cursor.u32be();
    if (!count) return std::nullopt;
    Secrets secrets;
    for (uint32_t i = 0; i < *count; ++i) {
        const auto nameLength = cursor.u16be();
        const auto name = nameLength ? readText(cursor, *nameLength) : std::nullopt;
        const auto valueLength = cursor.u32be();
        const auto value = valueLength ? readText(cursor, *valueLength) : std::nullopt;
        if (!name || !value) return std::nullopt;
        secrets[*name] = *value;
    }
    if (!cursor.atEnd()) return std::nullopt;
    return secrets;
}

// What reading the file found: its key and secrets; that it is missing or does not open (it
// was changed or cut, its key is gone), so a new one may take its place; or that it or its key
// cannot be read just now (a read the system refuses or fails, something else than a file in
// its place), so that nothing may be written over it, nor its key replaced.
struct Loaded {
    enum class State { opened, absentOrWrong, unreadable };
    State state = State::absentOrWrong;
    Sealed contents;
};

Loaded load(const std::filesystem::path& path, const SecretKeyKeeper& keeper) {
    const auto file = readWholeFile(path);
    if (file.state == WholeFile::State::unreadable || file.state == WholeFile::State::notAFile)
        return {Loaded::State::unreadable, {}};
    if (file.state != WholeFile::State::read) return {};
    ByteCursor cursor(file.bytes);
    const auto magic = cursor.take(sizeof kMagic);
    if (!magic) return {};
    const bool keyInFile = std::equal(magic->begin(), magic->end(), kMagicWithKey);
    if (!keyInFile && !std::equal(magic->begin(), magic->end(), kMagic)) return {};
    std::optional<Bytes> key;
    if (keyInFile) {
        if (const auto written = cursor.take(kKeySize)) key = Bytes(written->begin(), written->end());
    } else {
        auto kept = keeper.read();
        if (kept.unreadable) return {Loaded::State::unreadable, {}};
        key = std::move(kept.key);
    }
    const auto nonce = cursor.take(kNonceSize);
    const auto tag = cursor.take(kTagSize);
    if (!key || !nonce || !tag) return {};
    const auto plain = open(*magic, *key, *nonce, *tag, cursor.rest());
    if (!plain) return {};
    auto secrets = decodePairs(*plain);
    if (!secrets) return {};
    return {Loaded::State::opened, Sealed{std::move(*key), std::move(*secrets), keyInFile}};
}

// A store that had no key, or carried it in its file, gets a new one from the keeper first:
// the file is only written once its key is kept.
bool save(const std::filesystem::path& path, SecretKeyKeeper& keeper, Sealed& contents) {
    if (contents.keyInFile || contents.key.empty()) {
        const auto key = randomBytes(kKeySize);
        if (!key || !keeper.save(*key)) return false;
        contents.key = *key;
        contents.keyInFile = false;
    }
    const auto nonce = randomBytes(kNonceSize);
    if (!nonce) return false;
    Bytes tag;
    const auto sealed = seal(contents.key, *nonce, encodePairs(contents.secrets), tag);
    if (!sealed) return false;
    ByteWriter writer;
    writer.append(kMagic);
    writer.append(*nonce);
    writer.append(tag);
    writer.append(*sealed);
    return Paths::writePrivateFile(path, writer.take(), true);
}

}  // namespace

SecretStore& SecretStore::shared() {
    static SecretStore store(Paths::library() / "secrets.bin", SecretKeyKeeper::standard("secrets.bin"));
    return store;
}

SecretStore::SecretStore(std::filesystem::path file)
    : SecretStore(file, std::make_shared<SecretKeyFile>(Paths::keys() / (file.filename().string() + ".key"))) {}

SecretStore::SecretStore(std::filesystem::path file, std::shared_ptr<SecretKeyKeeper> keeper)
    : file_(std::move(file)), keeper_(std::move(keeper)) {}

bool SecretStore::setSecret(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    auto loaded = load(file_, *keeper_);
    // A file that does not open starts again under a new key; one that cannot be read now
    // keeps its secrets and its key.
    if (loaded.state == Loaded::State::unreadable) return false;
    if (loaded.state == Loaded::State::absentOrWrong) loaded.contents = Sealed{};
    loaded.contents.secrets[name] = value;
    return save(file_, *keeper_, loaded.contents);
}

std::optional<std::string> SecretStore::secret(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto loaded = load(file_, *keeper_);
    if (loaded.state != Loaded::State::opened) return std::nullopt;
    Sealed& contents = loaded.contents;
    // A file that carries its own key is written again without it as soon as it is read; when
    // that fails it stays as it was, so nothing is lost.
    if (contents.keyInFile) (void)save(file_, *keeper_, contents);
    const auto it = contents.secrets.find(name);
    if (it == contents.secrets.end()) return std::nullopt;
    return it->second;
}

bool SecretStore::removeSecret(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto loaded = load(file_, *keeper_);
    if (loaded.state != Loaded::State::opened || loaded.contents.secrets.erase(name) == 0) return false;
    return save(file_, *keeper_, loaded.contents);
}

}  // namespace platform

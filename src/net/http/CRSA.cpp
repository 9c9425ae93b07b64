/*
 * Loads an RSA key from a certificate resource and encrypts single short blocks with it. create()
 * is the way in and yields no object without a key, so the other methods can rely on having one.
 */
#include "net/http/CRSA.h"

#include "core/Base64.h"
#include "net/http/HTTPLog.h"
#include "net/http/RSAResourceKey.h"

namespace pos {

std::optional<CRSA> CRSA::create(const std::string& resourceName) {
    auto key = loadRSAKeyFromResource(resourceName, "Can not find pub.der");
    if (!key) return std::nullopt;
    return CRSA(std::move(*key));
}

CRSA::CRSA(platform::RSAEncryptor key) : key_(std::move(key)) {
    size_t block = key_.blockSize();
    // A 128-byte block leaves 116 bytes for the text. The test keeps the unsigned subtraction from
    // wrapping for a block of 12 bytes or less.
    maxPlainLen_ = block > 12 ? block - 12 : 0;
}

std::optional<platform::Bytes> CRSA::encryptWithData(const platform::Bytes& plain) const {
    if (plain.size() > maxPlainLen_) {
        httpLog().log("content(%ld) is too long, must < %ld", static_cast<long>(plain.size()), static_cast<long>(maxPlainLen_));
        return std::nullopt;
    }
    // A key with too large a block is never used and ends in the same log line as a failed
    // encryption.
    auto block = key_.blockSize() <= kResultBufferSize ? key_.encrypt(plain) : std::nullopt;
    if (!block) {
        httpLog().log("SecKeyEncrypt fail. Error Code: %ld", -50L);
        return std::nullopt;
    }
    return block;
}

std::optional<std::string> CRSA::encryptWithString(const std::string& text) const {
    auto block = encryptWithData(platform::bytesFromString(text));
    if (!block) return std::nullopt;
    return Base64::base64EncodedString(*block);
}

}  // namespace pos

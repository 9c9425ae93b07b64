/*
 * Encrypts single short blocks under a key that create() loads from a certificate resource.
 * encryptWithString() turns the text into bytes, passes them through encryptWithData(), where the
 * limits are checked, and writes the result as hexadecimal.
 */
#include "net/http/DRSA.h"

#include "core/StringUtil.h"
#include "net/http/HTTPLog.h"
#include "net/http/RSAResourceKey.h"

namespace pos {

std::optional<DRSA> DRSA::create(const std::string& resourceName) {
    auto key = loadRSAKeyFromResource(resourceName, "Can not find " + resourceName + ".der");
    if (!key) return std::nullopt;
    return DRSA(std::move(*key));
}

DRSA::DRSA(platform::RSAEncryptor key) : key_(std::move(key)) {
    size_t block = key_.blockSize();
    // For a 256-byte block this gives 244, but encryptWithData() still refuses such a key because
    // of kResultBufferSize.
    maxPlainLen_ = block > 12 ? block - 12 : 0;
}

std::optional<platform::Bytes> DRSA::encryptWithData(const platform::Bytes& plain) const {
    // The limit counts bytes, not characters, and a text of exactly maxPlainLen_ bytes passes.
    if (plain.size() > maxPlainLen_) {
        httpLog().log("content(%ld) is too long, must < %ld", static_cast<long>(plain.size()), static_cast<long>(maxPlainLen_));
        return std::nullopt;
    }
    auto block = key_.blockSize() <= kResultBufferSize ? key_.encrypt(plain) : std::nullopt;
    if (!block) {
        httpLog().log("SecKeyEncrypt fail. Error Code: %ld", -50L);
        return std::nullopt;
    }
    return block;
}

std::string DRSA::encryptWithString(const std::string& text) const {
    auto block = encryptWithData(platform::bytesFromString(text));
    return StringUtil::nsdata2HexStr(block ? *block : platform::Bytes{});
}

}  // namespace pos

/*
 * Finds, reads and decodes a certificate in separate steps, each with its own log line, so the log
 * tells which step failed. The caller gets either a key ready to encrypt with or nothing.
 */
#include "net/http/RSAResourceKey.h"

#include <fstream>
#include <iterator>

#include "net/http/HTTPLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/Certificate.h"

namespace pos {

std::optional<platform::RSAEncryptor> loadRSAKeyFromResource(const std::string& name, const std::string& missingLog) {
    auto path = platform::Bundle::main().pathForResource(name, "der");
    if (!path) {
        httpLog().write(missingLog);
        return std::nullopt;
    }
    std::ifstream file(*path, std::ios::binary);
    if (!file) {
        httpLog().write("Can not read from pub.der");
        return std::nullopt;
    }
    // The extra parentheses round the first iterator matter: without them the line would declare a
    // function instead of reading the file into bytes.
    platform::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!platform::Certificate::createWithData(bytes)) {
        httpLog().write("Can not read certificate from pub.der");
        return std::nullopt;
    }
    // A certificate whose key is not an RSA key gives no key to encrypt with.
    auto key = platform::RSAEncryptor::fromCertificate(bytes);
    if (!key) {
        httpLog().write("SecTrustCopyPublicKey fail");
        return std::nullopt;
    }
    return key;
}

}  // namespace pos

#include "net/http/RSAResourceKey.h"

#include <fstream>
#include <iterator>

#include "net/http/HTTPLog.h"
#include "platform/foundation/Bundle.h"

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
    platform::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto key = platform::RSAEncryptor::fromCertificate(bytes);
    if (!key) {
        httpLog().write("Can not read certificate from pub.der");
        return std::nullopt;
    }
    return key;
}

}  // namespace pos

/*
 * Chooses the keeper at each call: the secret service if connect() yields one, otherwise a file,
 * so the store "a" gets "a.key".
 */
#include "platform/app/SecretKeyKeeper.h"

#include "platform/app/SecretKeyFile.h"
#include "platform/app/SecretServiceKey.h"
#include "platform/foundation/Paths.h"

namespace platform {

std::shared_ptr<SecretKeyKeeper> SecretKeyKeeper::standard(const std::string& storeName) {
    if (auto service = SecretServiceKey::connect(storeName)) return service;
    return std::make_shared<SecretKeyFile>(Paths::keys() / (storeName + ".key"));
}

}  // namespace platform

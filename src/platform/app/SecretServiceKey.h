#pragma once
// A secret store's key kept by the desktop's secret service (libsecret over the session bus),
// as hexadecimal text under the store's name.
#include <memory>
#include <string>

#include "platform/app/SecretKeyKeeper.h"

namespace platform {

class SecretServiceKey : public SecretKeyKeeper {
public:
    // Null when no session bus is named or no secret service answers on it.
    static std::shared_ptr<SecretServiceKey> connect(const std::string& storeName);

    // Unreadable when the service answers with an error (locked, gone from the bus).
    Reading read() const override;
    [[nodiscard]] bool save(const Bytes& key) override;

private:
    explicit SecretServiceKey(std::string storeName);
    std::string storeName_;
};

}  // namespace platform

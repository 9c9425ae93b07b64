#pragma once
// Where the secret store's key is kept, apart from the file it opens: the desktop's secret
// service where one runs, otherwise a key file outside the app's data folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace platform {

class SecretKeyKeeper {
public:
    virtual ~SecretKeyKeeper() = default;

    struct Reading {
        std::optional<Bytes> key;
        // No key read because it could not be read just now (the service did not answer, the
        // file did not read), not because none is kept: a new key must not replace it.
        bool unreadable = false;
    };
    // The key kept, none, or that it cannot be read now.
    virtual Reading read() const = 0;
    // The key kept; nothing when none is kept yet or it cannot be read.
    std::optional<Bytes> load() const { return read().key; }
    // Keeps the key in place of any earlier one.
    [[nodiscard]] virtual bool save(const Bytes& key) = 0;

    // The keeper of the named store: the secret service when one answers on the session bus,
    // else the file "<name>.key" in Paths::keys().
    static std::shared_ptr<SecretKeyKeeper> standard(const std::string& storeName);
};

}  // namespace platform

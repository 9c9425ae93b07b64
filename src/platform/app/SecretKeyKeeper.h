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

    // The key kept; nothing when none is kept yet or it cannot be read.
    virtual std::optional<Bytes> load() const = 0;
    // Keeps the key in place of any earlier one.
    [[nodiscard]] virtual bool save(const Bytes& key) = 0;

    // The keeper of the named store: the secret service when one answers on the session bus,
    // else the file "<name>.key" in Paths::keys().
    static std::shared_ptr<SecretKeyKeeper> standard(const std::string& storeName);
};

}  // namespace platform

#pragma once
// What the trade-host connection reports to the trade that drives it.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"

namespace pos {

class ConnectionDelegate {
public:
    virtual ~ConnectionDelegate() = default;
    virtual void onConnectSuccess() = 0;
    virtual void onDisconnectSuccess() = 0;
    virtual void onSend() = 0;
    // One answer's body (without its 2-byte length).
    virtual void onRecv(const platform::Bytes& data) = 0;
    // reason: 1 connecting or closed, 2 idle, 3 sending, 4 receiving. The error is always absent.
    virtual void onError(int32_t reason, const std::optional<platform::Error>& error) = 0;
};

}  // namespace pos

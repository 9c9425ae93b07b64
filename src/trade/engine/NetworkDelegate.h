#pragma once
// A screen told when a trade starts talking to the host and when the host has answered.
#include <cstdint>

namespace pos {

class NetworkDelegate {
public:
    virtual ~NetworkDelegate() = default;
    virtual void willConnectNetwork(int32_t tradeType) = 0;
    virtual void didConnectNetwork(int32_t tradeType) = 0;
};

}  // namespace pos

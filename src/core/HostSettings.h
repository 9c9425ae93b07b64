#pragma once
// Where the payment host answers: its address, the trade port and the key-management port.
// Settings of the process, not constants: the application points them at the host it uses
// and each test at the ports its own peers were given.
#include <cstdint>
#include <mutex>
#include <string>

namespace pos {

class HostSettings {
public:
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr uint16_t kDefaultTradePort = 29100;
    static constexpr uint16_t kDefaultKeyManagementPort = 29110;

    // The one record of the process, holding the defaults until changed. Thread-safe.
    static HostSettings& shared();

    std::string address() const;
    void setAddress(std::string address);
    uint16_t tradePort() const;
    void setTradePort(uint16_t port);
    uint16_t keyManagementPort() const;
    void setKeyManagementPort(uint16_t port);

    // Back to the defaults above.
    void reset();

private:
    mutable std::mutex mutex_;
    std::string address_ = kDefaultAddress;
    uint16_t tradePort_ = kDefaultTradePort;
    uint16_t keyManagementPort_ = kDefaultKeyManagementPort;
};

}  // namespace pos

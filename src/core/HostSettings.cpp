/*
 * Keeps the host's address and ports for the whole process, locking one mutex per call and
 * returning copies. Address and port are read in separate turns, so change them before connections
 * start.
 */
#include "core/HostSettings.h"

namespace pos {

HostSettings& HostSettings::shared() {
    static HostSettings instance;
    return instance;
}

std::string HostSettings::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void HostSettings::setAddress(std::string address) {
    std::lock_guard lock(mutex_);
    address_ = std::move(address);
}

uint16_t HostSettings::tradePort() const {
    std::lock_guard lock(mutex_);
    return tradePort_;
}

void HostSettings::setTradePort(uint16_t port) {
    std::lock_guard lock(mutex_);
    tradePort_ = port;
}

uint16_t HostSettings::keyManagementPort() const {
    std::lock_guard lock(mutex_);
    return keyManagementPort_;
}

void HostSettings::setKeyManagementPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    keyManagementPort_ = port;
}

// One lock turn covers all three assignments, so no setter can land between them.
void HostSettings::reset() {
    std::lock_guard lock(mutex_);
    address_ = kDefaultAddress;
    tradePort_ = kDefaultTradePort;
    keyManagementPort_ = kDefaultKeyManagementPort;
}

}  // namespace pos

#include "sim/host/WorkKeyRenewal.h"

#include "sim/host/HostCrypto.h"

namespace sim {

void WorkKeyRenewal::setMinimumAge(platform::Duration age) {
    std::lock_guard lock(mutex_);
    minimumAge_ = age;
}

bool WorkKeyRenewal::due(const Terminal& terminal) const {
    if (!terminal.trackKey || !terminal.pinKey || !terminal.macKey) return true;
    const auto handed = handedOut_.find(terminal.hardwareSerial);
    if (handed == handedOut_.end()) return true;
    return handed->second.used && platform::Clock::now() - handed->second.at >= minimumAge_;
}

// Decided and written under one lock, so that two sign-ins at once hand out the same keys.
std::optional<WorkKeyRenewal::WorkKeys> WorkKeyRenewal::handOut(TerminalTable& terminals, const std::string& serial) {
    std::lock_guard lock(mutex_);
    const auto terminal = terminals.byHardwareSerial(serial);
    if (!terminal) return std::nullopt;
    if (!due(*terminal)) return WorkKeys{*terminal->trackKey, *terminal->pinKey, *terminal->macKey, false};
    WorkKeys keys{HostCrypto::randomKey(), HostCrypto::randomKey(), HostCrypto::randomKey(), true};
    terminals.update(serial, [&](Terminal& held) {
        held.trackKey = keys.trackKey;
        held.pinKey = keys.pinKey;
        held.macKey = keys.macKey;
    });
    handedOut_[serial] = {platform::Clock::now(), false};
    return keys;
}

void WorkKeyRenewal::used(const std::string& serial) {
    std::lock_guard lock(mutex_);
    if (const auto handed = handedOut_.find(serial); handed != handedOut_.end()) handed->second.used = true;
}

}  // namespace sim

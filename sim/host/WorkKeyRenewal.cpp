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

// Decided, noted and written under one lock, so that two sign-ins at once hand out the same
// keys and a key no note kept is never handed out nor checked against.
WorkKeyRenewal::HandOut WorkKeyRenewal::handOut(TerminalTable& terminals, const std::string& serial,
                                                const Keep& keep) {
    std::lock_guard lock(mutex_);
    const auto terminal = terminals.byHardwareSerial(serial);
    auto kept = terminals.keysOf(serial);
    if (!terminal || !kept) return {};
    if (!due(*terminal))
        return {Outcome::HandedOut, {*terminal->trackKey, *terminal->pinKey, *terminal->macKey, false}};
    WorkKeys keys{HostCrypto::randomKey(), HostCrypto::randomKey(), HostCrypto::randomKey(), true};
    kept->trackKey = keys.trackKey;
    kept->pinKey = keys.pinKey;
    kept->macKey = keys.macKey;
    // Keys the journal did not keep would be lost to a restarted host: nothing changes.
    if (!keep(*kept)) return {Outcome::NotKept, {}};
    terminals.update(serial, [&](Terminal& held) {
        held.trackKey = keys.trackKey;
        held.pinKey = keys.pinKey;
        held.macKey = keys.macKey;
    });
    handedOut_[serial] = {platform::Clock::now(), false};
    return {Outcome::HandedOut, keys};
}

void WorkKeyRenewal::used(const std::string& serial) {
    std::lock_guard lock(mutex_);
    if (const auto handed = handedOut_.find(serial); handed != handedOut_.end()) handed->second.used = true;
}

}  // namespace sim

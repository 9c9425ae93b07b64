/*
 * Plays the module and the reader behind it on one virtual peripheral. Writes on the send
 * characteristic are gathered into a buffer, each is paid back with a credit, and whole frames are
 * then cut out and answered on the receive characteristic in pieces that fit the MTU. The buffer
 * and the counters are shared under the mutex, which is released before anything is notified.
 */
#include "MiniModulePeripheral.h"

#include <algorithm>

namespace linktest {

namespace {

const platform::BleUUID kService("49535343-FE7D-4AE5-8FA9-9FAFD205E455");
const platform::BleUUID kReceive("49535343-1E4D-4BD9-BA61-23C647249616");
const platform::BleUUID kSend("49535343-8841-43F4-A8D4-ECBE34729BB3");
const platform::BleUUID kModule("49535343-ACA3-481C-91EC-D85E28A60318");

// Layout: 02, type, number and body length (two bytes each, high first), body, check, 03. The
// check is the XOR of everything after the 02: an 'A' frame numbered 1 without a body is 02 41 00
// 01 00 00 40 03.
platform::Bytes frame(char type, uint16_t number, const platform::Bytes& body) {
    platform::Bytes out{0x02, static_cast<uint8_t>(type), static_cast<uint8_t>(number >> 8),
                        static_cast<uint8_t>(number), static_cast<uint8_t>(body.size() >> 8),
                        static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    uint8_t check = 0;
    for (size_t i = 1; i < out.size(); ++i) check ^= out[i];
    out.push_back(check);
    out.push_back(0x03);
    return out;
}

}  // namespace

// Static because the base class needs the configuration before this object's own members exist.
platform::VirtualPeripheral::Config MiniModulePeripheral::configFor(const Options& options) {
    using Property = platform::CharacteristicProperty;
    Config config;
    config.name = options.name;
    config.localName = options.name;
    config.advertisedServices = {kService};
    platform::GattServiceSpec data{kService, {}};
    if (options.withReceiveChannel) data.characteristics.push_back({kReceive, Property::Notify, {}});
    data.characteristics.push_back({kSend, Property::Write | Property::WriteWithoutResponse, {}});
    data.characteristics.push_back({kModule, Property::Write | Property::Notify, {}});
    platform::GattServiceSpec info{platform::BleUUID("180A"),
                                   {{platform::BleUUID("2A26"), Property::Read,
                                     platform::Bytes(options.firmwareRevision.begin(), options.firmwareRevision.end())}}};
    config.services = {data, info};
    return config;
}

MiniModulePeripheral::MiniModulePeripheral(Options options)
    : VirtualPeripheral(configFor(options)), options_(std::move(options)) {}

int MiniModulePeripheral::dataFramesReceived() {
    std::lock_guard<std::mutex> guard(mutex_);
    return dataFrames_;
}

void MiniModulePeripheral::notifyInPieces(const platform::Bytes& value) {
    // A notification carries three bytes of ATT header, so an MTU of 23 leaves 20 bytes, and a
    // 45-byte value goes out as 20, 20 and 5. The fallback of 20 keeps the subtraction from
    // reaching zero or below.
    const size_t piece = mtu() > 3 ? mtu() - 3u : 20u;
    for (size_t offset = 0; offset < value.size(); offset += piece)
        notify(kReceive, platform::Bytes(value.begin() + static_cast<long>(offset),
                                         value.begin() + static_cast<long>(std::min(value.size(), offset + piece))));
}

void MiniModulePeripheral::grantCredits(uint8_t credits) {
    const uint16_t mtu = this->mtu();
    // The event carries the current MTU, high byte first, and then the number of credits.
    notify(kModule, platform::Bytes{0x00, 0x24, static_cast<uint8_t>(mtu >> 8), static_cast<uint8_t>(mtu), credits});
}

std::vector<size_t> MiniModulePeripheral::pieces(platform::WriteType type) {
    std::lock_guard<std::mutex> guard(mutex_);
    return type == platform::WriteType::WithResponse ? piecesWithResponse_ : piecesWithoutResponse_;
}

platform::AttError MiniModulePeripheral::onWrite(const platform::BleUUID& characteristic, const platform::Bytes& value,
                                                 platform::WriteType type) {
    if (characteristic == kModule) {
        if (value == platform::Bytes{0x24}) grantCredits(options_.creditsPerEvent);
        return platform::AttError::Success;
    }
    if (characteristic != kSend) return platform::AttError::Success;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        collected_.insert(collected_.end(), value.begin(), value.end());
        (type == platform::WriteType::WithResponse ? piecesWithResponse_ : piecesWithoutResponse_).push_back(value.size());
    }
    // Each piece gives back the one credit it used, before any answer to a frame it completes.
    grantCredits(1);
    takeFrames();
    return platform::AttError::Success;
}

// Loops because one piece may complete several frames; an unfinished frame stays in the buffer for
// the next write. Frames other than 'D' and 'C' are removed without an answer.
void MiniModulePeripheral::takeFrames() {
    for (;;) {
        platform::Bytes whole;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            while (!collected_.empty() && collected_[0] != 0x02) collected_.erase(collected_.begin());
            // Eight bytes is a frame with an empty body: six of header, the check and the closing
            // 03. With a length field of 3, the frame is complete at 11 bytes.
            if (collected_.size() < 8) return;
            const size_t length = (static_cast<size_t>(collected_[4]) << 8) | collected_[5];
            if (collected_.size() < length + 8) return;
            whole.assign(collected_.begin(), collected_.begin() + static_cast<long>(length + 8));
            collected_.erase(collected_.begin(), collected_.begin() + static_cast<long>(length + 8));
            // Counted before the acknowledgement goes out, so a test that has seen the answer also
            // sees the count.
            if (whole[1] == 'D') ++dataFrames_;
        }
        const uint16_t number = static_cast<uint16_t>((whole[2] << 8) | whole[3]);
        if (whole[1] == 'D') {
            // Data frame 5 is acknowledged as 6 and echoed as a new data frame numbered 105. The
            // casts wrap at 16 bits, so frame 65535 is acknowledged as 0.
            notifyInPieces(frame('A', static_cast<uint16_t>(number + 1), {}));
            notifyInPieces(frame('D', static_cast<uint16_t>(number + 100),
                                 platform::Bytes(whole.begin() + 6, whole.end() - 2)));
        } else if (whole[1] == 'C') {
            notifyInPieces(frame('C', static_cast<uint16_t>(number + 1), {}));
        }
    }
}

}  // namespace linktest

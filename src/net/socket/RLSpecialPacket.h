#pragma once
// The TLS start, queued on both sides of the run-loop socket so earlier reads and writes finish first.
#include "net/socket/RLPacket.h"
#include "platform/network/TLSSettings.h"

namespace pos {

class RLSpecialPacket : public RLPacket {
public:
    explicit RLSpecialPacket(platform::TLSSettings settings) : tlsSettings(std::move(settings)) {}
    platform::TLSSettings tlsSettings;
};

}  // namespace pos

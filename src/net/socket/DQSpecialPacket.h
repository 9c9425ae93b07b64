#pragma once
// The TLS start marker, queued on both sides of the dispatch-queue socket.
#include "net/socket/DQTLSSettings.h"
#include "net/socket/RLPacket.h"

namespace pos {

class DQSpecialPacket : public RLPacket {
public:
    explicit DQSpecialPacket(DQTLSSettings settings) : tlsSettings(std::move(settings)) {}
    DQTLSSettings tlsSettings;
};

}  // namespace pos

#pragma once
// The key-management host (port 29110): two frames on one connection. The first carries the
// reader's random R1 and product serial; the host answers R1 under the transport key and a
// random R2 of its own. The second carries R2 under the transport key and the serial; the
// host answers a fresh master key under the transport key with its check value and keeps
// that key in the terminal table. The exchange's state (the serial and R2 of its first frame)
// belongs to its connection: a frame on another connection, even one naming the same reader,
// neither replaces nor finishes it. Every frame is 5 zero bytes, ASCII "00", then the data.
// A frame that is malformed or names an unknown reader is answered "30" or "01", counted and
// not journaled; of a known reader's frames the newest are journaled, cut short.
#include <optional>
#include <mutex>
#include <string>

#include "platform/foundation/Bytes.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostJournal.h"
#include "sim/host/OpenFrameJournal.h"
#include "sim/host/TerminalTable.h"
#include "sim/host/TlsServer.h"

namespace sim {

enum class KeyManagementScript {
    Normal,
    BadServerProof,        // the first answer holds a wrong R1 under the transport key
    ShortAnswer,           // the first answer is 3 bytes, shorter than the frame's header
    CloseAfterFirstFrame,  // answers the first frame, then closes the connection
    Silence,               // answers nothing (the connection stays open)
};

class KeyManagementService {
public:
    using Bytes = platform::Bytes;
    static constexpr size_t kHeaderLength = 7;
    // Product serials are short; a frame naming a longer one is refused.
    static constexpr size_t kMaxSerialLength = 32;
    static constexpr const char* kMalformed = "30";
    static constexpr const char* kUnknownReader = "01";
    // The master key could not be kept: none is issued, and the reader asks again.
    static constexpr const char* kNotKept = HostCode::kSystemMalfunction;

    // One connection's exchange: the reader its first frame named and the R2 handed out to it,
    // until the second frame proves it.
    struct Exchange {
        std::string serial;
        std::optional<Bytes> hostRandom;
    };

    KeyManagementService(TerminalTable& terminals, HostJournal& journal) : terminals_(terminals), journal_(journal) {}

    void setScript(KeyManagementScript script);
    void setTransportKey(const Bytes& key);
    // A frame of the connection whose exchange `exchange` is.
    TlsServer::Answer respond(const Bytes& request, Exchange& exchange);

private:
    TlsServer::Answer serverProof(const std::string& serial, const Bytes& readerRandom, KeyManagementScript script,
                                  Exchange& exchange);
    TlsServer::Answer issueMasterKey(const std::string& serial);
    TlsServer::Answer answer(const std::string& serial, const std::string& code, const Bytes& data, bool close = false);

    TerminalTable& terminals_;
    HostJournal& journal_;
    OpenFrameJournal openFrames_{journal_};
    std::mutex mutex_;
    KeyManagementScript script_ = KeyManagementScript::Normal;
    Bytes transportKey_ = Bytes(16, 0x22);
};

}  // namespace sim

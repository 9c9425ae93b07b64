/*
 * Runs the key exchange as a small state machine whose state the caller passes in with each frame.
 * respond filters and journals the frame, then decides whether it proves the host's random: if so
 * issueMasterKey makes and keeps a key, otherwise serverProof starts the exchange afresh. The
 * script and transport key are shared between connections, so mutex_ guards them; it is released
 * before the journal is written.
 */
#include "sim/host/KeyManagementService.h"

#include <openssl/rand.h>

#include "sim/host/HostCrypto.h"
#include "sim/support/SimCursor.h"

namespace sim {

namespace {

constexpr size_t kRandomLength = 8;

// With a two-character code this gives the 7 bytes of kHeaderLength: "00" becomes 00 00 00 00 00
// 30 30.
platform::Bytes frameHeader(const std::string& code) {
    platform::Bytes header(5, 0x00);
    header.insert(header.end(), code.begin(), code.end());
    return header;
}

}  // namespace

void KeyManagementService::setScript(KeyManagementScript script) {
    std::lock_guard lock(mutex_);
    script_ = script;
}

void KeyManagementService::setTransportKey(const Bytes& key) {
    std::lock_guard lock(mutex_);
    transportKey_ = key;
}

TlsServer::Answer KeyManagementService::respond(const Bytes& request, Exchange& exchange) {
    SimCursor cursor(request);
    const auto header = cursor.bytes(kHeaderLength);
    const auto proof = cursor.bytes(kRandomLength);
    const auto serialBytes = cursor.rest();
    const std::string serial = serialBytes ? std::string(serialBytes->begin(), serialBytes->end()) : "";
    // Anyone may send these frames: only one that is well formed and names a known reader is
    // journaled; the others are counted and answered unjournaled.
    const bool wellFormed = header && *header == frameHeader("00") && proof && serial.size() <= kMaxSerialLength;
    // The form is checked first, so an overlong serial is not looked up in the terminal table.
    if (!wellFormed || !terminals_.byProductSerial(serial)) {
        journal_.countRefusedFrame();
        return {frameHeader(wellFormed ? kUnknownReader : kMalformed)};
    }
    openFrames_.add({0, "kms", "in", 0, serial, "", request});

    KeyManagementScript script;
    bool second = false;
    {
        std::lock_guard lock(mutex_);
        script = script_;
        // encrypt yields an optional, and an empty one equals no proof, so a failed encryption
        // cannot pass. A frame that does not match is no error: it counts as a first frame and
        // gets a new host random.
        second = exchange.hostRandom && exchange.serial == serial &&
                 HostCrypto::encrypt(transportKey_, *exchange.hostRandom) == *proof;
    }
    // Cleared before the answer is made, so one host random yields at most one master key; the
    // same second frame sent again is taken as a first one.
    if (second) exchange = {};
    if (script == KeyManagementScript::Silence) return {};
    if (second) return issueMasterKey(serial);
    return serverProof(serial, *proof, script, exchange);
}

TlsServer::Answer KeyManagementService::serverProof(const std::string& serial, const Bytes& readerRandom,
                                                    KeyManagementScript script, Exchange& exchange) {
    // Returns before a host random is made, so the exchange stays as it was.
    if (script == KeyManagementScript::ShortAnswer) {
        const Bytes body(3, 0x00);
        static_cast<void>(journal_.addMessage({0, "kms", "out", 0, serial, "", body}));
        return {body};
    }
    Bytes hostRandom(kRandomLength);
    RAND_bytes(hostRandom.data(), static_cast<int>(hostRandom.size()));
    Bytes data;
    {
        std::lock_guard lock(mutex_);
        data = HostCrypto::encrypt(transportKey_, readerRandom).value_or(Bytes(kRandomLength, 0x00));
    }
    exchange = {serial, hostRandom};
    // XOR with 0xFF changes the byte whatever its value, for example 0x3C to 0xC3.
    if (script == KeyManagementScript::BadServerProof) data[0] ^= 0xFF;
    data.insert(data.end(), hostRandom.begin(), hostRandom.end());
    return answer(serial, "00", data, script == KeyManagementScript::CloseAfterFirstFrame);
}

TlsServer::Answer KeyManagementService::issueMasterKey(const std::string& serial) {
    const Bytes masterKey = HostCrypto::randomKey();
    Bytes data;
    {
        std::lock_guard lock(mutex_);
        data = HostCrypto::encrypt(transportKey_, masterKey).value_or(Bytes{});
    }
    const auto check = HostCrypto::checkValue(masterKey).value_or(Bytes{});
    data.insert(data.end(), check.begin(), check.end());
    // The key is kept before it counts: a key the journal did not keep would be lost to a
    // restarted host, which would go on with the old one.
    auto keys = terminals_.keysOf(serial);
    if (!keys) return answer(serial, kUnknownReader, {});
    keys->masterKey = masterKey;
    // On failure the new key is dropped with the terminal table unchanged, and the reply carries
    // no key data.
    if (!journal_.noteKeys(*keys, HostJournal::KeyPart::Master)) return answer(serial, kNotKept, {});
    terminals_.update(serial, [&](Terminal& terminal) { terminal.masterKey = masterKey; });
    return answer(serial, "00", data);
}

TlsServer::Answer KeyManagementService::answer(const std::string& serial, const std::string& code, const Bytes& data,
                                               bool close) {
    Bytes body = frameHeader(code);
    body.insert(body.end(), data.begin(), data.end());
    // An answer goes out even when the journal cannot keep it: it moves no money.
    static_cast<void>(journal_.addMessage({0, "kms", "out", 0, serial, code, body}));
    return {body, close};
}

}  // namespace sim

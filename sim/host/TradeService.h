#pragma once
// The payment host's trade port: every request is GB18030 JSON. The sign-in (900) comes
// without a MAC; every other request ends in the 8-byte MAC the reader computes with the
// terminal's MAC key over the card block (zeros without "pan") and the folded MD5 of the
// JSON. Replies are JSON (GB18030 texts, UTF-8 merchant name) followed by the MAC of their
// folded MD5. Every message and money movement goes into the journal before any fault runs.
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "sim/host/EmvParameterStore.h"
#include "sim/host/HostJournal.h"
#include "sim/host/TerminalTable.h"
#include "sim/host/TlsServer.h"

namespace sim {

// What happens to a reply after its request was processed and booked.
enum class MessageFault {
    Close,     // no reply; the connection is closed
    Silence,   // no reply; the connection stays open
    BadMac,    // the reply's MAC has a wrong first byte
    NotJson,   // the reply's text is no JSON (its MAC is right)
    TooShort,  // only the reply's first 5 bytes, shorter than a MAC
};

enum class SignInScript {
    Normal,
    Decline,                // return code "05", no keys, trace, batch or identifiers
    WithoutTraceAndBatch,   // approved, without trace, batch and merchant and terminal identifiers
    WrongCheckValue,        // approved, each work key's check value has a wrong first byte
};

enum class EmvPageScript {
    Normal,
    VersionsNeverAdvance,   // every page comes without records
    MalformedRecord,        // the first record of every page has a body that is no TLV list
};

class TradeService {
public:
    using Bytes = platform::Bytes;
    using Json = platform::Json;
    static constexpr size_t kMacLength = 8;
    static constexpr int kSignIn = 900;
    static constexpr int kEmvParameters = 906;
    static constexpr size_t kDefaultRecordsPerPage = 2;

    TradeService(TerminalTable& terminals, HostJournal& journal) : terminals_(terminals), journal_(journal) {}

    void setSignInScript(SignInScript script);
    void setEmvPageScript(EmvPageScript script);
    void setRecordsPerPage(size_t count);
    // Runs once, on the next reply to a message of that type.
    void addFault(int transType, MessageFault fault);
    // Set its records before the first sign-in; it is read on the connection threads.
    EmvParameterStore& emvParameters() { return emvParameters_; }

    TlsServer::Answer respond(const Bytes& request);

private:
    struct Request {
        Json fields;
        int transType = 0;
        std::string serial;
        int64_t messageId = 0;
    };

    TlsServer::Answer signIn(const Request& request);
    TlsServer::Answer macMessage(const Bytes& body);
    Json emvPage(const Request& request);
    Json approve(const Request& request);
    void noteTrace(const Request& request);
    bool macMatches(const Request& request, const Bytes& jsonText, const Bytes& mac) const;
    TlsServer::Answer reply(const Request& request, Json fields, const std::optional<Bytes>& macKey);
    std::optional<MessageFault> takeFault(int transType);
    static Json hostStamp(Json fields);

    TerminalTable& terminals_;
    HostJournal& journal_;
    EmvParameterStore emvParameters_;
    std::mutex mutex_;
    SignInScript signInScript_ = SignInScript::Normal;
    EmvPageScript emvPageScript_ = EmvPageScript::Normal;
    size_t recordsPerPage_ = kDefaultRecordsPerPage;
    std::map<int, std::deque<MessageFault>> faults_;
};

}  // namespace sim

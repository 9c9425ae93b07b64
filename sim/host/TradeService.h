#pragma once
// The payment host's trade port: every request is GB18030 JSON. The sign-in (900) comes
// without a MAC; every other request ends in the 8-byte MAC the reader computes with the
// terminal's MAC key over the card block (zeros without "pan") and the folded MD5 of the
// JSON. Replies are JSON (GB18030 texts, UTF-8 merchant name) followed by the MAC of their
// folded MD5. Every message and money movement goes into the journal before any fault runs.
// The card trades are answered by the sale and after-sale services from the card table; a
// trade type none of them offers is refused.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "sim/host/AfterSaleService.h"
#include "sim/host/CardTable.h"
#include "sim/host/EmvParameterStore.h"
#include "sim/host/FieldDomains.h"
#include "sim/host/HostJournal.h"
#include "sim/host/HostRequest.h"
#include "sim/host/OpenFrameJournal.h"
#include "sim/host/ReplyScripts.h"
#include "sim/host/SaleService.h"
#include "sim/host/ServiceTradeService.h"
#include "sim/host/SignatureStore.h"
#include "sim/host/TerminalTable.h"
#include "sim/host/TlsServer.h"
#include "sim/host/WorkKeyRenewal.h"

namespace sim {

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
    // Trace numbers run from 1 to this (the width of the phone's trace); the sign-in sends 0.
    // A request with a trace, or any number, outside its range is answered "30" and books
    // nothing (FieldDomains).
    static constexpr int64_t kMaxTrace = FieldDomains::kMaxTrace;
    // A sign-in holds a few short fields; a longer one is refused unjournaled ("30").
    static constexpr size_t kMaxSignInLength = 4096;
    static constexpr const char* kUnknownTerminal = "03";
    // Called at the named points of a MAC'd request ("journaled", before its trace is noted;
    // "before-booking", "after-booking", "before-reply") with its trade type; a test host stops
    // there.
    using PointHook = HostJournal::PointHook;

    TradeService(TerminalTable& terminals, HostJournal& journal);

    void setSignInScript(SignInScript script);
    void setEmvPageScript(EmvPageScript script);
    void setRecordsPerPage(size_t count);
    // Runs once, on the next reply to a message of that type.
    void addFault(int transType, MessageFault fault) { scripts_.addFault(transType, fault); }
    // Decline codes, "96" runs and issuer scripts (and the faults above).
    ReplyScripts& scripts() { return scripts_; }
    CardTable& cards() { return cards_; }
    // Transfers, repayment, top-ups, laboratory and taxi payments, their queries and ledger.
    ServiceTradeService& services() { return services_; }
    SignatureStore& signatures() { return signatures_; }
    // When a sign-in hands out new work keys.
    WorkKeyRenewal& keyRenewal() { return keyRenewal_; }
    // Set its records before the first sign-in; it is read on the connection threads.
    EmvParameterStore& emvParameters() { return emvParameters_; }

    TlsServer::Answer respond(const Bytes& request);

    // Takes each terminal's trace, batch and keys from the journal (a restarted host); false,
    // restoring nothing, when the journal cannot be read.
    [[nodiscard]] bool restoreTerminals();
    // Moves the terminal to a new batch now, as the first sign-in of a new day does; false when
    // there is no such terminal or the journal cannot keep it. Its trades of the batch before
    // are still found by their batch.
    [[nodiscard]] bool openNewBatch(const std::string& serial);
    void setPointHook(PointHook hook);

private:
    using Request = HostRequest;

    TlsServer::Answer signIn(Request& request, const Bytes& body);
    std::optional<TlsServer::Answer> refusedSignIn(const Request& request, size_t length);
    TlsServer::Answer macMessage(const Bytes& body);
    Json emvPage(const Request& request);
    Json answer(const Request& request, const Terminal& terminal);
    // The trade types this host answers; any other is refused ("40") and moves nothing.
    bool serves(int transType) const;
    // Whether requests of that type must carry a "trace": every one that books money or looks up
    // a trade by its trace; the balance, the EMV parameter page and the phone check do neither.
    static bool needsTrace(int transType);
    [[nodiscard]] bool noteTrace(const Request& request);
    // The terminal's batch from now on, journaled: the next one when `openNew` asks for it or
    // the day has changed since its batch was opened. None when it cannot be journaled.
    std::optional<std::string> moveBatch(const std::string& serial, bool openNew);
    // The block the signing-in phone names as the one it holds ("trace_end", its last trace):
    // 0 for none; none when the journal cannot tell.
    std::optional<int64_t> heldBlock(const Request& request);
    void reachPoint(const char* point, int transType);
    bool macMatches(const Request& request, const Bytes& jsonText, const Bytes& mac) const;
    // `journaled` false: the reply is sent but not kept (a refused MAC).
    TlsServer::Answer reply(const Request& request, Json fields, const std::optional<Bytes>& macKey,
                            bool journaled = true);

    TerminalTable& terminals_;
    HostJournal& journal_;
    EmvParameterStore emvParameters_;
    std::mutex mutex_;
    PointHook pointHook_;
    SignInScript signInScript_ = SignInScript::Normal;
    EmvPageScript emvPageScript_ = EmvPageScript::Normal;
    size_t recordsPerPage_ = kDefaultRecordsPerPage;
    ReplyScripts scripts_;
    OpenFrameJournal openFrames_{journal_};
    WorkKeyRenewal keyRenewal_;
    CardTable cards_;
    SignatureStore signatures_;
    std::mutex booking_;
    SaleService sales_;
    AfterSaleService afterSales_;
    ServiceTradeService services_;
};

}  // namespace sim

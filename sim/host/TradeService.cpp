#include "sim/host/TradeService.h"

#include <algorithm>
#include <climits>

#include "platform/foundation/Date.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/CardReply.h"
#include "sim/host/FieldDomains.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/HostFields.h"
#include "sim/host/HostReply.h"
#include "sim/support/SimCursor.h"

namespace sim {

namespace {

using Bytes = platform::Bytes;
using Json = platform::Json;

// Requests are GB18030, except the order notice (926), which comes in UTF-8.
std::optional<Json> parseObject(const Bytes& text) {
    const std::string_view raw(reinterpret_cast<const char*>(text.data()), text.size());
    if (platform::TextEncoding::isValidUtf8(raw)) {
        auto notice = platform::parseJson(std::string(raw));
        if (notice && notice->is_object() && HostFields::number(*notice, "trans_type") == 926) return notice;
    }
    const auto utf8 = platform::TextEncoding::fromGB18030(text);
    if (!utf8) return std::nullopt;
    auto value = platform::parseJson(*utf8);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// A work key for the reader: the key under the master key, then its check value.
std::string wrappedKey(const Bytes& masterKey, const Bytes& key, bool wrongCheckValue) {
    Bytes data = HostCrypto::encrypt(masterKey, key).value_or(Bytes{});
    Bytes check = HostCrypto::checkValue(key).value_or(Bytes(4, 0x00));
    if (wrongCheckValue) check[0] ^= 0xFF;
    data.insert(data.end(), check.begin(), check.end());
    return HostCrypto::hex(data);
}

std::optional<int64_t> number(const Json& fields, const char* key) { return HostFields::number(fields, key); }

// The request a frame's fields make, when they can be routed: "trans_type" a number that fits
// (0 when absent), "psam_no" a text and "trace" a number, each when present. Anything else is
// no message of this host's.
std::optional<HostRequest> requestOf(const Json& fields) {
    const auto transType = number(fields, "trans_type");
    if (fields.contains("trans_type") && (!transType || *transType < 0 || *transType > INT_MAX)) return std::nullopt;
    if (fields.contains("psam_no") && !fields["psam_no"].is_string()) return std::nullopt;
    if (fields.contains("trace") && !number(fields, "trace")) return std::nullopt;
    return HostRequest{fields, static_cast<int>(transType.value_or(0)), HostFields::text(fields, "psam_no")};
}

// A version the terminal holds, as the host counts them; one past every version there is
// asks for nothing.
int versionHeld(const Json& fields, const char* key) {
    return static_cast<int>(std::clamp<int64_t>(number(fields, key).value_or(0), 0, INT_MAX));
}

}  // namespace

TradeService::TradeService(TerminalTable& terminals, HostJournal& journal)
    : terminals_(terminals),
      journal_(journal),
      cards_(journal),
      signatures_(journal),
      sales_({terminals, journal, cards_, scripts_, signatures_, booking_}),
      afterSales_({terminals, journal, cards_, scripts_, signatures_, booking_}),
      services_({terminals, journal, cards_, scripts_, signatures_, booking_}) {}

void TradeService::setSignInScript(SignInScript script) {
    std::lock_guard lock(mutex_);
    signInScript_ = script;
}

void TradeService::setEmvPageScript(EmvPageScript script) {
    std::lock_guard lock(mutex_);
    emvPageScript_ = script;
}

void TradeService::setRecordsPerPage(size_t count) {
    std::lock_guard lock(mutex_);
    recordsPerPage_ = count;
}

TlsServer::Answer TradeService::respond(const Bytes& body) {
    if (auto fields = parseObject(body); fields && number(*fields, "trans_type") == kSignIn) {
        auto request = requestOf(*fields);
        if (!request) {
            journal_.countRefusedFrame();
            return {std::nullopt, true};
        }
        return signIn(*request, body);
    }
    return macMessage(body);
}

// Anyone may send a sign-in: it is journaled only once it is known good (a known terminal, no
// longer than a sign-in ever is); the others are counted and answered unjournaled.
std::optional<TlsServer::Answer> TradeService::refusedSignIn(const Request& request, size_t length) {
    const bool tooLong = length > kMaxSignInLength;
    if (!tooLong && terminals_.byHardwareSerial(request.serial)) return std::nullopt;
    journal_.countRefusedFrame();
    Json fields = tooLong ? Json{{"return_code", HostCode::kFormatError}}
                          : Json{{"return_code", kUnknownTerminal}, {"return_describe", "无效终端"}};
    return reply(request, std::move(fields), std::nullopt, false);
}

// A request whose MAC does not check out (or that has none, or no JSON before it, or fields of
// the wrong kind) is counted, not journaled: anyone can send those, without limit. Nothing it
// says is taken before its MAC checks, not even its trace, which a sender without the key
// could otherwise push to the end of the terminal's range.
TlsServer::Answer TradeService::macMessage(const Bytes& body) {
    SimCursor cursor(body);
    std::optional<Bytes> jsonText;
    std::optional<Bytes> mac;
    if (body.size() >= kMacLength) {
        jsonText = cursor.bytes(body.size() - kMacLength);
        mac = cursor.bytes(kMacLength);
    }
    const auto fields = jsonText ? parseObject(*jsonText) : std::nullopt;
    auto read = fields ? requestOf(*fields) : std::nullopt;
    if (!mac || !read) {
        // Nothing to answer to: no MAC, no JSON before it, or no message in the JSON.
        journal_.countRefusedMac();
        return {std::nullopt, true};
    }
    Request& request = *read;
    const auto terminal = terminals_.byHardwareSerial(request.serial);
    const auto macKey = terminal ? terminal->macKey : std::nullopt;
    if (!macMatches(request, *jsonText, *mac)) {
        journal_.countRefusedMac();
        return reply(request, {{"return_code", HostCode::kBadMac}}, macKey, false);
    }
    // The request keeps its trace in its journal row: a host killed before noting the trace
    // below restores it from there. A number outside its field's range, a trade this host does
    // not offer, or one without the trace that names it, is refused before its trace is noted
    // or kept: nothing of it is taken.
    const auto trace = number(request.fields, "trace");
    const char* refusal = FieldDomains::outside(request.fields)     ? HostCode::kFormatError
                          : !serves(request.transType)              ? HostCode::kUnservedTrade
                          : !trace && needsTrace(request.transType) ? HostCode::kFormatError
                                                                    : nullptr;
    request.messageId = journal_.addMessage({0, "trade", "in", request.transType, request.serial, "", body},
                                            refusal ? 0 : trace.value_or(0));
    // A request the journal cannot keep is not processed: the terminal is told to try again.
    if (request.messageId == 0)
        return reply(request, CardReply::fields(request, *terminal, HostCode::kSystemMalfunction), macKey);
    keyRenewal_.used(request.serial);
    if (refusal) return reply(request, CardReply::fields(request, *terminal, refusal), macKey);
    reachPoint("journaled", request.transType);
    if (!noteTrace(request))
        return reply(request, CardReply::fields(request, *terminal, HostCode::kSystemMalfunction), macKey);
    reachPoint("before-booking", request.transType);
    Json answered = answer(request, *terminal);
    reachPoint("after-booking", request.transType);
    return reply(request, std::move(answered), macKey);
}

TradeService::Json TradeService::answer(const Request& request, const Terminal& terminal) {
    switch (request.transType) {
        case kEmvParameters: return emvPage(request);
        case SaleService::kConsume: return sales_.consume(request, terminal);
        case SaleService::kBalance: return sales_.balance(request, terminal);
        case SaleService::kTcUpload: return sales_.tcUpload(request, terminal);
        case SaleService::kOfflineRecord: return sales_.offlineRecord(request, terminal);
        case AfterSaleService::kVoid: return afterSales_.voidSale(request, terminal);
        case AfterSaleService::kRefund: return afterSales_.refund(request, terminal);
        case AfterSaleService::kReversal: return afterSales_.reversal(request, terminal);
        default:
            if (services_.handles(request.transType)) return services_.answer(request, terminal);
            return CardReply::fields(request, terminal, HostCode::kUnservedTrade);
    }
}

bool TradeService::serves(int transType) const {
    switch (transType) {
        case kEmvParameters:
        case SaleService::kConsume:
        case SaleService::kBalance:
        case SaleService::kTcUpload:
        case SaleService::kOfflineRecord:
        case AfterSaleService::kVoid:
        case AfterSaleService::kRefund:
        case AfterSaleService::kReversal: return true;
        default: return services_.handles(transType);
    }
}

bool TradeService::needsTrace(int transType) {
    switch (transType) {
        case kEmvParameters:
        case SaleService::kBalance:
        case ServiceTradeService::kPhoneCheck: return false;
        default: return true;
    }
}

bool TradeService::macMatches(const Request& request, const Bytes& jsonText, const Bytes& mac) const {
    const auto terminal = terminals_.byHardwareSerial(request.serial);
    if (!terminal || !terminal->macKey) return false;
    const std::string pan = HostFields::text(request.fields, "pan");
    const auto cardBlock = pan.empty() ? std::optional<Bytes>(Bytes(8, 0x00)) : HostCrypto::cardBlock(pan);
    if (!cardBlock) return false;
    return HostCrypto::messageMac(*terminal->macKey, jsonText, cardBlock) == mac;
}

// The terminal's trace is journaled before the request can book anything, so that a restarted
// host never hands out a trace this terminal has already used. False when it was not journaled.
bool TradeService::noteTrace(const Request& request) {
    const auto trace = number(request.fields, "trace");
    if (!trace) return true;
    std::string batch;
    terminals_.update(request.serial, [&](Terminal& terminal) {
        terminal.trace = std::max(terminal.trace, *trace);
        batch = terminal.batch;
    });
    return journal_.noteTerminal(request.serial, *trace, batch);
}

bool TradeService::restoreTerminals() {
    const auto keys = journal_.terminalKeys();
    const auto states = journal_.terminalStates();
    if (keys.failed() || states.failed()) return false;
    for (const auto& kept : *keys) terminals_.restoreKeys(kept);
    for (const auto& state : *states) {
        terminals_.update(state.serial, [&](Terminal& terminal) {
            terminal.trace = std::max(terminal.trace, state.trace);
            if (!state.batch.empty()) terminal.batch = state.batch;
            if (!state.batchDay.empty()) terminal.batchDay = state.batchDay;
        });
    }
    return true;
}

bool TradeService::openNewBatch(const std::string& serial) { return moveBatch(serial, true).has_value(); }

// The batch is journaled before it is taken or handed out, so that a restarted host goes on in it.
std::optional<std::string> TradeService::moveBatch(const std::string& serial, bool openNew) {
    const auto batch = terminals_.batchOn(serial, platform::Date::now().format("yyyyMMdd"), openNew);
    if (!batch || !journal_.noteBatch(serial, batch->number, batch->day)) return std::nullopt;
    terminals_.takeBatch(serial, *batch);
    return batch->number;
}

std::optional<int64_t> TradeService::heldBlock(const Request& request) {
    const auto end = number(request.fields, "trace_end");
    if (!end) return 0;
    const auto block = journal_.traceBlockEndingAt(request.serial, *end);
    if (block.failed()) return std::nullopt;
    return block->value_or(0);
}

void TradeService::setPointHook(PointHook hook) {
    std::lock_guard lock(mutex_);
    pointHook_ = std::move(hook);
}

void TradeService::reachPoint(const char* point, int transType) {
    PointHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = pointHook_;
    }
    if (hook) hook(point, transType);
}

TlsServer::Answer TradeService::signIn(Request& request, const Bytes& body) {
    if (auto refused = refusedSignIn(request, body.size())) return *refused;
    request.messageId = openFrames_.add({0, "trade", "in", kSignIn, request.serial, "", body});
    if (request.messageId == 0)
        return reply(request, {{"return_code", HostCode::kSystemMalfunction}, {"trans_name", "签到"}}, std::nullopt);
    SignInScript script;
    {
        std::lock_guard lock(mutex_);
        script = signInScript_;
    }
    const auto terminal = terminals_.byHardwareSerial(request.serial);
    if (!terminal)
        return reply(request, {{"return_code", kUnknownTerminal}, {"return_describe", "无效终端"}}, std::nullopt);
    if (script == SignInScript::Decline)
        return reply(request, {{"return_code", "05"}, {"trans_name", "签到"}, {"return_describe", "签到失败"}},
                     std::nullopt);

    // The first sign-in of a new day opens a new batch. The block is journaled before it is
    // handed out, so that a restarted host never hands out a trace of it again, and so that a
    // reversal naming its trade by trace alone is known to come from the phone the block was
    // handed to, or not (OriginalMatch): a phone that names the block it holds gets the new one
    // on the same line.
    std::optional<TerminalTable::TraceBlock> traces;
    std::string batch = terminal->batch;
    if (script != SignInScript::WithoutTraceAndBatch) {
        const auto moved = moveBatch(request.serial, false);
        const auto held = heldBlock(request);
        if (moved) batch = *moved;
        if (moved && held)
            traces = terminals_.reserveTraces(request.serial, TerminalTable::kTracesPerSignIn, kMaxTrace);
        if (!traces || !journal_.noteTerminal(request.serial, traces->last, batch) ||
            !journal_.noteTraceBlock(request.serial, traces->before, traces->last, *held))
            return reply(request, {{"return_code", HostCode::kSystemMalfunction}, {"trans_name", "签到"}},
                         std::nullopt);
    }
    const auto handed = keyRenewal_.handOut(terminals_, request.serial,
                                            [this](const HostJournal::TerminalKeys& kept) {
                                                return journal_.noteKeys(kept, HostJournal::KeyPart::Work);
                                            });
    if (handed.outcome == WorkKeyRenewal::Outcome::UnknownTerminal)
        return reply(request, {{"return_code", kUnknownTerminal}, {"return_describe", "无效终端"}}, std::nullopt);
    // Keys the journal did not keep are not handed out: the terminal keeps its keys and signs in again.
    if (handed.outcome == WorkKeyRenewal::Outcome::NotKept)
        return reply(request, {{"return_code", HostCode::kSystemMalfunction}, {"trans_name", "签到"}}, std::nullopt);
    const WorkKeyRenewal::WorkKeys& keys = handed.keys;
    const bool wrongCheck = script == SignInScript::WrongCheckValue;
    Json fields = {{"return_code", "00"},
                   {"trans_name", "签到"},
                   {"bank_name", "测试银行"},
                   {"return_describe", "签到成功"},
                   {"MacKey", wrappedKey(terminal->masterKey, keys.macKey, wrongCheck)},
                   {"MagKey", wrappedKey(terminal->masterKey, keys.trackKey, wrongCheck)},
                   {"PinKey", wrappedKey(terminal->masterKey, keys.pinKey, wrongCheck)},
                   {"EMVParaVer", emvParameters_.aidVersion()},
                   {"EMVKeyVer", emvParameters_.caKeyVersion()}};
    if (traces) {
        fields["trace"] = traces->before;
        fields["trace_end"] = traces->last;
        fields["lBatchNo"] = batch;
        fields["merchant_id"] = terminal->merchantId;
        fields["terminal_id"] = terminal->terminalId;
        fields["merchant_name"] = terminal->merchantName;
    }
    return reply(request, HostFields::hostStamp(std::move(fields)), keys.macKey);
}

TradeService::Json TradeService::emvPage(const Request& request) {
    EmvPageScript script;
    size_t perPage;
    {
        std::lock_guard lock(mutex_);
        script = emvPageScript_;
        perPage = recordsPerPage_;
    }
    Bytes aidEnvelope;
    Bytes keyEnvelope;
    if (script != EmvPageScript::VersionsNeverAdvance) {
        bool malformed = script == EmvPageScript::MalformedRecord;
        const Bytes broken = {0x9F, 0x06, 0x20, 0xA0};  // announces 32 bytes, holds one
        for (const auto& aid : emvParameters_.aidsAfter(versionHeld(request.fields, "EMVParaVer"), perPage)) {
            const Bytes record =
                EmvParameterStore::envelopeRecord(aid.version, malformed ? broken : EmvParameterStore::tlvBody(aid));
            aidEnvelope.insert(aidEnvelope.end(), record.begin(), record.end());
            malformed = false;
        }
        for (const auto& key : emvParameters_.caKeysAfter(versionHeld(request.fields, "EMVKeyVer"), perPage)) {
            const Bytes record =
                EmvParameterStore::envelopeRecord(key.version, malformed ? broken : EmvParameterStore::tlvBody(key));
            keyEnvelope.insert(keyEnvelope.end(), record.begin(), record.end());
            malformed = false;
        }
    }
    return HostFields::hostStamp({{"return_code", "00"},
                                  {"trans_name", "EMV参数下载"},
                                  {"return_describe", "交易成功"},
                                  {"trace", request.fields.value("trace", Json(0))},
                                  {"EMVPara", HostCrypto::hex(aidEnvelope)},
                                  {"EMVKey", HostCrypto::hex(keyEnvelope)}});
}

TlsServer::Answer TradeService::reply(const Request& request, Json fields, const std::optional<Bytes>& macKey,
                                      bool journaled) {
    // Answers repeat the terminal's serial, signed or not (a declined sign-in's): the terminal
    // believes only an answer naming it, and the certificate upload is the sale's answer sent
    // back, naming its terminal by it.
    if (!request.serial.empty() && !fields.contains("psam_no")) fields["psam_no"] = request.serial;
    const std::string code = HostFields::text(fields, "return_code");
    Bytes replyText = HostReply::encode(fields);
    const auto fault = scripts_.takeFault(request.transType);
    if (fault == MessageFault::Close) return {std::nullopt, true};
    if (fault == MessageFault::Silence) return {};
    if (fault == MessageFault::NotJson) replyText = platform::TextEncoding::toGB18030("<html>服务忙</html>");
    Bytes mac = macKey ? HostCrypto::messageMac(*macKey, replyText, std::nullopt).value_or(Bytes(kMacLength, 0x00))
                       : Bytes(kMacLength, 0x00);
    if (fault == MessageFault::BadMac) mac[0] ^= 0xFF;
    Bytes body = replyText;
    body.insert(body.end(), mac.begin(), mac.end());
    if (fault == MessageFault::TooShort) body.resize(5);
    // What the answer says is booked already: it goes out even when the journal cannot keep it.
    if (journaled)
        static_cast<void>(journal_.addMessage({0, "trade", "out", request.transType, request.serial, code, body}));
    reachPoint("before-reply", request.transType);
    return {body};
}

}  // namespace sim

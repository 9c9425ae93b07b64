// The trade chain's host exchange: the request's MACs, its trace, the connection and the reply.
#include <cstdint>
#include <optional>

#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/TraceRule.h"

namespace pos {

// ---- MAC and host exchange ----

void AbstractTrade::calcToServerMAC() {
    // sendData is the body that finishRequest() encoded, so that call has to succeed first. From
    // here the MAC answer leads to connect(), and the connection's callbacks then drive send() and
    // recv().
    if (!sendData) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    reader->KLA_CalculateMAC(
        RequestEnvelope::macRequest(*sendData, cardField()),
        guardedAnswer<std::optional<platform::Bytes>>(
            [](AbstractTrade& t, const std::optional<platform::Bytes>& mac) { t.processCalcToServerMAC(mac); }),
        readerFailed());
}

void AbstractTrade::processCalcToServerMAC(const std::optional<platform::Bytes>& mac) {
    // A missing MAC, a missing body and a failed seal all give an empty message, and so end in the
    // same failure code.
    const auto message = mac && sendData ? RequestEnvelope::seal(*sendData, *mac) : std::nullopt;
    if (!message) {
        tradeFailed(RequestEnvelope::kCodeUnusableMAC);
        return;
    }
    featureCode = RequestEnvelope::featureCode(*mac);
    // From here sendData holds the sealed message instead of the bare body. Running
    // calcToServerMAC() again without a new finishRequest() would compute a MAC over the sealed
    // form.
    sendData = *message;
    connect();
}

void AbstractTrade::calcFromServerMAC() {
    // recvData is filled by processDataRecv(); if no reply has been stored, the trade fails with
    // the same code as for a reply that is too short.
    const auto request = recvData ? ReplyEnvelope::macRequest(*recvData) : std::nullopt;
    if (!request) {
        tradeFailed(kCodeBadReplyMAC);  // a reply not longer than its MAC has none to check
        return;
    }
    reader->KLA_CalculateMAC(
        *request,
        guardedAnswer<std::optional<platform::Bytes>>(
            [](AbstractTrade& t, const std::optional<platform::Bytes>& mac) { t.processCalcFromServerMAC(mac); }),
        readerFailed());
}

void AbstractTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>&) {}

void AbstractTrade::connect() {
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self] {
        // The screen is held weakly and looked up only when the block runs on the main queue, so
        // one that has gone by then is skipped.
        if (auto screen = self->networkDelegate.lock()) screen->willConnectNetwork(self->tradeType);
    });
    connection = std::make_shared<SSLSocketConnection>();
    connection->setHost(ip.value_or(""));
    connection->setPort(static_cast<int32_t>(port));
    connection->setCertificate(certificate.value_or(platform::Bytes{}));
    // The delegate is set before connect() so that no connection event can arrive without a
    // receiver.
    connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(self));
    connection->connect();
}

// A trade the host may have to undo keeps its reversal before its bytes leave: should the app
// die before the answer, the next start still owes it. The result lets it go again. A reversal
// that cannot be kept on disk stops the trade here, before anything is sent.
void AbstractTrade::send() {
    if (owesReversalOnceSent()) {
        keptReversal_ = PendingReversal::keepSent(*this);
        if (!keptReversal_) {
            log().log("trade %d not sent: its reversal cannot be kept", tradeType);
            tradeFailed(kCodeNotKept);
            // send() runs once the connection is up, so stopping here also has to close it.
            connection->disconnect();
            return;
        }
    }
    // Set before the bytes are handed over, so an error reported during the send already finds the
    // request marked as sent.
    requestSent_ = true;
    connection->send(sendData.value_or(platform::Bytes{}));
}

// Every request's trace number is taken here: a refused one fails the trade before it sends.
// A chip trade takes it only while a second is left for the certificate it may upload.
std::optional<int64_t> AbstractTrade::takeTrace() {
    const auto taken = TraceRule::take(cardType == kCardTypeChip ? 1 : 0);
    if (taken.trace) return taken.trace;
    log().log("trade %d not sent: no trace number may be taken (%s)", tradeType, taken.refusal);
    // The trade has already failed when the empty result is returned, so callers only have to
    // stop. putTraceAndBatch() and putTraceAndPrevious() pass this on as false and leave the
    // request untouched.
    tradeFailed(taken.refusal);
    return std::nullopt;
}

bool AbstractTrade::putTraceAndBatch(platform::Json& request) {
    const auto trace = takeTrace();
    if (trace) TradeFields::putTraceAndBatch(request, *trace);
    return trace.has_value();
}

bool AbstractTrade::putTraceAndPrevious(platform::Json& request) {
    // Read before takeTrace(), so that it tells whether a trace was stored before this request
    // took its own.
    const bool hadTrace = platform::UserDefaults::standard().has(TradeFields::kTraceKey);
    const auto trace = takeTrace();
    if (trace) TradeFields::putTraceAndPrevious(request, *trace, hadTrace);
    return trace.has_value();
}

void AbstractTrade::recv() { connection->recv(); }

void AbstractTrade::disconnect() { connection->disconnect(); }

void AbstractTrade::onConnectSuccess() {
    // Like the other connection callbacks here, this drops events that arrive after the trade has
    // ended; otherwise a late one could restart a finished chain.
    if (!hasEnded()) processConnectSuccess();
}

void AbstractTrade::onSend() {
    if (!hasEnded()) processDataSend();
}

void AbstractTrade::onRecv(const platform::Bytes& data) {
    if (!hasEnded()) processDataRecv(data);
}

void AbstractTrade::onDisconnectSuccess() {
    if (!hasEnded()) processDisconnectSuccess();
}

void AbstractTrade::onError(int32_t reason, const std::optional<platform::Error>&) {
    // Keeps a late connection error from failing a trade that already has its result.
    if (hasEnded()) return;
    switch (reason) {
        case 1: endEMVThenFail(kCodeConnect); return;
        case 2: return;  // idle: the trade is not waiting on the connection
        case 3: endEMVThenFail(kCodeSend); return;
        case 4: endEMVThenFail(kCodeReceive); return;
        // Any reason not listed above still ends the trade, with a general connection code.
        default: endEMVThenFail(kCodeConnectionUnknown);
    }
}

void AbstractTrade::processConnectSuccess() { send(); }

// Reading starts only once the connection reports the request as sent.
void AbstractTrade::processDataSend() { recv(); }

void AbstractTrade::processDataRecv(const platform::Bytes& data) {
    // Stored before the screen is told; calcFromServerMAC() and acceptReply() both work from this
    // copy.
    recvData = data;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self] {
        if (auto screen = self->networkDelegate.lock()) screen->didConnectNetwork(self->tradeType);
    });
}

void AbstractTrade::processDisconnectSuccess() {
    // A chip trade still has its EMV run to stop before it can finish, while other trades complete
    // as soon as the connection is closed.
    if (cardType == kCardTypeChip) {
        emvStop();
    } else {
        tradeCompleted();
    }
}

bool AbstractTrade::finishRequest() {
    // A request without a trace passes this check. One whose trace is present but not accepted by
    // TradeFields::trace() fails here, before anything is encoded.
    if (sendJson.contains("trace") && !TradeFields::trace(sendJson, "trace")) {
        log().log("trace %s out of range; nothing sent", sendJson["trace"].dump().c_str());
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return false;
    }
    // These fields have to be in sendJson before encode(), or they would be missing from the body
    // and from the MAC computed over it.
    sendJson["trans_type"] = tradeType;
    TradeFields::putOriginAndTerminal(sendJson, tradeOrin, tradeOrinKey);
    auto body = RequestEnvelope::encode(sendJson);
    if (!body) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return false;
    }
    sendData = std::move(*body);
    return true;
}

// Opens the stored reply with the MAC the reader computed for it. A missing MAC or reply fails
// like a bad MAC, and receiveJson is set only if the answer also matches the request.
bool AbstractTrade::acceptReply(const std::optional<platform::Bytes>& readerMac) {
    if (!readerMac || !recvData) {
        tradeFailed(kCodeBadReplyMAC);
        return false;
    }
    auto reply = ReplyEnvelope::open(*recvData, *readerMac);
    if (!reply.ok()) {
        tradeFailed(reply.code);
        return false;
    }
    return acceptAnswer(std::move(*reply.receiveJson));
}

bool AbstractTrade::acceptAnswer(platform::Json answer) {
    // The answer is compared with sendJson, so the request's fields must stay as they were sent
    // until the reply is accepted. On a mismatch receiveJson keeps its earlier value.
    if (!AnswerMatch::matches(sendJson, answer, answerRule())) {
        log().log("trade %d: the answer names another request; it is not read", tradeType);
        tradeFailed(kCodeAnswerNotTheRequests);
        return false;
    }
    receiveJson = std::move(answer);
    return true;
}

}  // namespace pos

#include "sim/reader/ReaderEmvKernel.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>

#include "sim/reader/ReaderAnswer.h"
#include "sim/reader/ReaderTlv.h"
#include "sim/support/SimCursor.h"
#include "sim/support/TestCards.h"

namespace sim {

using platform::Bytes;
using A = ReaderAnswer;

namespace {

// Card verification results inside the issuer application data (9F10, byte 4): what the
// first and the second cryptogram were.
constexpr uint8_t kCvrOnlineRequest = 0xA0;   // ARQC, no second cryptogram yet
constexpr uint8_t kCvrApprovedOnline = 0x60;  // TC after the host's answer
constexpr uint8_t kCvrDeclinedOnline = 0x20;  // AAC after the host's answer
constexpr uint8_t kCvrApprovedOffline = 0x90;  // TC at once, no second cryptogram

// Results of the contactless start (FF71).
constexpr uint8_t kContactlessApproved = 0x00;  // approved offline: a record is stored
constexpr uint8_t kContactlessDeclined = 0x01;  // declined offline
constexpr uint8_t kContactlessOnline = 0x02;    // the card asks to go online

constexpr uint8_t kArqc = 0x80;
constexpr uint8_t kTc = 0x40;
constexpr uint8_t kAac = 0x00;

// The tags of a data-object list: BER tags back to back (low five bits of the first byte set:
// more bytes follow while their top bit is set).
std::optional<std::vector<std::string>> splitTags(const Bytes& bytes) {
    std::vector<std::string> tags;
    SimCursor cursor(bytes);
    while (cursor.remaining() > 0) {
        Bytes tag;
        auto byte = cursor.u8();
        tag.push_back(*byte);
        if ((*byte & 0x1F) == 0x1F) {
            do {
                byte = cursor.u8();
                if (!byte) return std::nullopt;
                tag.push_back(*byte);
            } while (*byte & 0x80);
        }
        tags.push_back(ReaderTlv::upperHex(tag));
    }
    return tags;
}

// Cents of a 6-byte BCD amount (9F02); absent when a nibble is no digit.
std::optional<int64_t> centsOfBcdAmount(const Bytes& bcd) {
    int64_t cents = 0;
    for (uint8_t b : bcd) {
        if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
        cents = cents * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    return cents;
}

// The card's expiry (YYMM) lies before the trade's month (the first two bytes of 9A, YYMMDD).
bool cardExpiredOn(const std::string& expiry, const Bytes& date) {
    if (date.size() < 2) return false;
    char month[16];
    std::snprintf(month, sizeof month, "%02X%02X", date[0], date[1]);
    return expiry < month;
}

Bytes amountOf(int64_t cents) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(cents));
    return A::bcd(digits);
}

Bytes freshUnpredictableNumber() {
    Bytes number(4, 0x00);
    RAND_bytes(number.data(), static_cast<int>(number.size()));
    return number;
}

const std::vector<std::string>& defaultCompletionTags() {
    static const std::vector<std::string> tags = {"9F26", "9F27", "95", "9B"};
    return tags;
}

}  // namespace

const std::vector<std::string>& ReaderEmvKernel::defaultOnlineTags() {
    static const std::vector<std::string> tags = {"9F26", "9F27", "9F10", "9F37", "9F36", "95",   "9A",   "9C",
                                                  "9F02", "5F2A", "82",   "9F1A", "9F03", "9F33", "9F34", "9F35",
                                                  "9F1E", "84",   "9F09", "9F41", "5F34", "57"};
    return tags;
}

ReaderEmvKernel::ReaderEmvKernel(std::string terminalSerial) : terminalSerial_(std::move(terminalSerial)) {
    terminalSerial_.resize(8, '0');
}

Bytes ReaderEmvKernel::command(const CommandFrame& frame, const std::optional<ReaderCard>& card) {
    switch (frame.p1) {
        case 0x07: return setDataObjectList(frame);
        case 0x10: return start(frame, card);
        case 0x11: return A::ok(A::tlv("ff71", {0x00}));
        case 0x12: return progress(card);
        case 0x13: return continueFlow();
        case 0x14: return complete(frame);
        case 0x15: started_ = false; return A::ok();
        case 0x20: return contactlessStart(frame, card);
        case 0x21: return readRecord(frame.p2);
        case 0x22: return deleteRecord(frame.p2);
        case 0x23: return recordCount();
        case 0x24: records_.clear(); return A::ok();
        default: return A::unsupported();
    }
}

// ---- scripts and records a test sets up ----

void ReaderEmvKernel::scriptStart(uint8_t result, bool withApplicationList) {
    startScript_ = std::pair{result, withApplicationList};
}

void ReaderEmvKernel::scriptProgress(uint8_t result) { progressScript_ = result; }

void ReaderEmvKernel::scriptContinue(uint8_t result) { continueScript_ = result; }

void ReaderEmvKernel::scriptChipDeclines() { chipDeclines_ = true; }

void ReaderEmvKernel::scriptContactless(uint8_t result) { contactlessScript_ = result; }

void ReaderEmvKernel::loadOfflineRecords(int n) {
    for (int i = 1; i <= n; ++i) {
        Transaction transaction;
        transaction.card = ReaderCard::contactless(TestCards::normal());
        transaction.amount = amountOf(i * 100);
        transaction.unpredictable = freshUnpredictableNumber();
        transaction.counter = ++counter_;
        storeRecord(transaction);
    }
}

std::optional<std::vector<std::string>> ReaderEmvKernel::dataObjectList(int kind) const {
    const auto found = lists_.find(kind);
    if (found == lists_.end()) return std::nullopt;
    return found->second;
}

// ---- data-object lists: FF55 kind (absent for 0), FF56 = count, then the tags ----

Bytes ReaderEmvKernel::setDataObjectList(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    const auto list = ReaderTlv::valueOf(items, "ff56");
    if (!list || list->empty()) return A::formatError();
    const auto kind = ReaderTlv::valueOf(items, "ff55");
    const auto tags = splitTags(Bytes(list->begin() + 1, list->end()));
    if (!tags || tags->size() != (*list)[0]) return A::formatError();
    lists_[kind && !kind->empty() ? (*kind)[0] : 0] = *tags;
    return A::ok();
}

// ---- contact chip ----

ReaderEmvKernel::Transaction ReaderEmvKernel::begin(const CommandFrame& frame, const ReaderCard& card) {
    const auto items = ReaderTlv::parseMap(frame.body);
    Transaction transaction;
    transaction.card = card;
    transaction.amount = ReaderTlv::valueOf(items, "9f02").value_or(transaction.amount);
    transaction.otherAmount = ReaderTlv::valueOf(items, "9f03").value_or(transaction.otherAmount);
    transaction.date = ReaderTlv::valueOf(items, "9a").value_or(transaction.date);
    transaction.time = ReaderTlv::valueOf(items, "9f21").value_or(transaction.time);
    const auto type = ReaderTlv::valueOf(items, "9c");
    if (type && !type->empty()) transaction.type = (*type)[0];
    transaction.unpredictable = freshUnpredictableNumber();
    transaction.counter = ++counter_;
    return transaction;
}

Bytes ReaderEmvKernel::start(const CommandFrame& frame, const std::optional<ReaderCard>& card) {
    if (!card || card->kind != ReaderCard::Kind::Chip) return A::noCard();
    transaction_ = begin(frame, *card);
    arqc_.reset();
    const auto [result, withList] = startScript_.value_or(std::pair<uint8_t, bool>{0x00, false});
    startScript_.reset();
    started_ = result == 0x00 || result == 0xA0;
    Bytes data = A::tlv("ff71", {result});
    if (withList) {
        Bytes list = A::tlv("4f", ReaderTlv::hex("A000000333010101"));
        A::append(list, A::tlv("4f", ReaderTlv::hex("A000000333010102")));
        A::append(data, A::tlv("ff4b", list));
    }
    return A::ok(data);
}

Bytes ReaderEmvKernel::progress(const std::optional<ReaderCard>& card) {
    if (!started_) return A::refused();
    if (!card) return A::noCard();
    const uint8_t result = progressScript_.value_or(0x00);
    progressScript_.reset();
    Bytes data = A::tlv("ff6c", A::ascii("1"));
    A::append(data, A::tlv("ff03", A::ascii(card->pan)));
    A::append(data, A::tlv("ff6d", A::ascii("01")));
    A::append(data, A::tlv("ff6e", A::ascii(card->pan)));
    A::append(data, A::tlv("ff71", {result}));
    return A::ok(data);
}

Bytes ReaderEmvKernel::continueFlow() {
    if (!started_ || !transaction_) return A::refused();
    const uint8_t result = continueScript_.value_or(0xA0);
    continueScript_.reset();
    Bytes data = A::tlv("ff71", {result});
    if (result == 0x02 || result == 0xA0) {
        const auto values = cardValues(*transaction_, kArqc, kCvrOnlineRequest);
        arqc_ = values.at("9F26");
        Bytes online{0x00};  // the reader's leading byte before the items
        A::append(online, selected(dataObjectList(1).value_or(defaultOnlineTags()), values));
        A::append(data, A::tlv("ff56", online));
    }
    return A::ok(data);
}

// The host's answer code (8A, ASCII "00" approves) and, when sent, its authentication (91);
// the chip approves only an approval whose authentication holds.
Bytes ReaderEmvKernel::complete(const CommandFrame& frame) {
    if (!started_ || !transaction_) return A::refused();
    const auto items = ReaderTlv::parseMap(frame.body);
    const auto answerCode = ReaderTlv::valueOf(items, "8a");
    const auto authentication = ReaderTlv::valueOf(items, "91");
    bool approved = answerCode == A::ascii("00");
    if (authentication && !issuerAuthenticates(*authentication, answerCode.value_or(Bytes{}))) approved = false;
    if (chipDeclines_) approved = false;
    chipDeclines_ = false;
    const auto values = cardValues(*transaction_, approved ? kTc : kAac,
                                   approved ? kCvrApprovedOnline : kCvrDeclinedOnline);
    Bytes certificate{0x00};
    A::append(certificate, selected(dataObjectList(2).value_or(defaultCompletionTags()), values));
    if (ReaderTlv::valueOf(items, "71") || ReaderTlv::valueOf(items, "72"))
        A::append(certificate, A::tlv("df31", {0x20, 0x00, 0x00, 0x00, 0x00}));
    Bytes data = A::tlv("ff71", {static_cast<uint8_t>(approved ? 0x00 : 0x01)});
    A::append(data, A::tlv("ff56", certificate));
    return A::ok(data);
}

// Tag 91 is the issuer's cryptogram (8 bytes) and the answer code it covers (2 bytes), which
// must be the code the phone hands over in 8A.
bool ReaderEmvKernel::issuerAuthenticates(const Bytes& tag91, const Bytes& answerCode) const {
    if (!arqc_ || !transaction_ || tag91.size() != 10) return false;
    const std::string code{static_cast<char>(tag91[8]), static_cast<char>(tag91[9])};
    if (A::ascii(code) != answerCode) return false;
    return ChipCryptogram::issuerAuthentication(transaction_->card.pan, *arqc_, code) == tag91;
}

ReaderEmvKernel::TagValues ReaderEmvKernel::cardValues(const Transaction& transaction, uint8_t cryptogramKind,
                                                       uint8_t cvr) const {
    const ReaderCard& card = transaction.card;
    TagValues values;
    values["9F02"] = transaction.amount;
    values["9F03"] = transaction.otherAmount;
    values["9A"] = transaction.date;
    values["9F21"] = transaction.time;
    values["9C"] = {transaction.type};
    values["9F37"] = transaction.unpredictable;
    values["9F36"] = {static_cast<uint8_t>(transaction.counter >> 8), static_cast<uint8_t>(transaction.counter)};
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "%08u", static_cast<unsigned>(transaction.counter));
    values["9F41"] = A::bcd(sequence);
    values["95"] = {0x00, 0x00, 0x00, 0x08, 0x00};
    Bytes issuerData = ReaderTlv::hex("07010103A00000010A010000000000");
    issuerData[4] = cvr;
    values["9F10"] = issuerData;
    values["5F2A"] = {0x01, 0x56};
    values["82"] = {0x7C, 0x00};
    values["9F1A"] = {0x01, 0x56};
    values["9F33"] = {0xE0, 0xE1, 0xC8};
    values["9F34"] = {0x02, 0x03, 0x00};
    values["9F35"] = {0x22};
    values["9F1E"] = A::ascii(terminalSerial_);
    values["84"] = ReaderTlv::hex("A000000333010101");
    values["9F09"] = {0x00, 0x30};
    values["5A"] = A::bcd(card.pan);
    values["5F34"] = A::bcd(card.panSequence);
    values["5F24"] = A::bcd(card.expiry + "31");
    values["57"] = A::bcd(card.track2Equivalent());
    values["9F27"] = {cryptogramKind};
    values["9B"] = {0x68, 0x00};
    values["9F26"] = ChipCryptogram::requestCryptogram(card.pan, values).value_or(Bytes(8, 0x00));
    return values;
}

Bytes ReaderEmvKernel::selected(const std::vector<std::string>& tags, const TagValues& values) {
    Bytes out;
    for (const auto& tag : tags) {
        const auto found = values.find(tag);
        if (found != values.end()) A::append(out, ReaderTlv::encode(ReaderTlv::hex(tag), found->second));
    }
    return out;
}

// ---- contactless and the offline records ----

Bytes ReaderEmvKernel::contactlessStart(const CommandFrame& frame, const std::optional<ReaderCard>& card) {
    if (!card || card->kind != ReaderCard::Kind::Contactless) return A::noCard();
    const Transaction transaction = begin(frame, *card);
    const uint8_t result = contactlessScript_.value_or(offlineDecision(transaction));
    contactlessScript_.reset();
    if (result == kContactlessApproved) {
        storeRecord(transaction);
        offlineSpent_[card->pan] += centsOfBcdAmount(transaction.amount).value_or(0);
    }
    return A::ok(A::tlv("ff71", {result}));
}

// What the card itself decides: an expired card, or an amount past what it still holds
// offline, is declined; a card its issuer no longer lets approve offline asks to go online.
uint8_t ReaderEmvKernel::offlineDecision(const Transaction& transaction) const {
    const ReaderCard& card = transaction.card;
    if (cardExpiredOn(card.expiry, transaction.date)) return kContactlessDeclined;
    const auto cents = centsOfBcdAmount(transaction.amount);
    if (!cents) return kContactlessDeclined;
    if (card.offlineBalance) {
        const auto held = heldOffline(card);
        if (!held || *cents > *held) return kContactlessDeclined;
    }
    return card.approvesOffline ? kContactlessApproved : kContactlessOnline;
}

// With a balance home (the payment host this reader is wired to), the balance it has booked
// less the taps approved here that still wait on the reader for their upload: a record the
// host books moves the money there once the reader lets it go, and a record the host refused
// and the phone let go was never collected. Without one, or once its host is gone, the opening
// balance less every tap approved here.
std::optional<int64_t> ReaderEmvKernel::heldOffline(const ReaderCard& card) const {
    const auto home = balanceHome_ ? balanceHome_->balance(card.pan) : CardBalanceHome::Answer{};
    if (!home.hasHome) {
        const auto spent = offlineSpent_.find(card.pan);
        return *card.offlineBalance - (spent == offlineSpent_.end() ? 0 : spent->second);
    }
    if (!home.cents) return std::nullopt;
    int64_t waiting = 0;
    for (const auto& record : records_)
        if (record.pan == card.pan) waiting += centsOfBcdAmount(record.amount).value_or(0);
    return *home.cents - waiting;
}

void ReaderEmvKernel::storeRecord(const Transaction& transaction) {
    std::vector<std::string> tags = defaultOnlineTags();
    tags.push_back("5A");
    tags.push_back("9F21");
    const auto values = cardValues(transaction, kTc, kCvrApprovedOffline);
    records_.push_front(
        {selected(tags, values), transaction.card.pan, transaction.card.panSequence, transaction.amount});
}

// Records are numbered from the latest: 1 (or 0) is the last trade, n the n-th last.
Bytes ReaderEmvKernel::readRecord(uint8_t index) const {
    const size_t position = index == 0 ? 0 : index - 1u;
    if (position >= records_.size()) return A::noRecord();
    const auto& record = records_[position];
    Bytes data = A::tlv("ff74", record.record);
    A::append(data, A::tlv("9f02", record.amount));
    A::append(data, A::tlv("ff03", A::ascii(record.pan)));
    A::append(data, A::tlv("5f34", A::ascii(record.panSequence)));
    return A::ok(data);
}

Bytes ReaderEmvKernel::deleteRecord(uint8_t index) {
    const size_t position = index == 0 ? 0 : index - 1u;
    if (position >= records_.size()) return A::noRecord();
    records_.erase(records_.begin() + static_cast<long>(position));
    return A::ok();
}

Bytes ReaderEmvKernel::recordCount() const {
    const size_t count = std::min<size_t>(records_.size(), 99);
    return A::ok(A::tlv("ff77", {static_cast<uint8_t>((count / 10) << 4 | (count % 10))}));
}

}  // namespace sim

#include "sim/reader/ReaderCommandHandler.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/reader/ReaderCrypto.h"
#include "sim/reader/ReaderTlv.h"

namespace sim {

using platform::Bytes;

struct ReaderCommandHandler::Pending {
    enum class Kind { Card, Pin } kind = Kind::Card;
    uint8_t cardKinds = 0;
    Bytes panBlock;
    std::shared_ptr<AnswerChannel> channel;
    uint64_t generation = 0;
    int logEntry = 0;  // number of the command's record
    bool altered = false;  // the answer's last data byte is to be inverted
};

namespace {

const Bytes kFirmwareUpdate{0xF6, 0x00, 0x07, 0x53, 0x44, 0xDD, 0x5A, 0xA5, 0x00, 0xFF, 0xCA, 0x03};
const Bytes kCardKey(16, 0x33);  // the emulated chip's own key for its cryptograms

Bytes ok(Bytes data = {}) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

Bytes status(uint8_t sw1, uint8_t sw2) { return {sw1, sw2}; }

// Reader status words.
Bytes formatError() { return status(0x8E, 0x01); }
Bytes timedOut() { return status(0x8E, 0x10); }
Bytes cancelled() { return status(0x8E, 0x11); }
Bytes unsupported() { return status(0x8E, 0x13); }
Bytes noRecord() { return status(0x8E, 0x22); }
Bytes paperOut() { return status(0x8E, 0x31); }
Bytes noCard() { return status(0x8E, 0x50); }
Bytes keyCheckFailed() { return status(0xCA, 0x02); }
Bytes noKey() { return status(0xCA, 0x04); }
Bytes refused() { return status(0x69, 0x85); }

Bytes ascii(const std::string& text) { return platform::bytesFromString(text); }
Bytes tlv(std::string_view tag, const Bytes& value) { return ReaderTlv::encode(tag, value); }
void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Decimal digits packed two to a byte, an odd count filled with F.
Bytes bcd(std::string digits) {
    if (digits.size() % 2) digits += 'F';
    return ReaderTlv::hex(digits);
}

std::optional<Bytes> valueOf(const std::map<Bytes, Bytes>& items, std::string_view tag) {
    const auto found = items.find(ReaderTlv::hex(tag));
    if (found == items.end()) return std::nullopt;
    return found->second;
}

uint8_t byteOf(const std::map<Bytes, Bytes>& items, std::string_view tag, uint8_t fallback) {
    const auto value = valueOf(items, tag);
    return value && !value->empty() ? (*value)[0] : fallback;
}

std::string gbText(const Bytes& bytes) { return platform::TextEncoding::fromGB18030(bytes).value_or(std::string()); }

std::string upperHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 0x0F]};
    return text;
}

// A successful answer with its last data byte inverted; any other answer as it is.
Bytes altered(Bytes answer) {
    const size_t n = answer.size();
    if (n >= 3 && answer[n - 2] == 0x90 && answer[n - 1] == 0x00) answer[n - 3] ^= 0xFF;
    return answer;
}

}  // namespace

ReaderCommandHandler::ReaderCommandHandler() : ReaderCommandHandler(Config{}) {}

ReaderCommandHandler::ReaderCommandHandler(Config config) : config_(std::move(config)) {}

// ---- what a test does ----

void ReaderCommandHandler::presentCard(ReaderCard card) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        card_ = std::move(card);
    }
    resolvePending();
}

void ReaderCommandHandler::removeCard() {
    std::lock_guard<std::mutex> guard(lock_);
    card_.reset();
    emvStarted_ = false;
}

void ReaderCommandHandler::typePin(std::string pin) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pin_ = std::move(pin);
    }
    resolvePending();
}

void ReaderCommandHandler::setPaperOut(bool out) {
    std::lock_guard<std::mutex> guard(lock_);
    paperOut_ = out;
}

void ReaderCommandHandler::addFault(CommandFault fault, std::optional<uint8_t> ins) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back({fault, CommandTarget{ins, std::nullopt, 1}, {}});
}

void ReaderCommandHandler::addFault(CommandFault fault, CommandTarget target) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back({fault, target, {}});
}

void ReaderCommandHandler::addScriptedAnswer(CommandTarget target, Bytes answer) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back({CommandFault::ScriptedAnswer, target, std::move(answer)});
}

void ReaderCommandHandler::setFallback(std::shared_ptr<DataFrameHandler> fallback) {
    std::lock_guard<std::mutex> guard(lock_);
    fallback_ = std::move(fallback);
}

void ReaderCommandHandler::loadWorkKey(KeyKind kind, const Bytes& clearKey) {
    std::lock_guard<std::mutex> guard(lock_);
    workKeys_[kind] = clearKey;
}

// ---- what a test reads back ----

std::vector<std::string> ReaderCommandHandler::displayedTexts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return displayed_;
}

std::vector<ReaderCommandHandler::Slip> ReaderCommandHandler::printedSlips() const {
    std::lock_guard<std::mutex> guard(lock_);
    return printed_;
}

std::vector<ReaderCommandHandler::OfflineRecord> ReaderCommandHandler::offlineRecords() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {records_.begin(), records_.end()};
}

std::optional<Bytes> ReaderCommandHandler::workKey(KeyKind kind) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = workKeys_.find(kind);
    if (found == workKeys_.end()) return std::nullopt;
    return found->second;
}

std::optional<Bytes> ReaderCommandHandler::masterKey() const {
    std::lock_guard<std::mutex> guard(lock_);
    return config_.masterKey;
}

std::optional<CommandFrame> ReaderCommandHandler::lastCommand(uint8_t ins, uint8_t p1) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = lastCommands_.find({ins, p1});
    if (found == lastCommands_.end()) return std::nullopt;
    return found->second;
}

std::vector<CommandRecord> ReaderCommandHandler::commandLog() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {log_.begin(), log_.end()};
}

std::vector<CommandRecord> ReaderCommandHandler::commandsOf(uint8_t ins, std::optional<uint8_t> p1) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<CommandRecord> found;
    for (const auto& record : log_)
        if (record.ins == ins && (!p1 || record.p1 == *p1)) found.push_back(record);
    return found;
}

std::vector<ReaderEmvStore::Aid> ReaderCommandHandler::storedAids() const {
    std::lock_guard<std::mutex> guard(lock_);
    return emvStore_.aids();
}

std::vector<ReaderEmvStore::CaKey> ReaderCommandHandler::storedCaKeys() const {
    std::lock_guard<std::mutex> guard(lock_);
    return emvStore_.keys();
}

int ReaderCommandHandler::commandCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
}

int ReaderCommandHandler::cancelCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cancels_;
}

int ReaderCommandHandler::buzzerCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return buzzes_;
}

bool ReaderCommandHandler::firmwareUpdateRequested() const {
    std::lock_guard<std::mutex> guard(lock_);
    return firmwareUpdate_;
}

std::string ReaderCommandHandler::terminalInfo() const {
    std::lock_guard<std::mutex> guard(lock_);
    return terminalInfo_;
}

// ---- the link's side ----

void ReaderCommandHandler::handleData(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) {
    std::shared_ptr<DataFrameHandler> fallback;
    Answer reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++commands_;
        const auto frame = CommandFrame::parse(body);
        if (body == kFirmwareUpdate) {
            firmwareUpdate_ = true;
            reply = ok();
        } else if (!frame || frame->cla != 0xFF) {
            fallback = fallback_;
            if (!fallback) reply = status(0x6D, 0x00);
        } else {
            lastCommands_[{frame->ins, frame->p1}] = *frame;
            currentEntry_ = logCommand(*frame);
            currentAltered_ = false;
            const auto fault = takeFault(*frame);
            if (fault) logged(currentEntry_)->fault = fault->fault;
            reply = fault ? faultAnswer(*fault, *frame, answer) : dispatch(*frame, answer);
            if (reply) logged(currentEntry_)->answer = *reply;
        }
    }
    if (fallback) {
        fallback->handleData(body, answer);
        return;
    }
    if (reply) answer->sendAnswer(*reply);
}

void ReaderCommandHandler::handleCancel() {
    std::lock_guard<std::mutex> guard(lock_);
    ++cancels_;
    pending_.reset();
}

void ReaderCommandHandler::handleDisconnect() {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.reset();
    emvStarted_ = false;
}

int ReaderCommandHandler::logCommand(const CommandFrame& frame) {
    CommandRecord record;
    record.number = ++commandsLogged_;
    record.ins = frame.ins;
    record.p1 = frame.p1;
    record.p2 = frame.p2;
    record.body = frame.body;
    if (const auto items = ReaderTlv::parse(frame.body))
        for (const auto& item : *items) record.items[upperHex(item.tag)] = item.value;
    log_.push_back(std::move(record));
    while (log_.size() > std::max<size_t>(config_.maxLoggedCommands, 1)) log_.pop_front();
    return commandsLogged_;
}

CommandRecord* ReaderCommandHandler::logged(int number) {
    if (log_.empty() || number < log_.front().number || number > log_.back().number) return nullptr;
    return &log_[static_cast<size_t>(number - log_.front().number)];
}

// Every armed fault that the command matches counts it; the first one whose count is used up
// takes the command (another one used up at the same time takes the next matching command).
std::optional<ReaderCommandHandler::ArmedFault> ReaderCommandHandler::takeFault(const CommandFrame& frame) {
    std::optional<ArmedFault> taken;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (!it->target.matches(frame.ins, frame.p1)) {
            ++it;
            continue;
        }
        --it->target.occurrence;
        if (!taken && it->target.occurrence <= 0) {
            taken = *it;
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

ReaderCommandHandler::Answer ReaderCommandHandler::faultAnswer(const ArmedFault& fault, const CommandFrame& frame,
                                                              const std::shared_ptr<AnswerChannel>& channel) {
    switch (fault.fault) {
        case CommandFault::CancelledOnReader: return cancelled();
        case CommandFault::EmptyAnswer: return Bytes{};
        case CommandFault::OneByteAnswer: return Bytes{0x90};
        case CommandFault::Silence: return std::nullopt;
        case CommandFault::Refusal: return refused();
        case CommandFault::ScriptedAnswer: return fault.answer;
        case CommandFault::AlteredValue: {
            currentAltered_ = true;  // a command that waits alters its later answer
            const auto reply = dispatch(frame, channel);
            if (!reply) return std::nullopt;
            return altered(*reply);
        }
    }
    return std::nullopt;
}

Bytes ReaderCommandHandler::finishPending(const Pending& pending, Bytes answer) {
    if (pending.altered) answer = altered(std::move(answer));
    if (auto* record = logged(pending.logEntry)) record->answer = answer;
    return answer;
}

ReaderCommandHandler::Answer ReaderCommandHandler::dispatch(const CommandFrame& frame,
                                                           const std::shared_ptr<AnswerChannel>& channel) {
    switch (frame.ins) {
        case 0x00: return system(frame);
        case 0x01: return waitForCard(frame, channel);
        case 0x04: return ok();  // display control
        case 0x05: return display(frame);
        case 0x0A:
            if (frame.p1 == 0x02) return ok(tlv("ff54", {config_.battery}));
            ++buzzes_;
            return ok();
        case 0x0B: return print(frame);
        case 0x11: return ok(tlv("ff35", config_.signature));
        case 0x8A: return keys(frame, channel);
        case 0x8B: return masterKeys(frame);
        case 0x81: return frame.p1 < 0x20 ? emv(frame) : contactless(frame);
        default: return unsupported();
    }
}

// ---- identity, clock, display, printer ----

ReaderCommandHandler::Answer ReaderCommandHandler::system(const CommandFrame& frame) {
    switch (frame.p1) {
        case 0x00:
            emvStarted_ = false;
            return ok();
        case 0x03:
            if (frame.p2 == 0x01) {
                config_.clock = platform::stringFromBytes(frame.body);
                return ok();
            }
            return ok(ascii(clockText()));
        case 0x04: {
            if (frame.body.empty()) return deviceInfo();
            const auto items = ReaderTlv::parseMap(frame.body);
            if (items.empty()) return formatError();
            const auto text = [&](std::string_view tag, bool gb) {
                const auto value = valueOf(items, tag);
                return value ? (gb ? gbText(*value) : platform::stringFromBytes(*value)) : std::string();
            };
            terminalInfo_ = text("ff51", false) + "|" + text("ff52", true) + "|" + text("ff53", false);
            return ok();
        }
        case 0x06: return ok();
        default: return unsupported();
    }
}

ReaderCommandHandler::Answer ReaderCommandHandler::deviceInfo() const {
    Bytes data;
    append(data, tlv("ff21", ascii(config_.productSN)));
    append(data, tlv("ff22", ascii(config_.pinpadSN)));
    append(data, tlv("ff26", ascii(config_.userSoftVer)));
    append(data, tlv("ff27", ascii(config_.ctrlSoftVer)));
    append(data, tlv("ff28", ascii(config_.bootSoftVer)));
    append(data, tlv("ff29", ascii(config_.hardwareVer)));
    append(data, tlv("ff2a", ascii(config_.fileSysVer)));
    append(data, tlv("ff1e", ascii(config_.hardwareSN)));
    append(data, tlv("ff1f", ascii(config_.deviceType)));
    append(data, tlv("ff20", ascii(config_.deviceModel)));
    append(data, tlv("ff69", config_.aidParamVersion));
    append(data, tlv("ff6a", config_.publicKeyVersion));
    if (!config_.companyCode.empty()) append(data, tlv("df01", config_.companyCode));
    if (!config_.versionBranch.empty()) append(data, tlv("df02", config_.versionBranch));
    append(data, tlv("df09", {config_.masterKey ? uint8_t{1} : uint8_t{0}}));
    append(data, tlv("df0a", {0x00}));
    append(data, tlv("ff2f", {config_.capabilities}));
    return ok(data);
}

std::string ReaderCommandHandler::clockText() const {
    if (config_.clock) return *config_.clock;
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Clock::wallNow());
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

ReaderCommandHandler::Answer ReaderCommandHandler::display(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (frame.p2 == 0x00) {
        const auto value = valueOf(items, "ff13");
        if (value) {
            if (value->size() < 2) return formatError();
            displayed_.push_back(gbText(Bytes(value->begin() + 2, value->end())));
        }
        return ok();
    }
    const auto value = valueOf(items, "ff15");
    if (!value) return ok();
    // P2 01: 01 style length text; P2 02: 1B 02 row style length text.
    const size_t head = frame.p2 == 0x01 ? 3 : 5;
    if (value->size() < head || value->size() - head != (*value)[head - 1]) return formatError();
    displayed_.push_back(gbText(Bytes(value->begin() + static_cast<long>(head), value->end())));
    return ok();
}

ReaderCommandHandler::Answer ReaderCommandHandler::print(const CommandFrame& frame) {
    if (paperOut_) return paperOut();
    const auto items = ReaderTlv::parseMap(frame.body);
    const uint8_t copies = byteOf(items, "ff11", 1);
    const Bytes lines = valueOf(items, "ff12").value_or(Bytes{});
    Slip slip;
    size_t at = 0;
    while (at < lines.size()) {
        if (lines.size() - at < 8 || lines[at] != 0x1B || lines[at + 1] != 0x04) return formatError();
        const size_t length = (static_cast<size_t>(lines[at + 6]) << 8) | lines[at + 7];
        if (lines.size() - at - 8 < length) return formatError();
        const Bytes content(lines.begin() + static_cast<long>(at + 8), lines.begin() + static_cast<long>(at + 8 + length));
        PrintedLine line{lines[at + 2], lines[at + 3], lines[at + 4], lines[at + 5], {}};
        if (line.type == 2) {
            static const char* digits = "0123456789abcdef";
            for (uint8_t b : content) line.text += {digits[b >> 4], digits[b & 0x0F]};
        } else {
            line.text = gbText(content);
        }
        slip.push_back(std::move(line));
        at += 8 + length;
    }
    for (uint8_t i = 0; i < copies; ++i) printed_.push_back(slip);
    return ok();
}

// ---- card wait, PIN and the pending answers ----

ReaderCommandHandler::Answer ReaderCommandHandler::cardWaitAnswer(uint8_t kinds) const {
    if (!card_ || (kinds & static_cast<uint8_t>(card_->kind)) == 0) return std::nullopt;
    return ok(tlv("ff4e", {static_cast<uint8_t>(card_->kind)}));
}

ReaderCommandHandler::Answer ReaderCommandHandler::waitForCard(const CommandFrame& frame,
                                                              const std::shared_ptr<AnswerChannel>& channel) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (items.empty()) return formatError();
    const uint8_t kinds = byteOf(items, "ff4e", 0x07);
    if (auto answer = cardWaitAnswer(kinds)) return answer;
    Pending pending;
    pending.kind = Pending::Kind::Card;
    pending.cardKinds = kinds;
    pending.channel = channel;
    arm(std::move(pending), byteOf(items, "ff06", 60));
    return std::nullopt;
}

ReaderCommandHandler::Answer ReaderCommandHandler::pinAnswer(const Bytes& panBlock) const {
    if (!pin_) return std::nullopt;
    const auto key = workKeys_.find(kPinKey);
    if (key == workKeys_.end()) return noKey();
    const auto block = ReaderCrypto::encrypt(key->second, ReaderCrypto::pinBlock(*pin_, panBlock));
    if (!block) return noKey();
    return ok(tlv("ff07", *block));
}

ReaderCommandHandler::Answer ReaderCommandHandler::pinEntry(const CommandFrame& frame,
                                                           const std::shared_ptr<AnswerChannel>& channel) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (items.empty()) return formatError();
    if (!workKeys_.count(kPinKey)) return noKey();
    const Bytes panBlock = valueOf(items, "ff18").value_or(Bytes{});
    if (auto answer = pinAnswer(panBlock)) {
        pin_.reset();
        return answer;
    }
    Pending pending;
    pending.kind = Pending::Kind::Pin;
    pending.panBlock = panBlock;
    pending.channel = channel;
    arm(std::move(pending), byteOf(items, "ff05", 60));
    return std::nullopt;
}

void ReaderCommandHandler::arm(Pending pending, int seconds) {
    pending.generation = ++pendingGeneration_;
    pending.logEntry = currentEntry_;
    pending.altered = currentAltered_;
    const uint64_t generation = pending.generation;
    pending_ = std::make_shared<Pending>(std::move(pending));
    std::weak_ptr<ReaderCommandHandler> weak = weak_from_this();
    platform::DispatchQueue::global()->after(platform::seconds(seconds), [weak, generation] {
        const auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<AnswerChannel> channel;
        Bytes answer;
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            if (!self->pending_ || self->pending_->generation != generation) return;
            channel = self->pending_->channel;
            answer = self->finishPending(*self->pending_, timedOut());
            self->pending_.reset();
        }
        channel->sendAnswer(answer);
    });
}

void ReaderCommandHandler::resolvePending() {
    std::shared_ptr<AnswerChannel> channel;
    Answer answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!pending_) return;
        if (pending_->kind == Pending::Kind::Card) {
            answer = cardWaitAnswer(pending_->cardKinds);
        } else {
            answer = pinAnswer(pending_->panBlock);
            if (answer) pin_.reset();
        }
        if (!answer) return;
        channel = pending_->channel;
        answer = finishPending(*pending_, *answer);
        pending_.reset();
    }
    channel->sendAnswer(*answer);
}

// ---- keys ----

ReaderCommandHandler::Answer ReaderCommandHandler::keys(const CommandFrame& frame,
                                                       const std::shared_ptr<AnswerChannel>& channel) {
    switch (frame.p1) {
        case 0x01: return importKey(frame);
        case 0x02: return calculateMac(frame);
        case 0x03: return pinEntry(frame, channel);
        case 0x04: return trackData(frame);
        case 0x05: return cardNumber(frame);
        default: return unsupported();
    }
}

ReaderCommandHandler::Answer ReaderCommandHandler::importKey(const CommandFrame& frame) {
    if (frame.p2 < kTrackKey || frame.p2 > kMacKey) return formatError();
    if (!config_.masterKey) return noKey();
    // index, ID, the key under the master key (16 bytes), an optional 4-byte check value.
    const size_t keyBytes = frame.body.size() < 2 ? 0 : frame.body.size() - 2;
    if (keyBytes != 16 && keyBytes != 20) return formatError();
    const Bytes sealed(frame.body.begin() + 2, frame.body.begin() + 18);
    const auto clear = ReaderCrypto::decrypt(*config_.masterKey, sealed);
    if (!clear) return noKey();
    if (keyBytes == 20 && ReaderCrypto::checkValue(*clear) != Bytes(frame.body.begin() + 18, frame.body.end()))
        return keyCheckFailed();
    workKeys_[frame.p2] = *clear;
    return ok();
}

ReaderCommandHandler::Answer ReaderCommandHandler::calculateMac(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (items.empty()) return formatError();
    const auto key = workKeys_.find(kMacKey);
    if (key == workKeys_.end()) return noKey();
    Bytes input = valueOf(items, "ff19").value_or(Bytes{});
    append(input, valueOf(items, "ff10").value_or(Bytes{}));
    const auto mac = ReaderCrypto::mac(key->second, input);
    if (!mac) return noKey();
    return ok(tlv("ff0e", *mac));
}

ReaderCommandHandler::Answer ReaderCommandHandler::trackData(const CommandFrame& frame) {
    if (!card_ || card_->kind != ReaderCard::Kind::Stripe) return noCard();
    const bool cipher = frame.p2 == 0x01;
    const auto key = workKeys_.find(kTrackKey);
    if (cipher && key == workKeys_.end()) return noKey();
    const std::string tracks[] = {card_->track1(), card_->track2(), card_->track3()};
    const char* plainTags[] = {"ff0b", "ff0c", "ff0d"};
    const char* cipherTags[] = {"ff23", "ff24", "ff25"};
    Bytes data;
    for (int i = 0; i < 3; ++i) {
        if (!cipher) {
            append(data, tlv(plainTags[i], ascii(tracks[i])));
            continue;
        }
        const auto sealed = ReaderCrypto::encrypt(key->second, ReaderCrypto::zeroPadded(ascii(tracks[i])));
        append(data, tlv(cipherTags[i], sealed.value_or(Bytes{})));
    }
    return ok(data);
}

ReaderCommandHandler::Answer ReaderCommandHandler::cardNumber(const CommandFrame& frame) {
    if (!card_) return noCard();
    if (frame.p2 != 0x01) return ok(tlv("ff03", ascii(card_->pan)));
    const auto key = workKeys_.find(kTrackKey);
    if (key == workKeys_.end()) return noKey();
    const auto sealed = ReaderCrypto::encrypt(key->second, ReaderCrypto::zeroPadded(ascii(card_->pan)));
    return ok(tlv("ff0f", sealed.value_or(Bytes{})));
}

ReaderCommandHandler::Answer ReaderCommandHandler::masterKeys(const CommandFrame& frame) {
    switch (frame.p1) {
        case 0x00: return ok({config_.masterKey ? config_.masterKeyIndex : uint8_t{0xFF}});
        case 0x01: {
            readerRandom_.assign(8, 0);
            RAND_bytes(readerRandom_.data(), 8);
            Bytes data = readerRandom_;
            append(data, ascii(config_.productSN));
            return ok(data);
        }
        case 0x02: {
            // The reader's random under the transport key, then the host's random.
            if (frame.body.size() < 16 || readerRandom_.empty()) return formatError();
            const auto proof = ReaderCrypto::decrypt(config_.transportKey, Bytes(frame.body.begin(), frame.body.begin() + 8));
            if (!proof || *proof != readerRandom_) return keyCheckFailed();
            hostRandom_ = Bytes(frame.body.begin() + 8, frame.body.begin() + 16);
            return ok();
        }
        case 0x03: {
            if (!hostRandom_) return refused();
            Bytes data = ReaderCrypto::encrypt(config_.transportKey, *hostRandom_).value_or(Bytes{});
            append(data, ascii(config_.productSN));
            return ok(data);
        }
        case 0x04: {
            if (!hostRandom_) return refused();
            if (frame.body.size() != 16 && frame.body.size() != 20) return formatError();
            const auto clear = ReaderCrypto::decrypt(config_.transportKey, Bytes(frame.body.begin(), frame.body.begin() + 16));
            if (!clear) return formatError();
            if (frame.body.size() == 20 && ReaderCrypto::checkValue(*clear) != Bytes(frame.body.begin() + 16, frame.body.end()))
                return keyCheckFailed();
            config_.masterKey = *clear;
            hostRandom_.reset();
            return ok();
        }
        default: return unsupported();
    }
}

// ---- EMV ----

ReaderCommandHandler::Answer ReaderCommandHandler::emv(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    switch (frame.p1) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x09: return emvStore(frame);
        case 0x07: return ok();
        case 0x10: {
            if (!card_ || card_->kind != ReaderCard::Kind::Chip) return noCard();
            emvAmount_ = valueOf(items, "9f02").value_or(Bytes(6, 0x00));
            emvOther_ = valueOf(items, "9f03").value_or(Bytes(6, 0x00));
            emvDate_ = valueOf(items, "9a").value_or(Bytes{0x26, 0x01, 0x01});
            emvTime_ = valueOf(items, "9f21").value_or(Bytes{0x00, 0x00, 0x00});
            emvType_ = byteOf(items, "9c", 0x00);
            emvStarted_ = true;
            return ok(tlv("ff71", {0x00}));
        }
        case 0x11: return ok(tlv("ff71", {0x00}));
        case 0x12: {
            if (!emvStarted_) return refused();
            if (!card_) return noCard();
            Bytes data = tlv("ff6c", ascii("1"));
            append(data, tlv("ff03", ascii(card_->pan)));
            append(data, tlv("ff6d", ascii("01")));
            append(data, tlv("ff6e", ascii(card_->pan)));
            append(data, tlv("ff71", {0x00}));
            return ok(data);
        }
        case 0x13: return emvContinue();
        case 0x14: return emvComplete(frame);
        case 0x15: emvStarted_ = false; return ok();
        default: return unsupported();
    }
}

// The AID and CA-key stores. A set or key that brings a version (not an empty one: the phone
// sends a key it stores without a version that way) makes it the version the device
// information reports; clearing a store leaves the reported version as it was.
ReaderCommandHandler::Answer ReaderCommandHandler::emvStore(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (items.empty()) return formatError();
    switch (frame.p1) {
        case 0x00: {
            auto aid = ReaderEmvStore::aidFrom(items);
            if (!aid) return formatError();
            if (aid->version && !aid->version->empty()) config_.aidParamVersion = *aid->version;
            emvStore_.storeAid(std::move(*aid));
            return ok();
        }
        case 0x01: emvStore_.clearAids(); return ok();
        case 0x02: {
            auto key = ReaderEmvStore::caKeyFrom(items);
            if (!key) return formatError();
            if (key->version && !key->version->empty()) config_.publicKeyVersion = *key->version;
            emvStore_.storeKey(std::move(*key));
            return ok();
        }
        case 0x03: {
            const auto index = valueOf(items, "ff59");
            if (!index || index->size() != 1) return formatError();
            return emvStore_.deleteKey(valueOf(items, "ff5a"), (*index)[0]) ? ok() : noRecord();
        }
        case 0x04: emvStore_.clearKeys(); return ok();
        default: {
            const auto aid = valueOf(items, "9f06");
            if (!aid) return formatError();
            return emvStore_.deleteAid(*aid) ? ok() : noRecord();
        }
    }
}

Bytes ReaderCommandHandler::emvData(bool online) const {
    Bytes cryptogramInput = emvAmount_;
    append(cryptogramInput, emvDate_);
    cryptogramInput.push_back(static_cast<uint8_t>(atc_ >> 8));
    cryptogramInput.push_back(static_cast<uint8_t>(atc_ & 0xFF));
    cryptogramInput.push_back(online ? 0x80 : 0x40);
    const Bytes cryptogram = ReaderCrypto::mac(kCardKey, cryptogramInput).value_or(Bytes(8, 0x00));
    Bytes data{0x00};  // the reader's leading byte before the items
    append(data, tlv("9f26", cryptogram));
    append(data, tlv("9f27", {static_cast<uint8_t>(online ? 0x80 : 0x40)}));
    append(data, tlv("9f10", ReaderTlv::hex("07010103A00000010A010000000000")));
    append(data, tlv("9f37", {0x1A, 0x2B, 0x3C, 0x4D}));
    append(data, tlv("9f36", {static_cast<uint8_t>(atc_ >> 8), static_cast<uint8_t>(atc_ & 0xFF)}));
    append(data, tlv("95", {0x00, 0x00, 0x00, 0x08, 0x00}));
    append(data, tlv("9a", emvDate_));
    append(data, tlv("9c", {emvType_}));
    append(data, tlv("9f02", emvAmount_));
    append(data, tlv("5f2a", {0x01, 0x56}));
    append(data, tlv("82", {0x7C, 0x00}));
    append(data, tlv("9f1a", {0x01, 0x56}));
    append(data, tlv("9f03", emvOther_));
    append(data, tlv("9f33", {0xE0, 0xE1, 0xC8}));
    append(data, tlv("9f34", {0x02, 0x03, 0x00}));
    append(data, tlv("9f35", {0x22}));
    append(data, tlv("84", ReaderTlv::hex("A000000333010101")));
    append(data, tlv("9f09", {0x00, 0x30}));
    if (card_) {
        append(data, tlv("5a", bcd(card_->pan)));
        append(data, tlv("5f34", bcd(card_->panSequence)));
        append(data, tlv("57", bcd(card_->pan + "D" + card_->expiry + card_->serviceCode + "0000000000")));
    }
    return data;
}

ReaderCommandHandler::Answer ReaderCommandHandler::emvContinue() {
    if (!emvStarted_) return refused();
    Bytes data = tlv("ff71", {0xA0});  // go online
    append(data, tlv("ff56", emvData(true)));
    return ok(data);
}

ReaderCommandHandler::Answer ReaderCommandHandler::emvComplete(const CommandFrame& frame) {
    if (!emvStarted_) return refused();
    const auto items = ReaderTlv::parseMap(frame.body);
    const bool approved = valueOf(items, "8a") == ascii("00");
    ++atc_;
    Bytes tc = emvData(false);
    tc.erase(tc.begin());
    Bytes dol{0x00};
    append(dol, tlv("9f26", Bytes(tc.begin() + 3, tc.begin() + 11)));
    append(dol, tlv("9f27", {static_cast<uint8_t>(approved ? 0x40 : 0x00)}));
    append(dol, tlv("95", {0x00, 0x00, 0x00, 0x08, 0x00}));
    append(dol, tlv("9b", {0x68, 0x00}));
    if (valueOf(items, "71") || valueOf(items, "72")) append(dol, tlv("df31", {0x20, 0x00, 0x00, 0x00, 0x00}));
    Bytes data = tlv("ff71", {static_cast<uint8_t>(approved ? 0x00 : 0x01)});
    append(data, tlv("ff56", dol));
    return ok(data);
}

// ---- contactless ----

ReaderCommandHandler::Answer ReaderCommandHandler::contactless(const CommandFrame& frame) {
    // Records are numbered from the latest: 1 (or 0) is the last trade, n the n-th last.
    const auto at = [this](uint8_t index) -> std::optional<size_t> {
        const size_t position = index == 0 ? 0 : index - 1u;
        if (position >= records_.size()) return std::nullopt;
        return position;
    };
    switch (frame.p1) {
        case 0x20: return contactlessStart(frame);
        case 0x21: {
            const auto position = at(frame.p2);
            if (!position) return noRecord();
            const auto& record = records_[*position];
            Bytes data = tlv("ff74", record.record);
            append(data, tlv("9f02", record.amount));
            append(data, tlv("ff03", ascii(record.pan)));
            append(data, tlv("5f34", ascii(record.panSequence)));
            return ok(data);
        }
        case 0x22: {
            const auto position = at(frame.p2);
            if (!position) return noRecord();
            records_.erase(records_.begin() + static_cast<long>(*position));
            return ok();
        }
        case 0x23: {
            const size_t count = std::min<size_t>(records_.size(), 99);
            return ok(tlv("ff77", {static_cast<uint8_t>((count / 10) << 4 | (count % 10))}));
        }
        case 0x24: records_.clear(); return ok();
        default: return unsupported();
    }
}

ReaderCommandHandler::Answer ReaderCommandHandler::contactlessStart(const CommandFrame& frame) {
    if (!card_ || card_->kind != ReaderCard::Kind::Contactless) return noCard();
    const auto items = ReaderTlv::parseMap(frame.body);
    emvAmount_ = valueOf(items, "9f02").value_or(Bytes(6, 0x00));
    emvOther_ = valueOf(items, "9f03").value_or(Bytes(6, 0x00));
    emvDate_ = valueOf(items, "9a").value_or(Bytes{0x26, 0x01, 0x01});
    emvTime_ = valueOf(items, "9f21").value_or(Bytes{0x00, 0x00, 0x00});
    emvType_ = byteOf(items, "9c", 0x00);
    Bytes record = emvData(false);
    record.erase(record.begin());
    append(record, tlv("9f21", emvTime_));
    ++atc_;
    records_.push_front({record, card_->pan, card_->panSequence, emvAmount_});
    return ok(tlv("ff71", {0x00}));
}

}  // namespace sim

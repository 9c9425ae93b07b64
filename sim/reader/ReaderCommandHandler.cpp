/*
 * Plays the reader's command side. handleData takes a data frame's body and, under lock_, answers
 * it, applies an armed fault, picks the fallback, or leaves a card or PIN wait pending. Test calls
 * such as presentCard and enterPin, the cancel key or a timer later end that single wait. The one
 * mutex guards card, keys, screen, log and wait; the private helpers take no lock and expect it
 * held, apart from resolvePending. Answers are sent after the lock is released, so a channel that
 * calls back in does not deadlock. Importing a work key needs a master key first.
 */
#include "sim/reader/ReaderCommandHandler.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <tuple>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/reader/ReaderAnswer.h"
#include "sim/reader/ReaderCrypto.h"
#include "sim/reader/ReaderDownloadStore.h"
#include "sim/reader/ReaderTlv.h"
#include "sim/support/FirmwarePartVersion.h"

namespace sim {

using platform::Bytes;

// The one command whose answer is still owed. It carries what the later answer needs, because the
// command frame is gone by then, and its generation lets a timer tell this wait from a newer one.
struct ReaderCommandHandler::Pending {
    enum class Kind { Card, Pin } kind = Kind::Card;
    uint8_t cardKinds = 0;
    Bytes panBlock;
    std::shared_ptr<AnswerChannel> channel;
    uint64_t generation = 0;
    int logEntry = 0;  // number of the command's record
    bool altered = false;  // the answer's last data byte is to be inverted
    std::string amount;    // in yuan, as the reader shows it; empty when none came
};

namespace {

// Compared with the whole body before the parse result is looked at, so this request is answered
// whether or not it parses as a command, and it reaches neither the log nor the armed faults.
const Bytes kFirmwareUpdate{0xF6, 0x00, 0x07, 0x53, 0x44, 0xDD, 0x5A, 0xA5, 0x00, 0xFF, 0xCA, 0x03};

using A = ReaderAnswer;
Bytes ok(Bytes data = {}) { return A::ok(std::move(data)); }
Bytes status(uint8_t sw1, uint8_t sw2) { return A::status(sw1, sw2); }
Bytes formatError() { return A::formatError(); }
Bytes timedOut() { return A::timedOut(); }
Bytes cancelled() { return A::cancelled(); }
Bytes unsupported() { return A::unsupported(); }
Bytes noRecord() { return A::noRecord(); }
Bytes noCard() { return A::noCard(); }
Bytes keyCheckFailed() { return A::keyCheckFailed(); }
Bytes noKey() { return A::noKey(); }
Bytes refused() { return A::refused(); }
Bytes ascii(const std::string& text) { return A::ascii(text); }
Bytes tlv(std::string_view tag, const Bytes& value) { return A::tlv(tag, value); }
void append(Bytes& to, const Bytes& from) { A::append(to, from); }

// Only the first byte of the value counts; an absent or empty item gives the fallback.
uint8_t byteOf(const std::map<Bytes, Bytes>& items, std::string_view tag, uint8_t fallback) {
    const auto value = ReaderTlv::valueOf(items, tag);
    return value && !value->empty() ? (*value)[0] : fallback;
}

// A BCD amount in cents (9F02, FF04) as the reader shows it, "12.34"; empty when absent.
std::string shownAmount(const std::map<Bytes, Bytes>& items, std::string_view tag) {
    const auto value = ReaderTlv::valueOf(items, tag);
    if (!value || value->empty()) return {};
    // Bytes 00 00 00 00 12 34 give the digits 000000001234, trimmed to 1234 and shown as 12.34. An
    // amount of 5 cents trims to 5, is padded to 005 so that two decimals can be cut off, and
    // shows as 0.05; all zeros show as 0.00.
    std::string digits;
    for (uint8_t b : *value) {
        digits += static_cast<char>('0' + (b >> 4));
        digits += static_cast<char>('0' + (b & 0x0F));
    }
    const auto first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    while (digits.size() < 3) digits.insert(0, "0");
    return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

// The ways a card wait takes a card, in the order of its kind bits, and their words.
constexpr std::pair<ReaderCard::Kind, const char*> kCardWays[] = {
    {ReaderCard::Kind::Stripe, "刷卡"}, {ReaderCard::Kind::Chip, "插卡"}, {ReaderCard::Kind::Contactless, "挥卡"}};

// The kinds are single bits (1, 2 and 4), so a mask of 3 takes stripe and chip but not
// contactless.
bool takes(uint8_t kinds, ReaderCard::Kind kind) { return (kinds & static_cast<uint8_t>(kind)) != 0; }

// The card prompt names only the ways the wait takes: "请刷卡 / 插卡" for stripe and chip.
std::string cardPrompt(uint8_t kinds) {
    // A mask of 5 gives "请刷卡 / 挥卡": the first word taken gets the leading 请, a later one the
    // separator. A mask with none of the three bits leaves the prompt empty and ends in the text
    // that no card is accepted.
    std::string prompt;
    for (const auto& [kind, word] : kCardWays) {
        if (!takes(kinds, kind)) continue;
        prompt += prompt.empty() ? std::string("请") : std::string(" / ");
        prompt += word;
    }
    return prompt.empty() ? "不受理卡片" : prompt;
}

// What the display says when a card is presented in a way the wait does not take.
std::vector<std::string> refusedCardScreen(ReaderCard::Kind kind, uint8_t kinds) {
    std::string word;
    for (const auto& [way, text] : kCardWays)
        if (way == kind) word = text;
    return {"不支持" + word, cardPrompt(kinds)};
}

// An empty amount means that the command brought none, and the lines then stay as they are;
// otherwise the amount becomes the first line.
std::vector<std::string> withAmount(const std::string& amount, std::vector<std::string> lines) {
    if (!amount.empty()) lines.insert(lines.begin(), "金额: " + amount);
    return lines;
}

// A PIN is 4 to 12 digits.
constexpr size_t kPinPadMinDigits = 4;
// pressPinDigit refuses a further digit at this length, while the minimum is tested only when
// enter is pressed.
constexpr size_t kPinPadMaxDigits = 12;

// The PIN line of the reader's display: a star per digit typed, in a field of six.
std::string pinPadLine(size_t typed) {
    // Three digits give "[ ***___ ]". From six digits on there are no blanks and the field grows
    // with the stars; the test keeps the unsigned 6 - typed from wrapping round.
    return "[ " + std::string(typed, '*') + std::string(typed < 6 ? 6 - typed : 0, '_') + " ]";
}

// Text that the decoder rejects becomes an empty string, so the command that carried it still
// succeeds.
std::string gbText(const Bytes& bytes) { return platform::TextEncoding::fromGB18030(bytes).value_or(std::string()); }

// 81 00 .. 04 and 81 09 keep the AID and CA-key stores; the other 81 commands are the kernel's.
bool isStoreCommand(uint8_t p1) { return p1 <= 0x04 || p1 == 0x09; }

// A successful answer with its last data byte inverted; any other answer as it is.
Bytes altered(Bytes answer) {
    // Data 01 02 with status 90 00 becomes 01 FD 90 00. A bare 90 00 has no data byte to invert
    // and passes unchanged, as does an error status.
    const size_t n = answer.size();
    if (n >= 3 && answer[n - 2] == 0x90 && answer[n - 1] == 0x00) answer[n - 3] ^= 0xFF;
    return answer;
}

}  // namespace

ReaderCommandHandler::ReaderCommandHandler() : ReaderCommandHandler(Config{}) {}

// The EMV side gets the last 8 characters of the serial number: one of 12 characters is cut from
// index 4, and one of 8 or fewer is passed whole, as the unsigned subtraction would wrap. The
// later initializers read config_ and not the moved-from argument, so config_ has to stay declared
// before them.
ReaderCommandHandler::ReaderCommandHandler(Config config)
    : config_(std::move(config)),
      emv_(config_.productSN.substr(config_.productSN.size() > 8 ? config_.productSN.size() - 8 : 0)),
      printer_((config_.capabilities & kPrinterBit) != 0),
      signaturePad_((config_.capabilities & kSignatureBit) != 0) {
    signaturePad_.setFixedImage(config_.signature);
}

// ---- what a test does ----

void ReaderCommandHandler::presentCard(ReaderCard card) {
    std::shared_ptr<AnswerChannel> channel;
    Answer answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The card is kept whether or not a wait is pending, so one presented early answers a
        // later card wait that takes its kind.
        card_ = std::move(card);
        std::tie(channel, answer) = takePresentedCard();
    }
    if (answer) channel->sendAnswer(*answer);
}

// The EMV flow ends with the card it was working on. A pending wait is left running, and its
// prompt goes on hiding the text set here until it ends.
void ReaderCommandHandler::removeCard() {
    std::lock_guard<std::mutex> guard(lock_);
    card_.reset();
    emv_.endFlow();
    screen_ = {"卡已取出"};
}

void ReaderCommandHandler::setSignaturePadFitted(bool fitted) {
    std::lock_guard<std::mutex> guard(lock_);
    signaturePad_.setFitted(fitted);
    // The capability bit moves together with the pad, so that the device information (ff2f) agrees
    // with what the signature command does.
    if (fitted) config_.capabilities |= kSignatureBit;
    else config_.capabilities &= static_cast<uint8_t>(~kSignatureBit);
}

bool ReaderCommandHandler::signaturePadFitted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return signaturePad_.fitted();
}

std::vector<std::string> ReaderCommandHandler::screen() const {
    std::lock_guard<std::mutex> guard(lock_);
    // A pending wait hides the stored screen_. Its lines are worked out afresh on each call, so
    // the stars follow pinPad_, and screen_ comes into view again when the wait ends.
    if (pending_ && pending_->kind == Pending::Kind::Card)
        return withAmount(pending_->amount, {cardPrompt(pending_->cardKinds)});
    if (pending_) return withAmount(pending_->amount, {"请输入密码", pinPadLine(pinPad_.size())});
    return screen_;
}

bool ReaderCommandHandler::hasCard() const {
    std::lock_guard<std::mutex> guard(lock_);
    return card_.has_value();
}

// The PIN is stored even when no entry is waiting and then answers the next PIN entry at once;
// enterPin refuses in that case.
void ReaderCommandHandler::typePin(std::string pin) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pin_ = std::move(pin);
    }
    resolvePending();
}

bool ReaderCommandHandler::enterPin(std::string pin) {
    std::shared_ptr<AnswerChannel> channel;
    Answer answer;
    {
        // Checked and answered under one lock: an entry that ends meanwhile leaves no PIN behind.
        std::lock_guard<std::mutex> guard(lock_);
        if (!pending_ || pending_->kind != Pending::Kind::Pin) return false;
        pin_ = std::move(pin);
        pinPad_.clear();
        // With a PIN set, pinAnswer has an answer in any case, be it the PIN block, a cancel or a
        // missing key, so the entry ends here.
        std::tie(channel, answer) = settlePending();
    }
    if (answer) channel->sendAnswer(*answer);
    return true;
}

// The flag outlives this call: with no entry waiting it cancels the next one. It also wins over a
// typed PIN, because pinAnswer tests it first.
void ReaderCommandHandler::cancelPinOnReader() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pinCancelled_ = true;
    }
    resolvePending();
}

bool ReaderCommandHandler::awaitsPin() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pending_ && pending_->kind == Pending::Kind::Pin;
}

// Changes the typed digits only; the PIN counts as given when pressPinEnter moves them to pin_. A
// digit with no PIN entry waiting, or a thirteenth one, is refused.
bool ReaderCommandHandler::pressPinDigit(char digit) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pending_ || pending_->kind != Pending::Kind::Pin) return false;
    if (digit < '0' || digit > '9' || pinPad_.size() >= kPinPadMaxDigits) return false;
    pinPad_ += digit;
    return true;
}

bool ReaderCommandHandler::pressPinCorrection() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pending_ || pending_->kind != Pending::Kind::Pin || pinPad_.empty()) return false;
    pinPad_.pop_back();
    return true;
}

bool ReaderCommandHandler::pressPinEnter() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // With fewer than 4 digits the entry goes on waiting and keeps what was typed, so more
        // digits can follow.
        if (!pending_ || pending_->kind != Pending::Kind::Pin || pinPad_.size() < kPinPadMinDigits) return false;
        pin_ = std::move(pinPad_);
        // A moved-from string has no guaranteed content, hence the explicit clear.
        pinPad_.clear();
    }
    resolvePending();
    return true;
}

// Ends a card wait as well as a PIN entry, which cancelPinOnReader does not. Nothing is remembered
// either: with no wait pending it returns false and the next command is unaffected.
bool ReaderCommandHandler::pressCancelKey() {
    std::shared_ptr<AnswerChannel> channel;
    Bytes answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!pending_) return false;
        screen_ = withAmount(pending_->amount, {"已取消"});
        // The channel and the answer are taken out of the wait before the reset destroys it, and
        // the answer is sent once the lock is released.
        channel = pending_->channel;
        answer = finishPending(*pending_, cancelled());
        pending_.reset();
        pinPad_.clear();
    }
    channel->sendAnswer(answer);
    return true;
}

void ReaderCommandHandler::setPaperOut(bool out) {
    std::lock_guard<std::mutex> guard(lock_);
    printer_.setPaperOut(out);
}

void ReaderCommandHandler::paperOutAtCopy(int k) {
    std::lock_guard<std::mutex> guard(lock_);
    printer_.paperOutAtCopy(k);
}

void ReaderCommandHandler::scriptEmvStart(uint8_t result, bool withApplicationList) {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.scriptStart(result, withApplicationList);
}

void ReaderCommandHandler::scriptEmvProgress(uint8_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.scriptProgress(result);
}

void ReaderCommandHandler::scriptEmvContinue(uint8_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.scriptContinue(result);
}

void ReaderCommandHandler::scriptChipDeclines() {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.scriptChipDeclines();
}

void ReaderCommandHandler::scriptContactless(uint8_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.scriptContactless(result);
}

void ReaderCommandHandler::loadOfflineRecords(int n) {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.loadOfflineRecords(n);
}

void ReaderCommandHandler::setCardBalanceHome(std::shared_ptr<const CardBalanceHome> home) {
    std::lock_guard<std::mutex> guard(lock_);
    emv_.setBalanceHome(std::move(home));
}

void ReaderCommandHandler::setSignatureScript(SignatureScript script) {
    std::lock_guard<std::mutex> guard(lock_);
    signaturePad_.setScript(script);
}

void ReaderCommandHandler::setSignatureBitmap(SignatureBitmap bitmap) {
    std::lock_guard<std::mutex> guard(lock_);
    signaturePad_.setBitmap(std::move(bitmap));
}

void ReaderCommandHandler::addFault(CommandFault fault, std::optional<uint8_t> ins) {
    std::lock_guard<std::mutex> guard(lock_);
    // An occurrence of 1 makes the fault strike the first command that its target matches.
    faults_.push_back({fault, CommandTarget{ins, std::nullopt, 1}, {}});
}

void ReaderCommandHandler::addFault(CommandFault fault, CommandTarget target) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back({fault, target, {}});
}

void ReaderCommandHandler::addScriptedAnswer(CommandTarget target, Bytes answer) {
    std::lock_guard<std::mutex> guard(lock_);
    // Scripted answers share the list with the faults, so when several come due on one command the
    // one armed first takes it.
    faults_.push_back({CommandFault::ScriptedAnswer, target, std::move(answer)});
}

void ReaderCommandHandler::setFallback(std::shared_ptr<DataFrameHandler> fallback) {
    std::lock_guard<std::mutex> guard(lock_);
    fallback_ = std::move(fallback);
}

void ReaderCommandHandler::loadWorkKey(KeyKind kind, const Bytes& clearKey) {
    std::lock_guard<std::mutex> guard(lock_);
    // Puts a clear key in place directly, without the master key and check value that importKey
    // works with, and replaces a key of the same kind.
    workKeys_[kind] = clearKey;
}

// ---- what a test reads back ----

std::vector<std::string> ReaderCommandHandler::displayedTexts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return displayed_;
}

std::vector<ReaderCommandHandler::Slip> ReaderCommandHandler::printedSlips() const {
    std::lock_guard<std::mutex> guard(lock_);
    return printer_.slips();
}

std::size_t ReaderCommandHandler::printedSlipCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return printer_.slips().size();
}

std::vector<ReaderCommandHandler::OfflineRecord> ReaderCommandHandler::offlineRecords() const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto& records = emv_.records();
    return {records.begin(), records.end()};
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
    // Holds the newest frame for an INS and P1 pair. It is not trimmed with the log, so it can
    // still give a command whose record has dropped out.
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
    // Finds only what the log still holds, oldest first; without a P1 the INS alone decides.
    for (const auto& record : log_)
        if (record.ins == ins && (!p1 || record.p1 == *p1)) found.push_back(record);
    return found;
}

SignatureBitmap ReaderCommandHandler::signatureBitmap() const {
    std::lock_guard<std::mutex> guard(lock_);
    return signaturePad_.bitmap();
}

std::optional<std::vector<std::string>> ReaderCommandHandler::dataObjectList(int kind) const {
    std::lock_guard<std::mutex> guard(lock_);
    return emv_.dataObjectList(kind);
}

std::optional<Bytes> ReaderCommandHandler::requestCryptogram() const {
    std::lock_guard<std::mutex> guard(lock_);
    return emv_.requestCryptogram();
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

void ReaderCommandHandler::setFirmwareUpdateRefused(bool refused) {
    std::lock_guard<std::mutex> guard(lock_);
    firmwareUpdateRefused_ = refused;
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
    // The fallback is copied out and called after the lock is released, since it is another
    // object's code and may take its time or call back. A reply left empty means that nothing is
    // sent now: a wait was armed, or a fault asked for silence.
    std::shared_ptr<DataFrameHandler> fallback;
    Answer reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Counts all data frames, including the firmware request and those meant for the fallback,
        // whereas the log takes only commands of class FF.
        ++commands_;
        const auto frame = CommandFrame::parse(body);
        if (body == kFirmwareUpdate) {
            firmwareUpdate_ = true;
            reply = firmwareUpdateRefused_ ? status(0x69, 0x85) : ok();
        } else if (!frame || frame->cla != 0xFF) {
            // A body that does not parse, or whose class is not FF, is not one of the reader's own
            // commands. Without a fallback it is answered 6D 00.
            fallback = fallback_;
            if (!fallback) reply = status(0x6D, 0x00);
        } else {
            lastCommands_[{frame->ins, frame->p1}] = *frame;
            // The entry number and the altered flag must be set before the dispatch, because arm
            // copies both into a wait that the command may start.
            currentEntry_ = logCommand(*frame);
            currentAltered_ = false;
            const auto fault = takeFault(*frame);
            // The log keeps at least one record and this one is the newest, so logged cannot
            // return null here.
            if (fault) logged(currentEntry_)->fault = fault->fault;
            reply = fault ? faultAnswer(*fault, *frame, answer) : dispatch(*frame, answer);
            // A command that starts a wait has no reply yet; finishPending fills in its record
            // when the answer comes.
            if (reply) logged(currentEntry_)->answer = *reply;
        }
    }
    if (fallback) {
        fallback->handleData(body, answer);
        return;
    }
    if (reply) answer->sendAnswer(*reply);
}

// The wait is dropped without an answer of its own. Its timer still fires later, finds no wait or
// one of another generation, and does nothing.
void ReaderCommandHandler::handleCancel() {
    std::lock_guard<std::mutex> guard(lock_);
    ++cancels_;
    pending_.reset();
}

// With the link gone the wait is dropped unanswered and the EMV flow ends; the card, the keys, the
// stores and the log stay for the next connection.
void ReaderCommandHandler::handleDisconnect() {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.reset();
    emv_.endFlow();
}

int ReaderCommandHandler::logCommand(const CommandFrame& frame) {
    CommandRecord record;
    record.number = ++commandsLogged_;
    record.ins = frame.ins;
    record.p1 = frame.p1;
    record.p2 = frame.p2;
    record.body = frame.body;
    // A body that is not TLV just leaves the items empty, and the raw body is in the record all
    // the same. If a tag is repeated, its last value stays.
    if (const auto items = ReaderTlv::parse(frame.body))
        for (const auto& item : *items) record.items[ReaderTlv::upperHex(item.tag)] = item.value;
    // Numbers keep counting while old records leave at the front: with a limit of 100 and 103
    // commands logged, the front record is number 4. A limit of 0 is treated as 1, so the record
    // added here survives the trimming.
    log_.push_back(std::move(record));
    while (log_.size() > std::max<size_t>(config_.maxLoggedCommands, 1)) log_.pop_front();
    return commandsLogged_;
}

CommandRecord* ReaderCommandHandler::logged(int number) {
    // Numbers in the log are consecutive, so the distance from the front is the index: front 4 and
    // number 10 give index 6. A wait can outlast its record, and the null returned then is what
    // finishPending tests for.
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
        // Counting down comes before the test, so an occurrence of 1 takes the first match and 2
        // the second. A fault that came due while another was taken stands at 0, falls to -1 on
        // the next match, and is still caught by the test for zero or less.
        --it->target.occurrence;
        if (!taken && it->target.occurrence <= 0) {
            // The fault is copied before the erase destroys it, and erase returns the following
            // element, so the loop goes on counting the rest without skipping one.
            taken = *it;
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Apart from AlteredValue, a fault stands in for the command: dispatch is not called, so keys,
// stores and screen stay as they were. An empty result sends nothing.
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
            // No reply means that the command is waiting; finishPending then does the altering.
            if (!reply) return std::nullopt;
            return altered(*reply);
        }
    }
    return std::nullopt;
}

// The shared last step of a wait, whether it is settled, refused, cancelled or timed out. The
// altering comes before the logging, so the record shows the bytes that go out. The caller still
// has to reset pending_ and send the answer.
Bytes ReaderCommandHandler::finishPending(const Pending& pending, Bytes answer) {
    if (pending.altered) answer = altered(std::move(answer));
    if (auto* record = logged(pending.logEntry)) record->answer = answer;
    return answer;
}

// Runs with lock_ held, so nothing called from here may send or take the lock. The channel goes
// only to the card wait and, through keys, to PIN entry, which may answer later; an empty result
// means they are waiting.
ReaderCommandHandler::Answer ReaderCommandHandler::dispatch(const CommandFrame& frame,
                                                           const std::shared_ptr<AnswerChannel>& channel) {
    switch (frame.ins) {
        case 0x00: return system(frame);
        case 0x01: return waitForCard(frame, channel);
        case 0x04: return ok();  // display control
        case 0x05: return display(frame);
        case 0x0A:
            // P1 02 reads the battery level; any other P1 counts as a buzzer call.
            if (frame.p1 == 0x02) return ok(tlv("ff54", {config_.battery}));
            ++buzzes_;
            return ok();
        case 0x0B: return printer_.print(frame);
        case 0x11: {
            auto answer = signaturePad_.answer();
            if (signaturePad_.fitted()) screen_ = {"请持卡人签名", "签名已完成"};
            return answer;
        }
        case 0x8A: return keys(frame, channel);
        case 0x8B: return masterKeys(frame);
        case 0x81: return isStoreCommand(frame.p1) ? emvStore(frame) : emv_.command(frame, card_);
        default: return unsupported();
    }
}

// ---- identity, clock, display ----

ReaderCommandHandler::Answer ReaderCommandHandler::system(const CommandFrame& frame) {
    switch (frame.p1) {
        case 0x00:
            emv_.endFlow();
            return ok();
        case 0x03:
            if (frame.p2 == 0x01) {
                // Kept as the text that came, with no check of its form; clockText returns it from
                // then on.
                config_.clock = platform::stringFromBytes(frame.body);
                return ok();
            }
            return ok(ascii(clockText()));
        case 0x04: {
            // The same command reads and writes: an empty body asks for the device information, a
            // body with items sets the terminal's texts.
            if (frame.body.empty()) return deviceInfo();
            const auto items = ReaderTlv::parseMap(frame.body);
            if (items.empty()) return formatError();
            // An absent item gives an empty text and the separators stay, so a body with only ff51
            // holding A stores "A||". Only ff52 is decoded from GB18030.
            const auto text = [&](std::string_view tag, bool gb) {
                const auto value = ReaderTlv::valueOf(items, tag);
                return value ? (gb ? gbText(*value) : platform::stringFromBytes(*value)) : std::string();
            };
            terminalInfo_ = text("ff51", false) + "|" + text("ff52", true) + "|" + text("ff53", false);
            return ok();
        }
        case 0x06: return ok();
        default: return unsupported();
    }
}

void ReaderCommandHandler::handlePartInstalled(int type, const Bytes& part) {
    const auto version = FirmwarePartVersion::softwareVersion(part);
    // A part without a readable version changes nothing and is not announced.
    if (!version) return;
    std::function<void()> installed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (type == ReaderDownloadStore::kControlProgram) config_.ctrlSoftVer = *version;
        if (type == ReaderDownloadStore::kUserApplication) config_.userSoftVer = *version;
        // Copied under the lock and called after it, so the handler can ask for softwareVersions,
        // which takes the same lock. It is called for other part types too, though these leave
        // both versions as they were.
        installed = softwareInstalled_;
    }
    if (installed) installed();
}

std::pair<std::string, std::string> ReaderCommandHandler::softwareVersions() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {config_.userSoftVer, config_.ctrlSoftVer};
}

void ReaderCommandHandler::setSoftwareInstalledHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    softwareInstalled_ = std::move(handler);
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
    // These two are not fixed: emvStore replaces them when a stored AID or CA key brings a
    // version.
    append(data, tlv("ff69", config_.aidParamVersion));
    append(data, tlv("ff6a", config_.publicKeyVersion));
    // Unlike the items above, which are sent even when empty, these two are left out when not
    // configured.
    if (!config_.companyCode.empty()) append(data, tlv("df01", config_.companyCode));
    if (!config_.versionBranch.empty()) append(data, tlv("df02", config_.versionBranch));
    // Turns from 0 to 1 once masterKeys has accepted a master key.
    append(data, tlv("df09", {config_.masterKey ? uint8_t{1} : uint8_t{0}}));
    append(data, tlv("df0a", {0x00}));
    append(data, tlv("ff2f", {config_.capabilities}));
    return ok(data);
}

std::string ReaderCommandHandler::clockText() const {
    // A clock set by the host is returned exactly as set and does not run on; without one the
    // answer is the local wall time.
    if (config_.clock) return *config_.clock;
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Clock::wallNow());
    std::tm local{};
    localtime_r(&now, &local);
    // Four year digits and five pairs make 14 characters, 15 with the closing null, so the text
    // fits.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

ReaderCommandHandler::Answer ReaderCommandHandler::display(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (frame.p2 == 0x00) {
        const auto value = ReaderTlv::valueOf(items, "ff13");
        // The item is optional here: without it the command succeeds and the screen stays. With
        // it, two leading bytes are skipped before the text, so a shorter value is a format error.
        if (value) {
            if (value->size() < 2) return formatError();
            displayed_.push_back(gbText(Bytes(value->begin() + 2, value->end())));
            screen_ = {displayed_.back()};
        }
        return ok();
    }
    const auto value = ReaderTlv::valueOf(items, "ff15");
    if (!value) return ok();
    // P2 01: 01 style length text; P2 02: 1B 02 row style length text.
    const size_t head = frame.p2 == 0x01 ? 3 : 5;
    // The last header byte holds the text length and must match exactly: with P2 02 and four bytes
    // of text the value is 5 + 4 = 9 bytes long and its byte 4 holds 4. Testing the size first
    // keeps the subtraction from wrapping and the index in range.
    if (value->size() < head || value->size() - head != (*value)[head - 1]) return formatError();
    displayed_.push_back(gbText(Bytes(value->begin() + static_cast<long>(head), value->end())));
    screen_ = {displayed_.back()};
    return ok();
}

// ---- card wait, PIN and the pending answers ----

ReaderCommandHandler::Answer ReaderCommandHandler::cardWaitAnswer(uint8_t kinds) const {
    // An empty result means go on waiting, not an error; a card of a kind that was not asked for
    // counts as no card here. A chip card gives ff4e with the value 02.
    if (!card_ || !takes(kinds, card_->kind)) return std::nullopt;
    return ok(tlv("ff4e", {static_cast<uint8_t>(card_->kind)}));
}

// A card presented in a way the waiting card wait does not take ends it at once with "card
// not present" (8E 50), as a reader answers when it finds no card it may read; the display
// says why. A card left lying there from before is not presented again: a later wait ignores
// it until another card comes.
std::pair<std::shared_ptr<AnswerChannel>, ReaderCommandHandler::Answer> ReaderCommandHandler::takePresentedCard() {
    // Apart from a refused card, a presented card goes through the ordinary settling, which
    // returns an empty pair when no wait is pending or a PIN is still awaited.
    if (!pending_ || pending_->kind != Pending::Kind::Card || !card_ || takes(pending_->cardKinds, card_->kind))
        return settlePending();
    screen_ = withAmount(pending_->amount, refusedCardScreen(card_->kind, pending_->cardKinds));
    auto channel = pending_->channel;
    Answer answer = finishPending(*pending_, noCard());
    pending_.reset();
    return {std::move(channel), std::move(answer)};
}

ReaderCommandHandler::Answer ReaderCommandHandler::waitForCard(const CommandFrame& frame,
                                                              const std::shared_ptr<AnswerChannel>& channel) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (items.empty()) return formatError();
    // A body without any item is a format error, but single items may be missing: the kinds then
    // default to 07, all three ways, and the time to 60 seconds.
    const uint8_t kinds = byteOf(items, "ff4e", 0x07);
    const std::string amount = shownAmount(items, "9f02");
    // A fitting card that is already there answers at once, and no timer is started.
    if (auto answer = cardWaitAnswer(kinds)) {
        screen_ = withAmount(amount, {"已读卡"});
        return answer;
    }
    Pending pending;
    pending.kind = Pending::Kind::Card;
    pending.cardKinds = kinds;
    pending.amount = amount;
    pending.channel = channel;
    arm(std::move(pending), byteOf(items, "ff06", 60));
    return std::nullopt;
}

ReaderCommandHandler::Answer ReaderCommandHandler::pinAnswer(const Bytes& panBlock) const {
    // The order decides the answer: a cancel beats a PIN, and without a PIN there is nothing to
    // say yet. The method changes no state, so a caller that gets an answer has to clear the PIN
    // and the cancel flag itself.
    if (pinCancelled_) return cancelled();
    if (!pin_) return std::nullopt;
    const auto key = workKeys_.find(kPinKey);
    if (key == workKeys_.end()) return noKey();
    const auto block = ReaderCrypto::encrypt(key->second, ReaderCrypto::pinBlock(*pin_, panBlock));
    // A key that the encryption cannot use is answered like a missing one.
    if (!block) return noKey();
    return ok(tlv("ff07", *block));
}

ReaderCommandHandler::Answer ReaderCommandHandler::pinEntry(const CommandFrame& frame,
                                                           const std::shared_ptr<AnswerChannel>& channel) {
    const auto items = ReaderTlv::parseMap(frame.body);
    if (items.empty()) return formatError();
    // Tested before anything else is tried, so that without a PIN key the reader refuses at once
    // instead of prompting for a PIN it could not encrypt.
    if (!workKeys_.count(kPinKey)) return noKey();
    const Bytes panBlock = ReaderTlv::valueOf(items, "ff18").value_or(Bytes{});
    const std::string amount = shownAmount(items, "ff04");
    if (auto answer = pinAnswer(panBlock)) {
        // A PIN or a cancel serves one entry; left in place, it would answer the next one too.
        pin_.reset();
        pinCancelled_ = false;
        screen_ = withAmount(amount, {"密码已输入"});
        return answer;
    }
    Pending pending;
    pending.kind = Pending::Kind::Pin;
    pending.panBlock = panBlock;
    pending.amount = amount;
    pending.channel = channel;
    arm(std::move(pending), byteOf(items, "ff05", 60));
    return std::nullopt;
}

// There is one place for a wait, so a new one replaces an earlier one, which then gets no answer.
// Digits typed for the earlier one are cleared as well.
void ReaderCommandHandler::arm(Pending pending, int seconds) {
    pending.generation = ++pendingGeneration_;
    pinPad_.clear();
    // Copied because the next command overwrites both members while this wait may still be open.
    pending.logEntry = currentEntry_;
    pending.altered = currentAltered_;
    // Taken out before pending is moved from, for the timer to capture.
    const uint64_t generation = pending.generation;
    pending_ = std::make_shared<Pending>(std::move(pending));
    // The timer holds a weak reference and so does not keep the handler alive. The handler must
    // itself be owned by a shared_ptr: otherwise this reference is empty and the timeout never
    // answers.
    std::weak_ptr<ReaderCommandHandler> weak = weak_from_this();
    platform::DispatchQueue::global()->after(platform::seconds(seconds), [weak, generation] {
        const auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<AnswerChannel> channel;
        Bytes answer;
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            // A timer is not stopped when its wait ends, so it has to recognise its own: if wait 5
            // was answered and wait 6 is open, the timer of wait 5 sees 6 and leaves it alone.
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
        std::tie(channel, answer) = settlePending();
    }
    // The channel is null whenever the answer is empty, so the answer is tested before the channel
    // is used.
    if (answer) channel->sendAnswer(*answer);
}

// Expects the lock held. Either the wait can be answered now, and then it is ended and its channel
// and answer are returned for sending, or the pair is empty and the wait stays as it was.
std::pair<std::shared_ptr<AnswerChannel>, ReaderCommandHandler::Answer> ReaderCommandHandler::settlePending() {
    if (!pending_) return {};
    Answer answer;
    if (pending_->kind == Pending::Kind::Card) {
        answer = cardWaitAnswer(pending_->cardKinds);
    } else {
        answer = pinAnswer(pending_->panBlock);
        if (answer) {
            pin_.reset();
            pinCancelled_ = false;
        }
    }
    if (!answer) return {};
    screen_ = withAmount(pending_->amount, {pending_->kind == Pending::Kind::Card ? "已读卡" : "密码已输入"});
    auto channel = pending_->channel;
    // The wait must still exist here, since finishPending reads its altered flag and log number;
    // the reset follows.
    answer = finishPending(*pending_, *answer);
    pending_.reset();
    return {std::move(channel), std::move(answer)};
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
    // P2 serves as the map key under which the work key is stored, so values outside the known
    // range are refused first.
    if (frame.p2 < kTrackKey || frame.p2 > kMacKey) return formatError();
    if (!config_.masterKey) return noKey();
    // index, ID, the key under the master key (16 bytes), an optional 4-byte check value.
    const size_t keyBytes = frame.body.size() < 2 ? 0 : frame.body.size() - 2;
    // Without index and ID, 16 bytes are the key alone and 20 the key with its check value, so
    // whole bodies have 18 or 22 bytes. A body shorter than 2 counts as 0 and is refused here,
    // before the iterators below could pass its end.
    if (keyBytes != 16 && keyBytes != 20) return formatError();
    const Bytes sealed(frame.body.begin() + 2, frame.body.begin() + 18);
    const auto clear = ReaderCrypto::decrypt(*config_.masterKey, sealed);
    if (!clear) return noKey();
    // The check value is worked out from the decrypted key, so a key sealed under a different
    // master key is noticed before it replaces the one in use. Without a check value the key is
    // stored as decrypted.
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
    // The MAC runs over ff19 followed by ff10, and swapping them would change it. A missing item
    // counts as empty.
    Bytes input = ReaderTlv::valueOf(items, "ff19").value_or(Bytes{});
    append(input, ReaderTlv::valueOf(items, "ff10").value_or(Bytes{}));
    const auto mac = ReaderCrypto::mac(key->second, input);
    if (!mac) return noKey();
    return ok(tlv("ff0e", *mac));
}

ReaderCommandHandler::Answer ReaderCommandHandler::trackData(const CommandFrame& frame) {
    // Only a swiped card has tracks to give; a chip or contactless card is answered as no card,
    // while cardNumber takes any kind.
    if (!card_ || card_->kind != ReaderCard::Kind::Stripe) return noCard();
    const bool cipher = frame.p2 == 0x01;
    const auto key = workKeys_.find(kTrackKey);
    // The iterator is used only on the cipher path, which this test guards; plain tracks need no
    // key.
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
        // A track that cannot be encrypted goes out as an empty item, so the answer still has its
        // three items in order.
        append(data, tlv(cipherTags[i], sealed.value_or(Bytes{})));
    }
    return ok(data);
}

ReaderCommandHandler::Answer ReaderCommandHandler::cardNumber(const CommandFrame& frame) {
    if (!card_) return noCard();
    // Only P2 01 gives the number encrypted, under the track key and with tag ff0f; any other
    // value gives it as plain text.
    if (frame.p2 != 0x01) return ok(tlv("ff03", ascii(card_->pan)));
    const auto key = workKeys_.find(kTrackKey);
    if (key == workKeys_.end()) return noKey();
    const auto sealed = ReaderCrypto::encrypt(key->second, ReaderCrypto::zeroPadded(ascii(card_->pan)));
    return ok(tlv("ff0f", sealed.value_or(Bytes{})));
}

// A master key is loaded in steps that share state: 01 draws the reader's random, 02 has the host
// prove itself with it and brings the host's random, 03 returns that random under the transport
// key, and 04 takes the new key. Steps 03 and 04 both depend on 02, but 04 does not ask whether 03
// was run.
ReaderCommandHandler::Answer ReaderCommandHandler::masterKeys(const CommandFrame& frame) {
    switch (frame.p1) {
        // The index FF reports that no master key is held.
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
            // The host sent the reader's random encrypted under the transport key, so decrypting
            // must give back the same 8 bytes.
            if (!proof || *proof != readerRandom_) return keyCheckFailed();
            // Body bytes 8 to 15. Having this value is what lets steps 03 and 04 through.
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
            // Replaced only after the length and any check value have passed. Work keys already
            // imported stay usable, because they are held decrypted.
            config_.masterKey = *clear;
            // Ends the exchange: another 04 is refused until 02 has succeeded again. The error
            // returns above leave the random in place, so the host can send the key once more.
            hostRandom_.reset();
            return ok();
        }
        default: return unsupported();
    }
}

// ---- EMV parameter stores ----

// The AID and CA-key stores. A set or key that brings a version (not an empty one: the phone
// sends a key it stores without a version that way) makes it the version the device
// information reports; clearing a store leaves the reported version as it was.
ReaderCommandHandler::Answer ReaderCommandHandler::emvStore(const CommandFrame& frame) {
    const auto items = ReaderTlv::parseMap(frame.body);
    // Applies to the two clearing commands as well: they use no item, yet a body without any is
    // refused.
    if (items.empty()) return formatError();
    switch (frame.p1) {
        case 0x00: {
            auto aid = ReaderEmvStore::aidFrom(items);
            if (!aid) return formatError();
            // The version is read before the set is moved into the store, since its content cannot
            // be relied on afterwards.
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
            const auto index = ReaderTlv::valueOf(items, "ff59");
            // The index must be exactly one byte. ff5a is handed on as found, possibly absent, and
            // a key that is not in the store is answered 8E 22.
            if (!index || index->size() != 1) return formatError();
            return emvStore_.deleteKey(ReaderTlv::valueOf(items, "ff5a"), (*index)[0]) ? ok() : noRecord();
        }
        case 0x04: emvStore_.clearKeys(); return ok();
        // Reached with P1 09 alone, the only other value that isStoreCommand lets through.
        default: {
            const auto aid = ReaderTlv::valueOf(items, "9f06");
            if (!aid) return formatError();
            return emvStore_.deleteAid(*aid) ? ok() : noRecord();
        }
    }
}

}  // namespace sim

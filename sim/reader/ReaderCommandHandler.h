#pragma once
// The emulated reader's command side: answers every reader command frame (CLA FF, INS,
// P1, P2, Lc, TLV or raw body, Le) from a scripted state: identity and clock, display and
// printer, a card presented by the test, PIN pad, key store with 3DES PIN, MAC and track
// keys under a master key, EMV and contactless flows, AID and CA-key stores, offline records,
// a log of every command, and fault scripts aimed at one command.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "sim/reader/CommandFault.h"
#include "sim/reader/CommandFrame.h"
#include "sim/reader/CommandRecord.h"
#include "sim/reader/DataFrameHandler.h"
#include "sim/reader/ReaderCard.h"
#include "sim/reader/ReaderEmvStore.h"

namespace sim {

class ReaderCommandHandler : public DataFrameHandler, public std::enable_shared_from_this<ReaderCommandHandler> {
public:
    using Bytes = platform::Bytes;

    // Work-key kinds, the P2 of the key-load command.
    enum KeyKind : uint8_t { kTrackKey = 1, kPinKey = 2, kMacKey = 3 };

    struct Config {
        std::string productSN = "R8EMU0000001";
        std::string pinpadSN = "PP0000000001";
        std::string userSoftVer = "23";
        std::string ctrlSoftVer = "10";
        std::string bootSoftVer = "01";
        std::string fileSysVer = "01";
        std::string hardwareVer = "H1";
        std::string hardwareSN = "HW0000000001";
        std::string deviceType = "R8";
        std::string deviceModel = "R8-EMU";
        Bytes companyCode{0x01};    // DF01; empty leaves it out
        Bytes versionBranch{0x02};  // DF02; empty leaves it out
        uint8_t capabilities = 0x5F;  // BT, stripe, chip, contactless, printer, signature
        uint8_t battery = 4;
        // The master key (16 bytes, two-key 3DES) and its slot; no key answers FF.
        std::optional<Bytes> masterKey = Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
        uint8_t masterKeyIndex = 0;
        // The key that protects the master key on its way from the key-management host.
        Bytes transportKey = Bytes(16, 0x22);
        // A fixed clock text YYYYMMDDhhmmss; the wall clock when absent.
        std::optional<std::string> clock;
        Bytes signature{0x00, 0x01, 0x02, 0x03};  // FF35 of a signature on the reader
        Bytes aidParamVersion{0x00, 0x00, 0x00, 0x01};  // FF69 until an AID brings another
        Bytes publicKeyVersion{0x00, 0x00, 0x00, 0x01};  // FF6A until a CA key brings another
        size_t maxLoggedCommands = 4096;  // the command log keeps the newest this many
    };

    struct PrintedLine {
        int position = 0;
        int type = 0;
        int align = 0;
        int zoom = 0;
        std::string text;  // GB18030 decoded, or hex digits for type 2
        bool operator==(const PrintedLine&) const = default;
    };
    using Slip = std::vector<PrintedLine>;

    struct OfflineRecord {
        Bytes record;  // the record's TLV list (FF74)
        std::string pan;
        std::string panSequence;
        Bytes amount;  // 6 BCD bytes
    };

    ReaderCommandHandler();
    explicit ReaderCommandHandler(Config config);

    // ---- what a test does ----
    void presentCard(ReaderCard card);
    void removeCard();
    // The PIN the cardholder types (now, or for the next PIN request).
    void typePin(std::string pin);
    void setPaperOut(bool paperOut);
    // The fault is used by the next command whose instruction matches (any when absent).
    void addFault(CommandFault fault, std::optional<uint8_t> ins = std::nullopt);
    // The fault is used by the command the target names (the n-th MAC, the next PIN entry).
    void addFault(CommandFault fault, CommandTarget target);
    // The targeted command is answered with these bytes (data and status word) and not run.
    void addScriptedAnswer(CommandTarget target, Bytes answer);
    // Receives bodies that are no command of this reader (other tools' frames).
    void setFallback(std::shared_ptr<DataFrameHandler> fallback);
    void loadWorkKey(KeyKind kind, const Bytes& clearKey);

    // ---- what a test reads back ----
    std::vector<std::string> displayedTexts() const;
    // One slip per printed copy, in order.
    std::vector<Slip> printedSlips() const;
    std::vector<OfflineRecord> offlineRecords() const;  // latest first
    std::optional<Bytes> workKey(KeyKind kind) const;
    std::optional<Bytes> masterKey() const;
    std::optional<CommandFrame> lastCommand(uint8_t ins, uint8_t p1) const;
    // Every command frame taken (the newest Config::maxLoggedCommands), in order, with its
    // answer once given.
    std::vector<CommandRecord> commandLog() const;
    // Those with this instruction (and first parameter, when given).
    std::vector<CommandRecord> commandsOf(uint8_t ins, std::optional<uint8_t> p1 = std::nullopt) const;
    // The stores as loaded by 81 00 .. 81 04 and 81 09, in the order stored.
    std::vector<ReaderEmvStore::Aid> storedAids() const;
    std::vector<ReaderEmvStore::CaKey> storedCaKeys() const;
    int commandCount() const;
    int cancelCount() const;
    int buzzerCount() const;
    bool firmwareUpdateRequested() const;
    std::string terminalInfo() const;  // "merchantNO|merchantName|terminalNO" as stored

    void handleData(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) override;
    void handleCancel() override;
    void handleDisconnect() override;

private:
    struct Pending;
    using Answer = std::optional<Bytes>;  // data followed by SW1 SW2; absent: answered later
    struct ArmedFault {
        CommandFault fault;
        CommandTarget target;
        Bytes answer;  // of a scripted answer
    };

    Answer dispatch(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer system(const CommandFrame& frame);
    Answer display(const CommandFrame& frame);
    Answer print(const CommandFrame& frame);
    Answer keys(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer masterKeys(const CommandFrame& frame);
    Answer emv(const CommandFrame& frame);
    Answer emvStore(const CommandFrame& frame);
    Answer contactless(const CommandFrame& frame);
    Answer deviceInfo() const;
    Answer waitForCard(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer importKey(const CommandFrame& frame);
    Answer calculateMac(const CommandFrame& frame);
    Answer pinEntry(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer trackData(const CommandFrame& frame);
    Answer cardNumber(const CommandFrame& frame);
    Answer emvContinue();
    Answer emvComplete(const CommandFrame& frame);
    Answer contactlessStart(const CommandFrame& frame);

    // With lock_: the answer to a pending card wait or PIN entry, if one can be given now.
    Answer cardWaitAnswer(uint8_t kinds) const;
    Answer pinAnswer(const Bytes& panBlock) const;
    void arm(Pending pending, int seconds);
    void resolvePending();
    std::optional<ArmedFault> takeFault(const CommandFrame& frame);
    Answer faultAnswer(const ArmedFault& fault, const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    // The new record's number.
    int logCommand(const CommandFrame& frame);
    // With lock_: the record with that number, unless it has left the log.
    CommandRecord* logged(int number);
    // With lock_: the answer of a command that waited, as the log and its fault want it.
    Bytes finishPending(const Pending& pending, Bytes answer);
    std::string clockText() const;
    Bytes emvData(bool online) const;

    mutable std::mutex lock_;
    Config config_;
    std::optional<ReaderCard> card_;
    std::optional<std::string> pin_;
    bool paperOut_ = false;
    std::deque<ArmedFault> faults_;
    std::deque<CommandRecord> log_;
    int commandsLogged_ = 0;
    // The command being dispatched: its log number and whether its answer is to be altered.
    int currentEntry_ = 0;
    bool currentAltered_ = false;
    std::shared_ptr<DataFrameHandler> fallback_;
    std::vector<std::string> displayed_;
    std::vector<Slip> printed_;
    std::deque<OfflineRecord> records_;
    std::map<uint8_t, Bytes> workKeys_;
    std::map<std::pair<uint8_t, uint8_t>, CommandFrame> lastCommands_;
    int commands_ = 0;
    int cancels_ = 0;
    int buzzes_ = 0;
    bool firmwareUpdate_ = false;
    std::string terminalInfo_;
    // Key-management exchange: the reader's and the host's random numbers.
    Bytes readerRandom_;
    std::optional<Bytes> hostRandom_;
    // EMV flow of the inserted card.
    bool emvStarted_ = false;
    Bytes emvAmount_ = Bytes(6, 0x00);
    Bytes emvOther_ = Bytes(6, 0x00);
    Bytes emvDate_;
    Bytes emvTime_;
    uint8_t emvType_ = 0;
    uint16_t atc_ = 1;
    ReaderEmvStore emvStore_;
    std::shared_ptr<Pending> pending_;
    uint64_t pendingGeneration_ = 0;
};

}  // namespace sim

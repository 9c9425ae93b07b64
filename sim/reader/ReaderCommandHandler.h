#pragma once
// The emulated reader's command side: answers every reader command frame (CLA FF, INS,
// P1, P2, Lc, TLV or raw body, Le) from a scripted state: identity and clock, display and
// printer (ReaderPrinter), a card presented by the test, PIN pad, key store with 3DES PIN, MAC
// and track keys under a master key, EMV and contactless flows with their offline records
// (ReaderEmvKernel), AID and CA-key stores, the signature pad (ReaderSignaturePad), a log of
// every command, and fault scripts aimed at one command.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "sim/reader/CommandFault.h"
#include "sim/reader/CommandFrame.h"
#include "sim/reader/CommandRecord.h"
#include "sim/reader/DataFrameHandler.h"
#include "sim/reader/ReaderCard.h"
#include "sim/reader/ReaderEmvKernel.h"
#include "sim/reader/ReaderEmvStore.h"
#include "sim/reader/ReaderPrinter.h"
#include "sim/reader/ReaderSignaturePad.h"
#include "sim/reader/SignatureBitmap.h"

namespace sim {

class ReaderCommandHandler : public DataFrameHandler, public std::enable_shared_from_this<ReaderCommandHandler> {
public:
    using Bytes = platform::Bytes;

    // Work-key kinds, the P2 of the key-load command.
    enum KeyKind : uint8_t { kTrackKey = 1, kPinKey = 2, kMacKey = 3 };
    // Bits of the capability byte (FF2F) that fit the printer and the signature pad.
    static constexpr uint8_t kPrinterBit = 0x02;
    static constexpr uint8_t kSignatureBit = 0x01;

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
        // BT, stripe, chip, contactless, printer, signature. Without kPrinterBit the print
        // command, without kSignatureBit the signature command is answered 8E 13.
        uint8_t capabilities = 0x5F;
        uint8_t battery = 4;
        // The master key (16 bytes, two-key 3DES) and its slot; no key answers FF.
        std::optional<Bytes> masterKey = Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
        uint8_t masterKeyIndex = 0;
        // The key that protects the master key on its way from the key-management host.
        Bytes transportKey = Bytes(16, 0x22);
        // A fixed clock text YYYYMMDDhhmmss; the wall clock when absent.
        std::optional<std::string> clock;
        // FF35 of a signature on the reader; absent: the JBIG image of the drawn bitmap.
        std::optional<Bytes> signature;
        Bytes aidParamVersion{0x00, 0x00, 0x00, 0x01};  // FF69 until an AID brings another
        Bytes publicKeyVersion{0x00, 0x00, 0x00, 0x01};  // FF6A until a CA key brings another
        size_t maxLoggedCommands = 4096;  // the command log keeps the newest this many
    };

    using PrintedLine = ReaderPrinter::PrintedLine;
    using Slip = ReaderPrinter::Slip;
    using OfflineRecord = ReaderEmvKernel::OfflineRecord;
    using SignatureScript = ReaderSignaturePad::Script;

    ReaderCommandHandler();
    explicit ReaderCommandHandler(Config config);

    // ---- what a test does ----
    // A card presented in a way the waiting card wait does not take ends that wait at once,
    // refused (8E 50); a wait that comes later ignores it until another card is presented.
    void presentCard(ReaderCard card);
    void removeCard();
    // A test's script for the cardholder: the PIN that answers the PIN entry waiting now, or
    // the next one (kept until a PIN entry takes it).
    void typePin(std::string pin);
    // The cardholder keys a whole PIN on the reader and presses enter, as a person does: it
    // answers the PIN entry waiting now. With no PIN entry waiting the reader takes nothing and
    // keeps nothing for the next one (false).
    bool enterPin(std::string pin);
    // The cardholder presses cancel on the PIN pad: the waiting PIN entry, or the next one,
    // is answered 8E 11.
    void cancelPinOnReader();
    // The reader's own keys, pressed one at a time while a PIN entry waits: a digit (at most
    // 12, each shown as a star), the correction key (takes the last digit off) and the enter
    // key, which gives the digits typed as the PIN once there are at least 4. Each says
    // whether the reader took the key; with no PIN entry waiting it takes none.
    bool pressPinDigit(char digit);
    bool pressPinCorrection();
    bool pressPinEnter();
    // The reader's cancel key: the card wait or PIN entry waiting now is answered 8E 11.
    // False when nothing waits.
    bool pressCancelKey();
    // A PIN entry waits for the cardholder's keys.
    bool awaitsPin() const;
    // Paper out now (true); paper back (false), which also forgets a paperOutAtCopy.
    void setPaperOut(bool paperOut);
    // Counting from now, copies 1 .. k-1 print and the k-th finds no paper (8E 31); paper
    // stays out until setPaperOut(false).
    void paperOutAtCopy(int k);
    // Result codes (FF71) of the next EMV start (with an application list FF4B when asked),
    // progress, continue (online data only with 2 and A0) and contactless start (a record is
    // stored only for 0); each script is used once.
    void scriptEmvStart(uint8_t result, bool withApplicationList = false);
    void scriptEmvProgress(uint8_t result);
    void scriptEmvContinue(uint8_t result);
    void scriptContactless(uint8_t result);
    // The next completion declines (FF71 01, an AAC) even when the host approved.
    void scriptChipDeclines();
    // n offline records of the normal test card (amounts 1.00 .. n.00, the n-th the latest).
    void loadOfflineRecords(int n);
    // What the signature pad answers from now on (the drawn image until set otherwise).
    void setSignatureScript(SignatureScript script);
    void setSignatureBitmap(SignatureBitmap bitmap);
    // Fits or takes away the signature pad (with its capability bit): the phone reads the
    // capabilities at each trade, so the next trade's signature goes where this says.
    void setSignaturePadFitted(bool fitted);
    bool signaturePadFitted() const;
    // The fault is used by the next command whose instruction matches (any when absent).
    void addFault(CommandFault fault, std::optional<uint8_t> ins = std::nullopt);
    // The fault is used by the command the target names (the n-th MAC, the next PIN entry).
    void addFault(CommandFault fault, CommandTarget target);
    // The targeted command is answered with these bytes (data and status word) and not run.
    void addScriptedAnswer(CommandTarget target, Bytes answer);
    // Receives bodies that are no command of this reader (other tools' frames).
    void setFallback(std::shared_ptr<DataFrameHandler> fallback);
    // The home of the cards' balances that a tap approved offline is held to: the payment host
    // running beside this reader in the process (see sim::CardBalanceHome). With none the
    // reader counts for itself.
    void setCardBalanceHome(std::shared_ptr<const CardBalanceHome> home);
    // The reader answers the firmware-update command 69 85 (refused) while this holds.
    void setFirmwareUpdateRefused(bool refused);
    void loadWorkKey(KeyKind kind, const Bytes& clearKey);

    // ---- what a test reads back ----
    std::vector<std::string> displayedTexts() const;
    // What the reader's own display shows now, line by line: the card prompt with the amount
    // while it waits for a card (naming only the ways the wait takes one), the PIN prompt with
    // the amount and one star per digit typed on its keys while it waits for the PIN, what the
    // signature pad did or why a card was refused, else the last text the phone displayed on it.
    std::vector<std::string> screen() const;
    bool hasCard() const;
    // One slip per printed copy, in order.
    std::vector<Slip> printedSlips() const;
    // How many slips came out, without copying them (asked at every frame of the window).
    std::size_t printedSlipCount() const;
    std::vector<OfflineRecord> offlineRecords() const;  // latest first
    std::optional<Bytes> workKey(KeyKind kind) const;
    // The picture the signature pad sends (compressed) in its answer.
    SignatureBitmap signatureBitmap() const;
    // The data-object list the phone set of that kind (1 online data, 2 completion data).
    std::optional<std::vector<std::string>> dataObjectList(int kind) const;
    // The request cryptogram (9F26) of the current chip transaction, once its online data went.
    std::optional<Bytes> requestCryptogram() const;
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
    // An installed control program or user application whose version record names a software
    // version becomes the version the device information reports (FF27, FF26).
    void handlePartInstalled(int type, const Bytes& part) override;
    // The user application's and control program's software versions (FF26, FF27).
    std::pair<std::string, std::string> softwareVersions() const;
    // Called, on the radio's thread, after an installed part changed a software version.
    void setSoftwareInstalledHandler(std::function<void()> handler);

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
    Answer keys(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer masterKeys(const CommandFrame& frame);
    Answer emvStore(const CommandFrame& frame);
    Answer deviceInfo() const;
    Answer waitForCard(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer importKey(const CommandFrame& frame);
    Answer calculateMac(const CommandFrame& frame);
    Answer pinEntry(const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    Answer trackData(const CommandFrame& frame);
    Answer cardNumber(const CommandFrame& frame);

    // With lock_: the answer to a pending card wait or PIN entry, if one can be given now.
    Answer cardWaitAnswer(uint8_t kinds) const;
    Answer pinAnswer(const Bytes& panBlock) const;
    void arm(Pending pending, int seconds);
    void resolvePending();
    // With lock_: ends the pending command when it can be answered now, and gives its channel
    // and answer to send once the lock is let go (no answer while it still waits).
    std::pair<std::shared_ptr<AnswerChannel>, Answer> settlePending();
    // With lock_: settlePending for a card just presented, which ends the waiting card wait
    // refused when the wait does not take its kind.
    std::pair<std::shared_ptr<AnswerChannel>, Answer> takePresentedCard();
    std::optional<ArmedFault> takeFault(const CommandFrame& frame);
    Answer faultAnswer(const ArmedFault& fault, const CommandFrame& frame, const std::shared_ptr<AnswerChannel>& channel);
    // The new record's number.
    int logCommand(const CommandFrame& frame);
    // With lock_: the record with that number, unless it has left the log.
    CommandRecord* logged(int number);
    // With lock_: the answer of a command that waited, as the log and its fault want it.
    Bytes finishPending(const Pending& pending, Bytes answer);
    std::string clockText() const;

    mutable std::mutex lock_;
    Config config_;
    std::function<void()> softwareInstalled_;
    std::optional<ReaderCard> card_;
    std::optional<std::string> pin_;
    bool pinCancelled_ = false;
    // The digits typed on the reader's keys for the waiting PIN entry.
    std::string pinPad_;
    std::deque<ArmedFault> faults_;
    std::deque<CommandRecord> log_;
    int commandsLogged_ = 0;
    // The command being dispatched: its log number and whether its answer is to be altered.
    int currentEntry_ = 0;
    bool currentAltered_ = false;
    std::shared_ptr<DataFrameHandler> fallback_;
    std::vector<std::string> displayed_;
    // The reader's display when no card wait or PIN entry is pending.
    std::vector<std::string> screen_;
    std::map<uint8_t, Bytes> workKeys_;
    std::map<std::pair<uint8_t, uint8_t>, CommandFrame> lastCommands_;
    int commands_ = 0;
    int cancels_ = 0;
    int buzzes_ = 0;
    bool firmwareUpdate_ = false;
    bool firmwareUpdateRefused_ = false;
    std::string terminalInfo_;
    // Key-management exchange: the reader's and the host's random numbers.
    Bytes readerRandom_;
    std::optional<Bytes> hostRandom_;
    ReaderEmvKernel emv_;
    ReaderPrinter printer_;
    ReaderSignaturePad signaturePad_;
    ReaderEmvStore emvStore_;
    std::shared_ptr<Pending> pending_;
    uint64_t pendingGeneration_ = 0;
};

}  // namespace sim

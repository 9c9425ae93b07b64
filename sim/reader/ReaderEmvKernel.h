#pragma once
// The emulated reader's EMV kernel: the data-object lists the phone sets (81 07), the contact
// chip flow (81 10 start, 12 progress, 13 continue, 14 complete, 15 end), the contactless
// flow with its offline records (81 20 .. 24). The card's answers carry real values: the
// trade's amount, date and type, a fresh unpredictable number, the transaction counter, and
// request and certificate cryptograms computed with the card's own key (sim::ChipCryptogram),
// so the payment host can check them. Scripts replace one result code each. Used under the
// command handler's lock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "sim/reader/CommandFrame.h"
#include "sim/reader/ReaderCard.h"
#include "sim/support/CardBalanceHome.h"
#include "sim/support/ChipCryptogram.h"

namespace sim {

class ReaderEmvKernel {
public:
    using Bytes = platform::Bytes;
    using TagValues = ChipCryptogram::TagValues;

    struct OfflineRecord {
        Bytes record;  // the record's TLV list (FF74)
        std::string pan;
        std::string panSequence;
        Bytes amount;  // 6 BCD bytes
    };

    // The online data list the reader uses until the phone sets one (kind 1): every tag the
    // trade asks for, the track-2 equivalent 57 included.
    static const std::vector<std::string>& defaultOnlineTags();

    explicit ReaderEmvKernel(std::string terminalSerial);

    // Answers 81 07 and 81 10 .. 81 24 (data and status word).
    Bytes command(const CommandFrame& frame, const std::optional<ReaderCard>& card);
    // The chip flow ends: the card left, the phone reset the reader or went away.
    void endFlow() { started_ = false; }

    // ---- scripts: each replaces the result code of the next such command ----
    // Start answers FF71 = result, with an application list FF4B (two 4F items) when asked.
    void scriptStart(uint8_t result, bool withApplicationList);
    void scriptProgress(uint8_t result);
    // Continue answers FF71 = result; the online data comes only with 2 and A0 (go online).
    void scriptContinue(uint8_t result);
    // The completion declines (FF71 01, an AAC) although the host approved.
    void scriptChipDeclines();
    // The contactless start answers FF71 = result; only 0 (approved offline) stores a record.
    // Unscripted, the card decides (see offlineDecision).
    void scriptContactless(uint8_t result);

    // The home a tap's card balance is asked of (see heldOffline); none: the kernel counts.
    void setBalanceHome(std::shared_ptr<const CardBalanceHome> home) { balanceHome_ = std::move(home); }

    // n offline records of the normal test card, amounts 1.00, 2.00, ... n.00, the last one
    // loaded the latest.
    void loadOfflineRecords(int n);
    const std::deque<OfflineRecord>& records() const { return records_; }
    // The list the phone set of that kind (1 online data, 2 completion data).
    std::optional<std::vector<std::string>> dataObjectList(int kind) const;
    // The request cryptogram (9F26) of the current chip transaction's online data.
    std::optional<Bytes> requestCryptogram() const { return arqc_; }

private:
    struct Transaction {
        ReaderCard card;
        Bytes amount = Bytes(6, 0x00);
        Bytes otherAmount = Bytes(6, 0x00);
        Bytes date{0x26, 0x01, 0x01};
        Bytes time{0x00, 0x00, 0x00};
        uint8_t type = 0x00;
        Bytes unpredictable;
        uint16_t counter = 0;
    };

    Bytes setDataObjectList(const CommandFrame& frame);
    Bytes start(const CommandFrame& frame, const std::optional<ReaderCard>& card);
    Bytes progress(const std::optional<ReaderCard>& card);
    Bytes continueFlow();
    Bytes complete(const CommandFrame& frame);
    Bytes contactlessStart(const CommandFrame& frame, const std::optional<ReaderCard>& card);
    uint8_t offlineDecision(const Transaction& transaction) const;
    // Cents the card still holds for a tap; absent when that cannot be told.
    std::optional<int64_t> heldOffline(const ReaderCard& card) const;
    Bytes readRecord(uint8_t index) const;
    Bytes deleteRecord(uint8_t index);
    Bytes recordCount() const;

    Transaction begin(const CommandFrame& frame, const ReaderCard& card);
    // Every value the card can give, its cryptogram of the given kind (9F27) over them, with
    // the card verification results of the issuer data (9F10) set to `cvr`.
    TagValues cardValues(const Transaction& transaction, uint8_t cryptogramKind, uint8_t cvr) const;
    // The listed tags that have a value, in the list's order.
    static Bytes selected(const std::vector<std::string>& tags, const TagValues& values);
    void storeRecord(const Transaction& transaction);
    bool issuerAuthenticates(const Bytes& tag91, const Bytes& answerCode) const;

    std::string terminalSerial_;
    std::map<int, std::vector<std::string>> lists_;
    bool started_ = false;
    std::optional<Transaction> transaction_;
    std::optional<Bytes> arqc_;
    uint16_t counter_ = 0;
    std::deque<OfflineRecord> records_;
    std::shared_ptr<const CardBalanceHome> balanceHome_;
    // Cents each card (by number) has approved offline: without a balance home it holds that
    // much less.
    std::map<std::string, int64_t> offlineSpent_;
    std::optional<std::pair<uint8_t, bool>> startScript_;
    std::optional<uint8_t> progressScript_;
    std::optional<uint8_t> continueScript_;
    bool chipDeclines_ = false;
    std::optional<uint8_t> contactlessScript_;
};

}  // namespace sim

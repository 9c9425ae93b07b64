#pragma once
// The card-to-card transfer (914): before it runs, its forms read the payee's and the payer's
// card numbers through the reader; the run then goes from the reader's date straight to the
// payer's PIN (chip) or tracks (stripe), and sends the transfer once it is written to the
// transfer records; a transfer whose record cannot be written is not sent. No slip, never a
// reversal: an unknown outcome is settled by the transfer query.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"
#include "trade/services/RequestTransferInCardNO.h"
#include "trade/services/RequestTransferOutCardNO.h"
#include "trade/services/ServiceSettlement.h"
#include "trade/services/TransferRecordStore.h"

namespace pos {

class PrivateTransferTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 914;
    static constexpr const char* kTypeName = "超级转账(私人转账)";
    // What the payer form is told when a chip card is read before any amount is typed: the
    // chip's flow starts with the amount it certifies, so the amount comes first.
    static constexpr const char* kTypeAmountFirst = "请输入金额!";
    // The transfer was not sent: its record could not be written.
    static constexpr const char* kCodeRecordNotKept = "FF38";
    // Added to the result when the records kept before were found damaged and kept aside.
    static constexpr const char* kRecordsSetAside = "\n原转账记录已损坏,已另存,不再显示";

    static std::shared_ptr<PrivateTransferTrade> make();

    std::weak_ptr<RequestTransferInCardNO> requestTransferInCardNODelegate;
    std::weak_ptr<RequestTransferOutCardNO> requestTransferOutCardNODelegate;
    std::optional<std::string> businessCode;
    std::optional<std::string> transferInCardNO;
    std::optional<std::string> transferOutCardNO;
    std::optional<std::string> transferOutHolderName;
    std::optional<std::string> transferInHolderName;
    std::optional<std::string> transferOutHolderID;
    std::optional<std::string> transferOutHolderTelephone;
    // How long the record's write waits for a records file another connection holds.
    std::chrono::milliseconds recordBusyBound = TransferRecordStore::kBusyBound;
    // The query trades that settle this service when its answer is lost; the real ones when empty.
    ServiceSettlement::QueryFactory settlementQueries;

    // The payee's card number, for the payee form.
    void requestTransferInCard();
    // The payer's card number, for the payer forms. The read holds the reader (ReaderHold) from
    // its start; refused, the reader never asked, while another road holds it (ReaderRoad::
    // kBusyText) or when no trade could start after the last sign-in (that code's words). A
    // failed read and a swiped card's read give the reader back at their end. A chip card's
    // EMV flow stays open for the trade's PIN, and so does the hold: it passes to the launch
    // of this trade (handOverReaderHold), or ends when the payer's road is left or another
    // card is read. The chip's start carries the trade's amount, which must be set before.
    void requestTransferOutCard();
    // The payer's form is gone without the trade started from its read: a chip flow the read
    // left open is ended and the reader given back; a read still under way does so at its end.
    void leavePayerRoad();
    std::optional<ReaderHold> handOverReaderHold() override;
    void doRequestTransferInCard();
    void doRequestTransferOutCard();
    void processGetDateTimeForTransferOutICCard(const KLC_DateTime& dateTime);
    void processRequestTransferOutFailed(const std::string& code);

    void processStartEMVTrade(const KLC_EMVStartResult& result) override;
    void emvProcess() override;
    void processEMVProcess(const KLC_EMVProgress& progress) override;
    void processGetDateTime(const KLC_DateTime& dateTime) override;
    void processReceiptSMS(const std::optional<std::string>& telephone) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    PrivateTransferTrade();

    virtual const char* typeName() const { return kTypeName; }
    // The keys only this kind of transfer sends.
    virtual void putPayeeKeys();
    virtual void putRemarkKeys() {}

private:
    // Where the payer read stands with the reader it holds.
    enum class PayerHold { None, Reading, ChipOpen };

    void payerCardFound(int32_t kind);
    void payerNumberRead(const std::string& cardNumber);
    FailedBlock payerReadFailed();
    void openPayerReader();
    // A read refused at its start holds nothing: the form is told on the main queue.
    // Passes `message` to the payer form, on the main queue.
    void tellPayerReadFailed(const std::string& message);
    void refusePayerRead(const std::string& code);
    // Ends what the read left open, gives the reader back and passes `message` to the payer form.
    void payerReadEnded(const std::string& message);
    // The read under way ends now, its hold passed to the caller: none when it had ended already.
    std::optional<ReaderHold> endPayerRead();
    // A read number settles the hold; false when no form is to be told.
    bool keepPayerHold();
    // The chip flow a finished read left open is ended and the reader given back, once.
    void releaseOpenChip();
    // Forgets the payer card read, ending the chip flow it started.
    void forgetPayerCard();
    void keepRecordThenSend();
    void recordKept(const TransferRecordStore::Keeping& keeping);
    void tellRecordsSetAside(TradeResult& result) const;
    void forgetRecordThenGoOn();

    bool earlierRecordsSetAside_ = false;
    // The read's answers come on the reader's thread, the form's calls on the main queue.
    std::mutex payerHoldMutex_;
    PayerHold payerHold_ = PayerHold::None;
    bool payerRoadLeft_ = false;  // while Reading: the form went, nobody takes the chip's flow
    std::optional<ReaderHold> readerHold_;  // while Reading or ChipOpen
};

}  // namespace pos

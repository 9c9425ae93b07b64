#pragma once
// Reads a card's number through the reader for a form, without the host: opens the reader
// when it is closed, waits for a stripe or chip card, and takes the number from the stripe or
// from the chip's EMV start and progress (the chip's flow is then ended). Used by the payee
// read of the transfers and the credit-card read of the repayment. Ends exactly once, with
// the number or with a code, on the thread of the reader's answer. The read holds the reader
// (ReaderHold) from its start to its end; it is refused on the main queue, the reader never
// asked, while another road holds the reader (kCodeReaderHeld) or when no trade could start
// after the last sign-in (ReaderRoad::signInRefusal's code).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/RDeviceInfo.h"
#include "reader/command/CmdObject.h"
#include "trade/engine/ReaderHold.h"

namespace pos {

class ReaderManager;

class CardNumberRead : public std::enable_shared_from_this<CardNumberRead> {
public:
    using Progress = std::function<void(const std::string&)>;
    using Done = std::function<void(const std::string& cardNumber)>;
    using Failed = std::function<void(const std::string& code)>;

    static constexpr int32_t kWaitSeconds = 50;
    static constexpr int32_t kStripeAndChip = 3;
    // The code of a read refused because another road holds the reader.
    static constexpr const char* kCodeReaderHeld = "reader held";

    // What the form says for a read that failed with the code.
    static std::string failureText(const std::string& code);
    // Takes the reader for a read that needs the sign-in, before the reader hears of it: the
    // hold when taken; otherwise the code the read is refused with, the reader not held:
    // kCodeReaderHeld while another road holds it, or ReaderRoad::signInRefusal's code.
    [[nodiscard]] static std::variant<ReaderHold, std::string> takeReader();

    // The code a card wait for a swipe or an insert fails with: the reader's "card not present"
    // there is a card presented another way (a tap), told with cardKindRefusal.
    static std::string waitFailure(const std::string& readerCode);
    // The code of a card presented in a way the wait does not take: words naming the swipe and
    // the insert.
    static std::string cardKindRefusal();

    // The code of an EMV start answer that does not go on (0xFE, 0xFF, an application list,
    // anything else), as every card read maps it; none when the chip goes on.
    static std::optional<std::string> emvStartFailure(const KLC_EMVStartResult& result);
    // The chip's record for a start that only reads the card number.
    static KLC_EMVTradeInfo numberOnlyStart();

    static void run(const std::optional<RDeviceInfo>& device, const std::string& waitText, Progress progress, Done done,
                    Failed failed);

private:
    CardNumberRead() = default;
    void refuse(const std::string& code);
    void open(const std::optional<RDeviceInfo>& device);
    void waitForCard();
    void cardFound(int32_t kind);
    void startChip();
    void chipProgress();
    void finish(const std::string& cardNumber);
    void fail(const std::string& code);
    FailedBlock readerFailed();

    std::shared_ptr<ReaderManager> reader_;
    std::string waitText_;
    Progress progress_;
    Done done_;
    Failed failed_;
    std::atomic<bool> ended_{false};
    std::optional<ReaderHold> hold_;  // ends with the read's end
};

}  // namespace pos

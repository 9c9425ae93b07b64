#pragma once
// Starts one trade for a screen, one trade at a time in the whole app: the reader's hold is
// taken before the trade starts and ends when the trade ends; the trade is held until
// its last callback has returned and let go on a later turn of the main queue. A trade that
// needs the work keys or EMV parameters runs only after a sign-in that installed them all.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/ReaderRoad.h"

namespace pos {

class TradeLaunch {
public:
    static constexpr const char* kCertificateName = "test_product_prefix_kms";
    static constexpr const char* kCertificateType = "der";
    // What a screen says when a start finds another trade running.
    static constexpr const char* kBusyText = ReaderRoad::kBusyText;
    // The failure a trade ends with, unstarted, when no sign-in has installed everything.
    static constexpr const char* kCodeNotSignedIn = "FF39";
    static constexpr const char* kNotSignedInText = "请重新签到";
    // The failure instead when, besides, the settings cannot be read now: what a sign-in
    // stored is not known, and signing in again cannot help until they read.
    static constexpr const char* kCodeSettingsUnreadable = AbstractTrade::kCodeNotKept;

    struct Callbacks {
        AbstractTrade::ProgressBlock progress;
        AbstractTrade::ResultBlock success;
        AbstractTrade::ResultBlock failed;
    };

    TradeLaunch() = default;
    TradeLaunch(const TradeLaunch&) = delete;
    TradeLaunch& operator=(const TradeLaunch&) = delete;

    // Takes the reader (ReaderHold), or takes over the hold the trade already has
    // (AbstractTrade::handOverReaderHold), sets the host, reader and callbacks and starts the
    // trade (its own fields, business code included, are the caller's). False when another
    // road holds the reader: nothing is started or changed then. The end callbacks end the hold before
    // they call the screen's block. A trade refused() is not started: it ends at once on
    // the failure callback with refusedResult() (for "FF39" the text ends in kNotSignedInText), on
    // a later turn of the main queue, and neither the reader nor the host hears of it.
    // onStart, when given, is the trade's own start callback.
    [[nodiscard]] bool start(const std::shared_ptr<AbstractTrade>& trade, Callbacks callbacks,
                             AbstractTrade::StartBlock onStart = nullptr);
    // The trade this launch started and that has not ended yet.
    std::shared_ptr<AbstractTrade> trade() const { return slot_->trade; }
    bool isRunning() const { return slot_->trade != nullptr; }

    // The one rule for every road that would start a trade on the reader or the host (a screen,
    // a background upload, a partner's call): none when the trade may start; otherwise the
    // code it is refused with (kCodeNotSignedIn, or kCodeSettingsUnreadable), or, signed in,
    // the code TraceRule would refuse its trace number with (see ReaderRoad::signInRefusal).
    [[nodiscard]] static std::optional<std::string> refusal(const AbstractTrade& trade);
    // The same rule for work that needs the sign-in's keys and parameters, before its trade is made.
    [[nodiscard]] static std::optional<std::string> signInRefusal();
    // The failed result a refused trade ends with: the code and the code table's text.
    [[nodiscard]] static TradeResult refusedResult(const AbstractTrade& trade, const std::string& code);

    // The paired reader, the payment host's address and trade port, and its certificate.
    static void configureHost(AbstractTrade& trade);

private:
    struct Slot {
        std::shared_ptr<AbstractTrade> trade;
    };
    using SharedHold = std::shared_ptr<std::optional<ReaderHold>>;
    static AbstractTrade::ResultBlock ending(std::weak_ptr<Slot> slot, SharedHold hold,
                                             AbstractTrade::ResultBlock block);
    static bool needsSignIn(const AbstractTrade& trade);
    static void refuse(const std::shared_ptr<AbstractTrade>& trade, const std::string& code);

    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace pos

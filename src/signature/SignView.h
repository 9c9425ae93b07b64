#pragma once
// The screen on which the cardholder signs on the phone, in landscape: a drawing palette, a
// consent line, "重新签名" to clear and "确认签名" to hand the signature to the trade.
#include <memory>

#include "ui/widgets/LandscapeScreen.h"
#include "signature/ReviewPalette.h"
#include "trade/engine/SignatureCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace platform {
class Control;
}

namespace pos {

class SignView : public LandscapeScreen {
public:
    static constexpr const char* kConsentText = "本人确认本次交易，同意将其计入本卡账户";

    std::shared_ptr<ReviewPalette> palette() const { return palette_; }
    std::weak_ptr<SignatureCompleteDelegate> signatureCompleteDelegate() const { return signatureCompleteDelegate_; }
    void setSignatureCompleteDelegate(std::weak_ptr<SignatureCompleteDelegate> delegate) {
        signatureCompleteDelegate_ = std::move(delegate);
    }
    std::weak_ptr<TradeProcessDelegate> tradeDelegate() const { return tradeDelegate_; }
    void setTradeDelegate(std::weak_ptr<TradeProcessDelegate> delegate) { tradeDelegate_ = std::move(delegate); }

    void viewWillAppear(bool animated) override;
    std::string className() const override { return "SignView"; }

    void backBtnPressed(platform::Control& sender);
    void okBtnPressed(platform::Control& sender);
    void goBack();

private:
    void initView() override;
    void addButtons(double y, bool fourInch);

    std::shared_ptr<ReviewPalette> palette_;
    std::weak_ptr<SignatureCompleteDelegate> signatureCompleteDelegate_;
    std::weak_ptr<TradeProcessDelegate> tradeDelegate_;
};

}  // namespace pos

#pragma once
// The merchant's check of a phone-drawn signature, in landscape: "确认无误" hands the image to
// the trade (once; later presses do nothing), "返回重签" goes back to the signature screen,
// "返回" cancels the trade.
#include <memory>
#include <string>

#include "ui/widgets/LandscapeScreen.h"
#include "trade/engine/SignatureConfirmCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace platform {
class Image;
class ImageView;
}  // namespace platform

namespace pos {

class ConfirmView : public LandscapeScreen {
public:
    static constexpr const char* kTitle = "持卡人签名确认";
    static constexpr const char* kSignAgainTitle = "返回重签";
    static constexpr const char* kConfirmTitle = "确认无误";
    static constexpr const char* kNoteText =
        "请商家确认该签名与卡背面签名是否一致\n如因签名引发纠纷，该笔交易可能无法清算";

    const std::shared_ptr<platform::Image>& signature() const { return signature_; }
    void setSignature(std::shared_ptr<platform::Image> image) { signature_ = std::move(image); }
    void setSignatureConfirmCompleteDelegate(std::weak_ptr<SignatureConfirmCompleteDelegate> delegate) {
        signatureConfirmCompleteDelegate_ = std::move(delegate);
    }
    void setTradeDelegate(std::weak_ptr<TradeProcessDelegate> delegate) { tradeDelegate_ = std::move(delegate); }

    void viewWillAppear(bool animated) override;
    std::string className() const override { return "ConfirmView"; }

    void okBtnPressed();
    void backBtnPressed();
    void goBack();

private:
    void initView() override;
    void addButtons(double y, bool fourInch);

    std::shared_ptr<platform::Image> signature_;
    std::shared_ptr<platform::ImageView> sign_;
    std::weak_ptr<SignatureConfirmCompleteDelegate> signatureConfirmCompleteDelegate_;
    std::weak_ptr<TradeProcessDelegate> tradeDelegate_;
    bool answered_ = false;
};

}  // namespace pos

/*
 * Runs the amount keypad and the card sale started from it. Key presses change num_ through
 * setNum, which keeps the label in step, and the pay key checks the amount in cents before doPay
 * builds the sale and hands it to launch. The sale's callbacks return to this screen through weak
 * pointers and end in saleEnded, which chooses between the main screen, the keypad and the result
 * screen. The tab view is hidden while a message shows.
 */
#include "ui/trade/PayView.h"

#include <cstdio>

#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/VJUtil.h"
#include "ui/trade/CardWayRefusal.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/ScreenOrientation.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

// The default maker ignores the amount it is given; doPay writes it into the sale afterwards.
PayView::SaleMaker PayView::defaultSaleMaker() {
    return [](const std::string&) -> std::shared_ptr<AbstractTrade> {
        auto sale = ConsumeTrade::make();
        sale->businessCode = kCardBusinessCode;
        return sale;
    };
}

PayView::PayView() : saleMaker_(defaultSaleMaker()) {}

std::string PayView::belowMinimumText(uint64_t minimumCents) {
    return "交易金额必须大于等于" + AmountText::yuanText(minimumCents) + "元";
}

// Unreadable text and zero both come out as no minimum, so a caller has only one case to test
// before comparing.
std::optional<uint64_t> PayView::minimumCents(const std::optional<std::string>& quota) {
    if (!quota) return std::nullopt;
    const auto cents = AmountText::centsFromYuan(*quota);
    if (!cents || *cents == 0) return std::nullopt;
    return cents;
}

void PayView::viewDidLoad() {
    BaseTradeViewController::viewDidLoad();
    initView();
}

void PayView::viewDidAppear(bool animated) {
    BaseTradeViewController::viewDidAppear(animated);
    showView();
}

// Runs at each appearance, so a return from a screen in another orientation ends in portrait with
// the message gone and the tab view back.
void PayView::showView() {
    ScreenOrientation::turn(*this, platform::InterfaceOrientation::Portrait, false);
    hideMessage();
}

void PayView::initView() {
    const bool tall = ScreenSize::isFourInch();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    bg_ = std::make_shared<platform::ImageView>(platform::Image::named("pay_bg.png"));
    bg_->setFrame(platform::Rect(0, 0, 320, tall ? 568 : 480));
    view()->addSubview(bg_);

    sumView_ = std::make_shared<platform::ImageView>(platform::Image::named("pay_label_num.png"));
    sumView_->setFrame(platform::Rect(15, tall ? 34 : 20, 290, 60));
    view()->addSubview(sumView_);
    sumLabel_ = std::make_shared<platform::Label>(platform::Rect(10, 10, 270, 40));
    sumLabel_->setTextAlignment(platform::TextAlignment::Right);
    sumLabel_->setFont(platform::Font::named("Arial", 26));
    sumLabel_->setTextColor(platform::Color::rgb255(0, 116, 190));
    sumLabel_->setBackgroundColor(platform::Color::clearColor());
    sumView_->addSubview(sumLabel_);
    // Has to follow the creation of sumLabel_, which setNum writes to.
    setNum(kZeroAmount);

    // The last key row ends above the pay button: 120 + 3 * 76 + 64 = 412 against 430 on the tall
    // layout, and 92 + 3 * 66 + 58 = 348 against 360 on the short one.
    addKeys(tall ? 120 : 92, tall ? 76 : 66, tall ? 64 : 58);
    payBtn_ = std::make_shared<platform::Button>(platform::Rect(15, tall ? 430 : 360, 290, 50));
    payBtn_->setImage(platform::Image::named("pay_btn_card.png"));
    payBtn_->setTitle("        ");
    payBtn_->addTarget(
        this, [this](platform::Control&) { payBtnPressed(); }, platform::TouchUpInside);
    view()->addSubview(payBtn_);
    // Called after this screen's own views are added, so any view it adds to the same parent lies
    // above them.
    BaseTradeViewController::initView();
}

void PayView::addKeys(double top, double pitch, double keyHeight) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Indexes run row by row, so row 3, column 1 is index 10, the key 0. The columns start
            // at 15, 115 and 215 and end at 305, level with the amount display.
            auto key =
                NumberKey::make(row * 3 + column, platform::Rect(15 + 100 * column, top + pitch * row, 90, keyHeight));
            key->addTarget(
                this, [this](platform::Control& sender) { numBtnPressed(&sender); }, platform::TouchUpInside);
            view()->addSubview(key);
            numBtns_.push_back(key);
        }
    }
}

// The one place where num_ changes after construction. The currency sign and the trailing blanks
// go to the label only, so num_ stays a plain amount that can be parsed and sent.
void PayView::setNum(std::string num, const char* trailing) {
    num_ = std::move(num);
    sumLabel_->setText(kCurrency + num_ + trailing);
}

// A missing sender or a tag outside the keypad is ignored and leaves the amount as it was.
void PayView::numBtnPressed(platform::Control* sender) {
    if (!sender) return;
    const auto key = NumberKey::keyForTag(sender->tag());
    if (!key) return;
    if (*key == NumberKey::kClear) {
        setNum(kZeroAmount);
    } else if (*key == NumberKey::kBackspace) {
        setNum(VJUtil::divLastNum(num_));
    } else {
        setNum(VJUtil::addLastNum(num_, *key));
    }
}

// The amount is read once into cents; the checks compare cents.
void PayView::payBtnPressed() {
    TradeScreenLog::log().log("num:%s", num_.c_str());
    const auto cents = AmountText::centsFromYuan(num_);
    // Text that is no amount is refused with the same prompt as zero.
    if (!cents || *cents == 0) {
        ProgressOverlayCustom::prompt(kNoAmountText);
        return;
    }
    const auto quota = GlobleData::sharedInstance()->memeberShipQuota();
    // Without quota data there is no minimum and the sale goes ahead.
    const auto minimum = minimumCents(quota ? quota->getQuotaForBusinessCode(kCardBusinessCode) : std::nullopt);
    // An amount equal to the minimum passes: with a minimum of 1000 cents, 999 is refused and 1000
    // is not.
    if (minimum && *cents < *minimum) {
        ProgressOverlayCustom::prompt(belowMinimumText(*minimum));
        return;
    }
    doPay();
}

void PayView::doPay() {
    // Asked before a sale is built; launch.start below can still refuse, so both places give the
    // busy prompt.
    if (!GlobleData::sharedInstance()->isIDLE()) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    auto sale = saleMaker_ ? saleMaker_(num_) : nullptr;
    // A maker that is empty or returns nothing ends the attempt silently, with the amount still on
    // the keypad.
    if (!sale) return;
    // The amount and the prompt answers have to be in place before launch.start sets the sale
    // going.
    sale->amount = num_;
    answerPromptsOf(*sale);
    // The callbacks hold the screen weakly: a running sale does not keep it alive, and once it is
    // gone they do nothing to it.
    std::weak_ptr<PayView> weak = std::static_pointer_cast<PayView>(shared());
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        TradeScreenLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(text);
    };
    // The amount is copied into the callback because num_ is reset to zero once the sale has
    // started.
    callbacks.success = [weak, amount = num_](const TradeResult& result) {
        if (auto self = weak.lock()) self->saleEnded(result, false, amount);
    };
    callbacks.failed = [weak, amount = num_](const TradeResult& result) {
        if (auto self = weak.lock()) self->saleEnded(result, true, amount);
    };
    if (!launch.start(sale, std::move(callbacks))) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    // Reached only after a successful start, so a refused start leaves the keyed amount for
    // another try.
    setNum(kZeroAmount, "  ");
}

// A cancelled sale returns to the root screen without a result, and a refused card way returns to
// the keypad. Everything else, other failures included, goes to the result screen.
void PayView::saleEnded(const TradeResult& result, bool failed, const std::string& amount) {
    TradeScreenLog::log().log(failed ? "Consume Failed!" : "Consume Complete!");
    if (failed && result.returnCode == AbstractTrade::kCodeCancelled) {
        if (auto* navigation = navigationController()) navigation->popToRootViewController(false);
        return;
    }
    if (failed && CardWayRefusal::refused(result)) {
        // The amount comes back on the keypad: the operator only presents the card the right way.
        TradeScreenLog::log().log("Consume card refused");
        hideMessage();
        setNum(amount);
        CardWayRefusal::tell(result);
        return;
    }
    goResultView(result);
}

void PayView::showMessage(const std::string& text) {
    // The change is queued on the main queue, which runs blocks in order, so a hide followed by a
    // show ends with the tab view visible. The weak pointer keeps a waiting block from holding the
    // tab view, and with none set the block does nothing.
    platform::DispatchQueue::main()->async([weak = std::weak_ptr<platform::View>(tabView_)] {
        if (auto tab = weak.lock()) tab->setHidden(true);
    });
    BaseTradeViewController::showMessage(text);
}

void PayView::hideMessage() {
    platform::DispatchQueue::main()->async([weak = std::weak_ptr<platform::View>(tabView_)] {
        if (auto tab = weak.lock()) tab->setHidden(false);
    });
    BaseTradeViewController::hideMessage();
}

}  // namespace pos

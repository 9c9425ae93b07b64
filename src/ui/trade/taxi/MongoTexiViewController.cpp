/*
 * Takes a taxi fare, works out what is to be paid under the current offer and starts the trade for
 * it. The typed digits are kept in inputString_ as cents: the delegate method changes that string,
 * and the change notification then rewrites the field and the payable amount from it. The offer is
 * read once at load and used for both the label and the trade. Product code, trade type and title
 * come from virtual methods, so a derived screen can reuse the whole flow.
 */
#include "ui/trade/taxi/MongoTexiViewController.h"

#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "ui/trade/CardWayRefusal.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/taxi/MetroTexiViewController.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

using platform::Color;
using platform::Rect;

void MongoTexiViewController::registerScenes() {
    platform::Storyboard::registerScene(kStoryboard, kScene, [] { return std::make_shared<MongoTexiViewController>(); });
    platform::Storyboard::registerScene(kStoryboard, MetroTexiViewController::kScene,
                                        [] { return std::make_shared<MetroTexiViewController>(); });
}

MongoTexiViewController::MongoTexiViewController() = default;

MongoTexiViewController::~MongoTexiViewController() {
    // The token is unset if the view was never loaded, and then there is nothing to remove.
    if (changeToken_) platform::NotificationCenter::defaultCenter().removeObserver(*changeToken_);
}

void MongoTexiViewController::viewDidLoad() {
    BaseTradeViewController::viewDidLoad();
    // The views have to exist before the observer, the delegate and the two display updates below,
    // which all use them.
    buildViews();
    initView();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    std::weak_ptr<MongoTexiViewController> weak = std::static_pointer_cast<MongoTexiViewController>(shared());
    changeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->textDidChange();
        },
        inputTextField_.get());
    inputTextField_->delegate = this;
    inputString_.clear();
    // Must run before showOffer() and textDidChange(), as both read offer_. The latter also fills
    // the field and the payable amount for a fare of zero.
    initData();
    showOffer();
    textDidChange();
}

void MongoTexiViewController::buildViews() {
    setTitle(screenTitle());
    view()->setBackgroundColor(Color::white(245 / 255.0));
    auto caption = [this](const Rect& frame, const char* text) {
        auto label = std::make_shared<platform::Label>(frame);
        label->setText(text);
        label->setFont(platform::Font::systemFont(16));
        view()->addSubview(label);
    };
    tipLabel_ = std::make_shared<platform::Label>(Rect(20, 80, 280, 30));
    tipLabel_->setTextColor(Color::rgb255(230, 100, 20));
    tipLabel_->setFont(platform::Font::systemFont(16));
    view()->addSubview(tipLabel_);
    caption(Rect(20, 125, 90, 40), "车费(元)");
    inputTextField_ = std::make_shared<platform::TextField>(Rect(110, 125, 190, 40));
    inputTextField_->keyboardType = platform::KeyboardType::NumberPad;
    inputTextField_->setBackgroundColor(Color::whiteColor());
    inputTextField_->font = platform::Font::systemFont(20);
    view()->addSubview(inputTextField_);
    caption(Rect(20, 180, 90, 40), "实付金额");
    payMoneyLabel_ = std::make_shared<platform::Label>(Rect(110, 180, 190, 40));
    payMoneyLabel_->setFont(platform::Font::boldSystemFont(22));
    payMoneyLabel_->setTextColor(Color::rgb255(220, 40, 40));
    view()->addSubview(payMoneyLabel_);
    payButton_ = std::make_shared<platform::Button>(Rect(20, 240, 280, 44), platform::ButtonType::Custom);
    payButton_->setTitle(kPayTitle);
    payButton_->setTitleColor(Color::whiteColor());
    payButton_->setBackgroundColor(Color::rgb255(255, 116, 48));
    payButton_->layer()->cornerRadius = 5;
    std::weak_ptr<MongoTexiViewController> weak = std::static_pointer_cast<MongoTexiViewController>(shared());
    payButton_->addTarget(
        this, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->onPay();
        },
        platform::TouchUpInside);
    view()->addSubview(payButton_);
}

void MongoTexiViewController::initData() {
    std::optional<std::string> quota;
    // The quota is looked up under a fixed code and not under businessCode(), so a screen that
    // overrides the latter still gets the same offer. Without a membership the quota stays empty.
    if (const auto membership = GlobleData::sharedInstance()->memeberShipQuota())
        quota = membership->getQuotaForBusinessCode(kOfferBusinessCode);
    offer_ = TexiFare::offerFromQuota(quota);
}

void MongoTexiViewController::showOffer() {
    tipLabel_->setHidden(!offer_);
    if (offer_)
        tipLabel_->setText(TexiFare::yuan(offer_->thresholdCents) + "元返现" + TexiFare::yuan(offer_->cashBackCents) + "元");
}

// A paste, a tenth character and anything but a digit are refused; the digits are kept aside
// as cents and the field is rewritten from them.
bool MongoTexiViewController::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange,
                                                              const std::string& replacement) {
    // The size is in bytes, so a single character that takes several bytes is refused here too.
    // Nothing has been added to inputString_ yet, which keeps it in step with the field.
    if (replacement.size() >= 2) return false;
    // A deletion is let through at full length; otherwise a full field could not be corrected.
    if (field.text().size() >= kMaxFieldLength && !replacement.empty()) return false;
    if (replacement.empty()) {
        // Removes the last digit wherever the cursor stands. With no digits left the string stays
        // empty and the fare stays zero.
        if (!inputString_.empty()) inputString_.pop_back();
        return true;
    }
    if (replacement[0] < '0' || replacement[0] > '9') return false;
    inputString_ += replacement;
    // Returning true lets the platform make its own edit, and the change notification that follows
    // has textDidChange() replace the result with the text built from inputString_.
    return true;
}

int64_t MongoTexiViewController::fareCents() const {
    int64_t cents = 0;
    // Each digit shifts the earlier ones one place to the left: "1250" runs through 1, 12, 125 and
    // 1250 cents. An empty string gives 0.
    for (char digit : inputString_) cents = cents * 10 + (digit - '0');
    return cents;
}

// Derives both displays from the digits and never reads the field back, so the formatting in the
// field cannot affect the fare.
void MongoTexiViewController::textDidChange() {
    const int64_t fare = fareCents();
    inputTextField_->setText(TexiFare::yuan(fare));
    payMoneyLabel_->setText(TexiFare::yuan(TexiFare::payCents(fare, offer_)) + "元");
}

TradeLaunch::Callbacks MongoTexiViewController::callbacks() {
    std::weak_ptr<MongoTexiViewController> weak = std::static_pointer_cast<MongoTexiViewController>(shared());
    TradeLaunch::Callbacks result;
    result.progress = [weak](const std::string& text) {
        TradeScreenLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(text);
    };
    // Makes an end handler that logs its own line and opens the result view if the screen still
    // exists. The pointer to the line stays valid because string literals are passed in.
    auto ended = [weak](const char* line) {
        return [weak, line](const TradeResult& outcome) {
            TradeScreenLog::log().log("%s", line);
            if (auto self = weak.lock()) self->goResultView(outcome);
        };
    };
    result.success = ended("Consume Complete!");
    result.failed = [weak, toResult = ended("Consume Failed!")](const TradeResult& outcome) {
        auto self = weak.lock();
        // Only a refused card on a screen that still exists is handled here. Any other failure
        // goes the ordinary way to the result view.
        if (!self || !CardWayRefusal::refused(outcome)) return toResult(outcome);
        // The fare stays keyed: the operator only asks for the card the right way.
        TradeScreenLog::log().log("Consume card refused");
        // Starting the trade hid the navigation bar; this call takes the overlay away and shows
        // the bar again before the operator is told about the card.
        self->hideMessage();
        CardWayRefusal::tell(outcome);
    };
    return result;
}

void MongoTexiViewController::setTradeCode(TexiTrade& trade) const {
    // Both values come from virtual calls, so a derived screen's trade carries its own code and
    // type.
    trade.businessCode = businessCode();
    trade.tradeType = tradeType();
}

void MongoTexiViewController::doPay() {
    if (!GlobleData::sharedInstance()->isIDLE()) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    // Computed from the same digits and offer as the payable label, so the trade gets the amount
    // on display. An empty field gives a fare of 0.
    const int64_t pay = TexiFare::payCents(fareCents(), offer_);
    if (pay <= 0) {
        ProgressOverlayCustom::prompt(kBadAmountText);
        return;
    }
    auto trade = TexiTrade::make();
    // The trade carries the amount after the offer, not the fare that was typed.
    trade->amount = TexiFare::yuan(pay);
    trade->addi_amount = kAdditionalAmount;
    answerPromptsOf(*trade);
    setTradeCode(*trade);
    // A second guard after the idle check above: start() can still turn the trade down, and the
    // operator then sees the same busy text.
    if (!launch.start(trade, callbacks())) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    TradeScreenLog::log().log("Consume StartTrade");
    // The keyboard and the bar go only once the trade has started, so a refused start leaves the
    // screen ready for another try.
    inputTextField_->resignFirstResponder();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

// The bar shows again at once: a screen pushed right after (the result) hides it for itself,
// and a bar shown later would cover that screen's top.
void MongoTexiViewController::hideMessage() {
    BaseTradeViewController::hideMessage();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

}  // namespace pos

/*
 * Fills a grid from one table of products, keeping only the rows the operator's quota and the
 * terminal allow, and runs a row's action when its button is pressed, the button's tag being the
 * link back to the row. An action either starts a card trade through the shared launch object,
 * which refuses while another trade runs, or pushes a storyboard scene. Trade progress and results
 * come back through callbacks that hold the screen weakly, so they may arrive after it is gone.
 */
#include "app/ProductsView.h"

#include "app/AppLog.h"
#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

namespace {

constexpr const char* kZeroAmount = "000000000000";
// Written with decimal points because 245 / 255 in whole numbers would be 0, which is black; this
// gives about 0.96.
constexpr double kBackgroundGrey = 245.0 / 255.0;

}  // namespace

// Row order is button order. Tags must be unique, since a press runs the first row with the
// button's tag, while business codes may repeat: the first three rows share one and are allowed or
// denied by the quota together. A null log name means nothing is logged when the button is made.
const std::vector<ProductsView::Product>& ProductsView::products() {
    static const std::vector<Product> table = {
        {kCardBusinessCode, kSignInTag, "products_btn_2.png", "传统交易", &ProductsView::signIn},
        {kCardBusinessCode, kBalanceTag, "products_btn_1.png", nullptr, &ProductsView::doBalance},
        {kCardBusinessCode, kUploadQPbocTag, "products_btn_qpboc.png", nullptr, &ProductsView::doUploadQPboc},
        {"0000000005", kRepaymentTag, "products_btn_4.png", "信用卡还款交易", &ProductsView::doRepayment},
        {"0000000008", kSuperTransferTag, "products_btn_transfer.png", "超级转账", &ProductsView::doSuperTransfer},
        {"0000000006", kRechargeTag, "products_btn_recharge.png", "话费充值1", &ProductsView::doTelephoneRecharge},
        {"0000000011", kRecharge2Tag, "products_btn_recharge.png", "话费充值2", &ProductsView::doTelephoneRecharge2},
        {"3400000011", kRadAdHospitalTag, "products_btn_radad_med.png", "拉扎检验",
         &ProductsView::doRadAdHospitalOrder},
        {"1500000012", kMongoTexiTag, "texi", "蒙古出租车", &ProductsView::doMongoTexi},
        {"5000000012", kMetroTexiTag, "texi", "蒙古出租车", &ProductsView::doMetroTexi},
    };
    return table;
}

ProductsView::ProductsView() = default;

void ProductsView::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    initView();
}

void ProductsView::initView() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    if (auto* parent = parentViewController()) parent->setTitle(kTitle);
    const double height = ScreenSize::isFourInch() ? 568 : 480;
    auto background = std::make_shared<platform::View>(platform::Rect(0, 0, 320, height));
    background->setBackgroundColor(platform::Color::white(kBackgroundGrey));
    view()->addSubview(background);

    // All ten products would take three rows of 70, so 210 of the 270 points of height.
    toolView_ = std::make_shared<platform::View>(platform::Rect(12, 30, 296, 270));
    toolView_->setBackgroundColor(platform::Color::whiteColor());
    toolView_->setUserInteractionEnabled(true);
    view()->addSubview(toolView_);

    // Counts only the products offered, so a product left out leaves no gap in the grid.
    int index = 0;
    for (const auto& product : products()) {
        if (!offers(product)) continue;
        addButton(product, index++);
    }
    if (index == 0) sayNoProducts();
    BaseTradeViewController::initView();
}

// An empty grid would look like a screen still loading: the missing answer is said instead.
void ProductsView::sayNoProducts() {
    // Added to the screen's view after the white panel, so it lies over the panel, inset 12 points
    // from each side (24 to 296 within 12 to 308).
    auto label = std::make_shared<platform::Label>(platform::Rect(24, 120, 272, 60));
    label->setText(kNoProductsText);
    label->setNumberOfLines(2);
    label->setFont(platform::Font::systemFont(16));
    label->setTextColor(platform::Color::white(0.4));
    label->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(label);
}

// No quota means no product. The upload product needs the terminal's RF capability as well, and
// unknown capabilities count as lacking it. This is asked only while the grid is built; a press
// does not ask again.
bool ProductsView::offers(const Product& product) const {
    const auto global = GlobleData::sharedInstance();
    const auto quota = global->memeberShipQuota();
    if (!quota || !quota->isSupportBusinessCode(product.businessCode)) return false;
    if (product.tag != kUploadQPbocTag) return true;
    const auto capabilities = global->terminalCap();
    return capabilities && capabilities->isSuportRF;
}

void ProductsView::addButton(const Product& product, int index) {
    if (product.logName) AppLog::log().log("%s", product.logName);
    // Whole-number remainder and division give column and row: index 5 is column 1, row 1, so x =
    // 75 and y = 70.
    const double x = (index % kButtonsPerRow) * kButtonWidth;
    const double y = (index / kButtonsPerRow) * kButtonHeight;
    auto button = std::make_shared<platform::Button>(platform::Rect(x, y, kButtonWidth, kButtonHeight),
                                                     platform::ButtonType::Custom);
    // A missing picture leaves the button blank but still working.
    if (auto image = platform::Image::named(product.image)) button->setImage(image);
    button->setTag(product.tag);
    // The screen holds the panel and the panel its buttons, so a strong pointer in the button's
    // handler would close a cycle and keep the screen alive.
    std::weak_ptr<ProductsView> weak = std::static_pointer_cast<ProductsView>(shared());
    button->addTarget(
        this,
        [weak](platform::Control& sender) {
            if (auto self = weak.lock()) self->btnPressed(sender);
        },
        platform::TouchUpInside);
    toolView_->addSubview(button);
}

void ProductsView::btnPressed(platform::Control& sender) {
    for (const auto& product : products()) {
        if (product.tag == sender.tag()) return (this->*product.action)();
    }
}

// Null when no trade is held or when the one held is of another kind.
std::shared_ptr<CheckInTrade> ProductsView::checkInTrade() const {
    return std::dynamic_pointer_cast<CheckInTrade>(launch.trade());
}

std::shared_ptr<BalanceTrade> ProductsView::balanceTrade() const {
    return std::dynamic_pointer_cast<BalanceTrade>(launch.trade());
}

TradeLaunch::Callbacks ProductsView::callbacks(const char* endLog, bool signIn) {
    std::weak_ptr<ProductsView> weak = std::static_pointer_cast<ProductsView>(shared());
    // Copied into a string that the callbacks own, so they do not depend on the caller's pointer
    // when the trade ends.
    const std::string name = endLog;
    TradeLaunch::Callbacks result;
    result.progress = [weak](const std::string& text) {
        AppLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(text);
    };
    auto ending = [weak, name, signIn](const TradeResult& outcome, bool succeeded) {
        AppLog::log().log("%s %s", name.c_str(), succeeded ? "Complete!" : "Failed!");
        // Set before the screen is looked up, so the log-in state follows the sign-in's outcome
        // even when the screen has gone. A failed sign-in clears the flag; other trades pass false
        // for signIn and leave it alone.
        if (signIn) GlobleData::sharedInstance()->setHasLogin(succeeded);
        if (auto self = weak.lock()) self->goResultView(outcome);
    };
    result.success = [ending](const TradeResult& outcome) { ending(outcome, true); };
    result.failed = [ending](const TradeResult& outcome) { ending(outcome, false); };
    return result;
}

// The sign-in takes the idle flag like every other start: a second press while any trade
// runs starts nothing.
void ProductsView::signIn() {
    auto trade = CheckInTrade::make();
    // The delegate is set before the start, so the trade has it from its first step.
    trade->networkDelegate = std::static_pointer_cast<ProductsView>(shared());
    if (!launch.start(trade, callbacks("CheckIn", true))) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    AppLog::log().log("CheckIn StartTrade");
}

void ProductsView::doBalance() {
    auto trade = BalanceTrade::make();
    trade->amount = kZeroAmount;
    trade->businessCode = kCardBusinessCode;
    trade->networkDelegate = std::static_pointer_cast<ProductsView>(shared());
    // Passes false so that a balance query, whether it succeeds or fails, does not change the
    // log-in flag.
    if (!launch.start(trade, callbacks("Balance", false))) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    AppLog::log().log("Balance StartTrade");
}

void ProductsView::openScene(const std::string& storyboard, const std::optional<std::string>& identifier) {
    auto board = platform::Storyboard::named(storyboard);
    // Stays null when the storyboard is missing, so a missing storyboard, scene or navigation
    // controller all end in the same log line and alert, with nothing pushed.
    std::shared_ptr<platform::ViewController> scene;
    if (board)
        scene = identifier ? board->instantiateViewController(*identifier) : board->instantiateInitialViewController();
    auto* navigation = navigationController();
    if (!scene || !navigation) {
        // The temporary string from value_or lives until the end of this statement, so its c_str()
        // is valid for the whole log call.
        AppLog::log().log("no scene %s in storyboard %s", identifier.value_or("(initial)").c_str(), storyboard.c_str());
        ModalAlertView::showAlertWithTitle(kSceneMissingText);
        return;
    }
    navigation->pushViewController(scene, true);
}

void ProductsView::doUploadQPboc() { openScene("Other", "UploadQPboc"); }
void ProductsView::doRepayment() { openScene("Other", "CreditCardIssueBank"); }
void ProductsView::doSuperTransfer() { openScene("SuperTransfer", std::nullopt); }
void ProductsView::doTelephoneRecharge() { openScene("TelephoneRecharge", std::nullopt); }
void ProductsView::doTelephoneRecharge2() { openScene("TelephoneRecharge", "TelephoneRecharge2"); }
void ProductsView::doRadAdHospitalOrder() { openScene("Other", "RazazUdo"); }
void ProductsView::doMongoTexi() { openScene("Other", "MongoTexiViewController"); }
void ProductsView::doMetroTexi() { openScene("Other", "MetroTexiViewController"); }

void ProductsView::showMessage(const std::string& text) {
    // The tab view is changed only in a block on the main queue, so it may still be visible when
    // this method returns. The block holds weakly the tab view set at the time of the call; if
    // none was set, or it has gone, nothing is hidden and the message is still shown.
    platform::DispatchQueue::main()->async([weak = std::weak_ptr<platform::View>(tabView_)] {
        if (auto tab = weak.lock()) tab->setHidden(true);
    });
    BaseTradeViewController::showMessage(text);
}

void ProductsView::hideMessage() {
    // Undoes the hiding done by showMessage, by the same queue and with the same weak hold.
    platform::DispatchQueue::main()->async([weak = std::weak_ptr<platform::View>(tabView_)] {
        if (auto tab = weak.lock()) tab->setHidden(false);
    });
    BaseTradeViewController::hideMessage();
}

}  // namespace pos

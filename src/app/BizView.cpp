/*
 * Shows a merchant's business summary as a scrolling form of captioned rows under a header with a
 * menu and a refresh button. One field table drives both the building of the rows and their
 * filling, tied together by the field's key. Loading the view builds header, form and failure
 * strip and then asks the member system for the figures; the refresh button asks again. The answer
 * arrives in a callback that holds the view weakly, and either fills the rows or raises the
 * failure strip. While on screen, the view also gives its ancestor on the navigation stack a back
 * item.
 */
#include "app/BizView.h"

#include <cctype>

#include "app/AppLog.h"
#include "net/http/MemberSystemManager.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/SideMenuViewController.h"

namespace pos {

namespace {

// Also the top edge of the scroll view and of the failure strip, so the three move together.
constexpr double kHeaderHeight = 64;
constexpr double kRowTop = 10;
constexpr double kRowHeight = 34;
constexpr double kCaptionWidth = 150;
const platform::Color kBrand = platform::Color::rgb255(32, 110, 200);

// Adds one to a string of decimal digits.
void increment(std::string& digits) {
    // Carries from the last digit: "1299" turns its two nines to zeros, then the 2 to 3, giving
    // "1300".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached when every digit was a nine, now zeros: "999" becomes "1000". An empty string
    // becomes "1".
    digits.insert(digits.begin(), '1');
}

// The leading decimal number of the text as whole and two-decimal digits, the third decimal
// rounding half up; the sign is dropped. "0", "00" when the text starts with no number.
std::pair<std::string, std::string> absoluteYuan(const std::string& text) {
    // Works on the digits as text, so no binary fraction disturbs the rounding: "1.005" gives "1"
    // and "01".
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    std::string whole, fraction;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) whole += text[at++];
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) fraction += text[at++];
    }
    // Decided before the cut below drops the third decimal; later decimals have no say, so
    // "0.0049" stays at "00".
    const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
    // Padding first makes the cut yield two digits for short fractions too: "5" becomes "50" and
    // an empty one "00".
    fraction = (fraction + "00").substr(0, 2);
    // Strips leading zeros. For "000" the search finds nothing and returns npos, which min limits
    // to the length, so the text empties and the next line restores one zero.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    if (roundUp) {
        // Whole and fraction are joined so that a carry can cross the decimal point: "12.995"
        // becomes "1299", then "1300", and splits into "13" and "00". The joined text has at least
        // three digits, so both cuts stay in range.
        std::string all = whole + fraction;
        increment(all);
        whole = all.substr(0, all.size() - 2);
        fraction = all.substr(all.size() - 2);
    }
    return {whole, fraction};
}

}  // namespace

// The table's order is the order of the rows. A key serves as the member name in the reply's "obj"
// and as the key into labels_. The 19 rows end at 10 + 19 * 34 = 656, so a further field also
// needs kContentHeight to reach past its row.
const std::vector<BizView::Field>& BizView::fields() {
    static const std::vector<Field> table = {
        {"mchtName", "商户名称", Shown::Plain, "", ""},
        {"settlDate", "结算日期", Shown::Plain, "", ""},
        {"lastTrans", "最后交易", Shown::Plain, "", ""},
        {"xfamount", "消费金额", Shown::Total, "", ""},
        {"thamount", "退货金额", Shown::Total, "", ""},
        {"cxamount", "撤销金额", Shown::Total, "", ""},
        {"xfcount", "消费笔数", Shown::Counted, "", "笔"},
        {"cxcount", "撤销笔数", Shown::Counted, "", "笔"},
        {"thcount", "退货笔数", Shown::Counted, "", "笔"},
        {"creditPerTrans", "信用卡单笔限额", Shown::Counted, "", "元/笔"},
        {"creditPerCycle", "信用卡周期限额", Shown::Counted, "", "元"},
        {"creditXfcountCycle", "信用卡周期笔数", Shown::Counted, "", "笔"},
        {"creditSurplus", "信用卡剩余额度", Shown::Counted, "￥", "元"},
        {"creditCycleDays", "信用卡周期天数", Shown::Counted, "", "天"},
        {"debitPerTrans", "借记卡单笔限额", Shown::Counted, "", "元/笔"},
        {"debitPerCycle", "借记卡周期限额", Shown::Counted, "", "元"},
        {"debitXfcountCycle", "借记卡周期笔数", Shown::Counted, "", "笔"},
        {"debitSurplus", "借记卡剩余额度", Shown::Counted, "￥", "元"},
        {"debitCycleDays", "借记卡周期天数", Shown::Counted, "", "天"},
    };
    return table;
}

// A missing value, or one that is neither text nor number, leaves the text empty and shows as
// ￥0.00元. The sign is lost on the way: "-12.5" shows as ￥12.50元.
std::string BizView::totalText(const platform::Json* value) {
    std::string text;
    if (value && value->is_string())
        text = value->get<std::string>();
    else if (value && value->is_number())
        text = value->dump();
    const auto [whole, fraction] = absoluteYuan(text);
    return "￥" + whole + "." + fraction + "元";
}

std::string BizView::plainText(const platform::Json* value) {
    if (!value || value->is_null()) return "";
    // A text is taken out of its JSON form, as dump would keep the quotes around it.
    return value->is_string() ? value->get<std::string>() : value->dump();
}

BizView::BizView() = default;

// The rows and the strip must exist before refresh, whose answer writes to them without a null
// check. The strip is added after the form so that it lies above the first row.
void BizView::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    view()->setBackgroundColor(platform::Color::white(245.0 / 255.0));
    buildHeader();
    buildForm();
    buildFailureLabel();
    BaseTradeViewController::initView();
    refresh();
}

// The back item is read from the controller directly on the navigation stack, which may be a
// container around this view. Climbs the parents to the one whose own parent is the navigation
// controller; null without a stack.
platform::ViewController* BizView::stackedAncestor() const {
    auto* navigation = navigationController();
    if (!navigation) return nullptr;
    platform::ViewController* controller = const_cast<BizView*>(this);
    while (controller->parentViewController() && controller->parentViewController() != navigation)
        controller = controller->parentViewController();
    return controller->parentViewController() == navigation ? controller : nullptr;
}

// The main screen's title names the side menu's own heading, which a screen the menu opens
// would otherwise show on its back button; the back item names this tab instead.
void BizView::viewWillAppear(bool animated) {
    BaseTradeViewController::viewWillAppear(animated);
    auto* stacked = stackedAncestor();
    if (!stacked) return;
    // Made once and kept, so that viewDidDisappear can recognise it by identity.
    if (!backItem_) backItem_ = platform::BarButtonItem::withTitle(kTitle, platform::BarButtonItemStyle::Plain, nullptr);
    stacked->navigationItem()->backBarButtonItem = backItem_;
}

// Covered by a screen pushed over the main screen, the back item stays for that screen; gone
// because another tab shows, it goes, so the other tab's screens name their own tab.
void BizView::viewDidDisappear(bool animated) {
    BaseTradeViewController::viewDidDisappear(animated);
    auto* stacked = stackedAncestor();
    auto* navigation = navigationController();
    // A different top controller means a screen was pushed over the ancestor, and that screen's
    // back button still needs the item.
    if (!stacked || !navigation || navigation->topViewController().get() != stacked) return;
    auto item = stacked->navigationItem();
    // Clears the item just when it is still this view's own; one that another tab has set in the
    // meantime stays.
    if (item->backBarButtonItem == backItem_) item->backBarButtonItem = nullptr;
}

std::shared_ptr<platform::Button> BizView::headerButton(const std::string& title, double x) {
    auto button = std::make_shared<platform::Button>(platform::Rect(x, 24, 60, 36), platform::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(platform::Color::whiteColor());
    button->setTitleColor(platform::Color::white(0.8), platform::StateHighlighted);
    view()->addSubview(button);
    return button;
}

void BizView::buildHeader() {
    const double width = view()->bounds().width();
    auto bar = std::make_shared<platform::View>(platform::Rect(0, 0, width, kHeaderHeight));
    bar->setBackgroundColor(kBrand);
    view()->addSubview(bar);
    auto title = std::make_shared<platform::Label>(platform::Rect(70, 24, width - 140, 36));
    title->setText(kTitle);
    title->setTextColor(platform::Color::whiteColor());
    title->setFont(platform::Font::boldSystemFont(17));
    title->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(title);

    // The buttons belong to this view and keep their blocks, so a strong pointer in a block would
    // be a cycle that keeps the view alive.
    std::weak_ptr<BizView> weak = std::static_pointer_cast<BizView>(shared());
    menuButton_ = headerButton("菜单", 6);
    menuButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->openSldeMenu();
        },
        platform::TouchUpInside);
    // The button is 60 wide, so width - 66 leaves the same margin of 6 on the right as the menu
    // button has on the left.
    refreshButton_ = headerButton("刷新", width - 66);
    refreshButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->refreshBtn();
        },
        platform::TouchUpInside);
}

void BizView::buildForm() {
    const auto bounds = view()->bounds();
    contentScollView_ = std::make_shared<platform::ScrollView>(
        platform::Rect(0, kHeaderHeight, bounds.width(), bounds.height() - kHeaderHeight));
    // A change in the view's height goes to the form, while the header keeps its own.
    contentScollView_->setAutoresizingMask(platform::FlexibleHeight);
    contentScollView_->setContentSize({kContentWidth, kContentHeight});
    view()->addSubview(contentScollView_);

    double y = kRowTop;
    for (const auto& field : fields()) {
        // One point shorter than the row pitch, so a line of background shows between the rows.
        auto row = std::make_shared<platform::View>(platform::Rect(0, y, kContentWidth, kRowHeight - 1));
        row->setBackgroundColor(platform::Color::whiteColor());
        auto caption = std::make_shared<platform::Label>(platform::Rect(12, 0, kCaptionWidth - 12, kRowHeight - 1));
        caption->setText(field.caption);
        caption->setFont(platform::Font::systemFont(14));
        caption->setTextColor(platform::Color::white(0.4));
        row->addSubview(caption);
        auto value = std::make_shared<platform::Label>(
            platform::Rect(kCaptionWidth, 0, kContentWidth - kCaptionWidth - 12, kRowHeight - 1));
        value->setFont(platform::Font::systemFont(14));
        value->setTextAlignment(platform::TextAlignment::Right);
        row->addSubview(value);
        // Kept under the field's key for showSummary, which finds the label to fill by it.
        labels_[field.key] = value;
        contentScollView_->addSubview(row);
        y += kRowHeight;
    }
}

void BizView::buildFailureLabel() {
    failureLabel_ = std::make_shared<platform::Label>(platform::Rect(0, kHeaderHeight, view()->bounds().width(), kRowHeight));
    failureLabel_->setText(kFailedText);
    failureLabel_->setFont(platform::Font::systemFont(14));
    failureLabel_->setTextColor(platform::Color::whiteColor());
    failureLabel_->setBackgroundColor(platform::Color::rgb255(200, 60, 50));
    failureLabel_->setTextAlignment(platform::TextAlignment::Center);
    failureLabel_->setHidden(true);
    view()->addSubview(failureLabel_);
}

// Looks up with find, so an unknown key, or any key before the form is built, gives null and adds
// no entry.
std::shared_ptr<platform::Label> BizView::label(const std::string& key) const {
    auto found = labels_.find(key);
    return found == labels_.end() ? nullptr : found->second;
}

// The request goes out from the overlay's background block, which returns at once: the
// overlay goes as soon as the request is issued, and the answer fills the form later.
void BizView::refresh() {
    auto overlay = ProgressOverlay::initWithView(view());
    view()->addSubview(overlay);
    overlay->setLabelText(kWaitText);
    overlay->dimBackground = true;
    // Each refresh adds an overlay of its own; without this the hidden ones would pile up in the
    // view.
    overlay->removeFromSuperViewOnHide = true;
    std::weak_ptr<BizView> weak = std::static_pointer_cast<BizView>(shared());
    overlay->showAnimated(true, [weak] {
        MemberSystemManager::sharedInstance()->getBizInfo(
            [weak](const std::string& status, const std::optional<platform::Json>& reply) {
                // An answer that comes after the view is gone is dropped. With two requests under
                // way, the answer that arrives last decides what is shown.
                if (auto self = weak.lock()) self->showSummary(status, reply);
            });
    });
}

void BizView::refreshBtn() { refresh(); }

void BizView::openSldeMenu() {
    // The menu is held weakly; once it is gone, the button does nothing.
    if (auto menu = menuViewController_.lock()) menu->openMenuAnimated(true, [](bool) {});
}

void BizView::showSummary(const std::string& status, const std::optional<platform::Json>& reply) {
    const platform::Json* obj = nullptr;
    // Success takes all three: status "1", an object as reply and an object under "obj" in it. obj
    // then points into the reply, so it is valid just for this call.
    if (status == "1" && reply && reply->is_object()) {
        const auto found = reply->find("obj");
        if (found != reply->end() && found->is_object()) obj = &*found;
    }
    if (!obj) {
        // The rows are left as they were, so figures from an earlier answer stay visible below the
        // strip.
        failureLabel_->setHidden(false);
        AppLog::log().log("business summary failed");
        return;
    }
    failureLabel_->setHidden(true);
    for (const auto& field : fields()) {
        auto found = obj->find(field.key);
        // A member the reply leaves out becomes a null pointer, which both formatters accept.
        const platform::Json* value = found == obj->end() ? nullptr : &*found;
        std::string text;
        switch (field.shown) {
            case Shown::Total: text = totalText(value); break;
            case Shown::Plain: text = plainText(value); break;
            // The affixes come from the table: creditSurplus with 500 shows as ￥500元.
            case Shown::Counted: text = field.before + plainText(value) + field.after; break;
        }
        labels_[field.key]->setText(text);
    }
    AppLog::log().log("business summary shown");
}

}  // namespace pos

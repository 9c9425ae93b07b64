/*
 * Builds a form of three secret fields and carries a password change from the button tap to the
 * answer. The entries are checked first, then stored in the shared GlobleData, an overlay covers
 * the form and the request goes out. The reply comes back through a hop to the main queue into
 * answered(), which lifts the overlay and either moves on to the log-in or shows why the change
 * failed. Both ways off the screen end in leave(), which hides the navigation bar that initView()
 * had shown.
 */
#include "app/ModifyPsw.h"

#include "app/LoginView.h"
#include "app/PasswordRules.h"
#include "app/RememberedCredentials.h"
#include "app/ScreenSwitch.h"
#include "core/GlobleData.h"
#include "core/KLEnvUtil.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlay.h"

namespace pos {

namespace {

// From system version 7.0 the form sits 64 points lower: the first row at 84 instead of 20, the
// button at 214 instead of 150. The two offsets have to change together.
bool newerLayout() { return KLEnvUtil::systemVersion() >= 7.0f; }

// Takes the flag as a boolean, an integer or text, so true, 1 and "1" all give 1. A missing field,
// another JSON type or text that does not start with a number, such as "true", gives 0 and counts
// as failure.
int successOf(const platform::Json& reply) {
    auto found = reply.find("success");
    if (found == reply.end()) return 0;
    if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
    if (found->is_number_integer()) return found->get<int>();
    if (found->is_string()) return std::atoi(found->get<std::string>().c_str());
    return 0;
}

}  // namespace

void ModifyPsw::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    initView();
}

void ModifyPsw::initView() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    setTitle("密码设置");
    // Both button closures hold the screen weakly: they do not keep it alive, and a tap after it
    // has gone does nothing.
    std::weak_ptr<platform::ViewController> weak = shared();
    navigationItem()->setLeftBarButtonItem(
        platform::BarButtonItem::withTitle("返回", platform::BarButtonItemStyle::Plain, [weak](platform::BarButtonItem&) {
            if (auto screen = std::dynamic_pointer_cast<ModifyPsw>(weak.lock())) screen->goBack();
        }));
    view()->setBackgroundColor(platform::Color::whiteColor());
    const double top = newerLayout() ? 84 : 20;
    textOldPsw_ = addRow("原密码", top);
    textNewPsw_ = addRow("新密码", top + 40);
    textNewPswConfirm_ = addRow("确认密码", top + 80);

    auto confirm = std::make_shared<platform::Button>(platform::Rect(20, newerLayout() ? 214 : 150, 280, 40));
    confirm->setTitle("确定");
    confirm->setTitleColor(platform::Color::whiteColor());
    confirm->setBackgroundColor(platform::Color::rgb255(0, 107, 187));
    confirm->layer()->cornerRadius = 3;
    confirm->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto screen = std::dynamic_pointer_cast<ModifyPsw>(weak.lock())) screen->backBtnPressed();
        },
        platform::TouchUpInside);
    view()->addSubview(confirm);
    textOldPsw_->becomeFirstResponder();
}

// The label ends at x 80, where the field begins, and the field ends at 300, level with the
// button's right edge. Rows are 30 high and placed 40 apart by the caller.
std::shared_ptr<platform::TextField> ModifyPsw::addRow(const std::string& title, double y) {
    auto label = std::make_shared<platform::Label>(platform::Rect(20, y, 60, 30));
    label->setText(title);
    label->setFont(platform::Font::systemFont(14));
    view()->addSubview(label);
    auto field = std::make_shared<platform::TextField>(platform::Rect(80, y, 220, 30));
    field->borderStyle = platform::TextBorderStyle::RoundedRect;
    field->secureTextEntry = true;
    field->delegate = this;
    view()->addSubview(field);
    return field;
}

void ModifyPsw::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    setNeedsStatusBarAppearanceUpdate();
}

// The return key only puts the keyboard away; it neither moves to the next field nor sends the
// change.
bool ModifyPsw::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ModifyPsw::backBtnPressed() {
    const std::string oldPassword = textOldPsw_->text();
    const std::string newPassword = textNewPsw_->text();
    // Refused here, before anything is sent: a password of nothing or of blanks alone would lock
    // the operator out, and one too long for its encrypted block cannot travel.
    const char* refusal = PasswordRules::isBlank(newPassword)                                  ? kEmptyNewPassword
                          : newPassword != textNewPswConfirm_->text()                         ? kMismatch
                          : PasswordRules::isTooLong(oldPassword) || PasswordRules::isTooLong(newPassword) ? PasswordRules::kTooLong
                                                                                               : nullptr;
    // The first failed check decides the text: two blank new entries are told as blank, and
    // differing ones as a mismatch even when one is also too long. The form keeps its entries.
    if (refusal) {
        platform::DispatchQueue::main()->async([refusal] { ModalAlertView::showAlertWithTitle(refusal); });
        return;
    }
    auto global = GlobleData::sharedInstance();
    // modifyPsw() is passed nothing but the completion, so both passwords are put in the shared
    // data before it is called; answered() reads the new one back from there.
    global->setOpassword(oldPassword);
    global->setNpassword(newPassword);
    ProgressOverlay::showHUDAddedTo(view(), true);
    std::weak_ptr<platform::ViewController> weak = shared();
    MemberSystemManager::sharedInstance()->modifyPsw(
        [weak](const std::string& status, const std::optional<platform::Json>& reply) {
            // Status and reply are captured by value because the references end with the callback,
            // while this block runs later. The screen is locked only inside it, so an answer
            // arriving after the screen has gone is dropped.
            platform::DispatchQueue::main()->async([weak, status, reply] {
                if (auto screen = std::dynamic_pointer_cast<ModifyPsw>(weak.lock())) screen->answered(status, reply);
            });
        });
}

// A failed exchange is told like a refusal without a code: the overlay would otherwise stay
// over the form until the operator leaves.
void ModifyPsw::answered(const std::string& status, const std::optional<platform::Json>& reply) {
    ProgressOverlay::hideAllHUDsForView(view(), false);
    // Status "1" alone is not enough: the reply must also be an object whose success field reads
    // as exactly 1.
    if (status == "1" && reply && reply->is_object() && successOf(*reply) == 1) {
        (void)RememberedCredentials::standard().passwordChanged(GlobleData::sharedInstance()->npassword().value_or(""));
        ModalAlertView::showAlertWithTitle(kChanged);
        goLogin();
        return;
    }
    // The network text stands unless an object reply under status "1" carries a code as a string;
    // a numeric code keeps the network text too.
    std::string text = kNetworkFailure;
    if (status == "1" && reply && reply->is_object()) {
        auto code = reply->find("code");
        if (code != reply->end() && code->is_string()) text = MemberSystemManager::getErrorCodeDesc(code->get<std::string>());
    }
    ModalAlertView::showAlertWithTitle(text);
}

void ModifyPsw::goLogin() { leave(true); }

void ModifyPsw::goBack() { leave(false); }

void ModifyPsw::leave(bool toLogin) {
    auto* navigation = navigationController();
    if (!navigation) return;
    // The stack calls inside are unanimated, the "fromLeft" change being asked of ScreenSwitch.
    // Going back pops to the root, past any screens in between, not just one step.
    ScreenSwitch::changeStack(*navigation, "fromLeft", [toLogin](platform::NavigationController& stack) {
        stack.setNavigationBarHidden(true, false);
        if (toLogin) {
            stack.pushViewController(std::make_shared<LoginView>(), false);
        } else {
            stack.popToRootViewController(false);
        }
    });
}

}  // namespace pos

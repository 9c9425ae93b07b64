/*
 * Builds the guide in two passes: the labels and the back button are first laid out straight on
 * the root view, then moved together into a scroll view that covers it. The version label is made
 * in the first pass and gets its text after the second. The back button replaces the navigation
 * stack with a new LoginView.
 */
#include "app/HelpInfoView.h"

#include <algorithm>
#include <vector>

#include "app/LoginView.h"
#include "app/ScreenSwitch.h"
#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace pos {

namespace {

constexpr double kGuideWidth = 320;
// Compared with the longer side of the screen, so the result is the same in portrait and
// landscape.
constexpr double kTallScreen = 568;

const std::vector<std::pair<const char*, const char*>>& guideSteps() {
    static const std::vector<std::pair<const char*, const char*>> steps = {
        {"1. 打开终端", "长按终端电源键开机，确认电量充足。"},
        {"2. 登录", "输入账号和密码，选择搜索到的终端，等待登录会员系统。"},
        {"3. 签到", "登录后应用自动签到，签到成功后即可收款。"},
        {"4. 收款", "输入金额，按提示刷卡、插卡或挥卡，输入密码并签名。"},
    };
    return steps;
}

}  // namespace

void HelpInfoView::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    // The order matters: loadPages creates version_ and the subviews that moveIntoScrollView
    // collects, and the text can be set only once the label exists.
    loadPages();
    moveIntoScrollView();
    version_->setText(GlobleData::sharedInstance()->login_appver().value_or(""));
}

// The pages as the view first holds them, top to bottom.
void HelpInfoView::loadPages() {
    view()->setBackgroundColor(platform::Color::whiteColor());
    // A step takes 110 points: 30 for the heading, 60 for the body and 20 of space. Four steps
    // from 40 put the version label at 480 and the back button at 515, ending at 555. A further
    // step moves both down by 110, and the scroll height below does not follow by itself.
    double y = 40;
    for (const auto& [title, text] : guideSteps()) {
        auto heading = std::make_shared<platform::Label>(platform::Rect(20, y, 280, 30));
        heading->setText(title);
        heading->setFont(platform::Font::boldSystemFont(16));
        view()->addSubview(heading);
        auto body = std::make_shared<platform::Label>(platform::Rect(20, y + 30, 280, 60));
        body->setNumberOfLines(0);
        body->setText(text);
        view()->addSubview(body);
        y += 110;
    }
    version_ = std::make_shared<platform::Label>(platform::Rect(20, y, 280, 25));
    version_->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(version_);
    auto back = std::make_shared<platform::Button>(platform::Rect(20, y + 35, 280, 40));
    back->setTitle(kBackTitle);
    back->setTitleColor(platform::Color::whiteColor());
    back->setBackgroundColor(platform::Color::rgb255(0, 107, 187));
    // The view holds the button and the button holds this callback, so a strong pointer to the
    // controller would keep the screen alive in a circle.
    std::weak_ptr<platform::ViewController> weak = shared();
    back->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto screen = std::dynamic_pointer_cast<HelpInfoView>(weak.lock())) screen->backBtn();
        },
        platform::TouchUpInside);
    view()->addSubview(back);
}

// Every page goes into one vertical scroll view, a little taller than the screen.
void HelpInfoView::moveIntoScrollView() {
    auto root = view();
    // The list is copied because removing pages changes the root's own list during the loop.
    const auto pages = root->subviews();
    for (const auto& page : pages) page->removeFromSuperview();
    const auto bounds = root->bounds();
    contentScollView_ = std::make_shared<platform::ScrollView>(platform::Rect(0, 0, kGuideWidth, bounds.height()));
    const auto screen = platform::Screen::main().bounds();
    const bool tall = std::max(screen.width(), screen.height()) == kTallScreen &&
                      platform::Device::current().userInterfaceIdiom == platform::UserInterfaceIdiom::Phone;
    // A view 480 high gets 580 of content and so reaches the button's end at 555; on the tall
    // phone, a view 568 high gets 598.
    contentScollView_->setContentSize({bounds.width(), bounds.height() + (tall ? 30 : 100)});
    contentScollView_->showsVerticalScrollIndicator = true;
    contentScollView_->showsHorizontalScrollIndicator = false;
    contentScollView_->setBackgroundColor(platform::Color::clearColor());
    root->addSubview(contentScollView_);
    // The scroll view starts at the root's origin, so the pages keep their frames and their order.
    for (const auto& page : pages) contentScollView_->addSubview(page);
}

void HelpInfoView::backBtn() {
    if (auto* navigation = navigationController()) {
        ScreenSwitch::replaceStack(*navigation, std::make_shared<LoginView>(), "fromLeft");
    }
}

}  // namespace pos

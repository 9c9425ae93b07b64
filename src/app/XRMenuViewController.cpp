/*
 * Shows the side menu and carries out its rows. One static table supplies the section and row
 * counts, the texts and the action of each row: a row with a scene pushes that storyboard screen,
 * the one without asks whether to log out. Logging out and ending a session are static and work on
 * a navigation stack looked up at that moment, so they do not need the menu to be still there.
 * Both end in replaceWithLogIn().
 */
#include "app/XRMenuViewController.h"

#include <vector>

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/LoginView.h"
#include "app/RememberedCredentials.h"
#include "core/GlobleData.h"
#include "platform/app/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/SideMenuViewController.h"

namespace pos {

namespace {

constexpr const char* kStoryboard = "Other";
constexpr double kBackgroundOverhang = 589;

const std::vector<std::vector<XRMenuViewController::Entry>>& sections() {
    // Each entry is the row's text and its scene in the storyboard. The null scene marks the
    // log-out row, so a new row without a scene would log out too.
    static const std::vector<std::vector<XRMenuViewController::Entry>> table = {
        {{"注销登录", nullptr}, {"修改密码", "ModifyPsw"}},
        {{"参数设置", "SettingsTableViewController"}},
        {{"版本信息", "AboutViewController"}},
        {{"需要帮助", "HelpTableViewController"}},
    };
    return table;
}

}  // namespace

// Both indexes are checked before the table is read, so an unknown path gives nothing: section 0,
// row 1 is "ModifyPsw", while section 1, row 1 is past the end of its section.
std::optional<XRMenuViewController::Entry> XRMenuViewController::entry(platform::IndexPath indexPath) {
    const auto& table = sections();
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(table.size())) return std::nullopt;
    const auto& rows = table[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return std::nullopt;
    return rows[static_cast<size_t>(indexPath.row)];
}

void XRMenuViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    setTitle(kTitle);
    if (auto* parent = parentViewController()) {
        if (auto* grandParent = parent->parentViewController()) grandParent->setTitle(kTitle);
    }
    const auto bounds = view()->bounds();
    // Much wider than the view and starting left of it: for a width of 320 the frame is 909 wide
    // and runs from -80 to 829. It is added first, so it lies beneath the table and the heading,
    // whose clear backgrounds let it show through.
    auto background = std::make_shared<platform::ImageView>(
        platform::Rect(-80, 0, bounds.width() + kBackgroundOverhang, bounds.height()));
    background->setImage(platform::Image::named("galaxy"));
    background->setContentMode(platform::ContentMode::ScaleAspectFit);
    view()->addSubview(background);

    tableView_ = std::make_shared<platform::TableView>(platform::Rect(0, 80, kMenuWidth, bounds.height()));
    tableView_->setBackgroundColor(platform::Color::clearColor());
    tableView_->dataSource = this;
    tableView_->setDelegate(this);
    // An empty footer keeps the table from drawing separator lines for empty rows below the last
    // entry.
    tableView_->setTableFooterView(std::make_shared<platform::View>());
    tableView_->separatorColor = platform::Color::white(0.5, 0.2);
    view()->addSubview(tableView_);

    auto heading = std::make_shared<platform::Label>(platform::Rect(0, 30, kMenuWidth, 30));
    heading->setText(kHeading);
    heading->setTextColor(platform::Color::whiteColor());
    heading->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(heading);
}

int XRMenuViewController::numberOfSections(platform::TableView&) { return static_cast<int>(sections().size()); }

int XRMenuViewController::numberOfRows(platform::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections().size())) return 0;
    return static_cast<int>(sections()[static_cast<size_t>(section)].size());
}

std::shared_ptr<platform::TableViewCell> XRMenuViewController::cellForRow(platform::TableView&,
                                                                          platform::IndexPath indexPath) {
    // A new cell is made for each request, so no text or colour of another row can linger in it.
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "");
    cell->setBackgroundColor(platform::Color::clearColor());
    cell->accessoryType = platform::TableViewCellAccessoryType::DisclosureIndicator;
    cell->textLabel()->setTextColor(platform::Color::whiteColor());
    if (auto found = entry(indexPath)) cell->textLabel()->setText(found->text);
    return cell;
}

std::shared_ptr<platform::View> XRMenuViewController::viewForHeader(platform::TableView&, int) {
    auto header = std::make_shared<platform::View>();
    header->setBackgroundColor(platform::Color::clearColor());
    return header;
}

void XRMenuViewController::didSelectRow(platform::TableView&, platform::IndexPath indexPath) {
    const auto found = entry(indexPath);
    if (!found) return;
    if (found->scene)
        openScene(found->scene);
    else
        askLogOut();
    // The menu closes for both kinds of row, also when the scene could not be opened. It closes
    // without animation, while the pushed screen comes in with one.
    if (auto* container = sideMenuViewController(*this)) container->closeMenuAnimated(false, nullptr);
}

void XRMenuViewController::openScene(const char* scene) {
    auto board = platform::Storyboard::named(kStoryboard);
    auto screen = board ? board->instantiateViewController(scene) : nullptr;
    auto* navigation = navigationController();
    // A missing storyboard, scene or navigation controller ends the same way: a log line and an
    // alert, with the current screen left as it is.
    if (!screen || !navigation) {
        AppLog::log().log("no scene %s in storyboard %s", scene, kStoryboard);
        ModalAlertView::showAlertWithTitle(kSceneMissingText);
        return;
    }
    navigation->pushViewController(screen, true);
}

void XRMenuViewController::askLogOut() {
    // Held weakly, so an open question does not keep the stack alive. The block captures nothing
    // of the menu, which may be gone by the time a button is pressed.
    std::weak_ptr<platform::ViewController> navigation;
    if (auto* stack = navigationController()) navigation = stack->shared();
    ModalAlertView::showAlertWithTitle(kLogOutTitle, kLogOutMessage, std::string(kLogOutButton),
                                       std::string(kCancelButton), [navigation](bool, long buttonIndex) {
                                           // Index 0 is the log-out button; any other answer
                                           // leaves the session as it was.
                                           if (buttonIndex == 0) logOut(navigation);
                                       });
}

// The stack replaced is the one in the window's centre when "注销" is pressed: the one the
// question was asked from may have been replaced since (a partner's call starts the app again
// at the log-in screen). Nothing is forgotten unless the log-in screen takes its place.
void XRMenuViewController::logOut(const std::weak_ptr<platform::ViewController>& asked) {
    auto global = GlobleData::sharedInstance();
    // Checked when the button is pressed and not when the question is asked, because a trade may
    // have begun in between.
    if (global->callinParameter() || !global->isIDLE()) {
        AppLog::log().log("log-out refused: a trade runs");
        ModalAlertView::showAlertWithTitle(kLogOutRefused);
        return;
    }
    auto stack = stackToReplace(asked);
    if (!stack) {
        AppLog::log().log("log-out dropped: no screen to log out from");
        return;
    }
    platform::UserDefaults::standard().setString(RememberedCredentials::kUserNameKey, "");
    // A failure here is logged and does not stop the log-out: the session still ends and the
    // log-in screen still comes.
    if (!platform::SecretStore::shared().setSecret(RememberedCredentials::kPasswordKey, "")) {
        AppLog::log().log("the remembered password could not be emptied");
    }
    replaceWithLogIn(*stack);
}

// Ends the session without a question. Unlike logOut() it does not check for a running trade, and
// it leaves the remembered user name and password alone.
void XRMenuViewController::endSession(const std::weak_ptr<platform::ViewController>& navigation) {
    auto stack = stackToReplace(navigation);
    if (!stack) {
        AppLog::log().log("session not ended: no screen to end it from");
        return;
    }
    replaceWithLogIn(*stack);
}

std::shared_ptr<platform::NavigationController> XRMenuViewController::stackToReplace(
    const std::weak_ptr<platform::ViewController>& asked) {
    // The centre's present stack wins; the one passed in serves only when there is none. If that
    // one is gone too, or is no navigation controller, the result is null and both callers stop
    // before changing anything.
    if (auto centre = AppDelegate::currentCentreStack()) return centre;
    return std::dynamic_pointer_cast<platform::NavigationController>(asked.lock());
}

// No background upload and no products of the old operator until the next log-in. The log-in
// screen comes in as any screen does, owning the clicks until it is in: the second click of a
// double click on "注销" lands where its "登录" stands.
void XRMenuViewController::replaceWithLogIn(platform::NavigationController& stack) {
    auto global = GlobleData::sharedInstance();
    // The session's state is cleared before the log-in screen is created, so that screen never
    // meets the old operator's flag or quota.
    global->setHasLogin(false);
    global->setMemeberShipQuota(std::nullopt);
    // Replaces the whole stack instead of pushing, so there is no way back to the old operator's
    // screens. The caller's shared pointer keeps the stack alive meanwhile.
    stack.setViewControllers({std::make_shared<LoginView>()}, true);
}

}  // namespace pos

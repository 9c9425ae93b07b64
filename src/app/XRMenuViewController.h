#pragma once
// The side menu behind the business-summary tab: log out, change the password, print
// settings, version information and help, in four groups. Choosing an entry opens its screen
// on the main screen's navigation stack and closes the menu.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pos {

class XRMenuViewController : public platform::ViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
public:
    static constexpr const char* kTitle = "产品";
    static constexpr const char* kHeading = "设置";
    static constexpr const char* kLogOutTitle = "注销用户";
    static constexpr const char* kLogOutMessage = "是否注销该用户";
    static constexpr const char* kLogOutButton = "注销";
    static constexpr const char* kCancelButton = "取消";
    // "注销" while a partner's call is pending or a trade runs.
    static constexpr const char* kLogOutRefused = "交易进行中，请稍后再注销";
    // Shown by an entry whose screen is not part of this build.
    static constexpr const char* kSceneMissingText = "该功能页面暂未提供";
    static constexpr double kRowHeight = 33;
    static constexpr double kHeaderHeight = 5;
    static constexpr double kMenuWidth = 160;

    struct Entry {
        const char* text;
        // The scene of storyboard "Other" the entry opens; none for log-out.
        const char* scene;
    };
    // The entries of a section and row; none outside the table.
    static std::optional<Entry> entry(platform::IndexPath indexPath);

    void viewDidLoad() override;
    std::string className() const override { return "XRMenuViewController"; }
    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }

    int numberOfSections(platform::TableView&) override;
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    double heightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    double heightForHeader(platform::TableView&, int) override { return kHeaderHeight; }
    std::shared_ptr<platform::View> viewForHeader(platform::TableView&, int) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;

    // Asks, and on "注销" forgets the stored name and password (the remember choice stays),
    // ends the operator's session (log-in flag and products) and puts a new log-in screen in
    // place of the whole navigation stack in the window's centre, all together; while a
    // partner's call is pending or a trade runs, "注销" is refused with kLogOutRefused.
    void askLogOut();
    // Ends the operator's session (log-in flag and products) and puts a new log-in screen in
    // place of the whole navigation stack in the window's centre (the given one when the window
    // has none); the remembered name and password stay.
    static void endSession(const std::weak_ptr<platform::ViewController>& navigation);

private:
    void openScene(const char* scene);
    static void logOut(const std::weak_ptr<platform::ViewController>& asked);
    static std::shared_ptr<platform::NavigationController> stackToReplace(
        const std::weak_ptr<platform::ViewController>& asked);
    static void replaceWithLogIn(platform::NavigationController& stack);

    std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace pos

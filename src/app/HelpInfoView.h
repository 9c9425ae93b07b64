#pragma once
// The guide pages: the steps of a first use, one under the other in a vertical scroll view,
// with the app's version; the back button leads to a new log-in screen.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform {
class Label;
class ScrollView;
}  // namespace platform

namespace pos {

class HelpInfoView : public platform::ViewController {
public:
    static constexpr const char* kScene = "HelpInfoView";
    static constexpr const char* kBackTitle = "返回登录";

    void viewDidLoad() override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    std::string className() const override { return "HelpInfoView"; }

    // Back to a new log-in screen, the only screen of the stack.
    void backBtn();

    const std::shared_ptr<platform::ScrollView>& contentScollView() const { return contentScollView_; }
    const std::shared_ptr<platform::Label>& version() const { return version_; }

private:
    void loadPages();
    void moveIntoScrollView();

    std::shared_ptr<platform::ScrollView> contentScollView_;
    std::shared_ptr<platform::Label> version_;
};

}  // namespace pos

#pragma once
// The version screen: the app's and the reader firmware's versions, and the two checks
// against the update document; a newer firmware chosen here is loaded into the reader by the
// same steps as from the log-in screen.
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "ui/trade/BaseTradeViewController.h"

namespace platform {
class Label;
}

namespace pos {

class FirmwareUpdate;
class UpdateCheck;

class AboutViewController : public BaseTradeViewController {
public:
    static constexpr const char* kScene = "AboutViewController";
    static constexpr const char* kCheckAppTitle = "检查应用更新";
    static constexpr const char* kCheckFirmwareTitle = "检查固件更新";
    static constexpr double kHideMessageDelaySeconds = 3.0;

    AboutViewController();
    ~AboutViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::string className() const override { return "AboutViewController"; }

    void checkAppUpdateAction();
    void checkFirewareUpdateAction();
    void hideMessageDelay();
    bool isChecking() const;

    const std::shared_ptr<platform::Label>& appVerLabel() const { return appVerLabel_; }
    const std::shared_ptr<platform::Label>& firewareVerLabel() const { return firewareVerLabel_; }

private:
    void buildView();
    void addButton(const std::string& title, double y, void (AboutViewController::*action)());
    void updateFirmware(const std::string& link);
    static void firmwareTaken(const std::weak_ptr<AboutViewController>& weak);
    void messageHidden();
    std::weak_ptr<AboutViewController> weak();

    std::shared_ptr<platform::Label> appVerLabel_;
    std::shared_ptr<platform::Label> firewareVerLabel_;
    std::unique_ptr<UpdateCheck> check_;
    std::shared_ptr<FirmwareUpdate> firmware_;
    std::shared_ptr<platform::Timer> hideTimer_;
    // The reader took new firmware: the session ends once the panel has dropped.
    bool logInAgain_ = false;
};

}  // namespace pos

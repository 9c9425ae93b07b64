#pragma once
// The headless walk along the main road of the application against the embedded peers: log
// in, sign in, sell 12.34 with the signature drawn on the phone, then every tab and the side
// menu, then a phone top-up of each provider, a laboratory bill, a credit-card repayment and a
// taxi fare from the products tab, writing one PNG per screen into a folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "platform/ui/TableView.h"
#include "sim/reader/ReaderCommandHandler.h"

namespace platform {
class MainLoopWatchdog;
class NavigationController;
class ViewController;
}  // namespace platform

namespace pos {

class AppDelegate;
class EmbeddedPeers;
class MainView;
class ResultView;
class SignView;

class Tour {
public:
    static constexpr const char* kUser = "13800000001";
    static constexpr const char* kPassword = "123456";
    static constexpr const char* kAmountKeys = "1234";
    static constexpr int64_t kAmountCents = 1234;
    static constexpr const char* kReceiptPhone = "13800138000";
    static constexpr const char* kTransferPayee = "6222021234567890151";
    static constexpr const char* kTransferPayerID = "110101199003070011";
    static constexpr int64_t kTransferCents = 1234;
    static constexpr int64_t kTopUpCents = 5000;
    static constexpr const char* kLaboratoryAmountKeys = "8800";
    static constexpr int64_t kLaboratoryCents = 8800;
    static constexpr const char* kCreditCard = "4392260012345678";
    static constexpr const char* kRepaymentKeys = "10000";
    static constexpr const char* kTaxiKeys = "5000";
    // Logical seconds any one step may take before the tour gives up.
    static constexpr double kStepTimeout = 120;
    // Logical seconds a screen may go on animating before it is pictured as it stands.
    static constexpr double kSettleTimeout = 3;
    // The pictures are written at the phone's two pixels per point.
    static constexpr double kPictureScale = 2;

    // Creates the folder and removes the pictures an earlier walk left in it (NN-name.png and
    // not-reached-name.png), so that the folder shows this walk alone.
    static void preparePictureFolder(const std::filesystem::path& folder);

    // The reader the walk needs from the peers: without a signature pad, so that the phone
    // takes the signature.
    static sim::ReaderCommandHandler::Config readerConfig();

    Tour(EmbeddedPeers& peers, AppSettings settings, std::filesystem::path folder);
    ~Tour();

    // The first part of the walk: launches the application, logs in, signs in and sells
    // 12.34, then waits until the main screen shows again. The application stays launched
    // (the caller terminates it). True only when every step was seen.
    [[nodiscard]] bool launchAndSell();

    // Launches the application, walks every step and terminates it. True only when every
    // step was seen and its picture written and every picture the screens asked for loaded;
    // each step is reported on stdout. The walk stops at the first step whose screen asked
    // for a picture it could not load, naming the picture.
    [[nodiscard]] bool walk();
    const std::vector<std::string>& seen() const { return seen_; }

private:
    bool takePicture(const std::filesystem::path& path);
    // True once no animation or transition is left to finish (false after kSettleTimeout).
    [[nodiscard]] bool settleAnimations();
    [[nodiscard]] bool step(const std::string& name, const std::function<bool()>& reached);
    [[nodiscard]] bool logIn();
    [[nodiscard]] bool signIn();
    [[nodiscard]] bool sell();
    [[nodiscard]] bool signOnPhone();
    void drawSignature(SignView& sign);
    [[nodiscard]] bool visitTabs();
    [[nodiscard]] bool openSideMenu();
    // The side menu's screens in turn: settings, password change, version, help and feedback.
    [[nodiscard]] bool visitMenuScreens();
    [[nodiscard]] bool openMenuEntry(platform::IndexPath entry, const std::string& name, const std::string& className);
    // A card-to-card transfer from the products tab, then the recent transfers and a query.
    [[nodiscard]] bool transfer();
    [[nodiscard]] bool transferPayer();
    [[nodiscard]] bool transferRecords();
    [[nodiscard]] bool picturesLoaded() const;
    // The card-paid services of the products tab: each trade's form, confirmation and result.
    [[nodiscard]] bool payServices();
    [[nodiscard]] bool topUp();
    [[nodiscard]] bool topUpWithCheck();
    [[nodiscard]] bool payTopUp(const char* confirmStep, const char* resultStep);
    [[nodiscard]] bool payLaboratoryBill();
    [[nodiscard]] bool openProduct(int tag);
    // Presents the normal card and answers the phone's prompts until the result shows.
    std::shared_ptr<ResultView> payAtConfirmation(const std::function<bool()>& press);
    // The result of a service trade approved for the amount in cents, then back to the main screen.
    [[nodiscard]] bool serviceResult(const std::string& name, const std::shared_ptr<ResultView>& result,
                                     int64_t before, int64_t cents);
    // What the normal test card has paid, by the payment host's journal (0 when it runs elsewhere).
    int64_t paidOnCard() const;
    [[nodiscard]] bool approvedResult(const std::string& name);
    [[nodiscard]] bool repay();
    [[nodiscard]] bool payTaxiFare();

    platform::NavigationController* centre() const;
    std::shared_ptr<platform::ViewController> top() const;
    template <typename Screen>
    std::shared_ptr<Screen> shown() const;
    [[nodiscard]] bool showTab(int type);

    EmbeddedPeers& peers_;
    AppSettings settings_;
    std::filesystem::path folder_;
    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<MainView> main_;
    std::vector<std::string> seen_;
    std::unique_ptr<platform::MainLoopWatchdog> watchdog_;
};

}  // namespace pos

#pragma once
// The scanner's help page in a web view with a toolbar (Back when the page can go back, and
// Done). Each time the page has loaded it is told why it is shown; links outside the app are
// confirmed by the user before the platform opens them; one the platform cannot open is told.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace pos {

class BarcodeHelpController;

class BarcodeHelpDelegate {
public:
    virtual ~BarcodeHelpDelegate() = default;
    // Optional: asked first whether the delegate answers it.
    virtual bool answersHelpControllerDidFinish() const { return false; }
    virtual void helpControllerDidFinish(BarcodeHelpController&) {}
};

class BarcodeHelpController : public platform::ViewController, public platform::WebViewDelegate {
public:
    static constexpr const char* kReasonInfo = "INFO";
    static constexpr const char* kReasonFail = "FAIL";
    // Told after OK when the platform cannot open the outside link; the message is the link.
    static constexpr const char* kLinkNotOpenedTitle = "本机无法打开网上的页面，请在浏览器中打开以下地址";
    static constexpr const char* kLinkNotOpenedButton = "好";

    explicit BarcodeHelpController(std::optional<std::string> reason = std::nullopt);
    ~BarcodeHelpController() override;

    const std::string& reason() const { return reason_; }
    BarcodeHelpDelegate* delegate() const { return delegate_; }
    void setDelegate(BarcodeHelpDelegate* delegate) { delegate_ = delegate; }

    // The script that tells the page the reason, the reason quoted as a script string.
    static std::string helpScript(const std::string& reason);
    // What the page's onBarcodeHelp does, for a web view that runs no script: shows the page's
    // element "reason-" and the reason when the help script for that reason runs.
    static std::function<std::string(const std::string&)> pageScriptStandIn(platform::WebView& web,
                                                                           const std::string& reason);
    // The light info button of a reader's bar, which opens this page: a white "i" in a ring,
    // large enough for a finger.
    static std::shared_ptr<platform::Button> infoButton(std::function<void()> action);
    // Stands over the whole of the host's view and fades in there.
    void fadeInOver(platform::View& host);
    // Fades out over the duration, then calls `faded` (which takes the page away).
    void fadeOut(double duration, std::function<void()> faded);
    // Taken off its host, and it no longer tells its delegate anything.
    void leave();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
        return isInterfaceOrientationSupported(o);
    }
    bool isInterfaceOrientationSupported(platform::InterfaceOrientation o);
    void setInterfaceOrientationSupported(platform::InterfaceOrientation o, bool supported);
    void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    // The Done action.
    void dismiss();

    bool shouldStartLoad(platform::WebView& view, const std::string& url, platform::WebViewNavigationType type) override;
    void didFinishLoad(platform::WebView& view) override;

    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<platform::BarButtonItem>& backButton() const { return backBtn_; }
    const std::optional<std::string>& linkURL() const { return linkURL_; }

    std::string className() const override { return "BarcodeHelpController"; }

private:
    void makeToolbar(double width, double height);
    void loadPage();
    void askToOpen(const std::string& url);
    void tellLinkNotOpened(const std::string& url);

    std::string reason_;
    // The help page's own address, which alone is told the reason.
    std::string helpURL_;
    BarcodeHelpDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> doneBtn_, backBtn_, space_;
    std::optional<std::string> linkURL_;
    unsigned orientations_ = 0;
};

}  // namespace pos

/*
 * Builds the feedback form in code, keeps both entries within their lengths and sends them as one
 * request. The text view is watched through a notification and cut after the change, while the
 * telephone field is asked before each change. On submit the connection gets a delegate of its
 * own, independent of the screen, so the result can be reported after the form has been popped.
 * The callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "app/SuggestionViewController.h"

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "core/GlobleData.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLConnection.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

// Tells the operator whether the feedback arrived (a 200 answer) or not (no answer, or another
// status): the form has already gone, so this is the only word the operator gets.
class FeedbackDelivery : public platform::URLConnectionDelegate {
public:
    void connectionDidReceiveResponse(platform::URLConnection&,
                                      const std::shared_ptr<const platform::HTTPURLResponse>& response) override {
        // A missing response counts as status 0, which is also the starting value, so it ends as a
        // failure.
        status_ = response ? response->statusCode : 0;
    }
    void connectionDidFinishLoading(platform::URLConnection&) override {
        // Loading also finishes for an error page such as a 404, so the end of loading alone does
        // not prove delivery.
        if (status_ != kDelivered) return failed("status " + std::to_string(status_));
        ProgressOverlayCustom::prompt(SuggestionViewController::kSent);
    }
    void connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) override {
        failed(error.toString());
    }

private:
    // The reason goes only to the log, as an excerpt; the operator sees the same fixed text for
    // every failure.
    static void failed(const std::string& why) {
        AppLog::log().log("feedback not delivered: %s", platform::Logger::excerpt(why).c_str());
        ModalAlertView::showAlertWithTitle(SuggestionViewController::kSendFailed);
    }
    static constexpr int kDelivered = 200;
    int status_ = 0;
};

// Only the value is encoded, so an "&" or "=" typed by the operator cannot start another
// parameter. The name must be one that needs no encoding.
std::string queryPair(const char* name, const std::string& value) {
    return std::string(name) + "=" + platform::URL::encodeQueryValue(value);
}

}  // namespace

// A token of 0 means viewDidLoad never registered the observer. The field holds a plain pointer to
// this screen and may outlive it, since phoneNumber() hands out shared ownership, so the pointer
// is cleared here.
SuggestionViewController::~SuggestionViewController() {
    if (changeToken_) platform::NotificationCenter::defaultCenter().removeObserver(changeToken_);
    if (phoneNumber_) phoneNumber_->delegate = nullptr;
}

void SuggestionViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    setTitle("意见反馈");
    // Must run before the observer is added: inputView_ is the sender the observer is limited to,
    // and it is still null until the view is built.
    buildView();
    // A strong pointer in these closures would let the screen's own gesture recognizer keep it
    // alive. The pointer is to the base class, so each callback casts it back.
    std::weak_ptr<platform::ViewController> weak = shared();
    changeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextView::textDidChangeNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto screen = std::dynamic_pointer_cast<SuggestionViewController>(weak.lock())) screen->textDidChange();
        },
        inputView_.get());
    tap_ = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
        if (auto screen = std::dynamic_pointer_cast<SuggestionViewController>(weak.lock())) screen->tapped();
    });
    view()->addGestureRecognizer(tap_);
}

void SuggestionViewController::buildView() {
    view()->setBackgroundColor(platform::Color::whiteColor());
    // The frames are computed once, from the width at load, with 15 points free on each side: a
    // width of 320 gives fields 290 wide.
    const double width = view()->bounds().width();
    inputView_ = std::make_shared<platform::TextView>(platform::Rect(15, 74, width - 30, 150));
    inputView_->layer()->borderWidth = 1;
    inputView_->layer()->borderColor = platform::Color::white(0.8);
    view()->addSubview(inputView_);
    phoneNumber_ = std::make_shared<platform::TextField>(platform::Rect(15, 234, width - 30, 36));
    phoneNumber_->placeholder = "联系电话(选填)";
    phoneNumber_->borderStyle = platform::TextBorderStyle::RoundedRect;
    phoneNumber_->keyboardType = platform::KeyboardType::PhonePad;
    phoneNumber_->delegate = this;
    view()->addSubview(phoneNumber_);
    auto submit = std::make_shared<platform::Button>(platform::Rect(15, 284, width - 30, 40));
    submit->setTitle("提交");
    submit->setTitleColor(platform::Color::whiteColor());
    submit->setBackgroundColor(platform::Color::rgb255(0, 107, 187));
    std::weak_ptr<platform::ViewController> weak = shared();
    submit->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto screen = std::dynamic_pointer_cast<SuggestionViewController>(weak.lock())) screen->submitAction();
        },
        platform::TouchUpInside);
    view()->addSubview(submit);
}

void SuggestionViewController::viewDidDisappear(bool animated) {
    if (tap_) view()->removeGestureRecognizer(tap_.get());
    platform::ViewController::viewDidDisappear(animated);
}

bool SuggestionViewController::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                               const std::string& replacement) {
    // Measures the text as it would be after the edit, so deletions count too. With 15 characters
    // present, replacing 2 by 4 would give 17 and the whole edit is refused, not shortened.
    const std::string changed = platform::TextInput::replace(field.text(), range, replacement);
    return platform::TextEncoding::utf16Length(changed) <= kMaxPhoneLength;
}

// Either field may hold the keyboard, so both are told to let go; submitAction uses this as well.
void SuggestionViewController::tapped() {
    inputView_->resignFirstResponder();
    phoneNumber_->resignFirstResponder();
}

// Counted in UTF-16 units, as the text view counts characters.
void SuggestionViewController::textDidChange() {
    const std::string& text = inputView_->text();
    // The first 255 units stay, so text inserted in the middle pushes the end out. Text within the
    // limit is not set again, so a notification caused by the cut itself would change nothing.
    if (platform::TextEncoding::utf16Length(text) > kMaxLength) {
        inputView_->setText(platform::TextEncoding::utf16Substring(text, 0, kMaxLength));
    }
}

std::string SuggestionViewController::adviceURL(const std::string& serviceBase, const std::string& advice,
                                                const std::string& telephone) {
    auto global = GlobleData::sharedInstance();
    const auto& device = platform::Device::current();
    // With no telephone entered, the log-in name is sent in its place; if that is missing too, the
    // parameter is sent with an empty value.
    const std::string telNum = telephone.empty() ? global->login_username().value_or("") : telephone;
    return serviceBase + kAdvicePath + "?" + queryPair("posNum", global->login_devicecd().value_or("")) + "&" +
           queryPair("telNum", telNum) + "&" + queryPair("os_ver", device.systemVersion()) + "&" +
           queryPair("phone_model", device.model) + "&" + queryPair("app_ver", global->login_appver().value_or("")) +
           "&" + queryPair("fw_ver", global->login_hwver().value_or("")) + "&" +
           queryPair("PAdvice", "\"" + advice + "\"");
}

void SuggestionViewController::submitAction() {
    // Both entries are copied into the address here, so the request no longer depends on the form.
    const std::string url =
        adviceURL(AppDelegate::currentSettings().feedbackServerURL, inputView_->text(), phoneNumber_->text());
    auto connection = platform::URLConnection::create(platform::URLRequest(url), std::make_shared<FeedbackDelivery>());
    // Scheduled before the start so that the delegate's calls arrive on the main run loop, where
    // the prompt and the alert can be shown.
    connection->scheduleInRunLoop(platform::RunLoop::main());
    connection->start();
    tapped();
    // Leaves without waiting for the result, which FeedbackDelivery reports.
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace pos

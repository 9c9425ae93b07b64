#pragma once
// The feedback form: a free text (at most 255 characters) and an optional telephone number,
// sent with the reader's serial number, the phone's system and model and both versions to the
// feedback service in one GET, every value percent-encoded. The form returns to the help
// screen at once; a short prompt then says the feedback arrived, an alert that it did not.
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace platform {
class GestureRecognizer;
class TextField;
class TextView;
}  // namespace platform

namespace pos {

class SuggestionViewController : public platform::ViewController, public platform::TextFieldDelegate {
public:
    static constexpr const char* kScene = "SuggestionViewController";
    static constexpr const char* kAdvicePath = "/ovxServer/adviceController/advice";
    static constexpr size_t kMaxLength = 255;
    // The longest international number: a plus and fifteen digits.
    static constexpr size_t kMaxPhoneLength = 16;
    static constexpr const char* kSendFailed = "意见反馈发送失败";
    static constexpr const char* kSent = "意见反馈已收到，谢谢";

    ~SuggestionViewController() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    std::string className() const override { return "SuggestionViewController"; }

    void textDidChange();
    void tapped();
    void submitAction();
    // The telephone field takes no more than kMaxPhoneLength characters.
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;

    // The request's address: the service's base, the path and the query of the form's values.
    static std::string adviceURL(const std::string& serviceBase, const std::string& advice, const std::string& telephone);

    // The feedback text (the field the form calls its input view).
    const std::shared_ptr<platform::TextView>& adviceView() const { return inputView_; }
    const std::shared_ptr<platform::TextField>& phoneNumber() const { return phoneNumber_; }

private:
    void buildView();

    std::shared_ptr<platform::TextView> inputView_;
    std::shared_ptr<platform::TextField> phoneNumber_;
    std::shared_ptr<platform::GestureRecognizer> tap_;
    platform::NotificationCenter::Token changeToken_ = 0;
};

}  // namespace pos

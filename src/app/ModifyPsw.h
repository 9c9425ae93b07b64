#pragma once
// The password change: old password, new password and its confirmation; the new password must
// not be empty or blank, the two new entries must agree and both passwords must fit their
// encrypted block, then the member system changes the password and the operator logs in again.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace pos {

class ModifyPsw : public platform::ViewController, public platform::TextFieldDelegate {
public:
    static constexpr const char* kScene = "ModifyPsw";
    static constexpr const char* kMismatch = "新密码与确认密码不一致!";
    static constexpr const char* kEmptyNewPassword = "请输入新密码!";
    static constexpr const char* kChanged = "密码修改成功,请重新登录!";
    static constexpr const char* kNetworkFailure = "网络连接异常";

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    std::string className() const override { return "ModifyPsw"; }

    // The "确定" button: checks the entries and sends the change.
    void backBtnPressed();
    void goBack();
    void goLogin();
    bool textFieldShouldReturn(platform::TextField& field) override;

    const std::shared_ptr<platform::TextField>& textOldPsw() const { return textOldPsw_; }
    const std::shared_ptr<platform::TextField>& textNewPsw() const { return textNewPsw_; }
    const std::shared_ptr<platform::TextField>& textNewPswConfirm() const { return textNewPswConfirm_; }

private:
    void initView();
    std::shared_ptr<platform::TextField> addRow(const std::string& title, double y);
    void answered(const std::string& status, const std::optional<platform::Json>& reply);
    void leave(bool toLogin);

    std::shared_ptr<platform::TextField> textOldPsw_;
    std::shared_ptr<platform::TextField> textNewPsw_;
    std::shared_ptr<platform::TextField> textNewPswConfirm_;
};

}  // namespace pos

#pragma once
// The operator's remembered log-in: the user name and the remember flag in the user defaults,
// the password sealed in the secret store. A password an older release left in plain text in
// the user defaults is moved into the secret store and removed from the defaults.
#include <optional>
#include <string>

namespace platform {
class SecretStore;
class UserDefaults;
}  // namespace platform

namespace pos {

class RememberedCredentials {
public:
    static constexpr const char* kUserNameKey = "login.username";
    static constexpr const char* kPasswordKey = "login.password";
    static constexpr const char* kRememberKey = "login.remember.password";

    RememberedCredentials(platform::UserDefaults& defaults, platform::SecretStore& secrets);
    // The app's standard user defaults and secret store.
    static RememberedCredentials standard();

    // Moves a plain password out of the user defaults; false when the secret store refused it
    // (the plain value then stays where it was, so nothing is lost).
    [[nodiscard]] bool migratePlainPassword();

    // The flag holds exactly "1".
    bool remembering() const;
    std::optional<std::string> userName() const;
    std::optional<std::string> password() const;
    // All three values are present, even when empty.
    bool complete() const;

    void setUserName(const std::string& name);
    // Stores name, flag and password; false when the password could not be sealed.
    [[nodiscard]] bool remember(const std::string& name, const std::string& password);
    void forget();
    // The password and the flag go; the user name stays.
    void forgetPassword();
    // After the operator's password changed: a remembered password becomes the new one, so the
    // log-in screen offers what the member system now takes; nothing is remembered when none
    // was. False when the new one could not be sealed.
    [[nodiscard]] bool passwordChanged(const std::string& newPassword);

private:
    platform::UserDefaults& defaults_;
    platform::SecretStore& secrets_;
};

}  // namespace pos

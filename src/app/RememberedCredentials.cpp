/*
 * Keeps a log-in across two stores held by reference, so both have to outlive the object, and each
 * query reads them afresh instead of a cached copy. Setting a secret can be refused, which is
 * logged without the password and returned as false. password() and complete() look for the
 * password in the secret store alone, so one still in the defaults stays unseen until
 * migratePlainPassword() has moved it.
 */
#include "app/RememberedCredentials.h"

#include "app/AppLog.h"
#include "platform/app/SecretStore.h"
#include "platform/foundation/UserDefaults.h"

namespace pos {

RememberedCredentials::RememberedCredentials(platform::UserDefaults& defaults, platform::SecretStore& secrets)
    : defaults_(defaults), secrets_(secrets) {}

RememberedCredentials RememberedCredentials::standard() {
    return RememberedCredentials(platform::UserDefaults::standard(), platform::SecretStore::shared());
}

bool RememberedCredentials::migratePlainPassword() {
    // With no plain value there is nothing to move, which counts as success, so calling this again
    // after a move is harmless.
    if (!defaults_.has(kPasswordKey)) return true;
    const std::string plain = defaults_.string(kPasswordKey).value_or("");
    if (!secrets_.setSecret(kPasswordKey, plain)) {
        AppLog::log().log("the remembered password could not be moved to the secret store");
        return false;
    }
    defaults_.remove(kPasswordKey);
    return true;
}

// An absent flag is an empty optional, which never equals a value, so it reads as not remembering.
bool RememberedCredentials::remembering() const { return defaults_.string(kRememberKey) == "1"; }

std::optional<std::string> RememberedCredentials::userName() const { return defaults_.string(kUserNameKey); }

std::optional<std::string> RememberedCredentials::password() const { return secrets_.secret(kPasswordKey); }

bool RememberedCredentials::complete() const {
    // The flag counts by its presence here: a stored "0" passes, while remembering() is false for
    // it.
    return defaults_.has(kUserNameKey) && defaults_.has(kRememberKey) && password().has_value();
}

void RememberedCredentials::setUserName(const std::string& name) { defaults_.setString(kUserNameKey, name); }

bool RememberedCredentials::remember(const std::string& name, const std::string& password) {
    defaults_.setString(kUserNameKey, name);
    defaults_.setString(kRememberKey, "1");
    if (secrets_.setSecret(kPasswordKey, password)) return true;
    AppLog::log().log("the password could not be remembered");
    return false;
}

bool RememberedCredentials::passwordChanged(const std::string& newPassword) {
    const auto remembered = password();
    // Having nothing to update is no failure, so this returns true and writes nothing. An empty
    // remembered password counts as none.
    if (!remembering() || !remembered || remembered->empty()) return true;
    if (secrets_.setSecret(kPasswordKey, newPassword)) return true;
    AppLog::log().log("the changed password could not be remembered");
    return false;
}

void RememberedCredentials::forget() {
    defaults_.remove(kUserNameKey);
    forgetPassword();
}

void RememberedCredentials::forgetPassword() {
    defaults_.remove(kRememberKey);
    (void)secrets_.removeSecret(kPasswordKey);
}

}  // namespace pos

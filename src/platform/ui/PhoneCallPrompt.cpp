/*
 * Extracts the number from a "tel:" address and builds the two alerts around a call, each
 * presented in its own window that is returned to the caller.
 */
#include "platform/ui/PhoneCallPrompt.h"

#include <string_view>

#include "platform/foundation/URL.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

namespace platform {

std::optional<std::string> PhoneCallPrompt::numberOf(const std::string& url) {
    constexpr std::string_view kScheme = "tel:";
    // An address of just "tel:" has length 4 and is turned away here, so the substr below has at
    // least one character.
    if (url.size() <= kScheme.size() || url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
    // Escapes are resolved before display: "tel:%2B123" gives "+123".
    auto number = URL::percentDecode(std::string_view(url).substr(kScheme.size()));
    if (!number || number->empty()) return std::nullopt;
    return number;
}

std::shared_ptr<Window> PhoneCallPrompt::show(const std::string& number, std::function<void()> call,
                                              std::function<void()> closed) {
    auto alert = AlertController::create(number, "", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::withTitle(kCancelTitle, AlertActionStyle::Cancel, [closed](AlertAction&) {
        if (closed) closed();
    }));
    alert->addAction(AlertAction::withTitle(kCallTitle, AlertActionStyle::Default, [call, closed](AlertAction&) {
        // The call goes first, because `closed` may let go of the window this alert lives in.
        // Either callback may be empty.
        if (call) call();
        if (closed) closed();
    }));
    return AlertController::presentInOwnWindow(alert);
}

std::shared_ptr<Window> PhoneCallPrompt::tellCannotDial(const std::string& number, std::function<void()> closed) {
    auto alert =
        AlertController::create(kCannotDialTitle, std::string(kCannotDialMessage) + number, AlertControllerStyle::Alert);
    // The only button, so `closed` has a single path here.
    alert->addAction(AlertAction::withTitle(kCannotDialOkTitle, AlertActionStyle::Default, [closed](AlertAction&) {
        if (closed) closed();
    }));
    return AlertController::presentInOwnWindow(alert);
}

}  // namespace platform

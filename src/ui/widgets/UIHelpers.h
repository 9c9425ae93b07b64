#pragma once
// A one-button alert with a title and an optional message, in a window of its own above the
// application's; its button only closes it.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Window.h"

namespace pos {

class UIHelpers {
public:
    // The alert's window while it is shown (null otherwise).
    static std::shared_ptr<platform::Window> showAlertWithTitle(const std::string& title,
                                                                const std::optional<std::string>& message,
                                                                const std::string& buttonTitle);
    // The button reads the main bundle's text for "OK".
    static std::shared_ptr<platform::Window> showAlertWithTitle(const std::string& title);
    static std::shared_ptr<platform::Window> showAlertWithTitle(const std::string& title, const std::string& message);
};

}  // namespace pos

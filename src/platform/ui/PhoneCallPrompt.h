#pragma once
// The phone's own confirmation before it dials a "tel:" address: the number, with 取消 and
// 呼叫, in a window of its own above the application.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Window;

class PhoneCallPrompt {
public:
    static constexpr const char* kCallTitle = "呼叫";
    static constexpr const char* kCancelTitle = "取消";
    // This machine has no telephone: after 呼叫 it says so and names the number to dial.
    static constexpr const char* kCannotDialTitle = "本机不能拨打电话";
    static constexpr const char* kCannotDialMessage = "请用电话拨打:";
    static constexpr const char* kCannotDialOkTitle = "好";

    // The number a "tel:" address dials; none for another address or one without a number.
    static std::optional<std::string> numberOf(const std::string& url);
    // Shows the prompt for the number. `call` runs when 呼叫 is tapped; `closed` after either
    // button, once the prompt is closing (its window may be let go then).
    static std::shared_ptr<Window> show(const std::string& number, std::function<void()> call,
                                        std::function<void()> closed);
    // Tells that the number cannot be dialled here; `closed` once 好 is tapped.
    static std::shared_ptr<Window> tellCannotDial(const std::string& number, std::function<void()> closed);
};

}  // namespace platform

#pragma once
// Application-wide overlay prompts on the application delegate's window: a busy message
// remembered as the delegate's hud, and short text messages that hide themselves (these take
// no touch: the screen under them keeps its own).
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "ui/widgets/ProgressOverlay.h"

namespace pos {

class ProgressOverlayCustom {
public:
    static constexpr double promptDelay = 1.2;

    static void show() {}
    // Shows a spinner with the message over the application's window. From the main thread
    // it shows at once; from another thread it shows on the main queue, unless a hide came
    // in between.
    static void show(const std::string& message);
    // From the main thread: the busy message as the screen's own, which hides it when the
    // screen closes what it presented (its stack replaced under a wait for an answer).
    static void showFor(platform::ViewController& screen, const std::string& message);
    // Hides and removes every overlay on the application's window, and cancels a busy
    // message still on its way to the main queue.
    static void hide();
    static void prompt(const std::string& message, int yOffset);
    static void prompt(const std::string& message) { prompt(message, -32); }
    // The message centred on a point of a view (in the view's coordinates), for a screen
    // whose keys must stay clear of it; where the view is not on the application's window,
    // the message stands where prompt(message) puts it.
    static void prompt(const std::string& message, const std::shared_ptr<platform::View>& view, platform::Point centre);
    static void promptTitle(const std::string& title, const std::string& detail);
    static void promptNetFailed() { prompt("网络请求失败"); }
    static void promptDataError() { prompt("异常数据"); }
    static void promptNoMoreData() { prompt("没有更多的数据了！"); }

private:
    static std::shared_ptr<platform::Window> hostWindow();
    static std::shared_ptr<ProgressOverlay> showTextPrompt();
    static std::shared_ptr<ProgressOverlay> showBusy(const std::string& message);
};

}  // namespace pos

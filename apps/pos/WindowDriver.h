#pragma once
// Drives the desktop window from a thread of its own as a person at the desktop does: looks
// at what the screen shows (read on the main loop), and acts only by putting mouse and key
// events into the window's event queue at screen points, so that every click takes the path
// of a person's click through the window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/DesktopWindow.h"

namespace platform {
class View;
}

namespace pos {

class WindowDriver {
public:
    // Finds the view to act on; runs on the main loop.
    using ViewFinder = std::function<std::shared_ptr<platform::View>()>;

    WindowDriver(platform::DesktopWindow& window, std::chrono::seconds stepTimeout);

    // Runs the work on the main loop and returns its result. Once the main loop has stopped
    // (the program was asked to end) the work is refused: the result is an empty one and
    // stopped() tells why, so that the walk ends at its next step instead of waiting for a
    // loop that turns no more.
    template <typename Result>
    Result onMain(std::function<Result()> work) const {
        Result result{};
        if (stopped_.load()) return result;
        if (!platform::RunLoop::main()->runAndWait([&] { result = work(); })) stopped_.store(true);
        return result;
    }
    // True once the main loop stopped under the walk.
    bool stopped() const { return stopped_.load(); }

    // Looks at the screen (on the main loop) until the predicate holds or the step's time is up.
    [[nodiscard]] bool waitUntil(const std::function<bool()>& seen) const;
    [[nodiscard]] bool waitUntil(const std::function<bool()>& seen, std::chrono::milliseconds timeout) const;
    // Waits until the view is found and a click on its centre reaches it, standing still
    // between two looks (no animation moves it), then clicks there.
    [[nodiscard]] bool click(const ViewFinder& find) const;
    // The same, clicked twice in quick succession at that place, as a person's double click.
    [[nodiscard]] bool doubleClick(const ViewFinder& find) const;
    // The same for the first view that shows the text and can be clicked.
    [[nodiscard]] bool clickText(const std::string& text) const;
    [[nodiscard]] bool isTextVisible(const std::string& text) const;
    [[nodiscard]] bool waitForText(const std::string& text) const;
    // Clicks the strip's button that shows the title now.
    [[nodiscard]] bool clickStrip(const std::string& title) const;
    // A press, a drag through the points and a release, in screen points.
    void drag(const std::vector<platform::Point>& path) const;
    // Typed on the desktop keyboard, character by character.
    void type(const std::string& text) const;
    void press(platform::DesktopWindow::Key key) const;
    // Lets the window take every event queued so far.
    void settle() const;
    // Waits until no animation or transition is left to finish, at most for the bound; false
    // when one still runs then (a screen that animates by itself never settles).
    [[nodiscard]] bool animationsSettle(std::chrono::milliseconds bound) const;
    // Left alone, the main loop comes to rest within ten seconds: its turns stand (nearly)
    // still for a whole second. False when they never do (`turned` holds the turns of the
    // last second counted) or when the loop stops meanwhile.
    [[nodiscard]] bool comesToRest(std::uint64_t& turned) const;
    // The window's pixels, written as a PNG file (encoded on the calling thread).
    [[nodiscard]] bool picture(const std::filesystem::path& path) const;

private:
    std::optional<platform::Point> clickablePoint(const ViewFinder& find) const;
    // Where the view stands still and a click reaches it, once it does within the step's time.
    std::optional<platform::Point> steadyPoint(const ViewFinder& find) const;
    void clickAt(platform::Point p) const;

    platform::DesktopWindow& window_;
    std::chrono::seconds stepTimeout_;
    mutable std::atomic<bool> stopped_{false};
};

}  // namespace pos

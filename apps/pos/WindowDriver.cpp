#include "apps/pos/WindowDriver.h"

#include <cstdio>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/View.h"

namespace pos {

namespace {

using Clock = std::chrono::steady_clock;
using platform::Point;

// How often the screen is looked at while waiting for something to show.
constexpr auto kLookInterval = std::chrono::milliseconds(40);
// A view is clicked once it has stood at one place for this many looks after the first: a
// dialog sliding up or a keyboard lifting a form moves it between looks.
constexpr int kStillLooks = 4;

bool samePoint(Point a, Point b) { return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5; }

}  // namespace

WindowDriver::WindowDriver(platform::DesktopWindow& window, std::chrono::seconds stepTimeout)
    : window_(window), stepTimeout_(stepTimeout) {}

bool WindowDriver::waitUntil(const std::function<bool()>& seen) const {
    return waitUntil(seen, std::chrono::duration_cast<std::chrono::milliseconds>(stepTimeout_));
}

bool WindowDriver::waitUntil(const std::function<bool()>& seen, std::chrono::milliseconds timeout) const {
    const auto giveUp = Clock::now() + timeout;
    for (;;) {
        if (onMain<bool>(seen)) return true;
        if (stopped() || Clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(kLookInterval);
    }
}

std::optional<Point> WindowDriver::clickablePoint(const ViewFinder& find) const {
    return onMain<std::optional<Point>>([&find]() -> std::optional<Point> {
        auto view = find();
        return view ? platform::DesktopWindow::touchPointOf(*view) : std::nullopt;
    });
}

std::optional<Point> WindowDriver::steadyPoint(const ViewFinder& find) const {
    std::optional<Point> last;
    int stillLooks = 0;
    const bool steady = waitUntil([&] {
        auto view = find();
        auto now = view ? platform::DesktopWindow::touchPointOf(*view) : std::nullopt;
        stillLooks = now && last && samePoint(*now, *last) ? stillLooks + 1 : 0;
        last = now;
        return stillLooks >= kStillLooks;
    });
    if (!steady) {
        if (stopped()) return std::nullopt;
        std::printf("tour: no view to click stood still where a click reaches it\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    return last;
}

bool WindowDriver::click(const ViewFinder& find) const {
    const auto where = steadyPoint(find);
    if (where) clickAt(*where);
    return where.has_value();
}

bool WindowDriver::doubleClick(const ViewFinder& find) const {
    const auto where = steadyPoint(find);
    if (!where) return false;
    window_.queueMouse(platform::DesktopWindow::MouseAction::Press, *where);
    window_.queueMouse(platform::DesktopWindow::MouseAction::Release, *where);
    clickAt(*where);
    return true;
}

bool WindowDriver::clickText(const std::string& text) const {
    const bool clicked = click([text]() -> std::shared_ptr<platform::View> {
        for (auto& view : platform::UIDriver::findAllByText(text))
            if (platform::DesktopWindow::touchPointOf(*view)) return view;
        return nullptr;
    });
    if (!clicked) {
        std::printf("tour: \"%s\" was not there to click\n", text.c_str());
        std::fflush(stdout);
    }
    return clicked;
}

bool WindowDriver::isTextVisible(const std::string& text) const {
    return onMain<bool>([&] { return platform::UIDriver::isTextVisible(text); });
}

bool WindowDriver::waitForText(const std::string& text) const {
    return waitUntil([&] { return platform::UIDriver::isTextVisible(text); });
}

bool WindowDriver::clickStrip(const std::string& title) const {
    auto centre = onMain<std::optional<Point>>([&] { return window_.stripButtonCentre(title); });
    if (!centre) {
        std::printf("tour: the strip shows no \"%s\"\n", title.c_str());
        std::fflush(stdout);
        return false;
    }
    window_.queueMouse(platform::DesktopWindow::MouseAction::Press, *centre);
    window_.queueMouse(platform::DesktopWindow::MouseAction::Release, *centre);
    settle();
    return true;
}

void WindowDriver::clickAt(Point p) const {
    window_.queueMouse(platform::DesktopWindow::MouseAction::Press, p);
    window_.queueMouse(platform::DesktopWindow::MouseAction::Release, p);
    settle();
}

void WindowDriver::drag(const std::vector<Point>& path) const {
    if (path.empty()) return;
    window_.queueMouse(platform::DesktopWindow::MouseAction::Press, path.front());
    for (std::size_t i = 1; i < path.size(); ++i)
        window_.queueMouse(platform::DesktopWindow::MouseAction::Drag, path[i]);
    window_.queueMouse(platform::DesktopWindow::MouseAction::Release, path.back());
    settle();
}

void WindowDriver::type(const std::string& text) const {
    // One character an event, as a keyboard sends them.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        window_.queueText(text.substr(i, length));
        i += length;
    }
    settle();
}

void WindowDriver::press(platform::DesktopWindow::Key key) const {
    window_.queueKey(key);
    settle();
}

void WindowDriver::settle() const {
    (void)waitUntil([this] { return !window_.inputQueued(); });
}

// The window's pixels are copied on the main loop and encoded here, on the driver's thread:
// encoding is the walk's own work, and under load it can keep the loop from turning for
// longer than the freeze watchdog allows.
bool WindowDriver::picture(const std::filesystem::path& path) const {
    const auto image = onMain<std::shared_ptr<platform::Image>>([this] {
        window_.presentFrame();
        return window_.screenshot();
    });
    return image && image->writePNG(path);
}

bool WindowDriver::animationsSettle(std::chrono::milliseconds bound) const {
    return waitUntil([] { return platform::AnimationScheduler::main().pendingCount() == 0; }, bound);
}

bool WindowDriver::comesToRest(std::uint64_t& turned) const {
    // A turn or two a second is the window's own look at its input and the walk's looks.
    constexpr std::uint64_t kRestingTurns = 2;
    auto loop = platform::RunLoop::main();
    for (int second = 0; second < 10; ++second) {
        const auto before = loop->turns();
        // Counting what the loop does alone for a second, looking for its stop in between.
        for (int slice = 0; slice < 20; ++slice) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (loop->hasStopped()) {
                stopped_.store(true);
                return false;
            }
        }
        turned = loop->turns() - before;
        if (turned <= kRestingTurns) return true;
    }
    return false;
}

}  // namespace pos

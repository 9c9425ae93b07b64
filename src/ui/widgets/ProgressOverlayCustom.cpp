#include "ui/widgets/ProgressOverlayCustom.h"

#include <atomic>
#include <typeinfo>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace pos {

namespace {

// Each hide starts a new generation; a busy message posted in an older one is dropped, so a
// hide always wins over a show that came before it, whatever thread either came from.
std::atomic<unsigned long> hideGeneration{0};

void onMain(std::function<void()> work) {
    if (RunLoop::isMainThread())
        work();
    else
        DispatchQueue::main()->async(std::move(work));
}

}  // namespace

std::shared_ptr<Window> ProgressOverlayCustom::hostWindow() {
    auto delegate = Application::shared().delegate();
    return delegate ? delegate->mainWindow() : nullptr;
}

std::shared_ptr<ProgressOverlay> ProgressOverlayCustom::showBusy(const std::string& message) {
    auto window = hostWindow();
    if (!window) return nullptr;
    auto hud = ProgressOverlay::showHUDAddedTo(window, true);
    if (auto delegate = Application::shared().delegate()) delegate->hud = hud;
    hud->setLabelText(message);
    return hud;
}

void ProgressOverlayCustom::showFor(ViewController& screen, const std::string& message) {
    auto hud = showBusy(message);
    if (!hud) return;
    screen.closeWithScreen(&typeid(ProgressOverlayCustom), [weak = std::weak_ptr<ProgressOverlay>(hud)] {
        if (auto shown = weak.lock(); shown && shown->superview()) shown->hide(false);
    });
}

void ProgressOverlayCustom::show(const std::string& message) {
    if (RunLoop::isMainThread()) {
        showBusy(message);
        return;
    }
    const unsigned long generation = hideGeneration.load();
    DispatchQueue::main()->async([message, generation] {
        if (generation == hideGeneration.load()) showBusy(message);
    });
}

void ProgressOverlayCustom::hide() {
    ++hideGeneration;
    onMain([] {
        if (auto window = hostWindow()) ProgressOverlay::hideAllHUDsForView(window, true);
    });
}

std::shared_ptr<ProgressOverlay> ProgressOverlayCustom::showTextPrompt() {
    auto window = hostWindow();
    if (!window) return nullptr;
    auto hud = ProgressOverlay::showHUDAddedTo(window, true);
    hud->setMode(ProgressOverlay::Text);
    // A passing message asks nothing of the operator: the screen under it keeps its touches
    // (a tap on the next screen while a refusal's message still shows goes to that screen).
    hud->setUserInteractionEnabled(false);
    return hud;
}

void ProgressOverlayCustom::prompt(const std::string& message, int yOffset) {
    onMain([message, yOffset] {
        auto hud = showTextPrompt();
        if (!hud) return;
        hud->setLabelText(message);
        hud->yOffset = static_cast<float>(yOffset);
        hud->hide(true, promptDelay);
    });
}

void ProgressOverlayCustom::prompt(const std::string& message, const std::shared_ptr<View>& view, Point centre) {
    onMain([message, weak = std::weak_ptr<View>(view), centre] {
        auto hud = showTextPrompt();
        if (!hud) return;
        hud->setLabelText(message);
        hud->yOffset = -32;
        // The overlay has been fitted (and turned) to its window when it was added.
        if (auto area = weak.lock(); area && area->window() && area->window() == hud->window()) {
            const Point there = area->convertPointTo(centre, hud.get());
            hud->xOffset = static_cast<float>(there.x - hud->bounds().midX());
            hud->yOffset = static_cast<float>(there.y - hud->bounds().midY());
        }
        hud->hide(true, promptDelay);
    });
}

void ProgressOverlayCustom::promptTitle(const std::string& title, const std::string& detail) {
    onMain([title, detail] {
        auto hud = showTextPrompt();
        if (!hud) return;
        hud->setLabelText(title);
        hud->setDetailsLabelFont(Font::systemFont(18));
        hud->setDetailsLabelText(detail);
        hud->yOffset = 0;
        hud->hide(true, promptDelay);
    });
}

}  // namespace pos

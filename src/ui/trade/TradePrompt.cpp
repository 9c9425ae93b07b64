/*
 * Shows one notice at a time by remembering the last panel and removing it before the next.
 * prompt() only queues the work, so the shared pointer to that panel is touched on the main queue
 * alone.
 */
#include "ui/trade/TradePrompt.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace pos {

namespace {

// The prompt on screen: a new one replaces it.
std::weak_ptr<platform::View>& current() {
    static std::weak_ptr<platform::View> shown;
    return shown;
}

void show(const std::string& text) {
    // Comes before the window check, so the old notice goes even when there is no window for the
    // new one.
    if (auto previous = current().lock()) previous->removeFromSuperview();
    auto window = platform::Application::shared().keyWindow();
    if (!window) return;
    const platform::Rect area = window->bounds();
    auto panel = std::make_shared<platform::Label>();
    panel->setText(text);
    panel->setFont(platform::Font::boldSystemFont(16));
    panel->setTextColor(platform::Color::whiteColor());
    panel->setTextAlignment(platform::TextAlignment::Center);
    panel->setBackgroundColor(platform::Color::rgb(0, 0, 0, 0.8));
    panel->layer()->cornerRadius = 8;
    // Text plus 40 points of padding, capped: in a 320-point window a 100-point text gives 140,
    // and a long one stops at 280.
    const double width = std::min(area.width() - 40, panel->sizeThatFits({area.width() - 40, 40}).width + 40);
    panel->setFrame(platform::Rect((area.width() - width) / 2, (area.height() - 50) / 2, width, 50));
    window->addSubview(panel);
    current() = panel;
    // The timer holds its own panel, so the timer of a replaced notice cannot remove its
    // successor.
    platform::DispatchQueue::main()->after(platform::seconds(TradePrompt::kShowSeconds),
                                           [panel] { panel->removeFromSuperview(); });
}

}  // namespace

void TradePrompt::prompt(const std::string& text) {
    platform::DispatchQueue::main()->async([text] { show(text); });
}

}  // namespace pos

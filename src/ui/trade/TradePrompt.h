#pragma once
// A short notice over the application's key window: the text alone on a dark panel, gone
// after 1.2 seconds or when the next one shows.
#include <string>

namespace pos {

class TradePrompt {
public:
    static constexpr double kShowSeconds = 1.2;

    // May be called from any thread; the panel is shown on the main queue.
    static void prompt(const std::string& text);
};

}  // namespace pos

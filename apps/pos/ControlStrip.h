#pragma once
// What a person at the desktop window does for the cardholder and the world: present the
// emulated reader's default card as a stripe, chip or contactless card (one click: the card
// goes in and, where the reader asks, its PIN is typed), take the printer's paper out and put
// it back, and send the application to the background and back.
#include <functional>
#include <string>
#include <vector>

namespace pos {

class EmbeddedPeers;

class ControlStrip {
public:
    struct Control {
        std::string title;
        std::function<void()> action;
    };

    explicit ControlStrip(EmbeddedPeers& peers);

    // The strip's buttons, top to bottom; their actions run on the main queue.
    std::vector<Control> controls();

    void presentStripe();
    void presentChip();
    void presentContactless();
    void typePin();
    void togglePaper();
    void toggleBackground();

    bool paperOut() const { return paperOut_; }

private:
    EmbeddedPeers& peers_;
    bool paperOut_ = false;
};

}  // namespace pos

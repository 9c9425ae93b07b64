#pragma once
// What a person at the desktop window does for the cardholder and the world, and what the
// cardholder sees: present the emulated reader's default card as a stripe, chip or
// contactless card and take it out again, type its PIN on the reader, choose whether the
// reader's pad or the phone takes the signature, take the printer's paper out and put it back,
// and send the application to the background and back; the status lines show the reader's
// own display, the card, the signature choice and the application's state.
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
        // What the title says now, for the controls that toggle.
        std::function<std::string()> currentTitle = nullptr;
    };

    explicit ControlStrip(EmbeddedPeers& peers);

    // The strip's buttons, top to bottom; their actions run on the main queue.
    std::vector<Control> controls();
    // The lines under the buttons, read whenever the window draws.
    std::vector<std::string> statusLines() const;

    void presentStripe();
    void presentChip();
    void presentContactless();
    void removeCard();
    void typePin();
    void toggleSignaturePad();
    void togglePaper();
    void toggleBackground();

    bool paperOut() const { return paperOut_; }
    bool readerSigns() const;

private:
    EmbeddedPeers& peers_;
    bool paperOut_ = false;
};

}  // namespace pos

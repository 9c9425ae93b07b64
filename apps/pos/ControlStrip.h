#pragma once
// What a person at the desktop window does for the cardholder and the world, and what the
// cardholder sees: choose one of the test cards and present it to the emulated reader as a
// stripe, chip or contactless card and take it out again, type its PIN on the reader while it
// asks for one (in one click, or digit by digit on the desktop keyboard), press the
// reader's cancel key, hold a code up to the phone's camera, choose whether the reader's pad or the phone takes the signature, take
// the printer's paper out and put it back, and send the application to the background and back;
// the status lines show the reader's own display and the card on the reader or the one chosen.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {
struct TestCard;
}  // namespace sim

namespace pos {

class CameraCodes;
class EmbeddedPeers;

class ControlStrip {
public:
    static constexpr const char* kPinNotAsked = "未要求输入密码";

    struct Control {
        std::string title;
        std::function<void()> action;
        // What the title says now, for the controls that toggle.
        std::function<std::string()> currentTitle = nullptr;
    };

    // While the strip lives, the desktop window's keys reach its PIN pad (keyTyped) before the
    // phone's focused field.
    explicit ControlStrip(EmbeddedPeers& peers);
    ~ControlStrip();
    ControlStrip(const ControlStrip&) = delete;
    ControlStrip& operator=(const ControlStrip&) = delete;

    // The strip's buttons, top to bottom; their actions run on the main queue.
    std::vector<Control> controls();
    // The lines under the buttons, read whenever the window draws.
    std::vector<std::string> statusLines() const;

    // The card the present buttons put on the reader: the normal card first, then in turn the
    // lost, the expired and the low-balance one, and round again.
    void chooseNextCard();
    const sim::TestCard& chosenCard() const;
    // How the strip names a test card: "正常", "挂失", "过期", "余额10元".
    static std::string cardLabel(const sim::TestCard& card);

    void presentStripe();
    void presentChip();
    void presentContactless();
    void removeCard();
    // Types the chosen card's PIN on the reader while it asks for one; otherwise the reader
    // takes nothing and the status lines say kPinNotAsked until the reader's display changes.
    void typePin();
    void cancelOnReader();
    // Holds the next of the code pictures up to the phone's camera (none after the last).
    void showNextCode();
    // What the camera films now: "无", or the code's name up to its text.
    std::string cameraLabel() const;
    void toggleSignaturePad();
    void togglePaper();
    void toggleBackground();

    // A key of the desktop keyboard (typed text, Return or Backspace). While the reader asks for
    // the PIN and no text input of the phone is focused, it is the cardholder's: digits go to
    // the reader's PIN pad, Backspace takes the last one off and Return confirms. Says whether
    // the strip took the key (the phone gets it otherwise).
    bool keyTyped(const std::string& text, bool returnKey, bool backspace);

    bool paperOut() const { return paperOut_; }
    bool readerSigns() const;

private:
    EmbeddedPeers& peers_;
    std::size_t chosen_ = 0;
    // The label of the card last put on the reader.
    std::string presented_;
    bool paperOut_ = false;
    // The reader's display when the PIN key was last refused; none once a PIN was taken.
    std::optional<std::vector<std::string>> pinRefusedOn_;
    // Drawn the first time a code is shown, not at start.
    std::unique_ptr<CameraCodes> cameraCodes_;
};

}  // namespace pos

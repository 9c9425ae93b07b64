#include "apps/pos/ControlStrip.h"

#include <algorithm>
#include <array>

#include "apps/pos/CameraCodes.h"
#include "apps/pos/EmbeddedPeers.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "sim/reader/ReaderCard.h"
#include "sim/support/TestCards.h"

namespace pos {

namespace {

bool inBackground() {
    return platform::Application::shared().applicationState() == platform::ApplicationState::Background;
}

// The test cards in the order the card button goes through them.
const std::array<const sim::TestCard*, 4>& stripCards() {
    static const std::array<const sim::TestCard*, 4> cards = {&sim::TestCards::normal(), &sim::TestCards::lost(),
                                                              &sim::TestCards::expired(), &sim::TestCards::lowBalance()};
    return cards;
}

// Whether the phone has a text input taking the keyboard.
bool phoneTyping() {
    auto* responder = platform::Responder::firstResponder();
    return dynamic_cast<platform::TextField*>(responder) || dynamic_cast<platform::TextView*>(responder);
}

}  // namespace

ControlStrip::ControlStrip(EmbeddedPeers& peers) : peers_(peers) {
    platform::DesktopWindow::setStripKeyHandler(
        [this](const std::string& text, bool returnKey, bool backspace) { return keyTyped(text, returnKey, backspace); });
}

ControlStrip::~ControlStrip() { platform::DesktopWindow::setStripKeyHandler(nullptr); }

std::vector<ControlStrip::Control> ControlStrip::controls() {
    return {
        {"卡: 正常", [this] { chooseNextCard(); }, [this] { return "卡: " + cardLabel(chosenCard()); }},
        {"刷卡 (磁条)", [this] { presentStripe(); }},
        {"插卡 (芯片)", [this] { presentChip(); }},
        {"挥卡 (非接)", [this] { presentContactless(); }},
        {"取出卡片", [this] { removeCard(); }},
        {"输入密码 123456", [this] { typePin(); }},
        {"读卡器取消", [this] { cancelOnReader(); }},
        {"镜头: 无", [this] { showNextCode(); }, [this] { return "镜头: " + cameraLabel(); }},
        {"签名: 读卡器", [this] { toggleSignaturePad(); },
         [this] { return readerSigns() ? std::string("签名: 读卡器") : std::string("签名: 手机"); }},
        {"缺纸", [this] { togglePaper(); }, [this] { return paperOut_ ? std::string("装纸") : std::string("缺纸"); }},
        {"进入后台", [this] { toggleBackground(); },
         [] { return inBackground() ? std::string("回到前台") : std::string("进入后台"); }},
    };
}

// The panel under eleven buttons has room for seven lines: the reader's display (a heading and
// at most three lines, or two and the refused PIN key's note), the card, the slips printed and
// the code held up to the camera. The signature, paper and
// background choices need no line: their buttons' titles say them.
std::vector<std::string> ControlStrip::statusLines() const {
    std::vector<std::string> lines{"读卡器显示:"};
    const auto& reader = peers_.readerHandler();
    if (reader) {
        const auto display = reader->screen();
        for (auto& line : display) lines.push_back("  " + line);
        // Until the reader's display changes, a refused PIN key is answered here.
        if (pinRefusedOn_ == display) lines.push_back(kPinNotAsked);
        if (!reader->hasCard()) lines.push_back("卡: 无 选" + cardLabel(chosenCard()));
        else lines.push_back("读卡器上: " + (presented_.empty() ? std::string("有卡") : presented_));
        // The printer's paper, which a person at the desk cannot see: how many slips came out.
        if (const auto slips = reader->printedSlipCount(); slips > 0)
            lines.push_back("打印机: 已出 " + std::to_string(slips) + " 张");
    }
    if (cameraCodes_ && !cameraCodes_->shownName().empty()) lines.push_back("镜头前: " + cameraCodes_->shownName());
    return lines;
}

void ControlStrip::showNextCode() {
    if (!cameraCodes_) cameraCodes_ = std::make_unique<CameraCodes>();
    cameraCodes_->showNext();
}

std::string ControlStrip::cameraLabel() const {
    const std::string name = cameraCodes_ ? cameraCodes_->shownName() : std::string();
    return name.empty() ? std::string("无") : name.substr(0, name.find(' '));
}

void ControlStrip::chooseNextCard() { chosen_ = (chosen_ + 1) % stripCards().size(); }

const sim::TestCard& ControlStrip::chosenCard() const { return *stripCards()[chosen_]; }

std::string ControlStrip::cardLabel(const sim::TestCard& card) {
    if (card.state == sim::TestCard::State::Lost) return "挂失";
    if (card.state == sim::TestCard::State::Expired) return "过期";
    if (card.openingBalance < sim::TestCards::normal().openingBalance)
        return "余额" + std::to_string(card.openingBalance / 100) + "元";
    return "正常";
}

// The chosen card goes in; its PIN is typed on the reader with its own key, as a cardholder would.
void ControlStrip::presentStripe() {
    if (!peers_.readerHandler()) return;
    presented_ = cardLabel(chosenCard());
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe(chosenCard()));
}

void ControlStrip::presentChip() {
    if (!peers_.readerHandler()) return;
    presented_ = cardLabel(chosenCard());
    peers_.readerHandler()->presentCard(sim::ReaderCard::chip(chosenCard()));
}

void ControlStrip::presentContactless() {
    if (!peers_.readerHandler()) return;
    presented_ = cardLabel(chosenCard());
    peers_.readerHandler()->presentCard(sim::ReaderCard::contactless(chosenCard()));
}

void ControlStrip::removeCard() {
    if (peers_.readerHandler()) peers_.readerHandler()->removeCard();
}

// Keyed on the reader only while it asks for a PIN; a press at any other time is refused and
// the strip says so, so that no PIN waits to answer a later trade the cardholder has not seen.
void ControlStrip::typePin() {
    const auto& reader = peers_.readerHandler();
    if (!reader) return;
    if (reader->enterPin(chosenCard().pin)) {
        pinRefusedOn_.reset();
    } else {
        pinRefusedOn_ = reader->screen();
    }
}

void ControlStrip::cancelOnReader() {
    if (peers_.readerHandler()) (void)peers_.readerHandler()->pressCancelKey();
}

// Every key is the reader's while it asks for the PIN, even one it refuses (a thirteenth digit,
// Return before four digits): the phone's keypad under the waiting trade must not take it.
bool ControlStrip::keyTyped(const std::string& text, bool returnKey, bool backspace) {
    const auto& reader = peers_.readerHandler();
    if (!reader || !reader->awaitsPin() || phoneTyping()) return false;
    if (returnKey) {
        (void)reader->pressPinEnter();
        return true;
    }
    if (backspace) {
        (void)reader->pressPinCorrection();
        return true;
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    for (char digit : text) (void)reader->pressPinDigit(digit);
    return true;
}

bool ControlStrip::readerSigns() const {
    return peers_.readerHandler() && peers_.readerHandler()->signaturePadFitted();
}

void ControlStrip::toggleSignaturePad() {
    if (peers_.readerHandler()) peers_.readerHandler()->setSignaturePadFitted(!readerSigns());
}

void ControlStrip::togglePaper() {
    if (!peers_.readerHandler()) return;
    paperOut_ = !paperOut_;
    peers_.readerHandler()->setPaperOut(paperOut_);
}

void ControlStrip::toggleBackground() {
    auto& application = platform::Application::shared();
    if (inBackground()) {
        application.enterForeground();
    } else {
        application.enterBackground();
    }
}

}  // namespace pos

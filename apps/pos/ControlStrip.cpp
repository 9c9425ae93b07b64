#include "apps/pos/ControlStrip.h"

#include "apps/pos/EmbeddedPeers.h"
#include "platform/ui/Application.h"
#include "sim/reader/ReaderCard.h"
#include "sim/support/TestCards.h"

namespace pos {

ControlStrip::ControlStrip(EmbeddedPeers& peers) : peers_(peers) {}

std::vector<ControlStrip::Control> ControlStrip::controls() {
    return {
        {"刷卡 (磁条)", [this] { presentStripe(); }},      {"插卡 (芯片)", [this] { presentChip(); }},
        {"挥卡 (非接)", [this] { presentContactless(); }}, {"输入密码", [this] { typePin(); }},
        {"缺纸 / 装纸", [this] { togglePaper(); }},        {"后台 / 前台", [this] { toggleBackground(); }},
    };
}

// The PIN goes with the card, so a sale needs no second click.
void ControlStrip::presentStripe() {
    if (!peers_.readerHandler()) return;
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe());
    typePin();
}

void ControlStrip::presentChip() {
    if (!peers_.readerHandler()) return;
    peers_.readerHandler()->presentCard(sim::ReaderCard::chip());
    typePin();
}

void ControlStrip::presentContactless() {
    if (peers_.readerHandler()) peers_.readerHandler()->presentCard(sim::ReaderCard::contactless());
}

void ControlStrip::typePin() {
    if (peers_.readerHandler()) peers_.readerHandler()->typePin(sim::TestCards::normal().pin);
}

void ControlStrip::togglePaper() {
    if (!peers_.readerHandler()) return;
    paperOut_ = !paperOut_;
    peers_.readerHandler()->setPaperOut(paperOut_);
}

void ControlStrip::toggleBackground() {
    auto& application = platform::Application::shared();
    if (application.applicationState() == platform::ApplicationState::Background) {
        application.enterForeground();
    } else {
        application.enterBackground();
    }
}

}  // namespace pos

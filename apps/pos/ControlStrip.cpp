#include "apps/pos/ControlStrip.h"

#include "apps/pos/EmbeddedPeers.h"
#include "platform/ui/Application.h"
#include "sim/reader/ReaderCard.h"
#include "sim/support/TestCards.h"

namespace pos {

namespace {

bool inBackground() {
    return platform::Application::shared().applicationState() == platform::ApplicationState::Background;
}

}  // namespace

ControlStrip::ControlStrip(EmbeddedPeers& peers) : peers_(peers) {}

std::vector<ControlStrip::Control> ControlStrip::controls() {
    return {
        {"刷卡 (磁条)", [this] { presentStripe(); }},
        {"插卡 (芯片)", [this] { presentChip(); }},
        {"挥卡 (非接)", [this] { presentContactless(); }},
        {"取出卡片", [this] { removeCard(); }},
        {"输入密码 123456", [this] { typePin(); }},
        {"签名: 读卡器", [this] { toggleSignaturePad(); },
         [this] { return readerSigns() ? std::string("签名: 读卡器") : std::string("签名: 手机"); }},
        {"缺纸", [this] { togglePaper(); }, [this] { return paperOut_ ? std::string("装纸") : std::string("缺纸"); }},
        {"进入后台", [this] { toggleBackground(); },
         [] { return inBackground() ? std::string("回到前台") : std::string("进入后台"); }},
    };
}

std::vector<std::string> ControlStrip::statusLines() const {
    std::vector<std::string> lines{"读卡器显示:"};
    const auto& reader = peers_.readerHandler();
    if (reader) {
        for (auto& line : reader->screen()) lines.push_back("  " + line);
        lines.push_back(reader->hasCard() ? "卡: 在读卡器上" : "卡: 无");
    }
    lines.push_back(readerSigns() ? "签名: 在读卡器上" : "签名: 在手机上");
    if (paperOut_) lines.push_back("打印机: 缺纸");
    lines.push_back(inBackground() ? "应用: 在后台" : "应用: 在前台");
    return lines;
}

// The card goes in; its PIN is typed on the reader with its own key, as a cardholder would.
void ControlStrip::presentStripe() {
    if (peers_.readerHandler()) peers_.readerHandler()->presentCard(sim::ReaderCard::stripe());
}

void ControlStrip::presentChip() {
    if (peers_.readerHandler()) peers_.readerHandler()->presentCard(sim::ReaderCard::chip());
}

void ControlStrip::presentContactless() {
    if (peers_.readerHandler()) peers_.readerHandler()->presentCard(sim::ReaderCard::contactless());
}

void ControlStrip::removeCard() {
    if (peers_.readerHandler()) peers_.readerHandler()->removeCard();
}

void ControlStrip::typePin() {
    if (peers_.readerHandler()) peers_.readerHandler()->typePin(sim::TestCards::normal().pin);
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

// A sign-in whose reader refused one of the new work keys leaves that key stale in the reader:
// the keypad then takes no sale, says why, and neither the reader nor the host hears of it;
// after a sign-in that loads every key the same card's sale is approved.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "platform/ui/Label.h"
#include "signature/SignView.h"
#include "sim/reader/CommandFault.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/ui/trade/support/KeypadSaleSuite.h"
#include "trade/engine/CheckInTrade.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradeLaunch.h"

using namespace pos;
using platform::UIDriver;
using sim::ReaderCommandHandler;

namespace {

const std::string kHalfSignInCard = "6222021234567890128";
constexpr const char* kHalfSignInPin = "123456";

struct RefusedKey {
    const char* name;
    int importNumber;  // the sign-in loads the MAC, track and PIN keys in that order
    ReaderCommandHandler::KeyKind kind;
    std::optional<platform::Bytes> sim::Terminal::*hostKey;
    friend void PrintTo(const RefusedKey& key, std::ostream* out) { *out << key.name; }
};

class KeypadAfterHalfSignInTest : public test::KeypadSaleSuite, public ::testing::WithParamInterface<RefusedKey> {
protected:
    // Keys 12.34 and pays with the stripe card and its PIN on the reader.
    void payTwelveThirtyFour() {
        reader->presentCard(sim::ReaderCard::stripe());
        reader->typePin(kHalfSignInPin);
        tapKeys(pay->numBtns(), "1234");
        ASSERT_TRUE(UIDriver::tap(pay->payBtn()));
    }

    // Signs on the phone, confirms and sends the receipt, up to the result screen.
    std::shared_ptr<ResultView> finishApprovedSale() {
        auto sign = waitForScreen<SignView>();
        if (!sign) return nullptr;
        window->renderImage();
        const platform::Rect palette = sign->palette()->frame();
        UIDriver::pan(window, {palette.minX() + 60, palette.midY() - 30}, {palette.maxX() - 60, palette.midY() + 30},
                      8);
        if (!UIDriver::tapText("确认签名") || !waitForScreen<ConfirmView>()) return nullptr;
        if (!UIDriver::tapText(ConfirmView::kConfirmTitle)) return nullptr;
        auto sms = waitForScreen<SmsView>();
        if (!sms) return nullptr;
        tapKeys(sms->numBtns(), "13800138000");
        if (!UIDriver::tapText(SmsView::kSendTitle)) return nullptr;
        return waitForScreen<ResultView>();
    }
};

}  // namespace

TEST_P(KeypadAfterHalfSignInTest, TakesNoSaleUntilASignInLoadsEveryKey) {
    const RefusedKey& refused = GetParam();
    // The first keys were used by the page download: the next sign-in hands out new ones.
    host.tradeService().keyRenewal().setMinimumAge({});
    reader->addFault(sim::CommandFault::Refusal, sim::CommandTarget::keyImport(refused.importNumber));
    auto halfSignIn = trade_test::Offline<CheckInTrade>::make();
    configure(*halfSignIn);
    ASSERT_FALSE(run(halfSignIn).success);
    const auto terminal = host.terminals().byHardwareSerial(readerConfig().hardwareSN);
    ASSERT_TRUE(terminal);
    ASSERT_NE(reader->workKey(refused.kind), (*terminal).*refused.hostKey) << "the refused key is stale";

    const int readerCommands = reader->commandCount();
    const size_t hostMessages = host.journal().messages().size();
    payTwelveThirtyFour();
    // Whichever comes first: the refusal's result screen, or the sale reaching the reader.
    std::shared_ptr<ResultView> refusedSale;
    ASSERT_TRUE(trade_test::runUntil([&] {
        refusedSale = std::dynamic_pointer_cast<ResultView>(navigation->topViewController());
        return (refusedSale && refusedSale->appearance() == platform::ViewController::Appearance::Appeared) ||
               reader->commandCount() != readerCommands || host.journal().messages().size() != hostMessages;
    }));
    ASSERT_EQ(reader->commandCount(), readerCommands) << "the refused sale reached the reader";
    ASSERT_TRUE(refusedSale) << "no result screen for the refused sale";
    render("sale_refused_without_sign_in.png");
    EXPECT_EQ(refusedSale->tradeResult().returnCode, TradeLaunch::kCodeNotSignedIn);
    EXPECT_TRUE(UIDriver::isTextVisible(TradeLaunch::kNotSignedInText));
    EXPECT_EQ(reader->commandCount(), readerCommands);
    EXPECT_EQ(host.journal().messages().size(), hostMessages);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    ASSERT_TRUE(UIDriver::tapText(ResultView::kBackTitle));
    ASSERT_TRUE(trade_test::runUntil([&] { return navigation->topViewController() == pay; })) << "back at the keypad";

    signIn();
    payTwelveThirtyFour();
    auto approved = finishApprovedSale();
    ASSERT_TRUE(approved) << "no result screen for the sale after the sign-in";
    EXPECT_EQ(approved->tradeResult().returnCode, "00");
    EXPECT_EQ(host.journal().netDebit(kHalfSignInCard), 1234);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeypadAfterHalfSignInTest,
                         ::testing::Values(RefusedKey{"Mac", 1, ReaderCommandHandler::kMacKey, &sim::Terminal::macKey},
                                           RefusedKey{"Track", 2, ReaderCommandHandler::kTrackKey,
                                                      &sim::Terminal::trackKey},
                                           RefusedKey{"Pin", 3, ReaderCommandHandler::kPinKey, &sim::Terminal::pinKey}),
                         [](const auto& info) { return std::string(info.param.name); });

#pragma once
// Walks a card trade started from a screen through the phone's prompts the way an operator
// does (signs on the phone when asked, confirms the signature, declines or sends the SMS
// receipt) until a screen the caller names is on top of the navigation stack. Each answer is
// given once, as a person gives it, and must take its prompt out of the front.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "signature/SignView.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"

namespace test {

class PromptWalk {
public:
    using Stop = std::function<bool(const std::shared_ptr<platform::ViewController>&)>;

    PromptWalk(std::shared_ptr<platform::NavigationController> navigation, std::shared_ptr<platform::Window> window)
        : navigation_(std::move(navigation)), window_(std::move(window)) {}

    // A receipt number to send instead of declining the receipt.
    std::optional<std::string> receiptPhone;
    // Set: the operator gives up at the SMS receipt instead of answering it.
    bool cancelAtReceipt = false;

    // The result screen the walk ends on, or null.
    std::shared_ptr<pos::ResultView> untilResult() {
        return std::dynamic_pointer_cast<pos::ResultView>(
            until([](const auto& top) { return std::dynamic_pointer_cast<pos::ResultView>(top) != nullptr; }));
    }

    // The screen that stopped the walk. Null, with the test failed and the step named, when no
    // prompt or stop came, when a prompt could not be answered, when an answer moved nothing
    // (the prompt stayed in front) or when the prompts ran dry without the stop.
    std::shared_ptr<platform::ViewController> until(const Stop& stop) {
        for (int answered = 0; answered < kMostPrompts; ++answered) {
            std::shared_ptr<platform::ViewController> top;
            const bool seen = trade_test::runUntil([&] {
                top = navigation_->topViewController();
                if (!top || top->appearance() != platform::ViewController::Appearance::Appeared) return false;
                return stop(top) || isPrompt(top);
            });
            if (!seen) {
                ADD_FAILURE() << "after " << answered << " answered prompts neither a prompt nor the stop came";
                return nullptr;
            }
            if (stop(top)) return top;
            if (!answer(top)) {
                ADD_FAILURE() << "the " << nameOf(top) << " prompt offered no answer";
                return nullptr;
            }
            if (!trade_test::runUntil([&] { return navigation_->topViewController() != top; })) {
                ADD_FAILURE() << "the answer to the " << nameOf(top) << " prompt moved nothing: it stayed in front";
                return nullptr;
            }
        }
        ADD_FAILURE() << kMostPrompts << " prompts answered without the stop";
        return nullptr;
    }

private:
    static constexpr int kMostPrompts = 8;

    static std::string nameOf(const std::shared_ptr<platform::ViewController>& prompt) {
        if (std::dynamic_pointer_cast<pos::SignView>(prompt)) return "signature";
        if (std::dynamic_pointer_cast<pos::ConfirmView>(prompt)) return "signature confirmation";
        return "SMS receipt";
    }

    static bool isPrompt(const std::shared_ptr<platform::ViewController>& top) {
        return std::dynamic_pointer_cast<pos::SignView>(top) || std::dynamic_pointer_cast<pos::ConfirmView>(top) ||
               std::dynamic_pointer_cast<pos::SmsView>(top);
    }

    bool answer(const std::shared_ptr<platform::ViewController>& top) {
        using platform::UIDriver;
        if (auto sign = std::dynamic_pointer_cast<pos::SignView>(top)) {
            window_->renderImage();
            const platform::Rect palette = sign->palette()->frame();
            UIDriver::pan(window_, {palette.minX() + 60, palette.midY() - 30},
                          {palette.maxX() - 60, palette.midY() + 30}, 8);
            return UIDriver::tapText("确认签名");
        }
        if (std::dynamic_pointer_cast<pos::ConfirmView>(top)) return UIDriver::tapText(pos::ConfirmView::kConfirmTitle);
        auto sms = std::dynamic_pointer_cast<pos::SmsView>(top);
        if (!sms) return false;
        if (cancelAtReceipt) {
            sms->goBack();
            return true;
        }
        if (!receiptPhone) return UIDriver::tapText(pos::SmsView::kDeclineTitle);
        for (char key : *receiptPhone) {
            for (const auto& button : sms->numBtns()) {
                if (pos::NumberKey::keyForTag(button->tag()) == std::string(1, key)) UIDriver::tap(button);
            }
        }
        return UIDriver::tapText(pos::SmsView::kSendTitle);
    }

    std::shared_ptr<platform::NavigationController> navigation_;
    std::shared_ptr<platform::Window> window_;
};

}  // namespace test

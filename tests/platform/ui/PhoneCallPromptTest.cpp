// Without a URL handler the application offers a "tel:" address as the phone does: a prompt
// with the number, which dials (counts the address as opened) only after 呼叫.
#include "platform/ui/PhoneCallPrompt.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"

using platform::Application;
using platform::PhoneCallPrompt;
using platform::UIDriver;

namespace {

// Checks which addresses count as calls and what opening one does through the shared Application.
// With no handler set, openURL puts up a prompt and records the address only after the call button
// is tapped; with a handler set, the handler gets the address and no prompt appears. The tests act
// on visible text through UIDriver and wait on the main run loop for it to appear or go. The
// shared Application is reset before and after each test, so each one starts without a handler.
class PhoneCallPromptTest : public ::testing::Test {
protected:
    void SetUp() override { Application::shared().reset(); }
    void TearDown() override { Application::shared().reset(); }
    static bool waitFor(const std::function<bool()>& predicate) {
        return platform::RunLoop::main()->runUntil(predicate, platform::seconds(20));
    }
};

TEST_F(PhoneCallPromptTest, OnlyATelAddressWithANumberIsACall) {
    // The number is percent-decoded, so %20 turns into a space, while an empty number, a broken
    // escape such as %zz or a scheme other than exactly tel gives nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"tel:4008000000", "4008000000"}, {"tel:400%20800%200000", "400 800 0000"}, {"tel:", std::nullopt},
        {"tel:%zz", std::nullopt},        {"https://tel:1", std::nullopt},         {"telx:1", std::nullopt},
    };
    for (const auto& [url, number] : cases) {
        EXPECT_EQ(PhoneCallPrompt::numberOf(url), number) << url;
        EXPECT_EQ(Application::shared().canOpenURL(url), number.has_value()) << url;
    }
}

TEST_F(PhoneCallPromptTest, CallIsOfferedAndDialledOnlyAfterCall) {
    auto& app = Application::shared();
    EXPECT_FALSE(app.openURL("https://store/app"));
    // Cancel goes first, so the empty openedURLs check in the second pass also proves that
    // cancelling recorded nothing.
    for (const char* button : {PhoneCallPrompt::kCancelTitle, PhoneCallPrompt::kCallTitle}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(app.openURL("tel:4008000000"));
        ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible("4008000000"); }));
        EXPECT_TRUE(UIDriver::isTextVisible(PhoneCallPrompt::kCancelTitle));
        EXPECT_TRUE(app.openedURLs().empty()) << "nothing dials before the answer";
        ASSERT_TRUE(UIDriver::tapText(button));
        if (std::string(button) == PhoneCallPrompt::kCallTitle) {
            // No telephone here: the machine says so and names the number, until 好.
            ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible(PhoneCallPrompt::kCannotDialTitle); }));
            EXPECT_TRUE(UIDriver::isTextVisible(std::string(PhoneCallPrompt::kCannotDialMessage) + "4008000000"));
            ASSERT_TRUE(UIDriver::tapText(PhoneCallPrompt::kCannotDialOkTitle));
        }
        // The failure message repeats the number, so this wait covers both the prompt and the
        // message that follows it.
        ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible("4008000000"); }));
        EXPECT_FALSE(UIDriver::isTextVisible(PhoneCallPrompt::kCannotDialTitle));
    }
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"tel:4008000000"});
}

// A host's handler decides for itself, calls included.
TEST_F(PhoneCallPromptTest, InstalledHandlerTakesTelAddressesToo) {
    auto& app = Application::shared();
    std::vector<std::string> handled;
    app.setURLHandler([&](const std::string& url) {
        handled.push_back(url);
        // The false is handed back by openURL, and even then no prompt takes over.
        return false;
    });
    EXPECT_FALSE(app.openURL("tel:10086"));
    EXPECT_EQ(handled, std::vector<std::string>{"tel:10086"});
    EXPECT_FALSE(UIDriver::isTextVisible("10086"));
}

}  // namespace

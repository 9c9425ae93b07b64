// The program's debug switch turns every library's logger on, whatever the logger's own
// switch says, and turns them all off again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/AppLog.h"
#include "barcode/BarcodeLog.h"
#include "core/sqldb/SQLDatabase.h"
#include "net/http/HTTPLog.h"
#include "net/socket/SocketLog.h"
#include "platform/app/ObjectStoreStack.h"
#include "platform/foundation/Log.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "signature/JBIG/SignatureLog.h"
#include "trade/engine/AbstractTrade.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/AlertBanner.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/FlipSegueReplacement.h"
#include "ui/widgets/ImageSaving.h"
#include "ui/widgets/NoSeparatorLabelCell.h"
#include "ui/widgets/Pickers/AbstractSheetPicker.h"
#include "ui/widgets/PopoverListView.h"

namespace {

// A table pairs each library's name with a function that fetches its logger, and the tests flip
// the static debug switch of platform::Logger and ask each logger whether it is enabled. The
// functions are called only while a test runs, so building the table touches no logger. Two
// further tests cover loggers made on the spot and the reader's log, which is judged by what
// reaches standard error. The switch is shared by the whole process, so the fixture puts it back
// after each test.
struct LibraryLogger {
    const char* name;
    std::function<const platform::Logger&()> logger;
};

// The return type is spelled out because a lambda without it would return a copy of the logger,
// and the reference handed on by std::function would then refer to a destroyed temporary.
const LibraryLogger kLoggers[] = {
    {"app", []() -> const platform::Logger& { return pos::AppLog::log(); }},
    {"barcode", []() -> const platform::Logger& { return pos::BarcodeLog::debug(); }},
    {"sqldb", []() -> const platform::Logger& { return pos::SQLDatabase::logger(); }},
    {"http", []() -> const platform::Logger& { return pos::httpLog(); }},
    {"socket", []() -> const platform::Logger& { return pos::SocketLog::logger(); }},
    {"object store", []() -> const platform::Logger& { return platform::ObjectStoreStack::logger(); }},
    {"signature", []() -> const platform::Logger& { return pos::SignatureLog::debug(); }},
    {"trade", []() -> const platform::Logger& { return pos::AbstractTrade::log(); }},
    {"trade screens", []() -> const platform::Logger& { return pos::TradeScreenLog::log(); }},
    {"alert banner", []() -> const platform::Logger& { return pos::AlertBanner::log(); }},
    {"alert controller", []() -> const platform::Logger& { return pos::CompatAlertController::log(); }},
    {"flip segue", []() -> const platform::Logger& { return pos::FlipSegueReplacement::log(); }},
    {"image saving", []() -> const platform::Logger& { return pos::ImageSaving::log(); }},
    {"label cell", []() -> const platform::Logger& { return pos::NoSeparatorLabelCell::log(); }},
    {"sheet picker", []() -> const platform::Logger& { return pos::AbstractSheetPicker::log(); }},
    {"popover list", []() -> const platform::Logger& { return pos::PopoverListView::log(); }},
};

class DebugLogSwitchTest : public ::testing::Test {
protected:
    // This runs after a failed test too, so debug lines left on cannot change the result of the
    // next one.
    void TearDown() override {
        platform::Logger::setDebugLines(false);
        platform::Logger::setOutputAllowed(true);
    }
};

TEST_F(DebugLogSwitchTest, TurnsEveryLibrarysLoggerOnAndOff) {
    platform::Logger::setDebugLines(true);
    for (const auto& library : kLoggers) EXPECT_TRUE(library.logger().isEnabled()) << library.name;
    // Switching off after the loop above shows that loggers really go back, not merely that they
    // start disabled.
    platform::Logger::setDebugLines(false);
    for (const auto& library : kLoggers) EXPECT_FALSE(library.logger().isEnabled()) << library.name;
}

// A logger made later, or made on, follows the same switch.
TEST_F(DebugLogSwitchTest, HoldsForLoggersMadeOnOrOff) {
    // Both exist before the switch moves, so their answer cannot be fixed at construction. The
    // flag they were made with differs, yet they must agree after each change.
    const platform::Logger madeOff("off", false);
    const platform::Logger madeOn("on", true);
    platform::Logger::setDebugLines(true);
    EXPECT_TRUE(madeOff.isEnabled());
    EXPECT_TRUE(madeOn.isEnabled());
    platform::Logger::setDebugLines(false);
    EXPECT_FALSE(madeOff.isEnabled());
    EXPECT_FALSE(madeOn.isEnabled());
}

// The reader keeps a switch of its own; the debug switch shows its lines whatever it says.
TEST_F(DebugLogSwitchTest, ShowsTheReadersLinesWithItsOwnSwitchOff) {
    // The first half needs the debug switch off, which TearDown leaves behind after other tests.
    // With both switches off the line must not appear.
    pos::RLogCtrl::switchLog(false);
    testing::internal::CaptureStderr();
    pos::RLogCtrl::makeLog("reader line %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("reader line 1"), std::string::npos);
    platform::Logger::setDebugLines(true);
    // Reading the captured text ended the first capture, so a second one is started before the
    // next line is logged. The numbers 1 and 2 keep the two lines apart in the search.
    testing::internal::CaptureStderr();
    pos::RLogCtrl::makeLog("reader line %d", 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("reader line 2"), std::string::npos);
}

}  // namespace

#pragma once
// The one answer a pending partner call gets: built for the call, sent through the partner's
// address, kept with the served calls, and the call cleared, so that the app is free for the
// next call. Every road on which a call ends (its trade, its sign-in, its log-in, its time, the
// app's end before its trade) answers through here.
#include <string>

#include "core/CallOutParameter.h"

namespace pos {

class PartnerCallInAnswer {
public:
    static constexpr const char* kUnclearText = "交易结果不明";
    static constexpr const char* kCancelText = "用户取消";
    static constexpr const char* kUnclear = "2";
    static constexpr const char* kCancelled = "3";
    static constexpr const char* kNotStartedText = "应用已退出,交易未发起";

    // Sends the answer for the pending call and clears the call; false when none is pending.
    static bool send(CallOutParameter answer);
    // "1" with the description; the reader's and the app's cancel codes are answered as cancelled.
    static bool failed(const std::string& code, const std::string& description);
    static bool unclear();
    static bool cancelled();
    // A call that cannot run: "1" with why, when a call is pending.
    static bool cannotRun(const std::string& reason) { return failed("", reason); }

    // What a call is told when the app ends before its trade starts: "1", nothing was done.
    // Kept when the call is taken, so that the call opened after a restart is told it too.
    static CallOutParameter notStarted();
    // The pending call's trade is about to start (its answer from here on may be unclear);
    // false when that cannot be kept, and then the trade must not start.
    [[nodiscard]] static bool tradeStarts();
    // The app is ending: a pending call whose trade has not started is told nothing was done.
    static bool answerAtQuit();
};

}  // namespace pos

#include "app/PartnerCallInAnswer.h"

#include <cctype>

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/PartnerCallIn.h"
#include "app/ServedPartnerCalls.h"
#include "core/GlobleData.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

namespace {

const char* const kReaderCancelled = "<8E11>";

}  // namespace

// The call is cleared before the answer goes: one call, one answer.
bool PartnerCallInAnswer::send(CallOutParameter answer) {
    const auto global = GlobleData::sharedInstance();
    const auto call = global->callinParameter();
    if (!call) return false;
    answer.arg = call->arg;
    const std::string url = PartnerCallIn::answerURL(call->callback, answer);
    AppLog::log().log("callback:%s", platform::Logger::excerpt(url).c_str());
    global->setCallinParameter(std::nullopt);
    AppDelegate::callAnswered();
    auto& application = platform::Application::shared();
    if (application.canOpenURL(url)) application.openURL(url);
    // The same call opened again gets this answer and no second trade (until this is kept, it
    // is answered as unclear).
    if (!AppDelegate::currentServedPartnerCalls()->answered(*call, answer)) {
        AppLog::log().log("the partner's answer was not kept");
    }
    return true;
}

bool PartnerCallInAnswer::failed(const std::string& code, const std::string& description) {
    std::string upper = code;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == kReaderCancelled || upper == AbstractTrade::kCodeCancelled) return cancelled();
    CallOutParameter answer;
    answer.result = PartnerCallIn::kRefused;
    answer.resultdesc = description;
    return send(std::move(answer));
}

bool PartnerCallInAnswer::unclear() {
    CallOutParameter answer;
    answer.result = kUnclear;
    answer.resultdesc = kUnclearText;
    return send(std::move(answer));
}

bool PartnerCallInAnswer::cancelled() {
    CallOutParameter answer;
    answer.result = kCancelled;
    answer.resultdesc = kCancelText;
    return send(std::move(answer));
}

CallOutParameter PartnerCallInAnswer::notStarted() {
    CallOutParameter answer;
    answer.result = PartnerCallIn::kRefused;
    answer.resultdesc = kNotStartedText;
    return answer;
}

bool PartnerCallInAnswer::tradeStarts() {
    const auto call = GlobleData::sharedInstance()->callinParameter();
    if (!call) return false;
    if (AppDelegate::currentServedPartnerCalls()->tradeStarts(*call)) return true;
    AppLog::log().log("the start of the partner's trade could not be kept");
    return false;
}

// While the call is pending its kept answer is the one taken with it, until its trade starts:
// a kept answer says the trade has not started.
bool PartnerCallInAnswer::answerAtQuit() {
    const auto call = GlobleData::sharedInstance()->callinParameter();
    if (!call) return false;
    const auto kept = AppDelegate::currentServedPartnerCalls()->find(*call);
    if (!kept.served || kept.served->answerURL.empty()) return false;
    AppLog::log().log("the app ends before the partner's trade starts");
    return send(notStarted());
}

}  // namespace pos

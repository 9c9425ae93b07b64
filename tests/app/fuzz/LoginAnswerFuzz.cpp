// fuzz-max-len: 65536
// The member system's log-in answer as the log-in screen reads it: arbitrary bytes arrive as
// the body of the JSON task's answer (through its response serializer, as the task reads it),
// then the screen reads the code, success, link and quota, and the quota text becomes the
// operator's product table. A step that goes on logging in needs its own code, and every
// product the table supports has its quota.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/LoginAnswer.h"
#include "core/MemberShipQuota.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "tests/support/FuzzMemberAnswer.h"

using pos::LoginAnswer;

using fuzzsupport::memberAnswer;

namespace {

void checkStep(const LoginAnswer& answer) {
    const auto next = answer.next();
    if (next == LoginAnswer::Next::Accepted && !(answer.success && answer.code == "0000")) std::abort();
    if (next == LoginAnswer::Next::FirmwareUpdated && answer.code != "1003") std::abort();
    if (next == LoginAnswer::Next::FirmwareWithdrawn && answer.code != "1004") std::abort();
}

void checkQuota(const LoginAnswer& answer) {
    const pos::MemberShipQuota quota(answer.quota);
    for (const auto& code : quota.getSupportBussinessCode()) {
        if (!quota.isSupportBusinessCode(code) || !quota.getQuotaForBusinessCode(code)) std::abort();
        quota.getBusinessNameForBusinessCode(code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto reply = memberAnswer(data, size);
    // The screen reads only an object; anything else fails the log-in before it is read.
    if (!reply || !reply->is_object()) return 0;
    const auto answer = LoginAnswer::read(*reply);
    checkStep(answer);
    checkQuota(answer);
    return 0;
}

#pragma once
// The member system's answer to the operator's log-in as the log-in screen reads it: the
// quota text of "obj", the answer code, whether it says success, the firmware link of "obj",
// and the step the screen takes next. A field of the wrong type reads as absent.
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class LoginAnswer {
public:
    enum class Next {
        Accepted,
        JsonFormat,
        NoApplication,
        CheckFormat,
        WrongPassword,
        NoUser,
        AppUpdated,
        AppWithdrawn,
        FirmwareUpdated,
        FirmwareWithdrawn,
        Refused,  // an answer nobody acts on
    };

    static LoginAnswer read(const platform::Json& reply);

    std::optional<std::string> quota;
    std::string code;
    bool success = false;
    std::string url;

    Next next() const;
};

}  // namespace pos

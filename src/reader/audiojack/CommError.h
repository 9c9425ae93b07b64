#pragma once
// Turns an audio-jack driver error code into a platform error.
#include "platform/foundation/Error.h"

namespace pos {

class CommError {
public:
    static constexpr const char* kDomain = "com.zelqahaus.ios.audiojackdriver";
    // Codes 0-13 except 9 carry their text as description; others carry none.
    static platform::Error errorWithCommErrorCode(long code);
    CommError() = delete;
};

}  // namespace pos

#pragma once
// The signature codec's debug log switch (off unless a developer turns it on).
#include "platform/foundation/Log.h"

namespace pos {

class SignatureLog {
public:
    static platform::Logger& debug();
};

}  // namespace pos

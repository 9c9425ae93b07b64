#pragma once
// The barcode library's debug log switch (off unless a developer turns it on).
#include "platform/foundation/Log.h"

namespace pos {

class BarcodeLog {
public:
    static platform::Logger& debug();
};

}  // namespace pos

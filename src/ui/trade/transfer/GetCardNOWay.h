#pragma once
// Where a card number field's value came from and the full number behind its masked text.
#include <string>

namespace pos {

struct GetCardNOWay {
    bool isByDevice = false;  // read by the reader, not typed
    std::string plainPAN;
};

}  // namespace pos

#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Timeout.h"

namespace trade_test {

// A trade whose wait for the host's answer alone runs on the shortened clock, for a test of
// that time-out itself: time-outs stop being real from the read until the connection reports
// its error, so the reader commands before and the reversal after keep their real lengths.
template <typename Trade>
class AnswerWaitShortened : public Trade {
public:
    void recv() override {
        platform::Timeout::setRealTime(false);
        Trade::recv();
    }
    void onError(int32_t reason, const std::optional<platform::Error>& error) override {
        platform::Timeout::setRealTime(true);
        Trade::onError(reason, error);
    }
};

}  // namespace trade_test

#pragma once
// A data-frame handler that answers every body with itself, after an optional number of
// progress frames: the reader's stand-in for a command layer in link tests.
#include <atomic>

#include "sim/reader/DataFrameHandler.h"

namespace sim {

class EchoHandler : public DataFrameHandler {
public:
    explicit EchoHandler(int progressFrames = 0) : progressFrames_(progressFrames) {}

    void handleData(const platform::Bytes& body, const std::shared_ptr<AnswerChannel>& answer) override;
    void handleCancel() override { ++cancels_; }

    int commands() const { return commands_.load(); }
    int cancels() const { return cancels_.load(); }

private:
    int progressFrames_;
    std::atomic<int> commands_{0};
    std::atomic<int> cancels_{0};
};

}  // namespace sim

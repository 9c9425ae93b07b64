/*
 * Counts each command, sends its progress frames numbered from 0, then returns the body unchanged
 * as the answer.
 */
#include "sim/reader/EchoHandler.h"

namespace sim {

void EchoHandler::handleData(const platform::Bytes& body, const std::shared_ptr<AnswerChannel>& answer) {
    ++commands_;
    for (int i = 0; i < progressFrames_; ++i) answer->sendProgress({static_cast<uint8_t>(i)});
    answer->sendAnswer(body);
}

}  // namespace sim

#pragma once
// What the emulated reader does with the body of each new data frame from the phone: the
// command layer plugs in here. A handler answers through the exchange it is given, at once
// or later, from any thread.
#include <memory>

#include "platform/foundation/Bytes.h"

namespace sim {

// One command's way back to the phone. Thread-safe; calls after the phone cancelled the
// command, or after the connection ended, are ignored.
class AnswerChannel {
public:
    virtual ~AnswerChannel() = default;
    // A progress frame ('M').
    virtual void sendProgress(const platform::Bytes& body) = 0;
    // The answer, a data frame ('D') in the reader's own numbering, resent until acknowledged.
    virtual void sendAnswer(const platform::Bytes& body) = 0;
};

class DataFrameHandler {
public:
    virtual ~DataFrameHandler() = default;
    // Called on the radio's thread, once per new data frame (never for a repeat). It must not
    // block: a command that waits (for a card, a PIN) keeps the channel and answers later.
    virtual void handleData(const platform::Bytes& body, const std::shared_ptr<AnswerChannel>& answer) = 0;
    // The phone cancelled the running command.
    virtual void handleCancel() {}
    // The connection ended.
    virtual void handleDisconnect() {}
    // A download installed a part of this type ('C' control program, 'U' user application,
    // 'P' parameters) into the reader; the handler that reports the reader's versions takes
    // the part's version from it.
    virtual void handlePartInstalled(int /*type*/, const platform::Bytes& /*part*/) {}
};

}  // namespace sim

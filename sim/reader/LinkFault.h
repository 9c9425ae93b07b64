#pragma once
// Misbehaviours of the emulated reader's link layer that a test can script. Each one is
// used once, by the next frame it applies to.
namespace sim {

enum class LinkFault {
    DropAck,            // the next new data frame is not acknowledged
    NegativeAck,        // the next new data frame is answered 'N' and not handled
    CorruptAck,         // the next acknowledgement goes out with a wrong check byte
    CorruptAnswer,      // the next answer's first sending has a wrong check byte
    AnswerBeforeAck,    // the next data frame's answer goes out before its acknowledgement
    AckWithAnswer,      // the next acknowledgement and answer travel in one notification
    DuplicateAnswer,    // the next answer is sent twice with the same number
    PauseInsideAnswer,  // the next answer stops after its first piece for the given pause
    RepeatAnswerNumber, // the next answer carries the number of the answer before it
};

}  // namespace sim

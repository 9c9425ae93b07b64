#pragma once
// Misbehaviours of the emulated reader's command side that a test can script; each is used
// once, by the next command it applies to.
namespace sim {

enum class CommandFault {
    CancelledOnReader,  // answered 8E 11: the cardholder pressed cancel
    EmptyAnswer,        // an answer frame with no bytes
    OneByteAnswer,      // an answer of the single byte 90
    Silence,            // no answer at all
    Refusal,            // answered 69 85: conditions not satisfied
};

}  // namespace sim

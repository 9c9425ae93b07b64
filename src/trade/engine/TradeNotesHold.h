#pragma once
// The trade notes the user defaults keep (the trace number, the owed reversals) may be lost
// when the store was found damaged and kept aside: a trade sent then could reuse a trace the
// host has booked, or go before a reversal still owed. So no trade takes a trace from then
// until a sign-in sets the trace again (it also sends the owed reversals that could be read).
namespace pos {

class TradeNotesHold {
public:
    // True while the store names a damaged copy it kept aside and no sign-in has set the trace.
    [[nodiscard]] static bool holds();
    // A sign-in has written its trace to disk: trades go on.
    static void release();
};

}  // namespace pos

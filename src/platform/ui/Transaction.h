#pragma once
// Groups layer animation records: a completion block set inside a transaction runs once every
// animation added inside it has stopped (at once, on the next pass of the main loop, when none was).
#include <functional>

namespace platform {

class Transaction {
public:
    static void begin();
    static void commit();
    static void setCompletionBlock(std::function<void()> block);
    static void setAnimationDuration(double duration);
    static double animationDuration();
    static void setDisableActions(bool disable);
    static bool disableActions();
    // Called by layers: an animation added now stops after this many seconds.
    static void noteAnimation(double stopsAfterSeconds);
};

}  // namespace platform

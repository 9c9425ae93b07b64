#pragma once
// The freeze watchdog both tours walk under: a main loop stuck for two seconds ends the walk
// at once, saying where; at the end of a walk the longest stall is printed, to show how near
// the walk came to that.
#include <memory>

namespace platform {
class MainLoopWatchdog;
}

namespace pos {

std::unique_ptr<platform::MainLoopWatchdog> startTourWatchdog();
void printLongestStall(platform::MainLoopWatchdog& watchdog);

}  // namespace pos

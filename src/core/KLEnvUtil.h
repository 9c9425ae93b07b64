#pragma once
// Questions about the phone: its operating-system version and whether a network route exists.
#include <cstdint>

namespace pos {

class KLEnvUtil {
public:
    // The system's version text read as a decimal number ("6.1.3" gives 6.1); never fails.
    static float systemVersion();
    // True when the reachability flags of the zero IPv4 address say a route exists.
    static bool hasConnectivity();

    // The decision on a set of reachability flags (platform::ReachabilityFlag bits).
    static bool connectivityFromFlags(uint32_t flags);
    // The version text read as a decimal number: leading digits and at most one point.
    static float versionFromText(const char* text);
};

}  // namespace pos

#pragma once
// Questions about the phone: its operating-system version and whether a network route exists.

namespace pos {

class KLEnvUtil {
public:
    // The system's version text read as a decimal number ("6.1.3" gives 6.1); never fails.
    static float systemVersion();
    // True when the reachability flags of the zero IPv4 address say a route exists.
    static bool hasConnectivity();

    // The decision on a set of reachability flags (the bits below), kept apart for tests.
    enum Flag : unsigned {
        kReachable = 1u << 1,
        kConnectionRequired = 1u << 2,
        kConnectionOnTraffic = 1u << 3,
        kInterventionRequired = 1u << 4,
        kConnectionOnDemand = 1u << 5,
        kIsWWAN = 1u << 18,
    };
    static bool connectivityFromFlags(unsigned flags);
    // The version text read as a decimal number: leading digits and at most one point.
    static float versionFromText(const char* text);
};

}  // namespace pos

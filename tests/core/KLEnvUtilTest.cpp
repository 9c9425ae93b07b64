/*
 * Checks how reachability flags become a yes-or-no answer on connectivity and how version text
 * becomes a float. The flag rule is tested first as a pure function over a table, then through
 * hasConnectivity, which gets its flags from platform::Reachability. The second test steers that
 * source with static setters whose effect outlasts each assertion, so every override has to be
 * undone before the next step relies on a different one.
 */
#include "core/KLEnvUtil.h"

#include <gtest/gtest.h>

#include "platform/network/Reachability.h"

namespace {

using pos::KLEnvUtil;

TEST(KLEnvUtilTest, ConnectivityFromFlags) {
    using namespace platform;
    // Every true row has Reachable set. Once ConnectionRequired joins it, the answer stays true
    // only with WWAN, or with OnDemand or OnTraffic while InterventionRequired is clear. WWAN wins
    // even when intervention is required, as the row before the last shows.
    const std::pair<uint32_t, bool> cases[] = {
        {0, false},
        {ReachabilityConnectionRequired | ReachabilityIsWWAN, false},  // not reachable
        {ReachabilityReachable, true},
        {ReachabilityReachable | ReachabilityConnectionRequired, false},
        {ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnDemand, true},
        {ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnTraffic, true},
        {ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnTraffic |
             ReachabilityInterventionRequired, false},
        {ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnDemand |
             ReachabilityInterventionRequired | ReachabilityIsWWAN, true},
        {ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityIsWWAN, true},
    };
    for (const auto& [flags, expected] : cases) EXPECT_EQ(KLEnvUtil::connectivityFromFlags(flags), expected) << flags;
}

TEST(KLEnvUtilTest, HasConnectivityReadsThePlatformFlags) {
    platform::Reachability::setForcedFlags(platform::ReachabilityReachable);
    EXPECT_TRUE(KLEnvUtil::hasConnectivity());
    platform::Reachability::setForcedFlags(platform::ReachabilityReachable | platform::ReachabilityConnectionRequired);
    EXPECT_FALSE(KLEnvUtil::hasConnectivity());
    platform::Reachability::setForcedFlags(platform::ReachabilityReachable);
    // The forced flags still say reachable, so a false answer here can come only from the failed
    // read.
    platform::Reachability::setFlagsUnreadable(true);
    EXPECT_FALSE(KLEnvUtil::hasConnectivity());
    platform::Reachability::setFlagsUnreadable(false);
    platform::Reachability::setCreationFails(true);
    EXPECT_FALSE(KLEnvUtil::hasConnectivity());
    platform::Reachability::setCreationFails(false);
    platform::Reachability::setForcedFlags(std::nullopt);
}

TEST(KLEnvUtilTest, VersionTextAsANumber) {
    EXPECT_FLOAT_EQ(KLEnvUtil::versionFromText("6.1.3"), 6.1f);
    EXPECT_FLOAT_EQ(KLEnvUtil::versionFromText("8.1.2"), 8.1f);
    EXPECT_FLOAT_EQ(KLEnvUtil::versionFromText("7"), 7.0f);
    // Text after the minor number is ignored, and text with no leading number gives 0 instead of
    // an error.
    EXPECT_FLOAT_EQ(KLEnvUtil::versionFromText("6.1.0-18-amd64"), 6.1f);
    EXPECT_FLOAT_EQ(KLEnvUtil::versionFromText("abc"), 0.0f);
    EXPECT_FLOAT_EQ(KLEnvUtil::systemVersion(), 9.3f);  // the stand-in phone's version
}

}  // namespace

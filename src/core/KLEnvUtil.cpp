#include "core/KLEnvUtil.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/DeviceSettings.h"
#include "platform/network/Reachability.h"

namespace pos {

float KLEnvUtil::systemVersion() {
    // The stand-in phone's setting, not the host machine's kernel release: the answer must not
    // depend on where the program runs.
    return versionFromText(platform::DeviceSettings::systemVersion().c_str());
}

float KLEnvUtil::versionFromText(const char* text) {
    // Only the leading "major.minor" of "6.1.3": a decimal scanner stops at the second point.
    std::string number;
    bool point = false;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            number.push_back(*c);
        } else if (*c == '.' && !point) {
            point = true;
            number.push_back(*c);
        } else {
            break;
        }
    }
    if (number.empty() || number == ".") return 0.0f;
    return std::strtof(number.c_str(), nullptr);
}

bool KLEnvUtil::hasConnectivity() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    zero.sin_port = 0;
    zero.sin_addr.s_addr = htonl(INADDR_ANY);
    auto reachability = platform::Reachability::createWithAddress(zero);
    if (!reachability) return false;
    auto flags = reachability->flags();
    if (!flags) return false;
    return connectivityFromFlags(*flags);
}

bool KLEnvUtil::connectivityFromFlags(uint32_t flags) {
    if ((flags & platform::ReachabilityReachable) == 0) return false;
    if ((flags & platform::ReachabilityConnectionRequired) == 0) return true;
    bool automatic = (flags & (platform::ReachabilityConnectionOnDemand | platform::ReachabilityConnectionOnTraffic)) != 0;
    if (automatic && (flags & platform::ReachabilityInterventionRequired) == 0) return true;
    return (flags & platform::ReachabilityIsWWAN) != 0;
}

}  // namespace pos

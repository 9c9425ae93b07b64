/*
 * Builds the record by moving both by-value strings into its fields.
 */
#include "core/RDeviceInfo.h"

#include <utility>

namespace pos {

RDeviceInfo::RDeviceInfo(std::optional<std::string> name, std::string identifier, int channel)
    : mName(std::move(name)), mIdentifier(std::move(identifier)), mDCC(channel) {}

}  // namespace pos

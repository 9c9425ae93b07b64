#pragma once
// A new AID and CA key at the emulated host, so that the next sign-in downloads pages again.
#include "sim/host/EmvParameterStore.h"

namespace trade_test {

inline void raiseHostVersions(sim::EmvParameterStore& parameters) {
    auto aids = parameters.aids();
    auto aid = aids.back();
    aid.version = parameters.aidVersion() + 1;
    aid.aid.back() ^= 0x01;
    aids.push_back(aid);
    parameters.setAids(aids);
    auto keys = parameters.caKeys();
    auto key = keys.back();
    key.version = parameters.caKeyVersion() + 1;
    key.index ^= 0x40;
    keys.push_back(key);
    parameters.setCaKeys(keys);
}

}  // namespace trade_test

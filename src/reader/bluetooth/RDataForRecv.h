#pragma once
// Data the BLE driver received, with the UUID text of the characteristic it came from.
#include <cstdint>
#include <string>
#include <utility>

#include "reader/bluetooth/RData.h"

namespace pos {

struct RDataForRecv : RData {
    using RData::RData;

    void setChannelUUID(std::string uuid) { mUUID = std::move(uuid); }
    const std::string& ChannelUUID() const { return mUUID; }
    const platform::Bytes& RecvData() const { return mData; }
    int64_t RType() const { return mType; }

    std::string mUUID;
};

}  // namespace pos

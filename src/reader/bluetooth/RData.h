#pragma once
// A data record that travels through the BLE driver's queues: bytes and a type.
#include <cstdint>
#include <utility>

#include "platform/foundation/Bytes.h"

namespace pos {

struct RData {
    RData() = default;
    RData(platform::Bytes data, int64_t type) : mData(std::move(data)), mType(type) {}

    void SetData(platform::Bytes data, int64_t type) {
        mData = std::move(data);
        mType = type;
    }

    platform::Bytes mData;
    int64_t mType = 0;  // for a block to send, the write type: 0 with response, 1 without
};

}  // namespace pos

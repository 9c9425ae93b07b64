#pragma once
// A data record of the driver's queues with nothing beyond the bytes and type of every record.
#include "reader/bluetooth/RData.h"

namespace pos {

struct RTool : RData {
    using RData::RData;
};

}  // namespace pos

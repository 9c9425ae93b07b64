/*
 * Joins the header bytes, Lc, the data if present, and a closing Le byte.
 */
#include "reader/command/ApduRequest.h"

namespace pos {

platform::Bytes ApduRequest::toNSData() const {
    platform::Bytes bytes{cla_, ins_, p1_, p2_, getLc()};
    if (data_) bytes.insert(bytes.end(), data_->begin(), data_->end());
    bytes.push_back(le_);
    return bytes;
}

}  // namespace pos

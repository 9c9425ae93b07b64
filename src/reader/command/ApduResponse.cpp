/*
 * Splits an answer into data and two status bytes, and joins them again in the same order.
 */
#include "reader/command/ApduResponse.h"

namespace pos {

std::optional<ApduResponse> ApduResponse::initWithData(const platform::Bytes& answer) {
    if (answer.size() < 2) return std::nullopt;
    ApduResponse response;
    // An answer of exactly two bytes leaves the data empty.
    response.data_.assign(answer.begin(), answer.end() - 2);
    response.sw1_ = answer[answer.size() - 2];
    response.sw2_ = answer[answer.size() - 1];
    return response;
}

platform::Bytes ApduResponse::toNSData() const {
    platform::Bytes bytes = data_;
    bytes.push_back(sw1_);
    bytes.push_back(sw2_);
    return bytes;
}

}  // namespace pos

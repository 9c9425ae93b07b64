#pragma once
// Receiver of one exchange's outcome on a reader link.
#include <cstdint>
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

class CommunicationCallBack {
public:
    virtual ~CommunicationCallBack() = default;
    // The command frame was delivered and acknowledged by the reader.
    virtual void onSendOK() = 0;
    // The reader's answer body (data followed by the two status bytes).
    virtual void onReceive(const platform::Bytes& data) = 0;
    // No answer arrived within the exchange's time-out.
    virtual void onTimeout() = 0;
    // The exchange failed or was cancelled (Bluetooth codes 8, 12, 13, 20, 21, 22, and -4 for a
    // link that was already down when the exchange was asked and could not be reconnected). A
    // link closed or opened again under the exchange fails it with 20 on either channel.
    virtual void onError(int64_t code, const std::string& message) = 0;
    // An intermediate progress message of the reader.
    virtual void onProgress(const platform::Bytes& data) = 0;
};

}  // namespace pos

#pragma once
// One callback waiting for the link's callback thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Bytes.h"
#include "reader/bluetooth/CommunicationCallBack.h"

namespace pos {

struct CallBackParams {
    enum Flag : int64_t { kSendOK = 0, kProgress = 1, kReceive = 2, kError = 3, kTimeout = 4, kEndOfQueue = 5 };

    int64_t mCallBackFlag = kSendOK;
    platform::Bytes mData;
    int64_t mErrCode = 0;
    std::string mErrMsg;
    std::shared_ptr<CommunicationCallBack> mCallBack;
};

}  // namespace pos

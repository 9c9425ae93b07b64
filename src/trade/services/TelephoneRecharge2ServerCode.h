#pragma once
// The second top-up provider's response codes on top of the host's base table ("00" and "SG"
// replaced); its top-up, its query and the phone-number check read their texts here.
#include <memory>

#include "core/ServerCode.h"

namespace pos {

class TelephoneRecharge2ServerCode : public ServerCode {
public:
    static std::shared_ptr<TelephoneRecharge2ServerCode> sharedInstance();
    TelephoneRecharge2ServerCode();
};

}  // namespace pos

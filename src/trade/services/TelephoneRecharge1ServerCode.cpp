/*
 * Hands out one shared table of response codes, built on the first call and kept until exit.
 */
#include "trade/services/TelephoneRecharge1ServerCode.h"

namespace pos {

std::shared_ptr<TelephoneRecharge1ServerCode> TelephoneRecharge1ServerCode::sharedInstance() {
    static const std::shared_ptr<TelephoneRecharge1ServerCode> instance =
        std::make_shared<TelephoneRecharge1ServerCode>();
    return instance;
}

}  // namespace pos

#pragma once
// What the payer history picker tells the form that opened it: the payer chosen.
#include "ui/trade/transfer/PersonIDName.h"

namespace pos {

class GetHistoryPersonIDDelegate {
public:
    virtual ~GetHistoryPersonIDDelegate() = default;
    virtual void didGetHistoryPersonID(const PersonIDName& payer) = 0;
};

}  // namespace pos

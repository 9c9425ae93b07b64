#pragma once
// What every response serializer offers: the result object of a finished response.
#include <any>
#include <memory>
#include <optional>

#include "net/http/HXError.h"
#include "platform/foundation/Bytes.h"
#include "platform/network/URLResponse.h"

namespace pos {

using HXResponsePtr = std::shared_ptr<const platform::HTTPURLResponse>;

class HXURLResponseSerialization {
public:
    virtual ~HXURLResponseSerialization() = default;
    // An empty std::any stands for no result. The error slot is set to nothing by the
    // caller; a non-empty slot afterwards is the serialization error.
    virtual std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                               HXErrorPtr* error) const = 0;
};

}  // namespace pos

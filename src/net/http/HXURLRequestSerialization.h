#pragma once
// What every request serializer offers: a request with its headers and parameters applied.
#include <memory>
#include <optional>

#include "net/http/HXError.h"
#include "platform/foundation/Json.h"
#include "platform/network/URLRequest.h"

namespace pos {

class HXURLRequestSerialization {
public:
    virtual ~HXURLRequestSerialization() = default;
    virtual platform::URLRequest requestBySerializingRequest(const platform::URLRequest& request,
                                                             const std::optional<platform::Json>& parameters,
                                                             HXErrorPtr* error) const = 0;
};

}  // namespace pos

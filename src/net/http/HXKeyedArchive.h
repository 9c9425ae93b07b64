#pragma once
// Serializers made again from their keyed archives, by the class name each archive holds;
// keyed archives of requests, responses and errors for the operations.
#include <memory>

#include "net/http/HXError.h"
#include "net/http/HXHTTPRequestSerializer.h"
#include "net/http/HXHTTPResponseSerializer.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace pos {

// Nothing for an archive of an unknown class.
std::shared_ptr<HXHTTPRequestSerializer> HXRequestSerializerWithCoder(const platform::Json& archive);
std::shared_ptr<HXHTTPResponseSerializer> HXResponseSerializerWithCoder(const platform::Json& archive);

// A body stream is not archived: it cannot be read again. A member of the wrong kind is
// read as absent, so a damaged archive gives defaults, never an exception.
platform::Json HXEncodeRequest(const platform::URLRequest& request);
platform::URLRequest HXDecodeRequest(const platform::Json& archive);
platform::Json HXEncodeResponse(const platform::HTTPURLResponse& response);
std::shared_ptr<const platform::HTTPURLResponse> HXDecodeResponse(const platform::Json& archive);
platform::Json HXEncodeError(const HXError& error);
HXErrorPtr HXDecodeError(const platform::Json& archive);
platform::Json HXEncodeBytes(const platform::Bytes& bytes);
std::optional<platform::Bytes> HXDecodeBytes(const platform::Json& archive);

}  // namespace pos

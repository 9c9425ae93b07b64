#pragma once
// The HTTP library's error value: domain, code, texts, the failing URL and response, and
// the earlier error it was chained onto.
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/network/URLResponse.h"

namespace pos {

inline constexpr char HXNetworkErrorDomain[] = "HXNetworkErrorDomain";
inline constexpr char HXURLErrorDomain[] = "NSURLErrorDomain";  // an array: read by threads at exit
enum HXErrorCode : long {
    HXErrorCancelled = -999,
    HXErrorBadURL = -1000,
    HXErrorBadServerResponse = -1011,
    HXErrorCannotDecodeContentData = -1016,
};

struct HXError;
using HXErrorPtr = std::shared_ptr<const HXError>;

struct HXError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    std::string failureReason;
    std::string failingURL;
    std::shared_ptr<const platform::HTTPURLResponse> failingResponse;
    HXErrorPtr underlying;

    static HXErrorPtr make(std::string domain, long code, std::string description);
    static HXErrorPtr fromPlatform(const platform::Error& error);
    std::string description() const;
};

// The error with the underlying one beneath it, unless it already has one; the error
// alone, or else the underlying one.
HXErrorPtr HXChainUnderlyingError(const HXErrorPtr& error, const HXErrorPtr& underlying);
// Whether the error or one beneath it has the code -1016 (content that cannot be decoded).
bool HXErrorChainContainsCode(const HXErrorPtr& error);

}  // namespace pos

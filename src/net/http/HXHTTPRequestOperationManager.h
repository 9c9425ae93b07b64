#pragma once
// The entry of the operation-based HTTP client: a base URL, serializers, a security
// policy and an operation queue, and one call per HTTP verb that queues a request
// operation with success and failure callbacks.
#include <memory>
#include <optional>
#include <string>

#include "net/http/HXHTTPRequestOperation.h"
#include "net/http/HXHTTPRequestSerializer.h"
#include "net/http/HXNetworkReachabilityManager.h"
#include "net/http/HXOperationQueue.h"

namespace pos {

class HXHTTPRequestOperationManager {
public:
    using OperationPtr = std::shared_ptr<HXHTTPRequestOperation>;
    using Success = HXHTTPRequestOperation::Success;
    using Failure = HXHTTPRequestOperation::Failure;
    using HeadSuccess = std::function<void(const OperationPtr&)>;

    static std::shared_ptr<HXHTTPRequestOperationManager> manager();
    explicit HXHTTPRequestOperationManager(std::optional<std::string> baseURL = std::nullopt);

    const std::optional<std::string>& baseURL() const { return baseURL_; }
    std::shared_ptr<HXHTTPRequestSerializer> requestSerializer;
    std::shared_ptr<HXHTTPResponseSerializer> responseSerializer;
    std::shared_ptr<HXOperationQueue> operationQueue;
    bool shouldUseCredentialStorage = true;
    std::optional<platform::URLCredential> credential;
    std::shared_ptr<HXSecurityPolicy> securityPolicy;
    std::shared_ptr<HXNetworkReachabilityManager> reachabilityManager;

    OperationPtr HTTPRequestOperationWithRequest(const platform::URLRequest& request, Success success, Failure failure);

    OperationPtr GET(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    OperationPtr HEAD(const std::string& URLString, const std::optional<platform::Json>& parameters, HeadSuccess success, Failure failure);
    OperationPtr POST(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    OperationPtr POST(const std::string& URLString, const std::optional<platform::Json>& parameters,
                      const HXHTTPRequestSerializer::ConstructingBody& block, Success success, Failure failure);
    OperationPtr PUT(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    OperationPtr PATCH(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    OperationPtr DELETE(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);

    // A manager with the same base URL and copies of both serializers.
    std::shared_ptr<HXHTTPRequestOperationManager> copy() const;
    // The base URL and both serializers; the other properties of a decoded manager are defaults.
    platform::Json encodeWithCoder() const;
    static std::shared_ptr<HXHTTPRequestOperationManager> initWithCoder(const platform::Json& archive);
    std::string description() const;

    // The base URL as stored: a non-empty path gains a trailing "/".
    static std::optional<std::string> normalizedBaseURL(const std::optional<std::string>& url);

private:
    std::string resolve(const std::string& URLString) const;
    OperationPtr enqueue(const platform::URLRequest& request, Success success, Failure failure);

    std::optional<std::string> baseURL_;
};

}  // namespace pos

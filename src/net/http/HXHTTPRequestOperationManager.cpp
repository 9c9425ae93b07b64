/*
 * Turns one call per HTTP verb into a queued operation. The URL text is resolved against the base
 * URL, the request serializer builds the request, HTTPRequestOperationWithRequest() gives the
 * operation the manager's current settings and callbacks, and enqueue() adds it to the operation
 * queue. The serializers, queue and security policy are public pointers that are used without a
 * null check, so they must stay set. Copying and archiving carry over the base URL and the
 * serializers.
 */
#include "net/http/HXHTTPRequestOperationManager.h"

#include <cstdio>

#include "net/http/HXJSONResponseSerializer.h"
#include "platform/foundation/URL.h"

namespace pos {

// The trailing slash matters when relative text is resolved, because resolution replaces the last
// path segment: "users" against "/v1" gives "/users", but against "/v1/" it gives "/v1/users".
// Absent or unparsable URLs and those with an empty path come back unchanged.
std::optional<std::string> HXHTTPRequestOperationManager::normalizedBaseURL(const std::optional<std::string>& url) {
    if (!url) return url;
    auto parsed = platform::URL::parse(*url);
    if (!parsed || parsed->path().empty() || parsed->path().back() == '/') return url;
    // Append the slash to the path, before any query or fragment.
    size_t end = url->find_first_of("?#");
    std::string text = *url;
    // A base ending in "/v1?x=1" becomes "/v1/?x=1"; added at the very end, the slash would become
    // part of the query value.
    text.insert(end == std::string::npos ? text.size() : end, "/");
    return text;
}

std::shared_ptr<HXHTTPRequestOperationManager> HXHTTPRequestOperationManager::manager() {
    return std::make_shared<HXHTTPRequestOperationManager>();
}

// Each manager gets a new operation queue, while the reachability manager is the shared one.
// Responses are read as JSON unless the caller replaces the serializer.
HXHTTPRequestOperationManager::HXHTTPRequestOperationManager(std::optional<std::string> baseURL)
    : requestSerializer(HXHTTPRequestSerializer::serializer()),
      responseSerializer(HXJSONResponseSerializer::serializer()),
      operationQueue(HXOperationQueue::create()),
      securityPolicy(HXSecurityPolicy::defaultPolicy()),
      reachabilityManager(HXNetworkReachabilityManager::sharedManager()),
      baseURL_(normalizedBaseURL(baseURL)) {}

// Standard URL resolution applies, so text that starts with "/" drops the base path: "/users"
// against "/v1/" gives "/users". A complete URL replaces the base altogether. If resolution fails,
// the text is passed on as given.
std::string HXHTTPRequestOperationManager::resolve(const std::string& URLString) const {
    if (!baseURL_) return URLString;
    auto base = platform::URL::parse(*baseURL_);
    if (!base) return URLString;
    auto resolved = base->resolve(URLString);
    return resolved ? resolved->string() : URLString;
}

// Builds the operation without queueing it; a caller who uses this directly must add it to a
// queue. Settings are taken at this moment, so assigning a new credential or policy to the manager
// later does not reach operations already made. The response serializer is handed over as a shared
// pointer, not a copy.
HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::HTTPRequestOperationWithRequest(
    const platform::URLRequest& request, Success success, Failure failure) {
    auto operation = std::make_shared<HXHTTPRequestOperation>(request);
    operation->setResponseSerializer(responseSerializer);
    operation->shouldUseCredentialStorage = shouldUseCredentialStorage;
    operation->credential = credential;
    operation->securityPolicy = securityPolicy;
    operation->setCompletionBlockWithSuccess(std::move(success), std::move(failure));
    return operation;
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::enqueue(const platform::URLRequest& request,
                                                                                   Success success, Failure failure) {
    // The callbacks are in place before the operation is queued, since it may start, and even
    // finish, before addOperation() returns.
    auto operation = HTTPRequestOperationWithRequest(request, std::move(success), std::move(failure));
    operationQueue->addOperation(operation);
    return operation;
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::GET(const std::string& URLString,
                                                                               const std::optional<platform::Json>& parameters,
                                                                               Success success, Failure failure) {
    // The URL is resolved first so that the serializer works on the final address. Whether
    // parameters go into the URL or the body is the serializer's choice by method, which is why
    // the verb methods look alike.
    return enqueue(requestSerializer->requestWithMethod("GET", resolve(URLString), parameters), std::move(success), std::move(failure));
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::HEAD(const std::string& URLString,
                                                                                const std::optional<platform::Json>& parameters,
                                                                                HeadSuccess success, Failure failure) {
    Success wrapped;
    // An empty HeadSuccess must stay an empty Success. Wrapping it regardless would give a
    // callback that passes the later null check and then throws when called.
    if (success) wrapped = [success](const OperationPtr& operation, const std::any&) { success(operation); };
    return enqueue(requestSerializer->requestWithMethod("HEAD", resolve(URLString), parameters), wrapped, std::move(failure));
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::POST(const std::string& URLString,
                                                                                const std::optional<platform::Json>& parameters,
                                                                                Success success, Failure failure) {
    return enqueue(requestSerializer->requestWithMethod("POST", resolve(URLString), parameters), std::move(success), std::move(failure));
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::POST(
    const std::string& URLString, const std::optional<platform::Json>& parameters,
    const HXHTTPRequestSerializer::ConstructingBody& block, Success success, Failure failure) {
    // The serializer calls the block while it builds the request, so the parts have been added
    // before the operation is queued.
    return enqueue(requestSerializer->multipartFormRequestWithMethod("POST", resolve(URLString), parameters, block),
                   std::move(success), std::move(failure));
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::PUT(const std::string& URLString,
                                                                               const std::optional<platform::Json>& parameters,
                                                                               Success success, Failure failure) {
    return enqueue(requestSerializer->requestWithMethod("PUT", resolve(URLString), parameters), std::move(success), std::move(failure));
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::PATCH(const std::string& URLString,
                                                                                 const std::optional<platform::Json>& parameters,
                                                                                 Success success, Failure failure) {
    return enqueue(requestSerializer->requestWithMethod("PATCH", resolve(URLString), parameters), std::move(success), std::move(failure));
}

HXHTTPRequestOperationManager::OperationPtr HXHTTPRequestOperationManager::DELETE(const std::string& URLString,
                                                                                  const std::optional<platform::Json>& parameters,
                                                                                  Success success, Failure failure) {
    return enqueue(requestSerializer->requestWithMethod("DELETE", resolve(URLString), parameters), std::move(success), std::move(failure));
}

std::shared_ptr<HXHTTPRequestOperationManager> HXHTTPRequestOperationManager::copy() const {
    // The stored base URL is normalized a second time here without effect, because a path that
    // already ends in "/" is left alone. The copy has its own queue, so operations pending here do
    // not appear there.
    auto copied = std::make_shared<HXHTTPRequestOperationManager>(baseURL_);
    copied->requestSerializer = requestSerializer->copy();
    copied->responseSerializer = responseSerializer->copy();
    return copied;
}

std::string HXHTTPRequestOperationManager::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<HXHTTPRequestOperationManager: ") + address + ", baseURL: " + (baseURL_ ? *baseURL_ : "(null)") +
           ", operationQueue: " + operationQueue->name() + ">";
}

}  // namespace pos

#include "net/http/HXKeyedArchive.h"

namespace pos {

platform::Json HXHTTPRequestOperationManager::encodeWithCoder() const {
    platform::Json archive = platform::Json::object();
    // The key is left out when there is no base URL, and initWithCoder() reads its absence as
    // none.
    if (baseURL_) archive["baseURL"] = *baseURL_;
    platform::Json request = platform::Json::object();
    requestSerializer->encodeWithCoder(request);
    platform::Json response = platform::Json::object();
    responseSerializer->encodeWithCoder(response);
    archive["requestSerializer"] = request;
    archive["responseSerializer"] = response;
    return archive;
}

// Never returns null, unlike the operation's decoder: a part that is missing or unreadable leaves
// the default set by the constructor, and an archive that is not an object gives a plain manager.
std::shared_ptr<HXHTTPRequestOperationManager> HXHTTPRequestOperationManager::initWithCoder(const platform::Json& archive) {
    std::optional<std::string> baseURL;
    // The type is checked first because get<std::string>() throws on a value that is not a string.
    if (archive.is_object() && archive.contains("baseURL") && archive["baseURL"].is_string()) baseURL = archive["baseURL"].get<std::string>();
    auto manager = std::make_shared<HXHTTPRequestOperationManager>(baseURL);
    if (archive.is_object() && archive.contains("requestSerializer")) {
        if (auto request = HXRequestSerializerWithCoder(archive["requestSerializer"])) manager->requestSerializer = request;
    }
    if (archive.is_object() && archive.contains("responseSerializer")) {
        if (auto response = HXResponseSerializerWithCoder(archive["responseSerializer"])) manager->responseSerializer = response;
    }
    return manager;
}

}  // namespace pos

/*
 * Turns an HTTP method, a URL string and parameters into a started session task. The URL is
 * resolved against the base URL, the request serializer builds the request, and the inherited
 * session manager makes the task, whose completion is routed to a success or failure callback. The
 * verbs without a body block share one path through dataTask; the multipart POST follows the same
 * steps with an upload task. Copying and unarchiving both go through create and then replace its
 * default serializers, so a part that is not restored keeps its default.
 */
#include "net/http/HXHTTPSessionManager.h"

#include "net/http/HXHTTPRequestOperationManager.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXKeyedArchive.h"
#include "platform/foundation/URL.h"

namespace pos {

std::shared_ptr<HXHTTPSessionManager> HXHTTPSessionManager::manager() { return create(std::nullopt); }

std::shared_ptr<HXHTTPSessionManager> HXHTTPSessionManager::create(std::optional<std::string> baseURL,
                                                                   std::optional<platform::URLSessionConfiguration> configuration) {
    std::shared_ptr<HXHTTPSessionManager> made(new HXHTTPSessionManager());
    // setUp runs before the members are filled, so the JSON response serializer assigned below
    // stands whatever setUp installed.
    made->setUp(std::move(configuration));
    made->baseURL_ = HXHTTPRequestOperationManager::normalizedBaseURL(baseURL);
    made->requestSerializer = HXHTTPRequestSerializer::serializer();
    made->responseSerializer = HXJSONResponseSerializer::serializer();
    return made;
}

std::shared_ptr<HXURLSessionManager> HXHTTPSessionManager::copy() const {
    auto copied = create(baseURL_, sessionConfiguration());
    // A null request serializer is not carried over: the copy keeps the default that create gave
    // it.
    if (requestSerializer) copied->requestSerializer = requestSerializer->copy();
    if (auto serializer = std::dynamic_pointer_cast<HXHTTPResponseSerializer>(responseSerializer)) {
        copied->responseSerializer = serializer->copy();
    } else {
        copied->responseSerializer = responseSerializer;  // a serializer of the caller's own kind is shared
    }
    return copied;
}

platform::Json HXHTTPSessionManager::encodeWithCoder() const {
    platform::Json archive = HXURLSessionManager::encodeWithCoder();
    if (baseURL_) archive["baseURL"] = *baseURL_;
    if (requestSerializer) {
        platform::Json request = platform::Json::object();
        requestSerializer->encodeWithCoder(request);
        archive["requestSerializer"] = request;
    }
    // A response serializer outside the HXHTTPResponseSerializer family is left out of the
    // archive, so a manager decoded from it has the JSON default instead.
    if (auto serializer = std::dynamic_pointer_cast<HXHTTPResponseSerializer>(responseSerializer)) {
        platform::Json response = platform::Json::object();
        serializer->encodeWithCoder(response);
        archive["responseSerializer"] = response;
    }
    return archive;
}

std::shared_ptr<HXHTTPSessionManager> HXHTTPSessionManager::initWithCoder(const platform::Json& archive) {
    if (!archive.is_object()) return create(std::nullopt);
    std::optional<std::string> baseURL;
    if (auto found = archive.find("baseURL"); found != archive.end() && found->is_string()) baseURL = found->get<std::string>();
    std::optional<platform::URLSessionConfiguration> configuration;
    // A stored configuration wins over an identifier, which is looked at only when the first key
    // is absent. The contains test must come before the subscript, because a const Json may not be
    // indexed by a missing key.
    if (archive.contains("sessionConfiguration")) {
        configuration = decodeConfiguration(archive["sessionConfiguration"]);
    } else if (auto found = archive.find("identifier"); found != archive.end() && found->is_string()) {
        configuration = platform::URLSessionConfiguration::backgroundSessionConfiguration(found->get<std::string>());
    }
    auto manager = create(baseURL, configuration);
    if (archive.contains("requestSerializer")) {
        // A null result from the decoder leaves the serializer that create installed.
        if (auto request = HXRequestSerializerWithCoder(archive["requestSerializer"])) manager->requestSerializer = request;
    }
    if (archive.contains("responseSerializer")) {
        if (auto response = HXResponseSerializerWithCoder(archive["responseSerializer"])) manager->responseSerializer = response;
    }
    return manager;
}

// Falls back to the string as given when there is no base URL, when the base does not parse or
// when resolving fails.
std::string HXHTTPSessionManager::resolve(const std::string& URLString) const {
    if (!baseURL_) return URLString;
    auto base = platform::URL::parse(*baseURL_);
    auto resolved = base ? base->resolve(URLString) : std::nullopt;
    return resolved ? resolved->string() : URLString;
}

// The completion has to exist before its task does, so it holds a shared slot that the caller
// fills afterwards, and reads it only when it runs. An error can reach failure alone; without a
// failure callback it is dropped, and success is not called either.
HXURLSessionManager::Completion HXHTTPSessionManager::completionFor(std::shared_ptr<TaskPtr> task, Success success, Failure failure) {
    return [task, success, failure](const HXResponsePtr&, const std::any& object, const HXErrorPtr& error) {
        if (error) {
            if (failure) failure(*task, error);
        } else if (success) {
            success(*task, object);
        }
    };
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::dataTask(const std::string& method, const std::string& URLString,
                                                            const std::optional<platform::Json>& parameters, Success success,
                                                            Failure failure) {
    auto request = requestSerializer->requestWithMethod(method, resolve(URLString), parameters);
    auto holder = std::make_shared<TaskPtr>();
    *holder = dataTaskWithRequest(request, completionFor(holder, std::move(success), std::move(failure)));
    auto task = *holder;
    // The slot is filled before resume, so a completion that follows the start passes the real
    // task to its callback.
    task->resume();
    return task;
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::GET(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                       Success success, Failure failure) {
    return dataTask("GET", URLString, parameters, std::move(success), std::move(failure));
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::HEAD(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                        HeadSuccess success, Failure failure) {
    Success wrapped;
    // An empty success callback stays empty, because completionFor tests for that; a wrapper
    // around it would pass the test and throw std::bad_function_call when called.
    if (success) wrapped = [success](const TaskPtr& task, const std::any&) { success(task); };
    return dataTask("HEAD", URLString, parameters, wrapped, std::move(failure));
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::POST(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                        Success success, Failure failure) {
    return dataTask("POST", URLString, parameters, std::move(success), std::move(failure));
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::POST(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                        const HXHTTPRequestSerializer::ConstructingBody& block, Success success,
                                                        Failure failure) {
    auto request = requestSerializer->multipartFormRequestWithMethod("POST", resolve(URLString), parameters, block);
    // The same kind of slot as in dataTask, filled by the next statement before the task is
    // resumed.
    auto holder = std::make_shared<TaskPtr>();
    *holder = uploadTaskWithStreamedRequest(request, nullptr, completionFor(holder, std::move(success), std::move(failure)));
    auto task = *holder;
    task->resume();
    return task;
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::PUT(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                       Success success, Failure failure) {
    return dataTask("PUT", URLString, parameters, std::move(success), std::move(failure));
}

HXURLSessionManager::TaskPtr HXHTTPSessionManager::PATCH(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                         Success success, Failure failure) {
    return dataTask("PATCH", URLString, parameters, std::move(success), std::move(failure));
}

// DELETE is in the request serializer's default HTTPMethodsEncodingParametersInURI, so its
// parameters are meant for the URL query, unlike those of POST, PUT and PATCH.
HXURLSessionManager::TaskPtr HXHTTPSessionManager::DELETE(const std::string& URLString, const std::optional<platform::Json>& parameters,
                                                          Success success, Failure failure) {
    return dataTask("DELETE", URLString, parameters, std::move(success), std::move(failure));
}

}  // namespace pos

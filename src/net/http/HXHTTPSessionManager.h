/*
 * Declares a session manager whose verb calls return a task that has already been resumed. A verb
 * reads requestSerializer at the time of the call, so replacing it affects later requests only.
 * The base URL is fixed by create and has no setter, while both serializers can be swapped.
 */
#pragma once
// The HTTP verbs on a URL session manager: paths resolved against a base URL, requests
// made by the request serializer, outcomes through success and failure callbacks.
#include <memory>
#include <optional>
#include <string>

#include "net/http/HXHTTPRequestSerializer.h"
#include "net/http/HXHTTPResponseSerializer.h"
#include "net/http/HXURLSessionManager.h"

namespace pos {

class HXHTTPSessionManager : public HXURLSessionManager {
public:
    using Success = std::function<void(const TaskPtr&, const std::any& responseObject)>;
    using HeadSuccess = std::function<void(const TaskPtr&)>;
    using Failure = std::function<void(const TaskPtr&, const HXErrorPtr&)>;

    static std::shared_ptr<HXHTTPSessionManager> manager();
    // An absent base URL leaves the verbs' URL strings as they are. Both serializers start as
    // defaults, with JSON for responses.
    static std::shared_ptr<HXHTTPSessionManager> create(std::optional<std::string> baseURL,
                                                        std::optional<platform::URLSessionConfiguration> configuration = std::nullopt);

    const std::optional<std::string>& baseURL() const { return baseURL_; }
    // The verbs dereference this without a null check, so it must stay set while requests are
    // made.
    std::shared_ptr<HXHTTPRequestSerializer> requestSerializer;
    // Accepts only the HXHTTPResponseSerializer family, the kind that copy duplicates and
    // encodeWithCoder archives.
    void setResponseSerializer(std::shared_ptr<HXHTTPResponseSerializer> serializer) { responseSerializer = std::move(serializer); }

    // Same base URL and session configuration, copies of both serializers.
    std::shared_ptr<HXURLSessionManager> copy() const override;
    // The session record, then "baseURL", "requestSerializer" and "responseSerializer".
    platform::Json encodeWithCoder() const override;
    // An archive that is not an object gives a manager with defaults and no base URL.
    static std::shared_ptr<HXHTTPSessionManager> initWithCoder(const platform::Json& archive);

    TaskPtr GET(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    TaskPtr HEAD(const std::string& URLString, const std::optional<platform::Json>& parameters, HeadSuccess success, Failure failure);
    TaskPtr POST(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    TaskPtr POST(const std::string& URLString, const std::optional<platform::Json>& parameters,
                 const HXHTTPRequestSerializer::ConstructingBody& block, Success success, Failure failure);
    TaskPtr PUT(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    TaskPtr PATCH(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);
    TaskPtr DELETE(const std::string& URLString, const std::optional<platform::Json>& parameters, Success success, Failure failure);

private:
    std::string resolve(const std::string& URLString) const;
    TaskPtr dataTask(const std::string& method, const std::string& URLString, const std::optional<platform::Json>& parameters,
                     Success success, Failure failure);
    // The caller must fill *task before the completion can run, since the callbacks receive what
    // it holds at that moment.
    Completion completionFor(std::shared_ptr<TaskPtr> task, Success success, Failure failure);

    // Kept as normalizedBaseURL returned it, so it may differ from the string given to create.
    std::optional<std::string> baseURL_;
};

}  // namespace pos

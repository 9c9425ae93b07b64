/*
 * Turns a URL and a parameter map into one GET request and passes the outcome to a callback.
 * Callers fill in the fields through setters, then call excute(), which checks them, builds the
 * target, sets up the request manager and starts the request. A mutex guards the fields, since the
 * setters and the completion handlers may run on different threads.
 */
#include "net/http/HTTPTask.h"

#include "net/http/HTTPLog.h"
#include "net/http/HTTPLogRedactor.h"
#include "net/http/HXHTTPRequestOperationManager.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXQueryStringPair.h"
#include "platform/foundation/Log.h"

namespace pos {

std::shared_ptr<HTTPTask> HTTPTask::create() { return std::shared_ptr<HTTPTask>(new HTTPTask()); }

std::optional<std::string> HTTPTask::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

void HTTPTask::setUrl(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

std::optional<platform::Json> HTTPTask::parms() const {
    std::lock_guard lock(mutex_);
    return parms_;
}

void HTTPTask::setParms(std::optional<platform::Json> parms) {
    std::lock_guard lock(mutex_);
    parms_ = std::move(parms);
}

HTTPTask::Callback HTTPTask::callback() const {
    // The callback is copied out and the lock released before anyone calls it, so it may use this
    // task's getters and setters without deadlock.
    std::lock_guard lock(mutex_);
    return callback_;
}

void HTTPTask::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

HTTPTask::Limits HTTPTask::limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

void HTTPTask::setLimits(Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

std::optional<std::string> HTTPTask::requestURLString(const std::string& url, const platform::Json& parms) {
    std::string json;
    try {
        json = parms.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not valid UTF-8 cannot be written as JSON
    }
    return url + "?parms=" + HXPercentEscape(json, "");
}

bool HTTPTask::excute() {
    // Works on copies, so a setter called later does not alter the request being built.
    auto url = this->url();
    auto parms = this->parms();
    if (!url || url->empty()) return false;
    if (!parms || !parms->is_object() || parms->empty()) return false;
    // The callback is only checked for presence here. The handlers fetch it again on completion,
    // so one replaced meanwhile gets the result, and one cleared meanwhile gets none.
    if (!callback()) return false;
    auto target = requestURLString(*url, *parms);
    if (!target) return false;
    // Redacting and dumping the parameters costs time, so it is done only when the log is on. It
    // works on a separate value; the target built above keeps the full parameters.
    if (httpLog().isEnabled()) {
        std::string shown = platform::dumpJson(HTTPLogRedactor::redacted(*parms), 2);
        httpLog().log("HTTP : request url:%s?parms=%s", platform::Logger::excerpt(*url).c_str(), platform::Logger::excerpt(shown).c_str());
    }

    auto manager = HXHTTPRequestOperationManager::manager();
    const Limits limits = this->limits();
    manager->requestSerializer->timeoutInterval = limits.idleSeconds;
    manager->requestSerializer->deadlineInterval = limits.deadlineSeconds;
    manager->requestSerializer->maximumBodyLength = limits.largestAnswer;
    auto serializer = HXJSONResponseSerializer::serializerWithReadingOptions(HXJSONResponseSerializer::AllowFragments);
    manager->responseSerializer = serializer;
    // Replaces the accepted content types with text/html alone, although the body is read as JSON.
    serializer->acceptableContentTypes = std::set<std::string>{"text/html"};

    // The handlers hold this pointer, so the task outlives the caller's own reference while the
    // request runs. It requires a task owned by a shared_ptr, which create() ensures.
    auto task = shared_from_this();
    manager->GET(
        *target, std::nullopt,
        [task](const std::shared_ptr<HXHTTPRequestOperation>&, const std::any& object) {
            std::optional<platform::Json> answer;
            // The pointer form of any_cast gives null instead of throwing when the object is empty
            // or of another type; the callback then receives "1" without an answer.
            if (const auto* json = std::any_cast<platform::Json>(&object)) answer = *json;
            if (httpLog().isEnabled()) {
                std::string shown = answer ? platform::dumpJson(HTTPLogRedactor::redacted(*answer)) : "(null)";
                httpLog().log("HTTP : JSON: %s", platform::Logger::excerpt(shown).c_str());
            }
            if (auto callback = task->callback()) callback("1", answer);
        },
        [task](const std::shared_ptr<HXHTTPRequestOperation>&, const HXErrorPtr& error) {
            // The error text can include the failing URL, whose query carries the parameters, so
            // card numbers are masked before logging.
            std::string shown = error ? HTTPLogRedactor::maskedCardNumbers(error->description()) : "(null)";
            httpLog().log("HTTP : request failed\n%s", platform::Logger::excerpt(shown).c_str());
            if (auto callback = task->callback()) callback("0", std::nullopt);
        });
    return true;
}

}  // namespace pos

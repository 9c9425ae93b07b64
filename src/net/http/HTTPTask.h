#pragma once
// Sends one request to the member system: the parameter map as pretty-printed JSON in the
// query parameter "parms" of a GET, the answer parsed as JSON and reported once, on the
// main thread, as "1" with the answer or "0" with nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class HTTPTask : public std::enable_shared_from_this<HTTPTask> {
public:
    using Callback = std::function<void(const std::string& status, const std::optional<platform::Json>& answer)>;

    // How long a request may wait for the next byte and take in all, and the longest answer
    // taken: the member system's answers are small JSON documents.
    struct Limits {
        double idleSeconds = 60;
        double deadlineSeconds = 90;
        int64_t largestAnswer = 4 * 1024 * 1024;
    };

    static std::shared_ptr<HTTPTask> create();

    std::optional<std::string> url() const;
    void setUrl(std::optional<std::string> url);
    std::optional<platform::Json> parms() const;
    void setParms(std::optional<platform::Json> parms);
    Callback callback() const;
    void setCallback(Callback callback);
    Limits limits() const;
    void setLimits(Limits limits);

    // True when the request was handed to the HTTP library; false, with nothing sent and
    // no callback, for a missing URL, parameters or callback.
    bool excute();

    // The request target: the URL, "?parms=" and the JSON text escaped as a query value,
    // so that "&", "+", "#" and "=" inside the parameters reach the server intact.
    static std::optional<std::string> requestURLString(const std::string& url, const platform::Json& parms);

private:
    HTTPTask() = default;
    mutable std::mutex mutex_;
    std::optional<std::string> url_;
    std::optional<platform::Json> parms_;
    Callback callback_;
    Limits limits_;
};

}  // namespace pos

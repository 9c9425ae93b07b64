#pragma once
// An HTTP request operation: turns the finished response into a result object with its
// response serializer, reports a refused response as its error, hands the outcome to a
// success or a failure callback, and pauses a download so that it resumes with a range.
#include <any>
#include <functional>
#include <memory>

#include "net/http/HXHTTPResponseSerializer.h"
#include "net/http/HXURLConnectionOperation.h"

namespace pos {

class HXHTTPRequestOperation : public HXURLConnectionOperation {
public:
    using Success = std::function<void(const std::shared_ptr<HXHTTPRequestOperation>&, const std::any& responseObject)>;
    using Failure = std::function<void(const std::shared_ptr<HXHTTPRequestOperation>&, const HXErrorPtr& error)>;

    explicit HXHTTPRequestOperation(platform::URLRequest request);

    std::shared_ptr<HXHTTPResponseSerializer> responseSerializer() const;
    // Clears the stored result so that the next read serializes again.
    void setResponseSerializer(std::shared_ptr<HXHTTPResponseSerializer> serializer);
    // Computed on the first read after the operation has finished without a connection error.
    std::any responseObject();
    HXErrorPtr responseSerializationError() const;
    HXErrorPtr error() const override;

    void setCompletionBlockWithSuccess(Success success, Failure failure);
    void pause() override;

    // Same request, a copy of the response serializer, same completion queue and group;
    // the success and failure callbacks are not copied.
    std::shared_ptr<HXURLConnectionOperation> copy() const override;
    const char* className() const override { return "HXHTTPRequestOperation"; }
    platform::Json encodeWithCoder() override;
    static std::shared_ptr<HXHTTPRequestOperation> initWithCoder(const platform::Json& archive);

private:
    std::shared_ptr<HXHTTPResponseSerializer> responseSerializer_;
    std::any responseObject_;
    bool responseObjectComputed_ = false;
    HXErrorPtr responseSerializationError_;
};

}  // namespace pos

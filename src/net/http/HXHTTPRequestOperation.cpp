/*
 * Adds HTTP result handling to the connection operation. When the connection completes, the
 * completion block moves to a concurrent queue, where responseObject() runs the serializer once
 * and stores its result or error; the outcome is then posted to the completion queue as success or
 * failure. The serializer, stored result and serialization error are guarded by the base class's
 * lock. Pausing rewrites the request with a byte range so that a later run continues where the
 * data stopped.
 */
#include "net/http/HXHTTPRequestOperation.h"

#include "net/http/HXKeyedArchive.h"

namespace pos {

namespace {

std::shared_ptr<platform::DispatchQueue> requestProcessingQueue() {
    static auto queue = platform::DispatchQueue::concurrent("com.ferrovane.networking.http-request.processing");
    return queue;
}

// One group shared by all operations that have no completionGroup, so that callbacks can be posted
// through a group either way.
std::shared_ptr<platform::DispatchGroup> completionGroupOfClass() {
    static auto group = std::make_shared<platform::DispatchGroup>();
    return group;
}

}  // namespace

HXHTTPRequestOperation::HXHTTPRequestOperation(platform::URLRequest request)
    : HXURLConnectionOperation(std::move(request)), responseSerializer_(HXHTTPResponseSerializer::serializer()) {}

std::shared_ptr<HXHTTPResponseSerializer> HXHTTPRequestOperation::responseSerializer() const {
    std::lock_guard guard(lock());
    return responseSerializer_;
}

void HXHTTPRequestOperation::setResponseSerializer(std::shared_ptr<HXHTTPResponseSerializer> serializer) {
    std::lock_guard guard(lock());
    responseSerializer_ = std::move(serializer);
    responseObject_.reset();
    responseObjectComputed_ = false;
    responseSerializationError_.reset();
}

// Before the operation finishes this returns an empty value and stores nothing, so a later call
// tries again. The separate flag is needed because a serializer may give an empty result, which
// must not make it run twice. Without a serializer the raw response data is the result.
std::any HXHTTPRequestOperation::responseObject() {
    std::lock_guard guard(lock());
    if (!responseObjectComputed_ && isFinished() && !HXURLConnectionOperation::error()) {
        HXErrorPtr serializationError;
        responseObject_ = responseSerializer_ ? responseSerializer_->responseObjectForResponse(response(), responseData(), &serializationError)
                                              : std::any(responseData());
        responseObjectComputed_ = true;
        if (serializationError) responseSerializationError_ = serializationError;
    }
    return responseObject_;
}

HXErrorPtr HXHTTPRequestOperation::responseSerializationError() const {
    std::lock_guard guard(lock());
    return responseSerializationError_;
}

// A serialization error wins over a connection error, but it exists only after responseObject()
// has run. Reading error() first does not trigger serialization.
HXErrorPtr HXHTTPRequestOperation::error() const {
    std::lock_guard guard(lock());
    if (responseSerializationError_) return responseSerializationError_;
    return HXURLConnectionOperation::error();
}

// Needs an operation already owned by a shared_ptr, because of shared_from_this(), so it cannot be
// called from a constructor.
void HXHTTPRequestOperation::setCompletionBlockWithSuccess(Success success, Failure failure) {
    // The base keeps the operation alive while its completion runs, so the callback
    // holds it weakly: an operation that never finishes is not kept by its own callback.
    std::weak_ptr<HXHTTPRequestOperation> weak = std::static_pointer_cast<HXHTTPRequestOperation>(shared_from_this());
    setCompletionBlock([weak, success, failure] {
        auto operation = weak.lock();
        if (!operation) return;
        auto group = operation->completionGroup;
        // The group is entered before the hop to the processing queue and left after the callback
        // has been posted to it, so a waiter does not see the group empty in between.
        if (group) group->enter();
        requestProcessingQueue()->async([operation, success, failure, group] {
            auto queue = operation->completionQueue ? operation->completionQueue : platform::DispatchQueue::main();
            auto callbackGroup = group ? group : completionGroupOfClass();
            auto fail = [&] {
                if (failure) callbackGroup->async(queue, [operation, failure] { failure(operation, operation->error()); });
            };
            // The error is asked for twice: here for a failed connection, which skips
            // serialization, and again after responseObject(), which may have just recorded a
            // refused response.
            if (operation->error()) {
                fail();
            } else {
                std::any object = operation->responseObject();
                if (operation->error())
                    fail();
                else if (success)
                    callbackGroup->async(queue, [operation, success, object] { success(operation, object); });
            }
            if (group) group->leave();
        });
    });
}

void HXHTTPRequestOperation::pause() {
    // The byte count and the paused state are taken under one hold of the lock: no chunk
    // reaches the stream between them, so the range asks for exactly what is missing.
    std::lock_guard guard(lock());
    if (isPaused() || isFinished() || isCancelled()) return;
    auto stream = outputStream();
    uint64_t offset = 0;
    // With 1000 bytes already written the header becomes "bytes=1000-": offsets count from 0, so
    // byte 1000 is the first one missing. A stream that reports neither a file offset nor memory
    // data asks from 0.
    if (auto fileOffset = stream->fileCurrentOffset()) offset = *fileOffset;
    else if (auto written = stream->dataWrittenToMemory()) offset = written->size();
    platform::URLRequest request = this->request();
    if (auto current = response()) {
        // If-Range makes the server send the whole resource when the ETag no longer matches,
        // instead of a tail that does not fit the bytes already held.
        if (auto etag = current->valueForHTTPHeaderField("ETag")) request.setValue(*etag, "If-Range");
    }
    request.setValue("bytes=" + std::to_string(offset) + "-", "Range");
    setRequest(request);
    HXURLConnectionOperation::pause();
}

std::shared_ptr<HXURLConnectionOperation> HXHTTPRequestOperation::copy() const {
    auto copied = std::make_shared<HXHTTPRequestOperation>(request());
    if (auto serializer = responseSerializer()) copied->setResponseSerializer(serializer->copy());
    copied->completionQueue = completionQueue;
    copied->completionGroup = completionGroup;
    return copied;
}

platform::Json HXHTTPRequestOperation::encodeWithCoder() {
    platform::Json archive = HXURLConnectionOperation::encodeWithCoder();
    if (auto serializer = responseSerializer()) {
        platform::Json encoded = platform::Json::object();
        serializer->encodeWithCoder(encoded);
        archive["responseSerializer"] = encoded;
    }
    return archive;
}

std::shared_ptr<HXHTTPRequestOperation> HXHTTPRequestOperation::initWithCoder(const platform::Json& archive) {
    // An archive without a request object gives null. A missing or unreadable serializer is
    // tolerated and leaves the constructor's default in place. Callbacks are not restored and must
    // be set again.
    if (!archive.is_object() || !archive.contains("request") || !archive["request"].is_object()) return nullptr;
    auto operation = std::make_shared<HXHTTPRequestOperation>(HXDecodeRequest(archive["request"]));
    operation->decodeRun(archive);
    if (archive.contains("responseSerializer")) {
        if (auto serializer = HXResponseSerializerWithCoder(archive["responseSerializer"])) operation->setResponseSerializer(serializer);
    }
    return operation;
}

}  // namespace pos

#pragma once
// Starts the operations added to it, on background threads, once each is ready, keeping
// at most a given number running at a time.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http/HXOperation.h"
#include "platform/foundation/Clock.h"

namespace pos {

class HXOperationQueue : public std::enable_shared_from_this<HXOperationQueue> {
public:
    static std::shared_ptr<HXOperationQueue> create(std::string name = "");

    // -1: as many as are ready.
    void setMaxConcurrentOperationCount(long count);
    void addOperation(const std::shared_ptr<HXOperation>& operation);
    void addOperations(const std::vector<std::shared_ptr<HXOperation>>& operations);
    void cancelAllOperations();
    size_t operationCount() const;
    std::vector<std::shared_ptr<HXOperation>> operations() const;
    // Waits, with a logical time-out, until no operation is left; false on time-out.
    bool waitUntilAllOperationsAreFinished(platform::Duration timeout);
    const std::string& name() const { return name_; }

private:
    explicit HXOperationQueue(std::string name) : name_(std::move(name)) {}
    void schedule();

    std::string name_;
    mutable std::mutex mutex_;
    long maxConcurrent_ = -1;
    struct Entry {
        std::shared_ptr<HXOperation> operation;
        bool started = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace pos

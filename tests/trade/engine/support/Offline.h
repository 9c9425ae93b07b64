#pragma once
// A trade of type T without the member system: its position upload answers at once, so the
// trade needs no member service to run.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"

namespace trade_test {

template <typename T>
class Offline : public T {
public:
    static std::shared_ptr<Offline> make() { return std::shared_ptr<Offline>(new Offline()); }

protected:
    void uploadLocation(const std::string&, const std::string&, std::function<void()> done) override {
        platform::DispatchQueue::main()->async(std::move(done));
    }
};

}  // namespace trade_test

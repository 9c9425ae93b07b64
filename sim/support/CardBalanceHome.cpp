#include "sim/support/CardBalanceHome.h"

#include <mutex>
#include <utility>
#include <vector>

namespace sim {

namespace {

struct OpenHomes {
    // Held while a source is asked, so a home that closes waits for the question in flight.
    std::mutex mutex;
    std::vector<std::pair<const void*, CardBalanceHome::Source>> homes;  // the latest last
};

OpenHomes& openHomes() {
    static OpenHomes homes;
    return homes;
}

}  // namespace

void CardBalanceHome::open(const void* owner, Source source) {
    auto& open = openHomes();
    std::lock_guard lock(open.mutex);
    open.homes.emplace_back(owner, std::move(source));
}

void CardBalanceHome::close(const void* owner) {
    auto& open = openHomes();
    std::lock_guard lock(open.mutex);
    std::erase_if(open.homes, [owner](const auto& home) { return home.first == owner; });
}

CardBalanceHome::Answer CardBalanceHome::balance(const std::string& pan) {
    auto& open = openHomes();
    std::lock_guard lock(open.mutex);
    if (open.homes.empty()) return {};
    return {true, open.homes.back().second(pan)};
}

}  // namespace sim

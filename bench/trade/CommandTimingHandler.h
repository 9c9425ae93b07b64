#pragma once
// Stands between the emulated reader's link and its command handler and adds up the CPU the
// handler spends on the calling thread (the radio's) deciding what each command answers:
// card logic, crypto, the signature's encoding. Handing the answer back to the link (the
// channel's calls made meanwhile) is the link's work and is left out, so the radio thread's
// CPU less this sum is what the reader's link itself costs.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "sim/reader/DataFrameHandler.h"

namespace bench {

class CommandTimingHandler : public sim::DataFrameHandler,
                             public std::enable_shared_from_this<CommandTimingHandler> {
public:
    explicit CommandTimingHandler(std::shared_ptr<sim::DataFrameHandler> inner) : inner_(std::move(inner)) {}

    void handleData(const platform::Bytes& body, const std::shared_ptr<sim::AnswerChannel>& answer) override {
        auto channel = std::make_shared<TimedChannel>(weak_from_this(), answer);
        timed([&] { inner_->handleData(body, channel); });
    }
    void handleCancel() override {
        timed([&] { inner_->handleCancel(); });
    }
    void handleDisconnect() override {
        timed([&] { inner_->handleDisconnect(); });
    }

    // Seconds of CPU spent in the handler so far, answers handed back excluded.
    double handlerSeconds() const { return double(handlerNanoseconds_.load()) / 1e9; }

private:
    // Passes the answers on, and tells the handler how long that took when the handler
    // itself made the call on its own thread.
    class TimedChannel : public sim::AnswerChannel {
    public:
        TimedChannel(std::weak_ptr<CommandTimingHandler> owner, std::shared_ptr<sim::AnswerChannel> inner)
            : owner_(std::move(owner)), inner_(std::move(inner)) {}
        void sendProgress(const platform::Bytes& body) override {
            passOn([&] { inner_->sendProgress(body); });
        }
        void sendAnswer(const platform::Bytes& body) override {
            passOn([&] { inner_->sendAnswer(body); });
        }

    private:
        template <typename Call>
        void passOn(Call call) {
            const int64_t start = threadNanoseconds();
            call();
            if (auto owner = owner_.lock(); owner && owner->activeThread_.load() == std::this_thread::get_id())
                owner->handedBackNanoseconds_ += threadNanoseconds() - start;
        }
        std::weak_ptr<CommandTimingHandler> owner_;
        std::shared_ptr<sim::AnswerChannel> inner_;
    };

    static int64_t threadNanoseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    // The link calls its handler from one thread at a time.
    template <typename Call>
    void timed(Call call) {
        activeThread_ = std::this_thread::get_id();
        handedBackNanoseconds_ = 0;
        const int64_t start = threadNanoseconds();
        call();
        const int64_t used = threadNanoseconds() - start;
        activeThread_ = std::thread::id();
        handlerNanoseconds_ += used - handedBackNanoseconds_.load();
    }

    std::shared_ptr<sim::DataFrameHandler> inner_;
    std::atomic<std::thread::id> activeThread_{};
    std::atomic<int64_t> handedBackNanoseconds_{0};
    std::atomic<int64_t> handlerNanoseconds_{0};
};

}  // namespace bench

#pragma once
// Named threads, and the name of the calling thread (shown in log lines).
#include <functional>
#include <string>
#include <thread>

namespace platform {

class Thread {
public:
    Thread(std::string name, std::function<void()> body);
    ~Thread();  // joins when still joinable (never from the thread itself: detaches then)
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void join();
    bool joinable() const { return thread_.joinable(); }
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }
    const std::string& name() const { return name_; }

    static void setCurrentName(const std::string& name);
    // The first call of every thread the platform starts: names it and lets it run on any core
    // the process may use, whatever core group its creator was in (CoreGroup::startFree).
    static void beginCurrent(const std::string& name);
    static std::string currentName();

private:
    std::string name_;
    std::thread thread_;
};

}  // namespace platform

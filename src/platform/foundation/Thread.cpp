/*
 * Runs a body on a new thread that first takes its name and core placement. The full name stays in
 * a thread-local string for currentName, while the kernel gets a shortened copy. Joining is
 * skipped on the thread itself, which would otherwise wait for its own end.
 */
#include "platform/foundation/Thread.h"

#include <pthread.h>

#include <sstream>

#include "platform/foundation/CoreGroup.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

thread_local std::string tCurrentName;

// The kernel keeps at most 15 bytes of a thread's name; cut on a UTF-8 character boundary.
std::string osThreadName(const std::string& name) {
    constexpr std::size_t kMax = 15;
    if (name.size() <= kMax) return name;
    // With 14 ASCII bytes and then a two-byte character, byte 15 is a continuation byte, so the
    // cut moves to 14 and drops the character whole.
    std::size_t end = kMax;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

}  // namespace

Thread::Thread(std::string name, std::function<void()> body) : name_(std::move(name)) {
    // The closure owns its name and body, so a detached thread needs nothing from the Thread
    // object.
    thread_ = std::thread([name = name_, body = std::move(body)] {
        beginCurrent(name);
        body();
    });
}

Thread::~Thread() {
    if (!thread_.joinable()) return;
    if (isCurrent()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void Thread::join() {
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void Thread::setCurrentName(const std::string& name) {
    tCurrentName = name;
    pthread_setname_np(pthread_self(), osThreadName(name).c_str());
}

void Thread::beginCurrent(const std::string& name) {
    setCurrentName(name);
    CoreGroup::startFree();
}

std::string Thread::currentName() {
    if (!tCurrentName.empty()) return tCurrentName;
    if (RunLoop::isMainThread()) return "main";
    std::ostringstream text;
    text << "thread-" << std::this_thread::get_id();
    return text.str();
}

}  // namespace platform

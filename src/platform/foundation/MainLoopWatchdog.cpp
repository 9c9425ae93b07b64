/*
 * A thread of its own looks at the main loop's turn counter about ten times a second and measures
 * how long it stays unchanged while the loop is awake and not paused. The longest such stretch is
 * kept under mutex_, and one that reaches the limit goes to the handler once. For the stack, the
 * watchdog signals the main thread, whose signal handler fills a static capture that the watchdog
 * waits for and turns into text.
 */
#include "platform/foundation/MainLoopWatchdog.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

using RealClock = std::chrono::steady_clock;

constexpr auto kLookInterval = std::chrono::milliseconds(100);
// How long the watchdog waits for the main thread to answer the stack signal.
constexpr auto kStackWait = std::chrono::milliseconds(500);
constexpr int kStackSignal = SIGUSR2;
constexpr int kMaxFrames = 64;

// Filled by the main thread inside its signal handler, read by the watchdog's thread.
struct StackCapture {
    void* frames[kMaxFrames];
    // Negative means no answer yet; otherwise the number of valid entries in frames.
    std::atomic<int> count{-1};
    WaitSequence taken;
};

// A signal handler gets no context pointer, so the capture is a static. mainThreadStack calls this
// before it sends the signal, so the handler finds it already constructed.
StackCapture& stackCapture() {
    static StackCapture capture;
    return capture;
}

void onStackSignal(int) {
    auto& capture = stackCapture();
    // The release store publishes the frames written just before it; it pairs with the acquire
    // loads in mainThreadStack.
    capture.count.store(backtrace(capture.frames, kMaxFrames), std::memory_order_release);
    capture.taken.wakeAll();
}

void installStackHandler() {
    // The first call loads the unwinder, so that the signal handler never does.
    void* warmUp[1];
    (void)backtrace(warmUp, 1);
    struct sigaction action {};
    action.sa_handler = onStackSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kStackSignal, &action, nullptr);
}

// "binary(mangled+0x1f) [0x...]" becomes "demangled+0x1f (binary)" where the name is known.
std::string readableFrame(const char* symbol) {
    const std::string text = symbol;
    // The plus is searched from the parenthesis on, so one in the binary's path is not taken for
    // the offset. "app(_Z3foov+0x1f) [0x4a]" gives "foo()+0x1f (app)", while "app(+0x1f) [0x4a]"
    // has no name and comes back unchanged.
    const auto open = text.find('('), plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    // Plain C names such as main do not demangle and are kept as they are.
    const std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const auto close = text.find(')', plus);
    const std::string offset = close == std::string::npos ? "" : text.substr(plus, close - plus);
    return name + offset + " (" + text.substr(0, open) + ")";
}

std::vector<std::string> mainThreadStack(pthread_t mainThread) {
    auto& capture = stackCapture();
    capture.count.store(-1, std::memory_order_relaxed);
    // Sampled before the signal goes out, so that an answer arriving before the wait begins is not
    // missed.
    const auto seen = capture.taken.current();
    if (pthread_kill(mainThread, kStackSignal) != 0) return {};
    const auto until = RealClock::now() + kStackWait;
    while (capture.count.load(std::memory_order_acquire) < 0 && RealClock::now() < until)
        capture.taken.waitWhile(seen, until);
    const int count = capture.count.load(std::memory_order_acquire);
    if (count <= 0) return {};
    std::vector<std::string> stack;
    char** symbols = backtrace_symbols(capture.frames, count);
    if (!symbols) return stack;
    // The first frames are the signal handler's own.
    for (int i = 2; i < count; ++i) stack.push_back(readableFrame(symbols[i]));
    // The strings share one allocation with the array, so this single free releases them all;
    // readableFrame has copied what is needed.
    std::free(symbols);
    return stack;
}

}  // namespace

MainLoopWatchdog::MainLoopWatchdog(std::chrono::milliseconds limit, FreezeHandler onFreeze)
    : limit_(limit), onFreeze_(std::move(onFreeze)) {
    // The signal handler and mainThread_ must be in place before the thread starts, because watch
    // may use both.
    installStackHandler();
    mainThread_ = pthread_self();
    thread_ = std::make_unique<Thread>("MainLoopWatchdog", [this] { watch(); });
}

MainLoopWatchdog::~MainLoopWatchdog() {
    // Set before the wake, so the woken thread sees it; the join then keeps the members alive
    // until watch has returned.
    stopping_.store(true);
    stopSignal_.wakeAll();
    thread_->join();
}

void MainLoopWatchdog::setActivity(std::string activity) {
    std::lock_guard<std::mutex> lock(mutex_);
    activity_ = std::move(activity);
}

void MainLoopWatchdog::watch() {
    const auto loop = RunLoop::main();
    auto lastTurns = loop->turns();
    auto lastTurnSeen = RealClock::now();
    bool reported = false;
    while (!stopping_.load()) {
        const auto seen = stopSignal_.current();
        // Checked again after the sample: a stop signalled just before it would otherwise go
        // unnoticed for a whole interval.
        if (stopping_.load()) break;
        stopSignal_.waitWhile(seen, RealClock::now() + kLookInterval);
        const auto now = RealClock::now();
        const auto turns = loop->turns();
        // Sleep and pauses count as turns, so a stall is measured afresh once they end.
        if (turns != lastTurns || loop->isAsleep() || pauses_.load() > 0) {
            lastTurns = turns;
            // This is the time of the look, not of the turn itself: a turn at 1040 ms seen at 1100
            // ms makes a stall at 4100 ms count as 3000 ms.
            lastTurnSeen = now;
            reported = false;
            continue;
        }
        const auto stuckFor = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTurnSeen);
        // Comes before the early exit below, so the longest stall keeps growing after its freeze
        // was reported.
        noteStall(stuckFor);
        if (reported || stuckFor < limit_) continue;
        reported = true;
        // Called without mutex_ held, so the handler may call setActivity or longestStall.
        if (onFreeze_) onFreeze_(takeFreeze(stuckFor));
    }
}

void MainLoopWatchdog::noteStall(std::chrono::milliseconds stuckFor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stuckFor <= longest_.length) return;
    longest_.length = stuckFor;
    longest_.activity = activity_;
}

MainLoopWatchdog::Stall MainLoopWatchdog::longestStall() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longest_;
}

MainLoopWatchdog::Freeze MainLoopWatchdog::takeFreeze(std::chrono::milliseconds stuckFor) {
    Freeze freeze;
    freeze.stuckFor = stuckFor;
    {
        // Locked for the copy only: waiting for the stack can take half a second, and setActivity
        // would block for that long.
        std::lock_guard<std::mutex> lock(mutex_);
        freeze.activity = activity_;
    }
    freeze.mainStack = mainThreadStack(mainThread_);
    return freeze;
}

std::string MainLoopWatchdog::describe(const Freeze& freeze) {
    std::ostringstream text;
    text << "the main loop has not turned for " << freeze.stuckFor.count() << " ms";
    if (!freeze.activity.empty()) text << " during: " << freeze.activity;
    text << "\nthe main thread was in:\n";
    if (freeze.mainStack.empty()) text << "  (its stack could not be taken)\n";
    for (const auto& frame : freeze.mainStack) text << "  " << frame << "\n";
    return text.str();
}

}  // namespace platform

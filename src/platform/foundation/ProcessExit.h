#pragma once
// The program's one exit order: no new work is taken, the work running finishes within a
// bound or is abandoned, and only then do the libraries' exit handlers run.
//
// Background work (a dispatch queue's block, a block or timer run by a run loop on another
// thread than the main one) runs through runWork(). finish() waits until none runs nor is
// queued on a dispatch queue, and closes the gate in that same instant: from then on a worker
// that is about to start work parks for good instead, so no worker runs while the exit
// handlers tear the libraries down. When the bound passes first, the gate closes with work
// still running, and the process ends without running any exit handler.
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

namespace platform {

class ProcessExit {
public:
    // How long finish() lets running work go on by default.
    static constexpr double kDefaultBoundSeconds = 5;

    enum class Handlers {
        Run,   // a settled process runs the exit handlers (std::exit)
        Skip,  // the process ends at once after settling (_exit), as a phone's app is ended
    };

    // Flushes the standard streams and ends the process with the status once the work running
    // has finished, or once `bound` has passed (then without any exit handler, naming the work
    // abandoned on stderr). Never returns.
    [[noreturn]] static void finish(int status, Handlers handlers = Handlers::Run,
                                    Duration bound = seconds(kDefaultBoundSeconds));

    // The program's end has begun (a quit asked for, from any thread): from now on the whole
    // end, whatever it does and on whichever thread, is bounded by `bound`. Once that has
    // passed the process ends at once, without exit handlers, naming the work still running;
    // finish() waits only for what is left of it. The first call counts, later ones do nothing.
    static void beginEnd(Duration bound = seconds(kDefaultBoundSeconds));

    // The first half of finish(): waits until no work runs or is queued (not counting work
    // the calling thread itself is running) or `bound` has passed, then closes the gate. The
    // calling thread turns no run loop from then on: work waiting on its loops is refused.
    // True when the work settled. Irreversible: after it no background work starts again.
    [[nodiscard]] static bool settle(Duration bound);
    // settle() for the program's end: once work has kept it waiting for `sayAfter`, it says on
    // stderr what it waits for.
    [[nodiscard]] static bool settle(Duration bound, Duration sayAfter);

    // A block handed to a dispatch queue counts from submission on, so that a hand-over from
    // one worker to another is never taken for the end of all work. Each admit() is ended by
    // exactly one runWork(admitted = true), unless the gate has closed first.
    static void admit();
    // Runs the work on the calling worker thread and releases it (what the block holds is
    // freed while it still counts as running). Once the gate is closed the calling thread
    // parks for good instead. Work started inside other work is part of it: it always runs.
    static void runWork(std::function<void()>& work, bool admitted);
    // Runs one-shot work on a thread of its own, named `threadName`, counted as running work
    // from this call on (work that may take long, like a download, without holding a pool
    // worker). Never for a thread that waits for more work: the program's end would wait on it.
    static void startThread(const std::string& threadName, std::function<void()> work);

    // Names the work the calling thread runs while in scope ("a request to http://host/path"),
    // so that an exit waiting for it or abandoning it says what it was, not which thread ran it.
    class WorkName {
    public:
        explicit WorkName(std::string what);
        ~WorkName();
        WorkName(const WorkName&) = delete;
        WorkName& operator=(const WorkName&) = delete;

    private:
        std::string before_;
    };

    // The work running now, by what it said it does (WorkName) or else the threads running it (the calling thread's own
    // left out), and how many admitted blocks wait for a worker: what an exit abandons.
    static std::string unfinishedWork();

    // True once finish() or settle() has begun.
    static bool ending();
    // True once the gate has closed: no background work starts any more.
    static bool closed();

private:
    [[noreturn]] static void park();
};

}  // namespace platform

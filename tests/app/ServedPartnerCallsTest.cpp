// The memory of the partner calls taken, on its own: what it keeps of a call and for how long,
// its bound, calls moved in from the file of earlier releases, what it does with a store or
// earlier file that does not read whole (kept aside, and no call proven new that it may hold),
// with a store another program holds or a folder out of reach for a moment (waited for, then
// kept as it is), how each call is made durable, and with side files lost after a kill (no
// answered call forgotten).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/PartnerCallIn.h"
#include "app/ServedPartnerCalls.h"
#include "core/StringUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/Paths.h"
#include "sim/partner/PartnerApp.h"
#include "support/SQLiteFileWatch.h"
#include "support/ServedCallFiles.h"
#include "tests/support/OpenFilesExhausted.h"

using namespace platform;
using pos::PartnerCallIn;
using pos::ServedPartnerCalls;
using sim::PartnerApp;
using Taking = ServedPartnerCalls::Taking;

namespace {

int64_t epochSeconds(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

void moveWallClockTo(std::chrono::system_clock::time_point at) {
    Clock::setWallOffset({});
    Clock::setWallOffset(at - Clock::wallNow());
}

std::string storedBytes(const std::filesystem::path& file) {
    const auto bytes = readFileBytes(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

pos::CallOutParameter saleAnswer(const pos::CallInParameter& call) {
    pos::CallOutParameter answer;
    answer.appid = call.appid;
    answer.result = "0";
    answer.resultdesc = "交易成功";
    answer.amount = "1234";
    answer.tradenum = call.currenttime;
    answer.payPan = "6222021234567890128";
    answer.bankName = "A&B=C 银行";
    answer.arg = call.arg;
    return answer;
}

std::string answerURLOf(const pos::CallInParameter& call) {
    return PartnerCallIn::answerURL(call.callback, saleAnswer(call));
}

// The digest under which earlier releases kept a call.
std::string digestOf(const pos::CallInParameter& call) {
    std::string joined;
    for (const std::string* field :
         {&call.appid, &call.tradetype, &call.tradenum, &call.systemnum, &call.orderid, &call.amount, &call.currenttime,
          &call.endtime, &call.tradeOrin, &call.tradeOrinKey, &call.arg, &call.callback})
        joined += *field + '\0';
    const auto digest = MD5::digest(joined);
    return pos::StringUtil::bytesToHexString(digest.data(), static_cast<int>(digest.size()));
}

// Kept calls as the earlier file holds them, taken at `at`, each with its own identity.
Json earlierEntries(size_t count, std::chrono::system_clock::time_point at) {
    Json entries = Json::array();
    for (size_t n = 0; n < count; ++n) {
        entries.push_back({{"call", "filler-" + std::to_string(n)},
                           {"at", epochSeconds(at)},
                           {"until", epochSeconds(at + PartnerCallIn::kTakenFor)}});
    }
    return entries;
}

class ServedPartnerCallsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        Clock::setWallOffset({});
        std::filesystem::remove_all(folder);
    }
    // A call made n seconds before the test started, with an argument of `argBytes`.
    pos::CallInParameter servedCallNumbered(size_t n, size_t argBytes = 0) const {
        pos::CallInParameter call;
        call.appid = "0000000001";
        call.currenttime = PartnerApp::timeText(start - std::chrono::seconds(n));
        call.callback = "partner://answer?";
        call.arg = std::string(argBytes, static_cast<char>('a' + n % 26));
        return call;
    }
    std::filesystem::path store() const { return folder / ServedPartnerCalls::kFileName; }
    std::filesystem::path earlier() const { return folder / ServedPartnerCalls::kEarlierFileName; }

    const std::filesystem::path folder = Paths::tmp() / "served-calls-test";
    const std::chrono::system_clock::time_point start = Clock::wallNow();
};

}  // namespace

// Calls carrying the largest argument a call may carry push out none of the earlier ones: what
// is kept of a call does not grow with its argument, and the first call, opened again
// unchanged, gets its own answer back, argument and all.
TEST_F(ServedPartnerCallsFile, CallsWithLargeArgumentsPushNoCallOut) {
    const size_t largestArg = ServedPartnerCalls::kLargestCall - 100;
    constexpr size_t kCalls = 64;
    static_assert(kCalls <= ServedPartnerCalls::kKept);
    {
        ServedPartnerCalls served(folder);
        ASSERT_EQ(served.take(servedCallNumbered(0, largestArg)), Taking::taken);
        for (size_t n = 0; n < kCalls; ++n) {
            const auto call = servedCallNumbered(n, largestArg);
            ASSERT_TRUE(served.fits(call));
            ASSERT_TRUE(served.answered(call, saleAnswer(call))) << n;
        }
    }
    // Closed, the store holds all it keeps in its one file.
    const std::string kept = storedBytes(store());
    EXPECT_LT(kept.size(), kCalls * 1024);
    for (size_t n = 0; n < 26; ++n)
        EXPECT_EQ(kept.find(std::string(64, static_cast<char>('a' + n))), std::string::npos) << "an argument is kept";
    EXPECT_EQ(kept.find("6222021234567890128"), std::string::npos) << "the card number is kept masked";
    ServedPartnerCalls reread(folder);
    for (size_t n : {size_t{0}, size_t{1}, kCalls - 1}) {
        const auto call = servedCallNumbered(n, largestArg);
        const auto found = reread.find(call);
        ASSERT_TRUE(found.served) << n;
        EXPECT_EQ(found.served->answerURL, answerURLOf(call)) << n;
        const auto read = PartnerApp::readAnswer(found.served->answerURL, call.callback);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->signatureValid);
        EXPECT_EQ(read->values.at("arg"), call.arg);
        EXPECT_EQ(read->values.at("payPan"), "622202*********0128");
    }
    // The same time with another argument is another call.
    EXPECT_FALSE(reread.find(servedCallNumbered(0, largestArg - 1)).served);
}

// A call is remembered for as long as it could be taken, counted from its own time: one whose
// time is ahead of the clock stays that much longer. The store is private.
TEST_F(ServedPartnerCallsFile, RemembersEachCallUntilItsTimeIsOverInAPrivateStore) {
    ServedPartnerCalls served(folder);
    const auto now = Clock::wallNow();
    auto current = servedCallNumbered(0);
    current.currenttime = PartnerApp::timeText(now);
    auto ahead = servedCallNumbered(0);
    ahead.currenttime = PartnerApp::timeText(now + std::chrono::hours(12));
    ASSERT_TRUE(served.answered(current, saleAnswer(current)));
    ASSERT_EQ(served.take(ahead), Taking::taken);
    for (const auto& file : pos::test::filesStartingWith(folder, ServedPartnerCalls::kFileName)) {
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << file;
    }

    ServedPartnerCalls reread(folder);
    moveWallClockTo(now + PartnerCallIn::kTakenFor - std::chrono::minutes(1));
    ASSERT_TRUE(reread.find(current).served) << "still within its time";
    EXPECT_EQ(reread.find(current).served->answerURL, answerURLOf(current));
    moveWallClockTo(now + PartnerCallIn::kTakenFor + std::chrono::minutes(1));
    EXPECT_FALSE(reread.find(current).served) << "its time is over";
    EXPECT_TRUE(reread.find(ahead).served) << "taken twelve hours ahead of its time";
    moveWallClockTo(now + PartnerCallIn::kTakenFor + std::chrono::hours(12) + std::chrono::minutes(1));
    EXPECT_FALSE(reread.find(ahead).served);

    auto later = servedCallNumbered(0);
    later.currenttime = PartnerApp::timeNow();
    ASSERT_EQ(served.take(later), Taking::taken);
    EXPECT_EQ(pos::test::storedCallCount(folder), 1)
        << "calls whose time is over leave the store when it is next written";
    // A call whose time cannot be read cannot be bounded, and is not kept.
    later.currenttime = "1";
    EXPECT_EQ(served.take(later), Taking::notKept);
}

// The memory takes calls up to its bound and then keeps no new one and forgets none: a kept
// call can still be answered. A call whose time is over leaves room for a new one.
TEST_F(ServedPartnerCallsFile, AtItsBoundKeepsNoNewCallAndForgetsNone) {
    // A bound of a few calls shows the rule; the app's own bound is filled in PartnerCallInTest.
    constexpr size_t kBound = 20;
    auto fillers = earlierEntries(kBound - 2, start);
    fillers[0]["until"] = epochSeconds(start + std::chrono::hours(1));
    ASSERT_TRUE(pos::test::writeEarlierFile(folder, fillers));
    const auto first = servedCallNumbered(1);
    ServedPartnerCalls served(folder, kBound);
    ASSERT_EQ(served.take(first), Taking::taken);
    ASSERT_EQ(served.take(servedCallNumbered(2)), Taking::taken) << "the last place";

    EXPECT_EQ(served.take(servedCallNumbered(3)), Taking::full);
    EXPECT_FALSE(served.answered(servedCallNumbered(3), saleAnswer(servedCallNumbered(3))));
    ASSERT_TRUE(served.answered(first, saleAnswer(first))) << "a kept call is answered in its place";
    const auto kept = served.find(first);
    ASSERT_TRUE(kept.served);
    EXPECT_EQ(kept.served->answerURL, answerURLOf(first));
    EXPECT_EQ(pos::test::storedCallCount(folder), static_cast<int64_t>(kBound));

    moveWallClockTo(start + std::chrono::hours(2));
    EXPECT_EQ(served.take(servedCallNumbered(3)), Taking::taken);
}

// What is kept is bounded: no call larger than a call may be, no answer larger than
// kLargestAnswer (its call stays kept as taken, and is answered as unclear when opened again).
TEST_F(ServedPartnerCallsFile, KeepsNoCallOrAnswerLargerThanItsBound) {
    ServedPartnerCalls served(folder);
    pos::CallInParameter oversized;
    oversized.arg = std::string(ServedPartnerCalls::kLargestCall + 1, 'x');
    oversized.currenttime = PartnerApp::timeNow();
    EXPECT_EQ(served.take(oversized), Taking::notKept);
    EXPECT_FALSE(served.answered(oversized, saleAnswer(oversized)));
    EXPECT_FALSE(served.find(oversized).served);

    const auto call = servedCallNumbered(1);
    ASSERT_EQ(served.take(call), Taking::taken);
    auto longAnswer = saleAnswer(call);
    longAnswer.merchantName = std::string(ServedPartnerCalls::kLargestAnswer, 'm');
    EXPECT_FALSE(served.answered(call, longAnswer));
    ASSERT_TRUE(served.find(call).served);
    EXPECT_EQ(served.find(call).served->answerURL, "");
    // Values are told apart field by field.
    pos::CallInParameter split1, split2;
    split1.currenttime = split2.currenttime = call.currenttime;
    split1.appid = "ab";
    split2.appid = "a";
    split2.tradetype = "b";
    ASSERT_EQ(served.take(split1), Taking::taken);
    EXPECT_FALSE(served.find(split2).served);
}

// A file written by earlier releases (whole answer URLs and no time, or answer values with
// their times) moves into the store when the memory first opens, and is gone afterwards: its
// calls are still found and answered as before, and those without a time age from when they
// were moved in.
TEST_F(ServedPartnerCallsFile, CallsKeptByAnEarlierReleaseMoveIntoTheStore) {
    const auto answeredCall = servedCallNumbered(1, 3000);
    const auto takenCall = servedCallNumbered(2);
    const Json earlierCalls = Json::array({{{"call", digestOf(answeredCall)}, {"answer", answerURLOf(answeredCall)}},
                                           {{"call", digestOf(takenCall)}, {"answer", ""}}});
    ASSERT_TRUE(pos::test::writeEarlierFile(folder, earlierCalls));
    {
        ServedPartnerCalls served(folder);
        ASSERT_TRUE(served.find(answeredCall).served);
    }
    EXPECT_FALSE(std::filesystem::exists(earlier())) << "moved into the store";
    ServedPartnerCalls served(folder);
    ASSERT_TRUE(served.find(answeredCall).served);
    EXPECT_EQ(served.find(answeredCall).served->answerURL, answerURLOf(answeredCall));
    ASSERT_TRUE(served.find(takenCall).served);
    EXPECT_EQ(served.find(takenCall).served->answerURL, "");
    EXPECT_EQ(served.take(takenCall), Taking::taken) << "kept in its place, not as another";
    EXPECT_EQ(pos::test::storedCallCount(folder), 2);

    Clock::setWallOffset(PartnerCallIn::kTakenFor + PartnerCallIn::kTakenAhead - std::chrono::hours(1));
    EXPECT_TRUE(served.find(answeredCall).served) << "a call of an earlier release may be a day ahead of its time";
    Clock::setWallOffset(PartnerCallIn::kTakenFor + PartnerCallIn::kTakenAhead + std::chrono::hours(1));
    EXPECT_FALSE(served.find(answeredCall).served);
}

// Temporaries that writes of this memory left when the app was killed (earlier releases wrote
// their file through one) are removed when it opens; other files stay.
TEST_F(ServedPartnerCallsFile, LeftoversOfInterruptedWritesAreRemovedAtStart) {
    const std::filesystem::path leftovers[] = {
        folder / "ServedPartnerCalls.json%tmp4242-0",
        folder / "ServedPartnerCalls.json%tmp4242-17",
        folder / "ServedPartnerCalls.sqlite%new",
        folder / "ServedPartnerCalls.sqlite%new-journal",
    };
    for (const auto& file : leftovers) ASSERT_TRUE(Paths::writePrivateFile(file, std::string(1 << 20, '[')));
    const auto other = folder / "Other.json%tmp4242-0";
    ASSERT_TRUE(Paths::writePrivateFile(other, std::string("[]")));
    ServedPartnerCalls served(folder);
    ASSERT_EQ(served.take(servedCallNumbered(1)), Taking::taken);
    for (const auto& file : leftovers) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(served.find(servedCallNumbered(1)).served);
}

namespace {

enum class Damaged { earlierFile, store };

struct Damage {
    const char* name;
    Damaged file;
    // Turns the file's bytes into the damaged ones; none makes the file a folder.
    std::optional<std::function<std::string(const std::string&)>> bytes;
};

const Damage kDamages[] = {
    {"earlier file cut to half", Damaged::earlierFile, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
    {"earlier file emptied", Damaged::earlierFile, [](const std::string&) { return std::string(); }},
    {"earlier file of garbage", Damaged::earlierFile,
     [](const std::string& b) { return std::string(b.size(), '\x9c'); }},
    {"earlier file with a byte appended", Damaged::earlierFile, [](const std::string& b) { return b + "x"; }},
    {"earlier file an object", Damaged::earlierFile, [](const std::string&) { return std::string("{}"); }},
    {"earlier file with one time as text", Damaged::earlierFile,
     [](const std::string& b) {
         auto calls = *parseJson(b);
         calls[1]["until"] = std::to_string(calls[1]["until"].get<int64_t>());
         return dumpJson(calls);
     }},
    {"earlier file a folder", Damaged::earlierFile, std::nullopt},
    {"store cut to half", Damaged::store, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
    {"store emptied", Damaged::store, [](const std::string&) { return std::string(); }},
    {"store of garbage", Damaged::store, [](const std::string& b) { return std::string(b.size(), '\x9c'); }},
    {"store a folder", Damaged::store, std::nullopt},
};

}  // namespace

// A store or earlier file that does not read whole is kept aside as it is, never overwritten,
// and every call that could have been taken before the damage was found (its currenttime up to
// then and the day ahead a call may be) is refused as unproven, also after a restart; a call
// made later is taken into a new store, also once the copy kept aside is cleared away.
TEST_F(ServedPartnerCallsFile, DamagedMemoryIsKeptAsideAndProvesNoEarlierCallNew) {
    constexpr size_t kCalls = 40;
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        pos::test::removeServedCalls(folder);
        const auto served = servedCallNumbered(60);
        const std::filesystem::path file = damage.file == Damaged::store ? store() : earlier();
        if (damage.file == Damaged::store) {
            ServedPartnerCalls memory(folder);
            for (size_t n = 0; n < kCalls; ++n)
                ASSERT_TRUE(memory.answered(servedCallNumbered(60 + n), saleAnswer(servedCallNumbered(60 + n))));
        } else {
            Json calls = earlierEntries(kCalls, start);
            calls[0] = {{"call", digestOf(served)}, {"at", epochSeconds(start)}, {"until", epochSeconds(start) + 3600}};
            ASSERT_TRUE(pos::test::writeEarlierFile(folder, calls));
        }
        std::string damagedBytes;
        if (damage.bytes) {
            damagedBytes = (*damage.bytes)(storedBytes(file));
            ASSERT_TRUE(Paths::writePrivateFile(file, damagedBytes));
        } else {
            pos::test::removeServedCalls(folder);
            ASSERT_TRUE(std::filesystem::create_directory(file));
        }

        ServedPartnerCalls memory(folder);
        EXPECT_FALSE(memory.find(served).served);
        EXPECT_EQ(memory.take(served), Taking::unproven);
        auto dayAhead = servedCallNumbered(0);
        dayAhead.currenttime = PartnerApp::timeText(start + PartnerCallIn::kTakenAhead);
        EXPECT_EQ(memory.take(dayAhead), Taking::unproven);
        EXPECT_EQ(ServedPartnerCalls(folder).take(served), Taking::unproven) << "after a restart";

        const auto aside = pos::test::filesStartingWith(folder, file.filename().string() + ".damaged-");
        ASSERT_EQ(aside.size(), 1u);
        if (damage.bytes)
            EXPECT_EQ(storedBytes(aside[0]), damagedBytes) << "kept as it was";
        else
            EXPECT_TRUE(std::filesystem::is_directory(aside[0]));

        moveWallClockTo(start + PartnerCallIn::kTakenAhead + std::chrono::minutes(2));
        auto later = servedCallNumbered(0);
        later.currenttime = PartnerApp::timeNow();
        EXPECT_EQ(memory.take(later), Taking::taken) << "a call made after the damage was found";
        EXPECT_EQ(ServedPartnerCalls(folder).take(served), Taking::unproven);
        Clock::setWallOffset({});
        EXPECT_EQ(pos::test::filesStartingWith(folder, file.filename().string() + ".damaged-").size(), 1u);

        // The refusal is kept in the new store, not only in the name of the copy kept aside:
        // a copy cleared away later proves no earlier call new either.
        for (const auto& copy : pos::test::filesStartingWith(folder, file.filename().string() + ".damaged-"))
            std::filesystem::remove_all(copy);
        EXPECT_EQ(ServedPartnerCalls(folder).take(served), Taking::unproven) << "after the copy is cleared away";
    }
}

// A store another program holds (a second connection holding it exclusively) is waited for up
// to the busy bound; past it, the one look-up or call is refused to be tried again and the
// store is kept as it is, whether the hold comes at the memory's first open or at a later
// call. Once the hold is gone the calls are served as before. A hold released within the bound
// refuses nothing.
TEST_F(ServedPartnerCallsFile, StoreHeldElsewhereIsWaitedForAndNeverKeptAside) {
    constexpr auto kShortBound = std::chrono::milliseconds(100);
    const auto first = servedCallNumbered(1);
    ASSERT_TRUE(ServedPartnerCalls(folder).answered(first, saleAnswer(first)));
    for (const bool openBefore : {false, true}) {
        SCOPED_TRACE(openBefore ? "held at a later call" : "held at the first open of a run");
        ServedPartnerCalls memory(folder, ServedPartnerCalls::kKept, kShortBound);
        if (openBefore) {
            ASSERT_TRUE(memory.find(first).served);
        }
        const auto next = servedCallNumbered(openBefore ? 3 : 2);
        {
            pos::test::StoreHold hold(folder);
            ASSERT_TRUE(hold.held());
            const auto found = memory.find(first);
            EXPECT_FALSE(found.served);
            EXPECT_TRUE(found.unreadable);
            EXPECT_TRUE(found.busy) << "to be tried again";
            EXPECT_EQ(memory.take(next), Taking::notKept);
            EXPECT_FALSE(memory.answered(first, saleAnswer(first)));
        }
        EXPECT_TRUE(
            pos::test::filesStartingWith(folder, std::string(ServedPartnerCalls::kFileName) + ".damaged-").empty());
        const auto found = memory.find(first);
        ASSERT_TRUE(found.served);
        EXPECT_EQ(found.served->answerURL, answerURLOf(first));
        EXPECT_FALSE(memory.find(next).served);
        EXPECT_EQ(memory.take(next), Taking::taken);
    }
    // A hold shorter than the bound only delays the call.
    ServedPartnerCalls patient(folder, ServedPartnerCalls::kKept, std::chrono::seconds(60));
    auto hold = std::make_unique<pos::test::StoreHold>(folder);
    ASSERT_TRUE(hold->held());
    std::thread releaser([&hold] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        hold.reset();
    });
    const auto found = patient.find(first);
    releaser.join();
    ASSERT_TRUE(found.served);
    EXPECT_EQ(found.served->answerURL, answerURLOf(first));
    EXPECT_EQ(patient.take(servedCallNumbered(4)), Taking::taken);
    EXPECT_EQ(pos::test::storedCallCount(folder), 4);
}

namespace {

// A child process that takes and answers calls one after another, telling the parent each
// call's number once it is answered, until it is killed.
class ServingChild {
public:
    ServingChild(const std::filesystem::path& folder, std::function<pos::CallInParameter(size_t)> callNumbered) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ServedPartnerCalls memory(folder);
            for (uint32_t n = 0;; ++n) {
                const auto call = callNumbered(n);
                if (memory.take(call) != Taking::taken || !memory.answered(call, saleAnswer(call))) ::_exit(1);
                if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(1);
            }
        }
        ::close(fds[1]);
        reports_ = fds[0];
    }
    ~ServingChild() {
        kill();
        if (reports_ >= 0) ::close(reports_);
    }
    // Waits for `count` answered calls, then kills the child wherever it is.
    size_t killAfter(size_t count) {
        size_t answered = 0;
        uint32_t n = 0;
        while (answered < count && ::read(reports_, &n, sizeof n) == sizeof n) answered = n + 1;
        kill();
        while (::read(reports_, &n, sizeof n) == sizeof n) answered = n + 1;
        return answered;
    }

private:
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int reports_ = -1;
};

// What may happen to the store's side files once the app is killed.
const struct {
    const char* name;
    const char* suffix;
    // Damaged only when the kill left it (a journal of garbage is also made when it did not).
    bool whenPresent;
    std::function<std::optional<std::string>(const std::string&)> bytes;  // none removes the file
} kSideFileLosses[] = {
    {"WAL removed", "-wal", true, [](const std::string&) { return std::nullopt; }},
    {"WAL damaged past its header", "-wal", true,
     [](const std::string& b) { return b.substr(0, std::min<size_t>(b.size(), 32)) + std::string(b.size(), '\x5a'); }},
    {"journal removed", "-journal", true, [](const std::string&) { return std::nullopt; }},
    {"journal of garbage", "-journal", false,
     [](const std::string& b) { return std::string(b.size() + 4096, '\x5a'); }},
    {"shared memory removed", "-shm", true, [](const std::string&) { return std::nullopt; }},
};

}  // namespace

// A call is answered only once the store's main file holds it: after the app is killed while
// serving, whatever becomes of the side files, every call it answered is found as served (or,
// should the main file no longer read, refused as unproven), never taken as new.
TEST_F(ServedPartnerCallsFile, AnsweredCallsOutliveTheSideFilesAfterAKill) {
    constexpr size_t kAnswered = 24;
    for (const auto& loss : kSideFileLosses) {
        SCOPED_TRACE(loss.name);
        pos::test::removeServedCalls(folder);
        ServingChild child(folder, [this](size_t n) { return servedCallNumbered(n); });
        const size_t answered = child.killAfter(kAnswered);
        ASSERT_GE(answered, kAnswered);
        const auto side = std::filesystem::path(store()) += loss.suffix;
        if (std::filesystem::exists(side) || !loss.whenPresent) {
            const auto changed = loss.bytes(storedBytes(side));
            if (changed)
                ASSERT_TRUE(Paths::writePrivateFile(side, *changed));
            else
                std::filesystem::remove(side);
        }

        ServedPartnerCalls memory(folder);
        for (size_t n = 0; n < answered; ++n) {
            const auto found = memory.find(servedCallNumbered(n));
            EXPECT_TRUE(found.served || (found.unreadable && !found.busy)) << "call " << n << " would run again";
            if (found.served) {
                EXPECT_EQ(found.served->answerURL, answerURLOf(servedCallNumbered(n))) << n;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(store()) += "-wal"));
    }
}

// A store an earlier release kept in WAL mode, left with calls in its WAL by a kill, opens with
// every call: they are checkpointed into its main file, which then keeps a rollback journal.
TEST_F(ServedPartnerCallsFile, StoreOfAnEarlierReleaseInWalModeKeepsItsCalls) {
    const auto answeredCall = servedCallNumbered(1);
    const auto takenCall = servedCallNumbered(2);
    const auto source = folder / "earlier-release";
    std::filesystem::create_directories(source);
    {
        ServedPartnerCalls made(source);
        ASSERT_EQ(made.take(takenCall), Taking::taken);
    }
    const auto sourceStore = source / ServedPartnerCalls::kFileName;
    auto db = pos::SQLDatabase::databaseWithPath(sourceStore.string());
    ASSERT_TRUE(db->open());
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0"}) {
        auto result = db->executeQuery(pragma);
        ASSERT_TRUE(result && result->next()) << pragma;
        result->close();
    }
    ASSERT_TRUE(db->executeUpdate("INSERT INTO served_call VALUES(?, ?, ?, NULL, ?)", digestOf(answeredCall),
                                  epochSeconds(start), epochSeconds(start + PartnerCallIn::kTakenFor),
                                  answerURLOf(answeredCall)));
    // Copied while open, the files are what a kill leaves: the new call only in the WAL.
    for (const char* suffix : {"", "-wal"}) {
        ASSERT_TRUE(std::filesystem::copy_file(std::filesystem::path(sourceStore) += suffix,
                                               std::filesystem::path(store()) += suffix));
    }
    ASSERT_TRUE(db->close());
    ASSERT_FALSE(storedBytes(std::filesystem::path(store()) += "-wal").empty());

    {
        ServedPartnerCalls memory(folder);
        ASSERT_TRUE(memory.find(answeredCall).served);
        EXPECT_EQ(memory.find(answeredCall).served->answerURL, answerURLOf(answeredCall));
        ASSERT_TRUE(memory.find(takenCall).served);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(store()) += "-wal")) << "checkpointed";
    }
    EXPECT_TRUE(pos::test::filesStartingWith(folder, std::string(ServedPartnerCalls::kFileName) + ".damaged-").empty());
    const std::string header = storedBytes(store()).substr(18, 2);
    EXPECT_EQ(header, std::string("\x01\x01", 2)) << "a rollback journal from now on";
    ServedPartnerCalls reread(folder);
    EXPECT_TRUE(reread.find(answeredCall).served);
    EXPECT_TRUE(reread.find(takenCall).served);
}

// A store or earlier file the system does not let be read (here: no file can be opened) is
// not damage: the call is refused to be tried again, nothing is kept aside, and once files
// open again every call is found as before.
TEST_F(ServedPartnerCallsFile, MemoryThatCannotBeReadNowIsKeptAsItIs) {
    const auto answeredCall = servedCallNumbered(1);
    for (const Damaged file : {Damaged::store, Damaged::earlierFile}) {
        SCOPED_TRACE(file == Damaged::store ? "store" : "earlier file");
        pos::test::removeServedCalls(folder);
        if (file == Damaged::store) {
            ASSERT_TRUE(ServedPartnerCalls(folder).answered(answeredCall, saleAnswer(answeredCall)));
        } else {
            ASSERT_TRUE(pos::test::writeEarlierFile(
                folder, Json::array({{{"call", digestOf(answeredCall)}, {"answer", answerURLOf(answeredCall)}}})));
        }
        ServedPartnerCalls memory(folder);
        {
            test::OpenFilesExhausted exhausted;
            ASSERT_TRUE(exhausted.active());
            const auto found = memory.find(answeredCall);
            EXPECT_TRUE(found.unreadable && found.busy);
            EXPECT_EQ(memory.take(servedCallNumbered(2)), Taking::notKept);
        }
        EXPECT_TRUE(pos::test::filesStartingWith(folder, "ServedPartnerCalls.sqlite.damaged-").empty());
        EXPECT_TRUE(pos::test::filesStartingWith(folder, "ServedPartnerCalls.json.damaged-").empty());
        const auto found = memory.find(answeredCall);
        ASSERT_TRUE(found.served);
        EXPECT_EQ(found.served->answerURL, answerURLOf(answeredCall));
        EXPECT_EQ(memory.take(servedCallNumbered(2)), Taking::taken);
    }
}

// Each call is kept durably before it is taken: its transaction goes through a rollback journal
// synced before the store is written, the store is synced, and the journal is deleted with its
// folder synced, so that a power cut after the call was taken cannot bring back the store
// without it. No other side file is used.
TEST_F(ServedPartnerCallsFile, EachCallIsKeptThroughASyncedJournalAndFolder) {
    pos::test::SQLiteFileWatch watch;
    ASSERT_TRUE(watch.active());
    {
        ServedPartnerCalls served(folder);
        ASSERT_EQ(served.take(servedCallNumbered(1)), Taking::taken) << "the store is made and opened";
        watch.clear();
        const auto call = servedCallNumbered(2);
        ASSERT_EQ(served.take(call), Taking::taken);
        const auto taken = watch.events();
        ASSERT_TRUE(served.answered(call, saleAnswer(call)));
        const auto answered = watch.events();
        for (const auto& events : {taken, std::vector<std::string>(answered.begin() + taken.size(), answered.end())}) {
            std::string seen;
            for (const auto& event : events) seen += event + "; ";
            SCOPED_TRACE(seen);
            const std::vector<std::string> order = {"open journal",
                                                    "write journal",
                                                    "sync journal",
                                                    "sync journal",
                                                    "write store",
                                                    "sync store",
                                                    "delete journal, folder synced"};
            auto at = events.begin();
            for (const auto& expected : order) {
                at = std::find(at, events.end(), expected);
                ASSERT_TRUE(at != events.end()) << "no " << expected << " in its place";
                ++at;
            }
            for (const auto& event : events) {
                EXPECT_TRUE(event.ends_with(" store") || event.ends_with(" journal") ||
                            event == "delete journal, folder synced")
                    << event;
            }
        }
    }
}

namespace {

// How the served-call folder is briefly out of reach, each as it shows to a process running
// as root too (where a folder's permissions do not bite, the loop of links gives the same
// failure to look at a file in it).
enum class OutOfReach { linkLoop, notSearchable, aFile };

const struct {
    const char* name;
    OutOfReach how;
    // False where the folder shows as absent, which holds no call to find.
    bool lookUpRefused;
} kOutOfReach[] = {
    {"a loop of links in its place", OutOfReach::linkLoop, true},
    {"not searchable", OutOfReach::notSearchable, true},
    {"a file in its place", OutOfReach::aFile, false},
};

}  // namespace

// A served-call folder out of reach at the memory's first open is no damage: the one call is
// refused to be tried again (also the answer of a call taken), nothing is kept aside, no
// refusal of earlier calls is written, and once the folder is back every call is found as it
// was kept and new calls are taken, also after a restart.
TEST_F(ServedPartnerCallsFile, FolderOutOfReachForAMomentIsNoDamage) {
    const auto away = Paths::tmp() / "served-calls-test-away";
    const auto first = servedCallNumbered(1);
    for (const auto& reach : kOutOfReach) {
        SCOPED_TRACE(reach.name);
        pos::test::removeServedCalls(folder);
        ASSERT_TRUE(ServedPartnerCalls(folder).answered(first, saleAnswer(first)));
        const auto taken = servedCallNumbered(2);
        ASSERT_EQ(ServedPartnerCalls(folder).take(taken), Taking::taken);

        ServedPartnerCalls memory(folder);
        std::filesystem::remove_all(away);
        if (reach.how == OutOfReach::notSearchable) {
            std::filesystem::permissions(folder,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        } else {
            std::filesystem::rename(folder, away);
            if (reach.how == OutOfReach::linkLoop)
                std::filesystem::create_symlink(folder.filename(), folder);
            else
                ASSERT_TRUE(Paths::writePrivateFile(folder, std::string("x")));
        }
        std::error_code error;
        (void)std::filesystem::symlink_status(store(), error);
        const auto found = memory.find(first);
        const auto next = servedCallNumbered(3);
        const Taking whileAway = memory.take(next);
        const bool answeredAway = memory.answered(taken, saleAnswer(taken));
        if (reach.how == OutOfReach::notSearchable) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        } else {
            std::filesystem::remove(folder);
            std::filesystem::rename(away, folder);
        }
        // As root the folder's permissions do not bite: there is no moment to look at.
        if (reach.how == OutOfReach::notSearchable && !error) continue;
        EXPECT_FALSE(found.served);
        if (reach.lookUpRefused) {
            EXPECT_TRUE(found.unreadable && found.busy) << "to be tried again";
        }
        EXPECT_EQ(whileAway, Taking::notKept) << "to be tried again";
        EXPECT_FALSE(answeredAway);

        EXPECT_TRUE(pos::test::filesStartingWith(folder, "ServedPartnerCalls.sqlite.damaged-").empty());
        EXPECT_TRUE(pos::test::filesStartingWith(folder, "ServedPartnerCalls.json.damaged-").empty());
        const auto back = memory.find(first);
        ASSERT_TRUE(back.served);
        EXPECT_EQ(back.served->answerURL, answerURLOf(first));
        ASSERT_TRUE(memory.find(taken).served);
        EXPECT_EQ(memory.find(taken).served->answerURL, "") << "taken, not answered";
        EXPECT_EQ(memory.take(next), Taking::taken) << "no call made before the moment is refused";
        EXPECT_EQ(ServedPartnerCalls(folder).take(servedCallNumbered(4)), Taking::taken) << "after a restart";
    }
    std::filesystem::remove_all(away);
}

/*
 * Runs LocationManager against the process-wide LocationSimulator and checks which delegate calls
 * come back, in what order and on which thread. A test typically configures the simulator, starts
 * a manager, then runs the main loop until a Recorder holds enough events or a time limit passes.
 * Since the simulator is shared, the fixture resets it around each test, and the tests that loop
 * over cases reset it again for each case. Where nothing may arrive, a logical second is let go by
 * first, because an empty list right after a call would prove nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/location/LocationManager.h"
#include "platform/location/LocationManagerDelegate.h"
#include "platform/location/LocationSimulator.h"
#include "tests/support/RealTimeWait.h"

using namespace platform;

namespace {

// Every delegate call, in order, with the thread it came on.
class Recorder : public LocationManagerDelegate {
public:
    // One record serves all three callbacks. Fields that don't belong to the kind keep their
    // defaults: an "update" has code -1, an empty domain and status NotDetermined.
    struct Event {
        std::string kind;  // "update", "error", "status"
        std::vector<Location> locations;
        long code = -1;
        std::string domain;
        AuthorizationStatus status = AuthorizationStatus::NotDetermined;
        bool onMain = false;
    };

    // The manager argument is dropped here and in the other callbacks, so events of two managers
    // on one Recorder could not be told apart. Tests that need a second manager give it a Recorder
    // of its own.
    void locationManagerDidUpdateLocations(const std::shared_ptr<LocationManager>&,
                                           const std::vector<Location>& locations) override {
        Event event;
        event.kind = "update";
        event.locations = locations;
        record(event);
    }
    void locationManagerDidFailWithError(const std::shared_ptr<LocationManager>&, const Error& error) override {
        Event event;
        event.kind = "error";
        event.code = error.code;
        event.domain = error.domain;
        record(event);
    }
    void locationManagerDidChangeAuthorizationStatus(const std::shared_ptr<LocationManager>&,
                                                     AuthorizationStatus status) override {
        Event event;
        event.kind = "status";
        event.status = status;
        record(event);
    }

    // No lock guards this list: the tests read it on the main thread and count on the calls coming
    // there too.
    std::vector<Event> events;

private:
    // The thread is noted during the call itself, since the checks run later in the test body and
    // could no longer find it out.
    void record(Event event) {
        event.onMain = RunLoop::isMainThread();
        events.push_back(std::move(event));
    }
};

class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the manager is created, so that it starts from the simulator's
        // defaults and not from an earlier test's settings.
        LocationSimulator::shared().reset();
        recorder = std::make_shared<Recorder>();
        manager = LocationManager::create();
        manager->setDelegate(recorder);
    }
    void TearDown() override { LocationSimulator::shared().reset(); }

    // Waits for at least this many events since the list was last cleared, and returns false on a
    // timeout. It reads through recorder, so it must not be called once a test has dropped that
    // pointer.
    bool waitForEvents(size_t count) {
        return RunLoop::main()->runUntil([&] { return recorder->events.size() >= count; }, seconds(10));
    }
    // Runs the main loop through a logical second, long after any answer that was due.
    void settle() {
        // A block due in one second marks the end of the wait, so the delay under test must be
        // shorter, such as the 200 ms used with stopping. A failed ASSERT_TRUE leaves only this
        // helper; the calling test goes on with the failure recorded.
        bool done = false;
        DispatchQueue::main()->after(seconds(1), [&] { done = true; });
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return done; }, seconds(10)));
    }

    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<LocationManager> manager;
};

TEST_F(LocationManagerTest, ByDefaultServicesAreOnTheAppIsAllowedAndAPositionComesOnTheMainThread) {
    EXPECT_TRUE(LocationManager::locationServicesEnabled());
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);

    manager->startUpdatingLocation();
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(recorder->events[0].kind, "update");
    ASSERT_EQ(recorder->events[0].locations.size(), 1u);
    EXPECT_TRUE(recorder->events[0].onMain);
    // One answer doesn't end the updates; the manager goes on until it is stopped.
    EXPECT_TRUE(manager->isUpdating());
}

TEST_F(LocationManagerTest, AConfiguredPositionOrErrorIsWhatAnUpdateBrings) {
    struct Case {
        const char* name;
        bool services;
        AuthorizationStatus status;
        std::function<void(LocationSimulator&)> answer;
        const char* kind;
        long code;
    };
    auto& simulator = LocationSimulator::shared();
    // Rows that must fail use this position too, so their error shows that a configured position
    // is held back when access is missing.
    const auto position = [](LocationSimulator& s) { s.setPosition(39.9042, 116.407396); };
    // Services being off outweighs an undetermined status: that row expects a denied error,
    // whereas an unanswered prompt with services on brings silence. The -1 of the first row is not
    // compared, as codes are checked for errors only.
    const Case cases[] = {
        {"position", true, AuthorizationStatus::AuthorizedWhenInUse, position, "update", -1},
        {"network failure", true, AuthorizationStatus::AuthorizedWhenInUse,
         [](LocationSimulator& s) { s.setFailure(kLocationErrorNetwork); }, "error", kLocationErrorNetwork},
        {"unknown position", true, AuthorizationStatus::AuthorizedWhenInUse,
         [](LocationSimulator& s) { s.setFailure(kLocationErrorUnknown); }, "error", kLocationErrorUnknown},
        {"services off", false, AuthorizationStatus::AuthorizedWhenInUse, position, "error", kLocationErrorDenied},
        {"services off before asking", false, AuthorizationStatus::NotDetermined, position, "error",
         kLocationErrorDenied},
        {"denied", true, AuthorizationStatus::Denied, position, "error", kLocationErrorDenied},
        {"restricted", true, AuthorizationStatus::Restricted, position, "error", kLocationErrorDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simulator.reset();
        simulator.setServicesEnabled(c.services);
        simulator.setAuthorizationStatus(c.status);
        c.answer(simulator);
        EXPECT_EQ(LocationManager::locationServicesEnabled(), c.services);
        EXPECT_EQ(LocationManager::authorizationStatus(), c.status);
        auto fresh = std::make_shared<Recorder>();
        // Created after the status was set, so the first event has to be the answer itself and not
        // a status call.
        auto local = LocationManager::create();
        local->setDelegate(fresh);
        local->startUpdatingLocation();
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !fresh->events.empty(); }, seconds(10)));
        // This reference holds only while nothing is appended to the list, so the main loop must
        // not run again before its last use.
        const auto& event = fresh->events.front();
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_TRUE(event.onMain);
        if (event.kind == "error") {
            EXPECT_EQ(event.code, c.code);
            EXPECT_EQ(event.domain, kLocationErrorDomain);
        } else {
            ASSERT_EQ(event.locations.size(), 1u);
            EXPECT_DOUBLE_EQ(event.locations[0].latitude, 39.9042);
            EXPECT_DOUBLE_EQ(event.locations[0].longitude, 116.407396);
        }
        local->stopUpdatingLocation();
    }
}

TEST_F(LocationManagerTest, ASilentPhoneNeverAnswers) {
    LocationSimulator::shared().setSilent();
    manager->startUpdatingLocation();
    settle();
    EXPECT_TRUE(recorder->events.empty());
    // Silence is not the same as stopped: the manager still counts as updating.
    EXPECT_EQ(LocationSimulator::shared().updatingManagers(), 1);
}

TEST_F(LocationManagerTest, AnUpdateCanCarryNoPositionAndTheNextChangeIsReported) {
    auto& simulator = LocationSimulator::shared();
    // An update with an empty list is still a delegate call, so a delegate can't take a first
    // location for granted.
    simulator.setLocations({});
    manager->startUpdatingLocation();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_TRUE(recorder->events[0].locations.empty());

    // The manager is still updating, so the change alone brings the second event, without another
    // start.
    simulator.setPosition(22.5431, 114.0579);
    ASSERT_TRUE(waitForEvents(2));
    ASSERT_EQ(recorder->events[1].locations.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder->events[1].locations[0].latitude, 22.5431);
}

TEST_F(LocationManagerTest, TheUsersAnswerToThePromptIsToldThenActedOn) {
    struct Case {
        AuthorizationStatus answer;
        const char* then;
    };
    for (const auto& c :
         {Case{AuthorizationStatus::AuthorizedWhenInUse, "update"}, Case{AuthorizationStatus::Denied, "error"}}) {
        SCOPED_TRACE(c.then);
        auto& simulator = LocationSimulator::shared();
        simulator.reset();
        simulator.setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        simulator.setPromptAnswer(c.answer);
        auto fresh = std::make_shared<Recorder>();
        auto local = LocationManager::create();
        local->setDelegate(fresh);
        // Updates start while the status is undetermined, so they must wait for the prompt. With
        // the answer Denied, the events are "status" carrying Denied, then "error".
        local->startUpdatingLocation();
        local->requestWhenInUseAuthorization();
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return fresh->events.size() >= 2; }, seconds(10)));
        EXPECT_EQ(fresh->events[0].kind, "status");
        EXPECT_EQ(fresh->events[0].status, c.answer);
        EXPECT_EQ(fresh->events[1].kind, c.then);
        EXPECT_EQ(LocationManager::authorizationStatus(), c.answer);
        // Exactly one in the second case as well, which holds only because reset() also clears
        // this count.
        EXPECT_EQ(simulator.authorizationRequests(), 1);
        local->stopUpdatingLocation();
    }
}

TEST_F(LocationManagerTest, AnUnansweredPromptLeavesTheStatusAndUpdatesSilent) {
    auto& simulator = LocationSimulator::shared();
    simulator.setAuthorizationStatus(AuthorizationStatus::NotDetermined);
    simulator.setPromptAnswer(std::nullopt);
    // Lets the status change be delivered before the list is cleared; otherwise it could arrive
    // later and break the check for silence.
    settle();
    recorder->events.clear();  // the change made just now
    manager->requestWhenInUseAuthorization();
    manager->startUpdatingLocation();
    settle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::NotDetermined);
}

TEST_F(LocationManagerTest, APromptIsNotShownOnceTheUserHasAnswered) {
    auto& simulator = LocationSimulator::shared();
    simulator.setAuthorizationStatus(AuthorizationStatus::Denied);
    // If the prompt were shown, this answer would turn the status into AuthorizedWhenInUse, so a
    // status still Denied shows that it was not.
    simulator.setPromptAnswer(AuthorizationStatus::AuthorizedWhenInUse);
    settle();
    recorder->events.clear();  // the change made just now
    manager->requestWhenInUseAuthorization();
    settle();
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(LocationManagerTest, RefusingAccessWhileUpdatingIsToldAndFailsTheUpdates) {
    manager->startUpdatingLocation();
    ASSERT_TRUE(waitForEvents(1));
    LocationSimulator::shared().setAuthorizationStatus(AuthorizationStatus::Denied);
    // The count includes the first update: one update, then the status, then the error makes
    // three.
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder->events[1].kind, "status");
    EXPECT_EQ(recorder->events[2].kind, "error");
    EXPECT_EQ(recorder->events[2].code, kLocationErrorDenied);
}

TEST_F(LocationManagerTest, StoppingDropsAnAnswerAlreadyOnItsWay) {
    auto& simulator = LocationSimulator::shared();
    // Well within the second that settle() waits, so an answer that was not dropped would be seen.
    simulator.setDelay(milliseconds(200));
    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    simulator.setPosition(1, 2);  // a change is not reported to a stopped manager either
    settle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(simulator.updatingManagers(), 0);
}

TEST_F(LocationManagerTest, ADelayedAnswerComesAfterItsLogicalDelay) {
    const double scale = Clock::timeScale();
    Clock::setTimeScale(0.01);
    LocationSimulator::shared().setDelay(seconds(30));
    const TimePoint started = Clock::now();
    manager->startUpdatingLocation();
    const bool answered =
        testsupport::runUntilReal([&] { return !recorder->events.empty(); }, std::chrono::seconds(30));
    const Duration waited = Clock::now() - started;
    // The elapsed time is taken before the scale is put back, so both clock readings share one
    // scale. The scale is restored before the assertion, which could otherwise leave the test with
    // the altered scale in force for later ones.
    Clock::setTimeScale(scale);
    ASSERT_TRUE(answered);
    EXPECT_GE(waited, seconds(30));
}

TEST_F(LocationManagerTest, AManagerOrDelegateThatIsGoneIsSkipped) {
    LocationSimulator::shared().setDelay(milliseconds(100));
    manager->startUpdatingLocation();
    // Dropped with its answer still pending. The other manager starts later with the same delay,
    // so once its answer is in, the first one's due time has passed too.
    manager.reset();
    auto other = LocationManager::create();
    auto otherRecorder = std::make_shared<Recorder>();
    other->setDelegate(otherRecorder);
    other->startUpdatingLocation();
    recorder.reset();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !otherRecorder->events.empty(); }, seconds(10)));
    EXPECT_EQ(LocationSimulator::shared().updatingManagers(), 1);
}

}  // namespace
